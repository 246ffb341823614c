/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The desktop-entry editor stand-in: its title names the file, an accepted edit is
    written into that file and reported as 1, a cancelled one changes nothing.
*/
#include <veltdesktopentryeditdialog.h>

#include <testfiles.h>

#include <KPropertiesDialog>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Once the editor is up: type @p name into the field that shows the entry's name, then
// press OK (or Cancel).
void answerEditor(const QString &oldName, const QString &name, bool accept)
{
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<KPropertiesDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            if (edit->text() == oldName && edit->objectName() != QLatin1String("fileNameLineEdit")) {
                edit->setText(name);
                Q_EMIT edit->textEdited(name);
            }
        }
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}
} // namespace

class EditDialogTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }

    void editsTheFile_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void editsTheFile()
    {
        QFETCH(bool, accept);
        const QString path = m_dir.path() + QStringLiteral("/work copy/viewer.desktop");
        const QByteArray before = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --old\n";
        QVERIFY(TestFiles::write(path, before));

        VeltDesktopEntryEditDialog dialog;
        dialog.setDesktopEntryPath(path, false, QString());
        QVERIFY(dialog.windowTitle().contains(path));
        dialog.setWindowTitle(dialog.windowTitle().replace(path, QStringLiteral("/real/viewer.desktop")));
        answerEditor(QStringLiteral("Viewer"), QStringLiteral("Viewer Two"), accept);
        QCOMPARE(dialog.exec(), accept ? 1 : 0);
        if (accept) {
            QVERIFY(TestFiles::read(path).contains("Name=Viewer Two"));
        } else {
            QCOMPARE(TestFiles::read(path), before);
        }
    }
};

QTEST_MAIN(EditDialogTest)

#include "editdialogtest.moc"
