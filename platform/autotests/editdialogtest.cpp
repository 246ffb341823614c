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
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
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
        // The file's location reads as the file it stands for, not as a private copy.
        dialog.setDisplayedPath(QStringLiteral("/real/viewer.desktop"));
        QStringList locations;
        QTimer::singleShot(0, [&locations] {
            const QList<QLabel *> labels = QApplication::activeModalWidget()->findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                if (label->text().startsWith(QLatin1Char('/'))) {
                    locations.append(label->text());
                }
            }
        });
        answerEditor(QStringLiteral("Viewer"), QStringLiteral("Viewer Two"), accept);
        QCOMPARE(dialog.exec(), accept ? 1 : 0);
        QCOMPARE(locations, QStringList {QStringLiteral("/real")});
        if (accept) {
            QVERIFY(TestFiles::read(path).contains("Name=Viewer Two"));
        } else {
            QCOMPARE(TestFiles::read(path), before);
        }
    }

    void writesNoDuplicateKeys_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("plainName");
        QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray("Name=Viewer Two\n");
        // The German name is the one edited; the plain one stays.
        QTest::newRow("de_DE.UTF-8") << QByteArray("de_DE.UTF-8") << QByteArray("Name=Viewer\n");
    }

    // The editor writes the names of the session's language: in a session without one it
    // must replace the plain keys, not add them a second time. Each language runs in a
    // process of its own, as the toolkit reads the language once.
    void writesNoDuplicateKeys()
    {
        QFETCH(QByteArray, locale);
        if (qgetenv("LC_ALL") != locale) {
            QProcess run;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"LC_ALL", "LANG", "LANGUAGE"}) {
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(locale));
            }
            run.setProcessEnvironment(environment);
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writesNoDuplicateKeys:") + QString::fromLatin1(QTest::currentDataTag())});
            QVERIFY(run.waitForFinished(60000));
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.exitCode(), 0);
            return;
        }
        const QString path = m_dir.path() + QStringLiteral("/work copy/names-") + QString::fromLatin1(locale) + QStringLiteral(".desktop");
        QVERIFY(TestFiles::write(path,
                                 "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nGenericName=Image viewer\n"
                                 "GenericName[de]=Bildbetrachter\nComment=Shows images\nComment[de]=Zeigt Bilder\nExec=viewer\n"));
        VeltDesktopEntryEditDialog dialog;
        dialog.setDesktopEntryPath(path, false, QString());
        const QString shown = locale.startsWith("de") ? QStringLiteral("Betrachter") : QStringLiteral("Viewer");
        answerEditor(shown, shown + QStringLiteral(" Two"), true);
        QCOMPARE(dialog.exec(), 1);
        const QByteArray written = TestFiles::read(path);
        QVERIFY2(written.contains(shown.toUtf8() + " Two"), written.constData());
        for (const QByteArray key : {"Name=", "GenericName=", "Comment=", "Name[de]=", "Comment[de]="}) {
            QVERIFY2(written.count("\n" + key) == 1, written.constData());
        }
        QFETCH(QByteArray, plainName);
        QVERIFY2(written.contains("\n" + plainName), written.constData());
        QVERIFY2(written.contains("\nComment=Shows images\n"), written.constData());
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        QVERIFY2(validate.waitForFinished(30000), "desktop-file-validate did not run");
        const QByteArray said = validate.readAll();
        QCOMPARE(validate.exitStatus(), QProcess::NormalExit);
        QVERIFY2(!said.contains("error:"), said.constData());
    }

    // An accepted edit that cannot be written is no cancelled one: it says why.
    void writeFailureIsReported()
    {
        const QString dir = m_dir.path() + QStringLiteral("/gone");
        const QString path = dir + QStringLiteral("/viewer.desktop");
        QVERIFY(TestFiles::write(path, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n"));
        VeltDesktopEntryEditDialog dialog;
        dialog.setDesktopEntryPath(path, false, QString());
        // The folder goes while the editor is open.
        QTimer::singleShot(0, [dir] {
            QDir(dir).removeRecursively();
        });
        answerEditor(QStringLiteral("Viewer"), QStringLiteral("Viewer Two"), true);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("VeltDesktopEntryEditDialog: Failed to write \"%1\"!").arg(path)));
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(dialog.errorString(), QStringLiteral("\"%1\" could not be written: No such file or directory").arg(path));
        QVERIFY(!QFileInfo::exists(dir));
    }
};

QTEST_MAIN(EditDialogTest)

#include "editdialogtest.moc"
