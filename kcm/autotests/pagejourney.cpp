/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A new user's first visit to the settings page, as they would make it: the page in the
    settings host's multi-page dialog, on an X server, driven through the widgets a user
    clicks, with a screenshot of each step:

        1. open the page;               2. add a program;
        3. untick a system-wide entry;  4. apply;
        5. check the files;             6. open the page again, and see the change.

    Run by journey.sh as an ordinary user, inside the sandbox, with the system-wide
    entries in place and the privileged helper reachable on a private system bus whose
    polkitd allows the user. The screenshots go to the folder VELT_JOURNEY_SHOTS names.

    The message boxes and the program chooser are real windows: the page hands them to
    the test through its dialog presenter, and the test answers them with clicks and keys.
*/
#include "autostartcolumns.h"
#include "autostartmodule.h"
#include "autostarttreewidget.h"
#include "dialogpresenter.h"

#include <KCMultiDialog>
#include <KMessageWidget>
#include <KPluginMetaData>
#include <KUrlRequester>

#include <testfiles.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtPlugin>

#include <algorithm>
#include <functional>
#include <unistd.h>

Q_IMPORT_PLUGIN(AutostartFactory)

using namespace AutostartColumns;

namespace {
/** Shows every box and dialog for real, and hands the opened dialogs to the test. */
class JourneyPresenter : public DialogPresenter
{
public:
    int showMessage(const Message &message) override
    {
        messages.append(message);
        return defaultPresenter()->showMessage(message);
    }

    int execDialog(QDialog *dialog) override
    {
        opened.append(dialog);
        return defaultPresenter()->execDialog(dialog);
    }

    void openDialog(QDialog *dialog) override
    {
        opened.append(dialog);
        defaultPresenter()->openDialog(dialog);
    }

    QList<Message> messages;
    QList<QPointer<QDialog>> opened;
};

// Lets the windows draw themselves.
void settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
    return found.size() == 1 ? found.constFirst() : nullptr;
}

// Where a user clicks to tick or untick the check box of a cell.
QPoint checkBoxCenter(QTreeWidget *tree, QTreeWidgetItem *item, int column)
{
    tree->scrollToItem(item);
    const QRect row = tree->visualItemRect(item);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = QRect(tree->header()->sectionViewportPosition(column), row.top(), tree->columnWidth(column), row.height());
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text(column);
    option.checkState = item->checkState(column);
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
}

} // namespace

class PageJourney : public QObject
{
    Q_OBJECT

private:
    JourneyPresenter m_presenter;
    QString m_shots;
    QString m_program;

    // Every window on the screen, laid over the dialog where it stands, @p front last: the
    // X server keeps no reliable picture of windows of another depth (pop-ups, tool tips).
    bool shoot(const QString &name, QWidget *front = nullptr)
    {
        settle();
        QList<QWidget *> windows;
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        for (QWidget *window : topLevels) {
            if (window->isVisible() && window->windowType() != Qt::ToolTip && window != front) {
                windows.append(window);
            }
        }
        // Modal windows stand above the others.
        std::stable_sort(windows.begin(), windows.end(), [](const QWidget *a, const QWidget *b) {
            return !a->isModal() && b->isModal();
        });
        if (front) {
            windows.append(front);
        }
        QRect area;
        for (const QWidget *window : qAsConst(windows)) {
            area |= window->frameGeometry();
        }
        area = area.adjusted(-10, -10, 10, 10).intersected(QGuiApplication::primaryScreen()->geometry());
        QPixmap shot(area.size());
        shot.fill(Qt::white);
        QPainter painter(&shot);
        for (QWidget *window : qAsConst(windows)) {
            painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
        }
        painter.end();
        const QString path = m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
        qInfo("screenshot %s", qPrintable(path));
        return shot.save(path);
    }

    // The page in a new settings dialog, as the module opener shows it.
    std::unique_ptr<KCMultiDialog> openPage()
    {
        QStaticPlugin factory;
        const QVector<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
        for (const QStaticPlugin &plugin : plugins) {
            if (plugin.metaData().value(QStringLiteral("className")).toString() == QLatin1String("AutostartFactory")) {
                factory = plugin;
            }
        }
        auto dialog = std::make_unique<KCMultiDialog>();
        if (!factory.instance) {
            return dialog;
        }
        const KPluginMetaData metaData(factory);
        dialog->addModule(metaData);
        dialog->setWindowTitle(QStringLiteral("Autostart"));
        if (auto *module = dialog->findChild<AutostartModule *>()) {
            module->setDialogPresenter(&m_presenter);
        }
        dialog->show();
        // At the size the dialog takes from the page, as a user first sees it.
        dialog->move(20, 20);
        if (!QTest::qWaitForWindowExposed(dialog.get())) {
            qWarning("the settings dialog was not shown");
        }
        return dialog;
    }

    // Once the next message box shows: a screenshot, then a click on @p button.
    void answerNextBox(const QString &button, const QString &shot)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [this, timer, button, shot] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            timer->stop();
            timer->deleteLater();
            shoot(shot);
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *candidate : buttons) {
                if (candidate->text().remove(QLatin1Char('&')) == button) {
                    QTest::mouseClick(candidate, Qt::LeftButton);
                    return;
                }
            }
            box->reject();
        });
        timer->start();
    }

    static void clickTab(QTabWidget *tabs, int index)
    {
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "run by journey.sh, inside the sandbox");
        QVERIFY2(::geteuid() != 0, "the page is visited by an ordinary user");
        m_shots = qEnvironmentVariable("VELT_JOURNEY_SHOTS");
        QVERIFY(QDir().mkpath(m_shots));
        // The program the user adds.
        m_program = QDir::homePath() + QStringLiteral("/.local/bin/notes-sync");
        QVERIFY(QDir().mkpath(QFileInfo(m_program).absolutePath()));
        QFile program(m_program);
        QVERIFY(program.open(QIODevice::WriteOnly) && program.write("#!/bin/sh\n") == 10);
        program.close();
        QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    }

    void journey()
    {
        // 1. The page opens on the personal tab, empty for a new user.
        std::unique_ptr<KCMultiDialog> dialog = openPage();
        auto *module = dialog->findChild<AutostartModule *>();
        QVERIFY2(module, "the dialog shows no autostart page");
        auto *tabs = module->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        auto *personal = module->findChild<AutostartTreeWidget *>(QStringLiteral("listPersonalUserCMD"));
        auto *system = module->findChild<AutostartTreeWidget *>(QStringLiteral("listSystemWideCMD"));
        QCOMPARE(tabs->currentWidget(), personal->parentWidget());
        // Empty, it says how to add a program.
        QVERIFY(personal->hasNoEntries());
        QVERIFY(!personal->placeholderText().isEmpty());
        QVERIFY(shoot(QStringLiteral("1-open-the-page")));

        // 2. Add a program: the Add button opens the program chooser.
        auto *add = module->findChild<QPushButton *>(QStringLiteral("btnAdd"));
        QCOMPARE(add->text(), QStringLiteral("Add Program..."));
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(waitFor([this] {
            return !m_presenter.opened.isEmpty() && m_presenter.opened.constLast() && m_presenter.opened.constLast()->isVisible();
        }));
        QPointer<QDialog> chooser = m_presenter.opened.constLast();
        QCOMPARE(chooser->metaObject()->className(), "KOpenWithDialog");
        auto *requester = chooser->findChild<KUrlRequester *>();
        QVERIFY(requester);
        // The chooser's field is the line edit of a history combo box.
        auto *field = requester->findChild<QLineEdit *>();
        QVERIFY(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, m_program);
        settle();
        // A completion list may have opened under the field.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
        }
        QVERIFY(shoot(QStringLiteral("2a-add-a-program-the-chooser")));
        auto *chooserButtons = chooser->findChild<QDialogButtonBox *>();
        QVERIFY(chooserButtons);
        QTest::mouseClick(chooserButtons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(waitFor([personal] {
            return findItem(personal, QStringLiteral("notes-sync"));
        }));
        QVERIFY(!chooser || !chooser->isVisible());
        QTreeWidgetItem *added = findItem(personal, QStringLiteral("notes-sync"));
        QTest::mouseClick(personal->viewport(), Qt::LeftButton, Qt::NoModifier, personal->visualItemRect(added).center());
        QCOMPARE(added->text(StatusColumn), QStringLiteral("Enabled"));
        QVERIFY(module->isModified());
        QVERIFY(shoot(QStringLiteral("2b-add-a-program-added")));

        // 3. Untick a system-wide entry. Leaving the tab asks to apply the program first.
        answerNextBox(QStringLiteral("Apply"), QStringLiteral("3a-untick-asked-to-apply-first"));
        clickTab(tabs, tabs->indexOf(system->parentWidget()));
        QVERIFY(waitFor([tabs, system] {
            return tabs->currentWidget() == system->parentWidget();
        }));
        QCOMPARE(m_presenter.messages.size(), 1);
        QCOMPARE(m_presenter.messages.constFirst().text, QStringLiteral("To switch to another tab, you must save the changes. Apply the changes?"));
        QVERIFY(!module->isModified());
        QTreeWidgetItem *backup = findItem(system, QStringLiteral("Backup agent"));
        QVERIFY(backup);
        QCOMPARE(backup->checkState(StatusColumn), Qt::Checked);
        QTest::mouseClick(system->viewport(), Qt::LeftButton, Qt::NoModifier, checkBoxCenter(system, backup, StatusColumn));
        QVERIFY(waitFor([backup] {
            return backup->text(StatusColumn) == QLatin1String("Disabled");
        }));
        QCOMPARE(backup->checkState(StatusColumn), Qt::Unchecked);
        QVERIFY(module->isModified());
        QPushButton *apply = dialog->button(QDialogButtonBox::Apply);
        QVERIFY(apply && apply->isEnabled());
        QVERIFY(shoot(QStringLiteral("3b-untick-a-system-wide-entry")));

        // 4. Apply: polkit allows the user, the helper writes /etc/xdg/autostart.
        auto *rootBanner = module->findChild<KMessageWidget *>(QStringLiteral("kRootMessageWidget"));
        QVERIFY(!rootBanner->isHidden());
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(waitFor([module, rootBanner] {
            return rootBanner->isHidden() && !module->isModified();
        }));
        QCOMPARE(m_presenter.messages.size(), 1);
        QVERIFY(!apply->isEnabled());
        QVERIFY(shoot(QStringLiteral("4-apply")));

        // 5. The files: the program starts with the user's session, the entry with nobody's.
        const QString personalFile = QDir::homePath() + QStringLiteral("/.config/autostart/notes-sync.desktop");
        const QString systemFile = QStringLiteral("/etc/xdg/autostart/backup-agent.desktop");
        const QByteArray personalContent = TestFiles::read(personalFile);
        const QByteArray systemContent = TestFiles::read(systemFile);
        QVERIFY(personalContent.contains("Exec=" + QFile::encodeName(m_program)));
        QVERIFY(systemContent.contains("\nHidden=true"));
        QPlainTextEdit files;
        files.setReadOnly(true);
        files.setWindowTitle(QStringLiteral("The autostart files after Apply"));
        files.setPlainText(QStringLiteral("$ cat ~/.config/autostart/notes-sync.desktop\n%1\n$ cat %2\n%3")
                               .arg(QString::fromUtf8(personalContent), systemFile, QString::fromUtf8(systemContent)));
        files.setGeometry(140, 120, 760, 420);
        files.show();
        QVERIFY(QTest::qWaitForWindowExposed(&files));
        QVERIFY(shoot(QStringLiteral("5-check-the-files"), &files));
        files.hide();

        // 6. Close the page and open it again: both changes are there.
        QTest::mouseClick(dialog->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(waitFor([&dialog] {
            return !dialog->isVisible();
        }));
        QCOMPARE(m_presenter.messages.size(), 1);
        dialog = openPage();
        module = dialog->findChild<AutostartModule *>();
        QVERIFY(module);
        tabs = module->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        personal = module->findChild<AutostartTreeWidget *>(QStringLiteral("listPersonalUserCMD"));
        system = module->findChild<AutostartTreeWidget *>(QStringLiteral("listSystemWideCMD"));
        QVERIFY(findItem(personal, QStringLiteral("notes-sync")));
        clickTab(tabs, tabs->indexOf(system->parentWidget()));
        QVERIFY(waitFor([tabs, system] {
            return tabs->currentWidget() == system->parentWidget();
        }));
        backup = findItem(system, QStringLiteral("Backup agent"));
        QVERIFY(backup);
        QCOMPARE(backup->text(StatusColumn), QStringLiteral("Disabled"));
        QCOMPARE(backup->checkState(StatusColumn), Qt::Unchecked);
        QCOMPARE(findItem(system, QStringLiteral("Clipboard history"))->text(StatusColumn), QStringLiteral("Enabled"));
        system->setCurrentItem(backup);
        QVERIFY(shoot(QStringLiteral("6-open-the-page-again")));
        QCOMPARE(m_presenter.messages.size(), 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A shot is taken at once; a fading or unrolling window would not be clear yet.
    for (Qt::UIEffect effect : {Qt::UI_FadeTooltip, Qt::UI_AnimateTooltip, Qt::UI_AnimateCombo, Qt::UI_FadeMenu, Qt::UI_AnimateMenu}) {
        QApplication::setEffectEnabled(effect, false);
    }
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    PageJourney journey;
    return QTest::qExec(&journey, argc, argv);
}

#include "pagejourney.moc"
