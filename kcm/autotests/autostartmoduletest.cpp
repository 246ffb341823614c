/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "kcmtestmain.h"
#include "scripteddialogpresenter.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttopitem.h"
#include "autostarttreewidget.h"
#include "chooseautostartitem.h"
#include "runaftercolumn.h"

#include <KAboutData>
#include <KMessageWidget>

#include <testfiles.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTabWidget>

#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
// Fixed system folders the tests fill. init empties /etc/xdg/plasma-workspace and
// /usr/share/velt-dm as whole trees, so the env, shutdown and greeter folders below them are
// absent at the start of each test unless that test puts them back.
const QString systemDesktopDir = QStringLiteral("/etc/xdg/autostart");
const QString systemEnvDir = QStringLiteral("/etc/xdg/plasma-workspace/env");
const QString systemShutdownDir = QStringLiteral("/etc/xdg/plasma-workspace/shutdown");
const QString greeterPreloadDir = QStringLiteral("/usr/share/velt-dm/preload/greeter");
const QString greeterAutostartDir = QStringLiteral("/usr/share/velt-dm/autostart/greeter");

// Appends path to the home folder as given, with no separator added, so path must start with a
// slash: home("/.cache") gives the home path followed by /.cache.
QString home(const QString &path)
{
    return QDir::homePath() + path;
}

// Personal desktop-entry folder; init empties ~/.config and then makes only this folder again, so
// every test starts with it present and empty.
QString personalDesktopDir()
{
    return home(QStringLiteral("/.config/autostart"));
}

// Builds the text of a minimal application entry. extra is put after the Exec line unchanged, so
// each key in it must end with its own newline, as in entry("App", "Hidden=true\n").
QByteArray entry(const QByteArray &name, const QByteArray &extra = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// Empties a folder but keeps the folder itself, stopping at the first entry it cannot remove and
// returning false; a folder that does not exist lists no entries and so counts as cleared. Hidden
// and system entries are listed too, so dot files and pipes left by earlier tests go as well.
bool clearDir(const QString &path)
{
    QDir dir(path);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QFileInfo info(dir.filePath(name));
        // A symbolic link to a folder is removed as a link by QDir::remove; only a real folder is
        // deleted recursively, so clearing never reaches into a link's target.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively() : dir.remove(name);
        if (!removed) {
            return false;
        }
    }
    return true;
}

// Creates a named pipe at path with mode 0644 and reports whether mkfifo succeeded; an existing
// file at path makes it fail. The page reports such a pipe as an entry it could not read.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Reason text the page is expected to give for a pipe; the tests compare it verbatim, after the
// path and a colon.
const QString fifoReason = QStringLiteral("a FIFO, socket or device, which is never opened");

// Fixed nonzero effective user id handed to setEffectiveUserIdReader, so the page takes its
// non-administrator path whoever runs the test; init installs it before every test.
uid_t ordinaryUser()
{
    return 1000;
}

// User id 0, the administrator on Unix; pageOfTheAdministrator installs it to see the page start
// on the system-wide tab with the personal one disabled.
uid_t administrator()
{
    return 0;
}

// Texts of the name column of the direct children of parent, in the tree's current order; since
// both trees sort, the list comes out sorted, e.g. Alpha before Zeta however the files were
// written.
QStringList childNames(QTreeWidgetItem *parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i) {
        names.append(parent->child(i)->text(NameColumn));
    }
    return names;
}

// Names of the top-level group rows in display order, which the tests compare against the expected
// order of groups.
QStringList topNames(QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        names.append(tree->topLevelItem(i)->text(NameColumn));
    }
    return names;
}

// Every item text of a combo box in index order, including the "(Not set)" entry wherever the box
// puts it.
QStringList comboTexts(const QComboBox *comboBox)
{
    QStringList texts;
    for (int i = 0; i < comboBox->count(); ++i) {
        texts.append(comboBox->itemText(i));
    }
    return texts;
}

// Chooses an entry of a cell combo box as the user does.
void choose(QComboBox *comboBox, const QString &text)
{
    // findText matches exactly and case-sensitively by default. A missing text fails the test and
    // returns from this helper only, leaving the box unchanged.
    const int index = comboBox->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    comboBox->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, the signal meant for choices made by the
    // user; emitting it here runs whatever the page connects to a user's pick.
    Q_EMIT comboBox->activated(index);
}

// Ticks or unticks a check box as a click does: the view changes the box, then reports the click.
void click(QTreeWidgetItem *item, int column, Qt::CheckState state)
{
    // The new state is set before the signal, so a handler that reads the box sees the state the
    // click produced.
    item->setCheckState(column, state);
    Q_EMIT item->treeWidget()->itemClicked(item, column);
}

const QString loopText = QStringLiteral(
    "A loop was found in the autostart chain of the selected application: %1!\nRemove the loop so that the order of the programs being launched is correct.");
const QString disabledText = QStringLiteral(
    "The selected application is not in autostart, or is disabled!\nChoose another application in autostart or enable the selected application in autostart.");
const QString phaseText = QStringLiteral("The selected application is launched at the second phase, and the current application at the first phase!\nDue to "
                                         "different phases, the startup sequence of applications is disrupted.");
} // namespace

// Drives an AutostartModule through its widgets and models against real files in the home folder
// and in system folders; each test writes its own entries after init has emptied those folders,
// then builds and loads a fresh page.
class AutostartModuleTest : public QObject
{
    Q_OBJECT

private:
    // Answers every dialog the module raises from its queued answers and records each message
    // shown; init replaces it, so no answer or record carries from one test into the next.
    ScriptedDialogPresenter m_presenter;

    // Builds a page without a parent and without loading it, routing its dialogs to m_presenter
    // before anything can ask a question; the caller owns the page.
    std::unique_ptr<AutostartModule> newModule()
    {
        auto module = std::make_unique<AutostartModule>(nullptr, QVariantList());
        module->setDialogPresenter(&m_presenter);
        return module;
    }

    // A page as the host shows it: built, loaded, and with the deferred run-after refresh done.
    std::unique_ptr<AutostartModule> loadedModule()
    {
        std::unique_ptr<AutostartModule> module = newModule();
        module->load();
        // load leaves the run-after refresh queued, so a page handed back without settling would
        // show rows with no run-after boxes.
        settle(*module);
        return module;
    }

    // QTRY_VERIFY keeps processing events until the run-after column reports no pending update,
    // failing after its timeout; the extra processEvents then handles events posted while the
    // refresh ran.
    static void settle(AutostartModule &module)
    {
        QTRY_VERIFY(!module.m_runAfter->isUpdatePending());
        QCoreApplication::processEvents();
    }

    static AutostartTreeWidget *tree(AutostartModule &module, Scope scope)
    {
        return module.treeWidget(scope);
    }

    // Finds a row by exact name text at any depth; an absent name and a name shared by two or more
    // rows both give null, so a test cannot pick one of several equal names by chance.
    static QTreeWidgetItem *item(AutostartModule &module, Scope scope, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = module.treeWidget(scope)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
        return found.size() == 1 ? found.constFirst() : nullptr;
    }

    // Null both when the row is absent and when it is a plain row without combo boxes, as scripts
    // are in a scope with a single script folder.
    static ChooseAutoStartItem *chooseItem(AutostartModule &module, Scope scope, const QString &name)
    {
        return dynamic_cast<ChooseAutoStartItem *>(item(module, scope, name));
    }

    static QTabWidget *tabs(AutostartModule &module)
    {
        return module.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    }

    // Each scope has its own banner for entries it could not read, looked up by object name.
    static KMessageWidget *uncopiedMessage(AutostartModule &module, Scope scope)
    {
        return module.findChild<KMessageWidget *>(scope == SystemWide ? QStringLiteral("kSystemWideUncopiedMessageWidget")
                                                                      : QStringLiteral("kPersonalUserUncopiedMessageWidget"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the run unless VELT_SANDBOX is exactly 1, because init empties /etc/xdg/autostart
        // and other system folders of whatever system it runs on.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        // Before the session name is read for the first time; it is kept for the process.
        // The session runs as a second desktop too, which session lists may name instead.
        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        // The test expects the session name taken from the first desktop of the list, Velt, in
        // upper case; KDE stays a second desktop of the session, as the status texts later show.
        QCOMPARE(AutostartModel::currentSessionName(), QStringLiteral("VELT"));
    }

    // Runs before every test function and before every data row, so each row also starts from
    // empty folders and a new presenter.
    void init()
    {
        // Restores the ordinary user id, which pageOfTheAdministrator replaces.
        AutostartModule::setEffectiveUserIdReader(ordinaryUser);
        m_presenter = ScriptedDialogPresenter();
        if (OrdinaryUser::isChild()) {
            // The fixture is the one the parent made and handed over.
            return;
        }
        // Every folder a test writes into, including ~/.config, which also holds the theme
        // settings file, and ~/.cache, which holds the startup-impact results.
        for (const QString &dir : {QStringLiteral("/etc/xdg/plasma-workspace"),
                                   QStringLiteral("/usr/share/velt-dm"),
                                   systemDesktopDir,
                                   QStringLiteral("/etc/xdg/velt-admin-startup-impact"),
                                   home(QStringLiteral("/.config")),
                                   home(QStringLiteral("/.cache"))}) {
            QVERIFY(clearDir(dir));
        }
        // Clearing ~/.config removed the personal autostart folder too; it is made again so
        // loading always finds it.
        QVERIFY(QDir().mkpath(personalDesktopDir()));
    }

    // Leaves no test reader installed once the class is done.
    void cleanupTestCase()
    {
        AutostartModule::setEffectiveUserIdReader(nullptr);
    }

    void pageOfAnOrdinaryUser()
    {
        // Checked before any load: layout, headers and banners here come from construction alone.
        std::unique_ptr<AutostartModule> module = newModule();
        QCOMPARE(module->objectName(), QStringLiteral("AutostartConfig"));
        QTabWidget *tabWidget = tabs(*module);
        QCOMPARE(tabWidget->tabText(0), QStringLiteral("Personal autostart"));
        QCOMPARE(tabWidget->tabText(1), QStringLiteral("System wide autostart"));
        QCOMPARE(module->currentScope(), PersonalUser);
        QVERIFY(tabWidget->isTabEnabled(0));
        QVERIFY(tabWidget->tabToolTip(0).isEmpty());
        // Shown to an ordinary user; pageOfTheAdministrator expects it hidden.
        QVERIFY(!module->findChild<KMessageWidget *>(QStringLiteral("kRootMessageWidget"))->isHidden());
        QVERIFY(module->findChild<QPushButton *>(QStringLiteral("btnAdvanced"))->isHidden());
        // Only Help and Apply, so the host offers no Defaults button for this page.
        QCOMPARE(module->buttons(), KCModule::Help | KCModule::Apply);

        // Both trees share the same header texts, selection mode and sorting.
        for (Scope scope : {PersonalUser, SystemWide}) {
            QTreeWidgetItem *header = tree(*module, scope)->headerItem();
            QCOMPARE(header->columnCount(), int(ColumnCount));
            QCOMPARE(header->text(TriggerColumn), QStringLiteral("Run On"));
            QCOMPARE(header->text(StartUpImpactColumn), QStringLiteral("Startup system impact"));
            QVERIFY(header->toolTip(PhaseColumn).startsWith(QLatin1String("Applications can be scheduled to start automatically")));
            QCOMPARE(tree(*module, scope)->selectionMode(), QAbstractItemView::ExtendedSelection);
            QVERIFY(tree(*module, scope)->isSortingEnabled());
        }
        // The deactivatable column is hidden in the personal tree and shown, with its own tool
        // tip, in the system tree.
        QVERIFY(tree(*module, PersonalUser)->isColumnHidden(DeactivatableColumn));
        QVERIFY(!tree(*module, SystemWide)->isColumnHidden(DeactivatableColumn));
        QVERIFY(tree(*module, SystemWide)->headerItem()->toolTip(DeactivatableColumn).startsWith(QLatin1String("The column provides")));

        // aboutData is marked deprecated, so its warnings are silenced around these checks.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QCOMPARE(module->aboutData()->componentName(), QStringLiteral("autostart"));
        QCOMPARE(module->aboutData()->licenses().size(), 1);
        // KF5 spells GPL-2.0-or-later by its older SPDX identifier.
        QCOMPARE(module->aboutData()->licenses().constFirst().spdx(), QStringLiteral("GPL-2.0+"));
        QT_WARNING_POP

        // The switch of startup analysis is off for this user: the banner asks for it.
        QVERIFY(!module->findChild<KMessageWidget *>(QStringLiteral("kAnalyzeEnableMessageWidget"))->isHidden());
        // Turning analysis on in the theme settings hides the banner of a page built afterwards
        // without any load, so the switch is read at construction.
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/velt/current.themerc")), "[Variables]\nAutostartMonitor=true\n"));
        QVERIFY(newModule()->findChild<KMessageWidget *>(QStringLiteral("kAnalyzeEnableMessageWidget"))->isHidden());
    }

    void pageOfTheAdministrator()
    {
        // Set before the page is built, since the page picks its tab and banners from the user id.
        AutostartModule::setEffectiveUserIdReader(administrator);
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mine.desktop"), entry("Mine")));
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/shared.desktop"), entry("Shared")));
        // Both folders hold an entry, so an empty personal tree below shows the personal side was
        // skipped rather than empty.
        std::unique_ptr<AutostartModule> module = loadedModule();

        QTabWidget *tabWidget = tabs(*module);
        QCOMPARE(module->currentScope(), SystemWide);
        QVERIFY(!tabWidget->isTabEnabled(0));
        QCOMPARE(tabWidget->tabToolTip(0), QStringLiteral("Access to the autorun folder in \"/root\" is not support"));
        QVERIFY(module->findChild<KMessageWidget *>(QStringLiteral("kRootMessageWidget"))->isHidden());
        QVERIFY(item(*module, SystemWide, QStringLiteral("Shared")));
        // The personal tab is never loaded.
        QCOMPARE(tree(*module, PersonalUser)->topLevelItemCount(), 0);
        QCOMPARE(module->model(PersonalUser)->rowCount(), 0);
    }

    void groupsAndRowsOfBothScopes()
    {
        // Written in reverse alphabetical order, so it is the tree's sorting that puts Alpha
        // first.
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/zeta.desktop"), entry("Zeta")));
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/alpha.desktop"), entry("Alpha")));
        // No Type key and a command that is not installed; the expected lists below leave it out,
        // so the page does not show it.
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/missing.desktop"), "[Desktop Entry]\nName=Not installed\nExec=no-such-program-here\n"));
        QVERIFY(TestFiles::write(systemEnvDir + QStringLiteral("/proxy.sh"), "#!/bin/sh\n"));
        // An empty shutdown folder beside the env folder gives the system side two script folders,
        // which makes proxy.sh a row with a trigger box.
        QVERIFY(QDir().mkpath(systemShutdownDir));
        QVERIFY(TestFiles::write(greeterPreloadDir + QStringLiteral("/layout.desktop"), entry("Layout")));
        // An empty greeter autostart folder beside the preload folder; Layout, in preload, is
        // expected to get a trigger box.
        QVERIFY(QDir().mkpath(greeterAutostartDir));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/chat.desktop"), entry("Chat")));
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/sync.sh")), "#!/bin/sh\n"));

        std::unique_ptr<AutostartModule> module = newModule();
        // Loaded without settle, so the state before the deferred refresh can be seen.
        module->load();
        // The run-after column waits for one refresh after the whole load.
        QVERIFY(module->m_runAfter->isUpdatePending());
        // Rows exist already, but their run-after boxes appear only once the refresh has run.
        QVERIFY(!chooseItem(*module, PersonalUser, QStringLiteral("Mail"))->isComboBoxExist(AppAfterColumn));
        settle(*module);
        QVERIFY(chooseItem(*module, PersonalUser, QStringLiteral("Mail"))->isComboBoxExist(AppAfterColumn));

        AutostartTreeWidget *system = tree(*module, SystemWide);
        // Group order is fixed by kind, not by name: login manager first, then desktop files, then
        // scripts; the personal tree has no login manager group.
        QCOMPARE(topNames(system), (QStringList {QStringLiteral("Velt login manager"), QStringLiteral("Desktop File"), QStringLiteral("Script File")}));
        QCOMPARE(childNames(system->topLevelItem(0)), QStringList {QStringLiteral("Layout")});
        QCOMPARE(childNames(system->topLevelItem(1)), (QStringList {QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
        // Scripts appear under their file names.
        QCOMPARE(childNames(system->topLevelItem(2)), QStringList {QStringLiteral("proxy.sh")});
        // Every group row is expanded, bold and of the group item type.
        for (int i = 0; i < system->topLevelItemCount(); ++i) {
            QVERIFY(system->topLevelItem(i)->isExpanded());
            QVERIFY(system->topLevelItem(i)->font(NameColumn).bold());
            QCOMPARE(system->topLevelItem(i)->type(), int(TopItemType));
        }

        AutostartTreeWidget *personal = tree(*module, PersonalUser);
        QCOMPARE(topNames(personal), (QStringList {QStringLiteral("Desktop File"), QStringLiteral("Script File")}));
        QCOMPARE(childNames(personal->topLevelItem(0)), (QStringList {QStringLiteral("Chat"), QStringLiteral("Mail")}));

        // A script with one folder to go to gets a plain row; two folders give a trigger choice.
        QTreeWidgetItem *sync = item(*module, PersonalUser, QStringLiteral("sync.sh"));
        // The personal side has only autostart-scripts as a script folder, so sync.sh is a plain
        // checkable row and the trigger column stays hidden.
        QCOMPARE(sync->type(), int(CheckableItemType));
        QVERIFY(personal->isColumnHidden(TriggerColumn));
        // proxy.sh sits in the env folder and starts with the before-session-startup trigger; its
        // box offers two triggers, one per system script folder.
        ChooseAutoStartItem *proxy = chooseItem(*module, SystemWide, QStringLiteral("proxy.sh"));
        QVERIFY(proxy && proxy->isComboBoxExist(TriggerColumn));
        QCOMPARE(comboTexts(proxy->findComboBox(TriggerColumn)).size(), 2);
        QCOMPARE(proxy->currentTrigger(), BeforeSessionStartup);
        QVERIFY(!system->isColumnHidden(TriggerColumn));
        QVERIFY(chooseItem(*module, SystemWide, QStringLiteral("Layout"))->isComboBoxExist(TriggerColumn));

        // Every row knows its model row, and back.
        for (Scope scope : {PersonalUser, SystemWide}) {
            const AutostartModel *model = module->model(scope);
            for (int row = 0; row < model->rowCount(); ++row) {
                AutostartItem *rowItem = module->itemFromIndex(model->index(row, 0));
                QVERIFY(rowItem);
                QCOMPARE(module->indexFromItem(rowItem), model->index(row, 0));
            }
        }
        // Tool tips give the file path; system paths stay full, while the home prefix of a
        // personal path is written as ~.
        QCOMPARE(tree(*module, SystemWide)->topLevelItem(1)->child(0)->toolTip(NameColumn), systemDesktopDir + QStringLiteral("/alpha.desktop"));
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("Mail"))->toolTip(NameColumn), QStringLiteral("~/.config/autostart/mail.desktop"));

        // With a second script folder of its own, the personal tree offers the choice too.
        QVERIFY(QDir().mkpath(home(QStringLiteral("/.config/plasma-workspace/shutdown"))));
        // Rebuilt and reloaded so the new personal shutdown folder is read.
        module = loadedModule();
        QVERIFY(!tree(*module, PersonalUser)->isColumnHidden(TriggerColumn));
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("sync.sh"))->type(), int(ChooseItemType));
    }

    // Rows give the folder that gets one readable entry and a pipe, the scope of that folder, the
    // entry's file name and content, and the name its row shows; the scope travels as an int and
    // is turned back into Scope in the test.
    void uncopiedEntriesAreNamedInTheirTab_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("personal desktop files") << personalDesktopDir() << int(PersonalUser) << QStringLiteral("mail.desktop") << entry("Mail")
                                                << QStringLiteral("Mail");
        QTest::newRow("system desktop files") << systemDesktopDir << int(SystemWide) << QStringLiteral("backup.desktop") << entry("Backup")
                                              << QStringLiteral("Backup");
        QTest::newRow("system scripts") << systemEnvDir << int(SystemWide) << QStringLiteral("proxy.sh") << QByteArray("#!/bin/sh\n")
                                        << QStringLiteral("proxy.sh");
    }

    void uncopiedEntriesAreNamedInTheirTab()
    {
        QFETCH(QString, folder);
        QFETCH(int, scope);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        // The scope whose banner must stay hidden.
        const Scope other = scope == SystemWide ? PersonalUser : SystemWide;
        // Sorts before the entry: the entries after it are still read.
        const QString fifo = folder + QStringLiteral("/a-pipe.desktop");
        QVERIFY(TestFiles::write(folder + QLatin1Char('/') + file, content));
        QVERIFY(makeFifo(fifo));

        std::unique_ptr<AutostartModule> module = loadedModule();
        QVERIFY(item(*module, Scope(scope), shown));
        KMessageWidget *message = uncopiedMessage(*module, Scope(scope));
        QVERIFY(!message->isHidden());
        QCOMPARE(message->messageType(), KMessageWidget::Warning);
        // No close button, so the warning cannot be dismissed while the entry is still unread.
        QVERIFY(!message->isCloseButtonVisible());
        // One unreadable entry gets the singular wording: path, colon and reason in one paragraph
        // after the intro.
        QCOMPARE(
            message->text(),
            QStringLiteral("<p>This entry could not be read, so the page does not show it. Apply leaves it as it is:</p><p>%1: %2</p>").arg(fifo, fifoReason));
        QVERIFY(message->toolTip().contains(fifo + QStringLiteral(": ") + fifoReason));
        // Only the tab that holds the pipe warns.
        QVERIFY(uncopiedMessage(*module, other)->isHidden());
        // Above the tree of its own tab.
        QLayout *layout = module->tab(Scope(scope))->layout();
        QVERIFY(layout->indexOf(message) >= 0);
        // indexOf gives -1 when the widget is absent, so the first check also guards the order
        // check.
        QVERIFY(layout->indexOf(message) < layout->indexOf(module->treeWidget(Scope(scope))));

        // Every load reads the folders again.
        QVERIFY(QFile::remove(fifo));
        module->load();
        // With the pipe gone the banner hides and its text is cleared, so no stale path is left
        // behind.
        QVERIFY(message->isHidden());
        QVERIFY(message->text().isEmpty());
        QVERIFY(makeFifo(fifo));
        module->load();
        // Making the pipe again brings the banner back on the next load, in its own tab only.
        QVERIFY(!message->isHidden());
        QVERIFY(uncopiedMessage(*module, other)->isHidden());
    }

    void longListOfUncopiedEntries()
    {
        // Names that look like markup or hold a line break still take one line each.
        QStringList lines;
        // Seven pipes whose names hold markup characters, a line feed and a DEL character, so the
        // banner must escape both markup and control characters.
        for (int i = 1; i <= 7; ++i) {
            const QString name = QStringLiteral("/pipe%1 <&>\n\x7f.desktop").arg(i);
            QVERIFY(makeFifo(personalDesktopDir() + name));
            // Expected line: the path HTML-escaped, the line feed and DEL written as \x0A and
            // \x7F, then the reason.
            lines.append(personalDesktopDir().toHtmlEscaped() + QStringLiteral("/pipe%1 &lt;&amp;&gt;\\x0A\\x7F.desktop: ").arg(i) + fifoReason);
        }
        std::unique_ptr<AutostartModule> module = loadedModule();
        KMessageWidget *message = uncopiedMessage(*module, PersonalUser);
        QVERIFY(!message->isHidden());
        // The first five by path, then how many more; a name is never taken for markup.
        QCOMPARE(message->text(),
                 QStringLiteral("<p>These entries could not be read, so the page does not show them. Apply leaves them as they are:</p><p>%1<br>and 2 more</p>")
                     .arg(lines.mid(0, 5).join(QStringLiteral("<br>"))));
        // The tool tip holds every line, including the two left out of the banner.
        for (const QString &line : qAsConst(lines)) {
            QVERIFY2(message->toolTip().contains(line), qPrintable(line));
        }

        // The whole text stays in view as the window narrows and the paths wrap.
        module->resize(1100, 600);
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        // Banner height at 1100 pixels wide, before narrowing.
        const int wide = message->height();
        module->resize(400, 600);
        // Waits until layout has given the banner the height its width needs; it must then be
        // taller than at the wide size, because the paths wrapped.
        QTRY_COMPARE(message->height(), message->heightForWidth(message->width()));
        QVERIFY(message->height() > wide);
    }

    void unreadableEntriesAreNamedAndKept()
    {
        // Three personal entries, of which only beta is made unreadable to the ordinary user.
        const QString alpha = personalDesktopDir() + QStringLiteral("/alpha.desktop");
        const QString beta = personalDesktopDir() + QStringLiteral("/beta.desktop");
        const QString gamma = personalDesktopDir() + QStringLiteral("/gamma.desktop");
        // Root's own, before the others.
        const QString secret = systemDesktopDir + QStringLiteral("/0-secret.desktop");
        const QString backup = systemDesktopDir + QStringLiteral("/backup.desktop");
        // The test runs twice: as root it writes the files, hands the home folder to the ordinary
        // user and reruns itself in a child process, which takes the other branch; then it checks
        // what the child left on disk.
        if (OrdinaryUser::isRoot()) {
            for (const QString &path : {alpha, beta, gamma}) {
                // Each entry's Name is its base name, e.g. beta for beta.desktop, which the root
                // side compares after the run.
                QVERIFY(TestFiles::write(path, entry(QFileInfo(path).baseName().toUtf8())));
            }
            QVERIFY(TestFiles::write(secret, entry("Secret")));
            QVERIFY(TestFiles::write(backup, entry("Backup")));
            // Only the owner may read it, and files written as root are owned by root, so the
            // child gets permission denied.
            QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(OrdinaryUser::handOver(QDir::homePath()));
            // beta loses every permission bit as the last step before the child runs, so the child
            // can neither read nor write it.
            QVERIFY(::chmod(QFile::encodeName(beta).constData(), 0) == 0);

            // Home is taken back before passed is checked, so a failing child does not leave the
            // home folder handed over.
            const bool passed = OrdinaryUser::rerunCurrentTest();
            QVERIFY(takeBack(QDir::homePath()));
            QVERIFY(passed);

            // The child unticked alpha and saved, so alpha is now hidden; the unreadable beta and
            // secret and the untouched gamma and backup are byte for byte as written.
            QVERIFY(TestFiles::read(alpha).contains("Hidden=true"));
            QCOMPARE(TestFiles::read(beta), entry("beta"));
            QCOMPARE(TestFiles::read(gamma), entry("gamma"));
            QCOMPARE(TestFiles::read(secret), entry("Secret"));
            QCOMPARE(TestFiles::read(backup), entry("Backup"));
            return;
        }

        // From here on the process is the ordinary-user child.
        std::unique_ptr<AutostartModule> module = loadedModule();
        QVERIFY(item(*module, PersonalUser, QStringLiteral("alpha")));
        QVERIFY(item(*module, PersonalUser, QStringLiteral("gamma")));
        // beta is left out of the tree, while gamma, after it in path order, is still read.
        QVERIFY(!item(*module, PersonalUser, QStringLiteral("beta")));
        QVERIFY(item(*module, SystemWide, QStringLiteral("Backup")));
        const QString personalText =
            QStringLiteral("<p>This entry could not be read, so the page does not show it. Apply leaves it as it is:</p><p>%1: Permission denied</p>")
                .arg(beta);
        QCOMPARE(uncopiedMessage(*module, PersonalUser)->text(), personalText);
        // The system side names root's file with the same wording.
        QCOMPARE(uncopiedMessage(*module, SystemWide)->text(),
                 QStringLiteral("<p>This entry could not be read, so the page does not show it. Apply leaves it as it is:</p><p>%1: Permission denied</p>")
                     .arg(secret));

        // Changing a readable entry and saving must work even though a neighbour could not be
        // read.
        click(item(*module, PersonalUser, QStringLiteral("alpha")), StatusColumn, Qt::Unchecked);
        QVERIFY(module->isModified());
        module->save();
        // The save raised no dialog.
        QCOMPARE(m_presenter.texts(), QStringList());
        QVERIFY(!module->isModified());
        // The banner survives the save with the same text, since beta is still unreadable and
        // untouched.
        QCOMPARE(uncopiedMessage(*module, PersonalUser)->text(), personalText);
        QVERIFY(!uncopiedMessage(*module, PersonalUser)->isHidden());
    }

    // Rows give the keys added to the entry, the expected status text and tool tip, and the box
    // state; in the tool tip $F stands for the entry's path, and the session's desktops are Velt
    // and KDE.
    void statusTexts_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("checked");

        QTest::newRow("enabled") << QByteArray() << "Enabled"
                                 << "Enabled" << true;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << "Disabled"
                                << "Disabled\nHidden=true in $F" << false;
        QTest::newRow("only in this session") << QByteArray("OnlyShowIn=Velt;KDE;\n") << "Enabled"
                                              << "Enabled for current session \"VELT\"\nEnabled only in sessions: Velt, KDE." << true;
        QTest::newRow("only in another")
            << QByteArray("OnlyShowIn=GNOME;\n") << "Disabled"
            << "Disabled\nEnabled only in sessions: GNOME.\nOnlyShowIn=GNOME; in $F names none of the session's desktops (Velt, KDE)" << false;
        // Lowercase velt still names the session, so desktop names compare without regard to case.
        QTest::newRow("not in this session")
            << QByteArray("NotShowIn=velt;\n") << "Disabled"
            << "Disabled for current session \"VELT\"\nDisabled in sessions: velt.\nNotShowIn=velt; in $F names a desktop of the session (Velt, KDE)" << false;
        // A list naming only other desktops leaves the entry enabled and adds no reason line.
        QTest::newRow("not in another") << QByteArray("NotShowIn=GNOME;XFCE;\n") << "Enabled"
                                        << "Enabled\nDisabled in sessions: GNOME, XFCE." << true;
        QTest::newRow("only in another desktop of this session") << QByteArray("OnlyShowIn=kde;\n") << "Enabled"
                                                                 << "Enabled for current session \"VELT\"\nEnabled only in sessions: kde." << true;
        QTest::newRow("not in another desktop of this session")
            << QByteArray("NotShowIn=KDE;\n") << "Disabled"
            << "Disabled for current session \"VELT\"\nDisabled in sessions: KDE.\nNotShowIn=KDE; in $F names a desktop of the session (Velt, KDE)" << false;
        // Hidden wins over a list naming the session: the session line comes first, the reason
        // last.
        QTest::newRow("hidden, listed") << QByteArray("Hidden=true\nOnlyShowIn=Velt;\n") << "Disabled"
                                        << "Disabled\nEnabled only in sessions: Velt.\nHidden=true in $F" << false;
    }

    void statusTexts()
    {
        QFETCH(QByteArray, keys);
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/app.desktop"), entry("App", keys)));
        std::unique_ptr<AutostartModule> module = loadedModule();

        auto *app = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("App")));
        QVERIFY(app);
        QTEST(app->text(StatusColumn), "status");
        // Below the session lists, what keeps the entry from starting, naming its real file.
        QFETCH(QString, toolTip);
        // replace edits toolTip in place and returns it, so the expected text is complete before
        // the comparison.
        QCOMPARE(app->toolTip(StatusColumn), toolTip.replace(QStringLiteral("$F"), personalDesktopDir() + QStringLiteral("/app.desktop")));
        // Whatever the keys, the status stays checkable and has no icon.
        QVERIFY(app->isStatusCheckable());
        QTEST(app->isStatusChecked(), "checked");
        QVERIFY(app->icon(StatusColumn).isNull());
    }

    void scriptsRunWhileTheyExist()
    {
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/sync.sh")), "#!/bin/sh\n"));
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *sync = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("sync.sh")));
        QVERIFY(sync);
        QCOMPARE(sync->text(StatusColumn), QStringLiteral("Enabled"));
        // A script shows Enabled but has no status box, and no impact or phase text.
        QVERIFY(!sync->isStatusCheckable());
        QVERIFY(sync->text(StartUpImpactColumn).isEmpty());
        QVERIFY(sync->text(PhaseColumn).isEmpty());
    }

    void entryLockedSystemWide()
    {
        // Same file name in both scopes: the system entry carries the key, the personal one is
        // hidden and has another Name.
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/updates.desktop"), entry("Updates", "X-VELT-Force-Hidden=false\n")));
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/free.desktop"), entry("Free")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/updates.desktop"), entry("My updates", "Hidden=true\n")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/free.desktop"), entry("My free")));
        std::unique_ptr<AutostartModule> module = loadedModule();

        // The hidden personal copy shows Ignored rather than Disabled, with an icon and a tool tip
        // pointing to the system-wide setting.
        auto *ignored = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("My updates")));
        QCOMPARE(ignored->text(StatusColumn), QStringLiteral("Ignored"));
        QCOMPARE(
            ignored->toolTip(StatusColumn),
            QStringLiteral("Autostart of this program is controlled in the system-wide autostart, personal user autostart for this program will be ignored."));
        QVERIFY(!ignored->icon(StatusColumn).isNull());
        // A box there would change a file the session does not read.
        QVERIFY(!ignored->isStatusCheckable());
        // Snapshot of the file the row edits, compared after a click on a row that has no box.
        const QByteArray before = TestFiles::read(ignored->filePath());
        // Without a box the click changes no state; the page must not read one into it.
        Q_EMIT ignored->treeWidget()->itemClicked(ignored, StatusColumn);
        QCOMPARE(TestFiles::read(ignored->filePath()), before);
        // A same-named personal entry whose system twin lacks the key keeps its normal status.
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("My free"))->text(StatusColumn), QStringLiteral("Enabled"));

        auto *locked = dynamic_cast<CheckableAutoStartItem *>(item(*module, SystemWide, QStringLiteral("Updates")));
        QCOMPARE(locked->text(DeactivatableColumn), QStringLiteral("Not deactivatable"));
        QCOMPARE(locked->toolTip(DeactivatableColumn), QStringLiteral("Personal user autostart ignore for current application."));
        // The locked system row has a box, left unticked; ticking it makes the entry
        // deactivatable.
        QVERIFY(locked->isDeactivatableCheckable());
        QVERIFY(!locked->isDeactivatableChecked());
        QCOMPARE(locked->text(StatusColumn), QStringLiteral("Enabled"));
        auto *free = dynamic_cast<CheckableAutoStartItem *>(item(*module, SystemWide, QStringLiteral("Free")));
        QCOMPARE(free->text(DeactivatableColumn), QStringLiteral("Deactivatable"));
        QCOMPARE(free->toolTip(DeactivatableColumn), QStringLiteral("Personal user autostart not ignore for current application."));
        QVERIFY(free->isDeactivatableChecked());

        // Unlocking through the tree writes the working copy only.
        click(locked, DeactivatableColumn, Qt::Checked);
        // The model row is looked up by the row's file path; its not-deactivatable role is now
        // false.
        QVERIFY(!module->model(SystemWide)->index(module->model(SystemWide)->row(locked->filePath()), 0).data(AutostartModel::NotDeactivatableRole).toBool());
        QCOMPARE(locked->text(DeactivatableColumn), QStringLiteral("Deactivatable"));
        // The row's file is a working copy: the key is gone from it, while the file in
        // /etc/xdg/autostart still holds it.
        QVERIFY(!TestFiles::read(locked->filePath()).contains("X-VELT-Force-Hidden"));
        QVERIFY(TestFiles::read(systemDesktopDir + QStringLiteral("/updates.desktop")).contains("X-VELT-Force-Hidden=false"));
        QVERIFY(module->isModified());
    }

    // Switching a linked entry replaces the link by an edited copy; the target is not written.
    void linkedEntryHasAStatusBox()
    {
        // The target lives where the ordinary user cannot write, and the link sits in the personal
        // folder.
        const QString target = QStringLiteral("/usr/share/applications/viewer.desktop");
        const QString link = personalDesktopDir() + QStringLiteral("/viewer.desktop");
        // As root: make the target and the link, hand home over, rerun as the ordinary user, then
        // take home back and check that the target kept its text.
        if (OrdinaryUser::isRoot()) {
            QVERIFY(TestFiles::write(target, entry("Viewer")));
            QVERIFY(QFile::link(target, link));
            QVERIFY(OrdinaryUser::handOver(QDir::homePath()));
            const bool passed = OrdinaryUser::rerunCurrentTest();
            QVERIFY(takeBack(QDir::homePath()));
            QVERIFY(passed);
            QCOMPARE(TestFiles::read(target), entry("Viewer"));
            return;
        }
        // Precondition for the child: the target really is not writable, or the check on the
        // target would prove nothing.
        QVERIFY(!QFileInfo(target).isWritable());
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *viewer = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("Viewer")));
        QVERIFY(viewer);
        QVERIFY(viewer->isStatusCheckable());
        QVERIFY(viewer->isStatusChecked());
        // Unticking a linked entry is accepted, redrawn as Disabled and marks the page modified.
        click(viewer, StatusColumn, Qt::Unchecked);
        QCOMPARE(viewer->text(StatusColumn), QStringLiteral("Disabled"));
        QVERIFY(module->isModified());
    }

    void rowsNeverShowABlankIcon()
    {
        // An icon name no theme provides.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/odd.desktop"), entry("Odd", "Icon=no-theme-has-this-icon\n")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        // Some icon is shown rather than a blank cell.
        QVERIFY(!item(*module, PersonalUser, QStringLiteral("Odd"))->icon(NameColumn).isNull());
    }

    void impactColumn()
    {
        // Results are read from the user cache, one file per entry named by the entry's file name
        // without .desktop; this holds for system entries too, as heavy shows.
        const QString results = home(QStringLiteral("/.cache/velt-admin-startup-impact/"));
        // 1536000 bytes show as 1.46 MB (1536000 / 1048576 = 1.4648, two decimals) and 1234 ms as
        // 1.234 seconds; the level comes from the Category key.
        QVERIFY(TestFiles::write(results + QStringLiteral("measured"),
                                 "[AnalyzeInfo]\nIOReadWriteBytes=1536000\nCpuTimeMilliseconds=1234\nCategory=MediumImpact\n"));
        // No Category key: the test expects High for 4000 ms of CPU time, and 12 bytes shown as
        // bytes rather than MB.
        QVERIFY(TestFiles::write(results + QStringLiteral("heavy"), "[AnalyzeInfo]\nIOReadWriteBytes=12\nCpuTimeMilliseconds=4000\n"));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/measured.desktop"), entry("Measured")));
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/heavy.desktop"), entry("Heavy")));
        // No result file for this entry: the unknown level and an empty tool tip.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/new.desktop"), entry("New")));
        std::unique_ptr<AutostartModule> module = loadedModule();

        QTreeWidgetItem *measured = item(*module, PersonalUser, QStringLiteral("Measured"));
        QCOMPARE(measured->text(StartUpImpactColumn), QStringLiteral("Medium"));
        QCOMPARE(measured->toolTip(StartUpImpactColumn), QStringLiteral("I/O read + write: 1.46 MB\nStartup CPU time: 1.234 seconds"));
        QTreeWidgetItem *heavy = item(*module, SystemWide, QStringLiteral("Heavy"));
        QCOMPARE(heavy->text(StartUpImpactColumn), QStringLiteral("High"));
        QCOMPARE(heavy->toolTip(StartUpImpactColumn), QStringLiteral("I/O read + write: 12 bytes\nStartup CPU time: 4.000 seconds"));
        QTreeWidgetItem *fresh = item(*module, PersonalUser, QStringLiteral("New"));
        QCOMPARE(fresh->text(StartUpImpactColumn), QStringLiteral("Unknow"));
        QVERIFY(fresh->toolTip(StartUpImpactColumn).isEmpty());
    }

    void statusClickGoesToTheWorkingCopy()
    {
        const QString real = personalDesktopDir() + QStringLiteral("/app.desktop");
        QVERIFY(TestFiles::write(real, entry("App")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        // Records the changed(bool) signal the host listens to.
        QSignalSpy changed(module.get(), QOverload<bool>::of(&KCModule::changed));
        auto *app = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("App")));
        // Taken before the click; the row is not removed, so the index stays valid.
        const QModelIndex index = module->indexFromItem(app);

        click(app, StatusColumn, Qt::Unchecked);

        // The click changes the model row, writes Hidden=true into the working copy and lists that
        // copy as changed, while the file in the autostart folder keeps its text.
        QVERIFY(!index.data(AutostartModel::EnableRole).toBool());
        QVERIFY(TestFiles::read(app->filePath()).contains("Hidden=true"));
        QVERIFY(module->model(PersonalUser)->getChangedFilePaths().contains(app->filePath()));
        QCOMPARE(TestFiles::read(real), entry("App"));
        QCOMPARE(app->text(StatusColumn), QStringLiteral("Disabled"));
        QVERIFY(module->isModified());
        QVERIFY(changed.contains(QVariantList {true}));

        // A click on the command column changes nothing.
        Q_EMIT app->treeWidget()->itemClicked(app, CommandColumn);
        QVERIFY(!index.data(AutostartModel::EnableRole).toBool());
    }

    void refusedStatusChangeIsRedrawn()
    {
        // An immutable key cannot be written: the model refuses every change of the state.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/locked.desktop"), entry("Locked", "Hidden[$i]=false\n")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *locked = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("Locked")));
        QVERIFY(locked->isStatusChecked());
        // Content of the working copy before the click.
        const QByteArray before = TestFiles::read(locked->filePath());

        // The helper unticks the box first, so the page itself must put it back.
        click(locked, StatusColumn, Qt::Unchecked);

        // The model kept the entry enabled and the working copy is unchanged; the row is redrawn
        // as Enabled and ticked again, and nothing counts as modified.
        QVERIFY(module->indexFromItem(locked).data(AutostartModel::EnableRole).toBool());
        QCOMPARE(TestFiles::read(locked->filePath()), before);
        QCOMPARE(locked->text(StatusColumn), QStringLiteral("Enabled"));
        QCOMPARE(locked->toolTip(StatusColumn), QStringLiteral("Enabled"));
        QVERIFY(locked->isStatusChecked());
        QVERIFY(!module->isModified());
    }

    void phaseAndRunAfterChoices()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/first.desktop"), entry("First app")));
        // [$i] makes the phase key immutable, so the model refuses any phase change for this
        // entry; its value 1 is expected to show as the first phase.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/second.desktop"), entry("Second app", "X-KDE-autostart-phase[$i]=1\n")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        ChooseAutoStartItem *first = chooseItem(*module, PersonalUser, QStringLiteral("First app"));
        const QModelIndex index = module->indexFromItem(first);

        // Choosing Second stores SecondPhase and writes 2 into the working copy.
        choose(first->findComboBox(PhaseColumn), QStringLiteral("Second"));
        QCOMPARE(index.data(AutostartModel::PhaseRole).toInt(), int(SecondPhase));
        QVERIFY(TestFiles::read(first->filePath()).contains("X-KDE-autostart-phase=2"));
        QCOMPARE(first->currentPhase(), SecondPhase);

        // The box shows entries by Name, but the model and the file store the file's base name:
        // Second app becomes second.
        choose(first->findComboBox(AppAfterColumn), QStringLiteral("Second app"));
        QCOMPARE(index.data(AutostartModel::AppAfterNameRole).toString(), QStringLiteral("second"));
        QVERIFY(TestFiles::read(first->filePath()).contains("X-KDE-autostart-after=second"));
        QVERIFY(module->isModified());
        // The item's current name is read back only after the deferred refresh has run.
        settle(*module);
        QCOMPARE(first->currentAppAfterName(), QStringLiteral("second"));

        // A choice the model refuses goes back to what the file says.
        ChooseAutoStartItem *second = chooseItem(*module, PersonalUser, QStringLiteral("Second app"));
        // The model refuses the change, keeps FirstPhase, and the box returns to First.
        choose(second->findComboBox(PhaseColumn), QStringLiteral("Second"));
        QCOMPARE(module->indexFromItem(second).data(AutostartModel::PhaseRole).toInt(), int(FirstPhase));
        QCOMPARE(second->currentPhase(), FirstPhase);
        QCOMPARE(second->findComboBox(PhaseColumn)->currentText(), QStringLiteral("First"));
    }

    void scriptFollowsItsTriggerMove()
    {
        // Two personal script folders besides autostart-scripts, which give sync.sh a trigger box.
        for (const char *dir : {"/.config/plasma-workspace/env", "/.config/plasma-workspace/shutdown"}) {
            QVERIFY(QDir().mkpath(home(QLatin1String(dir))));
        }
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/sync.sh")), "#!/bin/sh\n"));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(PersonalUser);
        ChooseAutoStartItem *sync = chooseItem(*module, PersonalUser, QStringLiteral("sync.sh"));
        // Row and path are kept from before the move, to check that the row keeps its place while
        // its file changes.
        const int row = model->row(sync->filePath());
        const QString oldPath = sync->filePath();

        // Logout moves the script file into the personal shutdown folder.
        choose(sync->findComboBox(TriggerColumn), QStringLiteral("Logout"));

        // Same row number as before the move: the row is updated, not removed and added.
        const QModelIndex index = model->index(row, 0);
        const QString newPath = index.data(AutostartModel::FilePathRole).toString();
        QVERIFY(newPath.endsWith(QLatin1String("/.config/plasma-workspace/shutdown/sync.sh")));
        QVERIFY(QFileInfo::exists(newPath));
        QVERIFY(!QFileInfo::exists(oldPath));
        QCOMPARE(sync->filePath(), newPath);
        // Both mappings between item and model row still hold after the move.
        QCOMPARE(module->itemFromIndex(index), sync);
        QCOMPARE(module->indexFromItem(sync), index);
        QCOMPARE(sync->currentTrigger(), Logout);
        QCOMPARE(sync->toolTip(NameColumn), QStringLiteral("~/.config/plasma-workspace/shutdown/sync.sh"));

        // Later changes of the row still redraw the item.
        QVERIFY(model->setData(index, QStringLiteral("Renamed"), Qt::EditRole));
        QCOMPARE(sync->text(NameColumn), QStringLiteral("Renamed"));
        // And a second move starts from where the first one left the file.
        choose(sync->findComboBox(TriggerColumn), QStringLiteral("Before session startup"));
        // The second move lands in the env folder, the one for Before session startup.
        QVERIFY(sync->filePath().endsWith(QLatin1String("/.config/plasma-workspace/env/sync.sh")));
        QVERIFY(QFileInfo::exists(sync->filePath()));
        QCOMPARE(module->itemFromIndex(model->index(row, 0)), sync);
    }

    // In entries, p is the personal folder and s the system folder; a file name ending in .sh is
    // written as a personal script instead.
    void runAfter_data()
    {
        // Entries: "scope|file name|Name|more keys", the keys separated by ";;".
        QTest::addColumn<QStringList>("entries");
        // scope and name pick the row whose run-after box is checked; choices, current and warning
        // are the box's texts, current text and tool tip.
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("warning");

        // Label of the empty choice.
        const QString notSet = QStringLiteral("(Not set)");
        // A after B and B after A: the box never offers the entry itself, and the loop lists its
        // members starting from the checked entry.
        QTest::newRow("loop, from A") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"), QStringLiteral("p|b|B|X-KDE-autostart-after=a")} << "p"
                                      << "A" << QStringList {notSet, QStringLiteral("B")} << "B" << loopText.arg(QStringLiteral("\"A\", \"B\""));
        QTest::newRow("loop, from B") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"), QStringLiteral("p|b|B|X-KDE-autostart-after=a")} << "p"
                                      << "B" << QStringList {notSet, QStringLiteral("A")} << "A" << loopText.arg(QStringLiteral("\"B\", \"A\""));
        // A only leads into the loop of B and C: the warning names the loop's members, not A.
        QTest::newRow("loop further down") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"),
                                                           QStringLiteral("p|b|B|X-KDE-autostart-after=c"),
                                                           QStringLiteral("p|c|C|X-KDE-autostart-after=b")}
                                           << "p"
                                           << "A" << QStringList {notSet, QStringLiteral("B"), QStringLiteral("C")} << "B"
                                           << loopText.arg(QStringLiteral("\"B\", \"C\""));
        // A choice that is off is still shown, but before "(Not set)", apart from the enabled
        // choices after it.
        QTest::newRow("disabled choice") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"),
                                                         QStringLiteral("p|b|B|Hidden=true"),
                                                         QStringLiteral("p|c|C|")}
                                         << "p"
                                         << "A" << QStringList {QStringLiteral("B"), notSet, QStringLiteral("C")} << "B" << disabledText;
        // A name with no entry behind it is kept as typed, also before "(Not set)", and gives no
        // warning.
        QTest::newRow("no such application") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=ghost")} << "p"
                                             << "A" << QStringList {QStringLiteral("ghost"), notSet} << "ghost" << QString();
        // A starts in the first phase but waits on B, which starts in the second.
        QTest::newRow("phase conflict") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"), QStringLiteral("p|b|B|X-KDE-autostart-phase=2")} << "p"
                                        << "A" << QStringList {notSet, QStringLiteral("B")} << "B" << phaseText;
        // A later phase waiting on an earlier one gives no warning.
        QTest::newRow("second after first") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b;;X-KDE-autostart-phase=2"), QStringLiteral("p|b|B|")}
                                            << "p"
                                            << "A" << QStringList {notSet, QStringLiteral("B")} << "B" << QString();
        // Several warnings come under a Warnings heading, the phase warning before the loop
        // warning, one per line.
        QTest::newRow("several warnings") << QStringList {QStringLiteral("p|a|A|X-KDE-autostart-after=b"),
                                                          QStringLiteral("p|b|B|X-KDE-autostart-after=a;;X-KDE-autostart-phase=2")}
                                          << "p"
                                          << "A" << QStringList {notSet, QStringLiteral("B")} << "B"
                                          << QStringLiteral("Warnings:\n") + phaseText + QLatin1Char('\n') + loopText.arg(QStringLiteral("\"A\", \"B\""));
        // Three entries named Same, one of them system-wide: each gets its file name in
        // parentheses, sorted together, and the current choice names file two.
        QTest::newRow("equal names") << QStringList {QStringLiteral("p|one|Same|"),
                                                     QStringLiteral("p|two|Same|"),
                                                     QStringLiteral("s|three|Same|"),
                                                     QStringLiteral("p|d|D|X-KDE-autostart-after=two")}
                                     << "p"
                                     << "D" << QStringList {notSet, QStringLiteral("Same (one)"), QStringLiteral("Same (three)"), QStringLiteral("Same (two)")}
                                     << "Same (two)" << QString();
        // x exists in both scopes: it is offered once, under the personal entry's name.
        QTest::newRow("in both scopes") << QStringList {QStringLiteral("s|x|System X|"),
                                                        QStringLiteral("p|x|My X|"),
                                                        QStringLiteral("p|y|Y|X-KDE-autostart-after=x")}
                                        << "p"
                                        << "Y" << QStringList {notSet, QStringLiteral("My X")} << "My X" << QString();
        // Off in one scope is off: the personal copy only gives the name.
        QTest::newRow("off system-wide, on personally")
            << QStringList {QStringLiteral("s|x|System X|Hidden=true"), QStringLiteral("p|x|My X|"), QStringLiteral("p|y|Y|X-KDE-autostart-after=x")} << "p"
            << "Y" << QStringList {QStringLiteral("My X"), notSet} << "My X" << disabledText;
        // Locked off system-wide counts as off too, shown under the personal name.
        QTest::newRow("locked off system-wide, on personally") << QStringList {QStringLiteral("s|indexer|Indexer|Hidden=true;;X-VELT-Force-Hidden=true"),
                                                                               QStringLiteral("p|indexer|File indexer|"),
                                                                               QStringLiteral("p|y|Y|X-KDE-autostart-after=indexer")}
                                                               << "p"
                                                               << "Y" << QStringList {QStringLiteral("File indexer"), notSet} << "File indexer" << disabledText;
        // The personal foo replaces the system one, so the loop warning names My foo.
        QTest::newRow("own entry shadows the system-wide one")
            << QStringList {QStringLiteral("s|foo|Foo|"),
                            QStringLiteral("p|foo|My foo|X-KDE-autostart-after=bar"),
                            QStringLiteral("p|bar|Bar|X-KDE-autostart-after=foo")}
            << "p"
            << "My foo" << QStringList {notSet, QStringLiteral("Bar")} << "Bar" << loopText.arg(QStringLiteral("\"My foo\", \"Bar\""));
        // The system entry A waits on p, which exists only in the personal folder: the system box
        // does not offer it, keeps p as typed before "(Not set)" and warns of nothing, while B is
        // offered.
        QTest::newRow("system-wide after system-wide only")
            << QStringList {QStringLiteral("s|a|A|X-KDE-autostart-after=p"), QStringLiteral("s|b|B|"), QStringLiteral("p|p|P|")} << "s"
            << "A" << QStringList {QStringLiteral("p"), notSet, QStringLiteral("B")} << "p" << QString();
        // A disabled entry gets no warning, although its target is off and the two form a loop.
        QTest::newRow("disabled entry warns of nothing")
            << QStringList {QStringLiteral("p|a|A|Hidden=true;;X-KDE-autostart-after=b"), QStringLiteral("p|b|B|Hidden=true;;X-KDE-autostart-after=a")} << "p"
            << "A" << QStringList {QStringLiteral("B"), notSet} << "B" << QString();
        // A script, even one whose name contains .desktop, is never offered as a choice.
        QTest::newRow("scripts are no choice") << QStringList {QStringLiteral("p|a|A|"), QStringLiteral("p|run.desktop.sh|Script|")} << "p"
                                               << "A" << QStringList {notSet} << notSet << QString();
    }

    void runAfter()
    {
        QFETCH(QStringList, entries);
        for (const QString &line : qAsConst(entries)) {
            // Fields in order: scope, file name, Name, keys.
            const QStringList fields = line.split(QLatin1Char('|'));
            const QString dir = fields.at(0) == QLatin1String("s") ? systemDesktopDir : personalDesktopDir();
            // Empty parts are skipped, so an empty keys field gives no key at all.
            const QString keys = fields.at(3).split(QStringLiteral(";;"), Qt::SkipEmptyParts).join(QLatin1Char('\n'));
            // Scripts go to the personal scripts folder whatever the scope field says; their Name
            // field is not used.
            if (fields.at(1).endsWith(QLatin1String(".sh"))) {
                QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/")) + fields.at(1), "#!/bin/sh\n"));
            } else {
                // The keys plus a newline are the extra text; with no keys only a blank line is
                // added.
                QVERIFY(
                    TestFiles::write(dir + QLatin1Char('/') + fields.at(1) + QStringLiteral(".desktop"), entry(fields.at(2).toUtf8(), keys.toUtf8() + '\n')));
            }
        }
        std::unique_ptr<AutostartModule> module = loadedModule();

        QFETCH(QString, scope);
        QFETCH(QString, name);
        ChooseAutoStartItem *checked = chooseItem(*module, scope == QLatin1String("s") ? SystemWide : PersonalUser, name);
        QVERIFY(checked);
        QComboBox *comboBox = checked->findComboBox(AppAfterColumn);
        QVERIFY(comboBox);
        QTEST(comboTexts(comboBox), "choices");
        QTEST(comboBox->currentText(), "current");
        QTEST(comboBox->toolTip(), "warning");
        // The current choice carries an icon exactly when the box has a warning tool tip.
        QCOMPARE(comboBox->itemIcon(comboBox->currentIndex()).isNull(), comboBox->toolTip().isEmpty());
    }

    void statusClickRefreshesWhoRunsAfter()
    {
        // A waits on B, which is enabled, so A's box starts without a warning.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/a.desktop"), entry("A", "X-KDE-autostart-after=b\n")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/b.desktop"), entry("B")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        QComboBox *comboBox = chooseItem(*module, PersonalUser, QStringLiteral("A"))->findComboBox(AppAfterColumn);
        QVERIFY(comboBox->toolTip().isEmpty());

        // At once, before the deferred refresh of the rest.
        click(item(*module, PersonalUser, QStringLiteral("B")), StatusColumn, Qt::Unchecked);
        // Unticking B puts the warning in A's box at once, while the full refresh is still queued.
        QCOMPARE(comboBox->toolTip(), disabledText);
        QVERIFY(module->m_runAfter->isUpdatePending());
        settle(*module);
        // The refresh keeps the same warning.
        QCOMPARE(comboBox->toolTip(), disabledText);
    }

    // The answer given to the tab-switch question, whether the change reached disk, and whether
    // the tab switched.
    void tabGuard_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("switched");

        QTest::newRow("apply") << int(QMessageBox::Apply) << true << true;
        QTest::newRow("discard") << int(QMessageBox::Discard) << false << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }

    void tabGuard()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(bool, switched);
        const QString real = personalDesktopDir() + QStringLiteral("/app.desktop");
        QVERIFY(TestFiles::write(real, entry("App")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        // One unsaved change, so switching tab must ask.
        click(item(*module, PersonalUser, QStringLiteral("App")), StatusColumn, Qt::Unchecked);
        QVERIFY(module->isModified());

        // The single queued answer to the question the switch raises.
        m_presenter.answers = {answer};
        module->setCurrentScope(SystemWide);

        QCOMPARE(m_presenter.messages.size(), 1);
        const DialogPresenter::Message &question = m_presenter.messages.constFirst();
        QCOMPARE(question.title, QStringLiteral("Warning"));
        QCOMPARE(question.text, QStringLiteral("To switch to another tab, you must save the changes. Apply the changes?"));
        QCOMPARE(question.icon, QMessageBox::Warning);
        // Buttons that say what they do; none of them drops the changes unnamed.
        QCOMPARE(question.buttons, QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
        // Apply saves and switches, Discard switches without saving, Cancel stays on the tab with
        // the change.
        QCOMPARE(module->currentScope(), switched ? SystemWide : PersonalUser);
        QCOMPARE(TestFiles::read(real).contains("Hidden=true"), saved);
        QCOMPARE(module->isModified(), !switched);
        // "Discard" drops the change from the working copy; "Cancel" keeps it.
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("App"))->text(StatusColumn),
                 QString(saved || !switched ? QStringLiteral("Disabled") : QStringLiteral("Enabled")));

        // The guard stays for the next switch.
        m_presenter.answers = {int(QMessageBox::Cancel)};
        // switchScope goes to the other tab: after a switch it returns to the personal tab without
        // a question, as nothing is modified; after Cancel it asks again and the new Cancel keeps
        // the personal tab, so either way the personal tab ends current, after one or two
        // questions in all.
        module->switchScope();
        QCOMPARE(m_presenter.messages.size(), switched ? 1 : 2);
        QCOMPARE(module->currentScope(), PersonalUser);
    }

    void closeGuard_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");

        // The answer to the close question, whether the window closed, and whether the change was
        // saved.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("no") << int(QMessageBox::No) << true << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }

    void closeGuard()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        const QString real = personalDesktopDir() + QStringLiteral("/app.desktop");
        QVERIFY(TestFiles::write(real, entry("App")));
        // The page inside a window of the host, which it watches for closing.
        QWidget window;
        // The window is the page's parent and deletes it along with itself, so no unique_ptr holds
        // it.
        auto *module = new AutostartModule(&window, QVariantList());
        module->setDialogPresenter(&m_presenter);
        module->load();
        settle(*module);
        window.show();
        // With nothing changed the window closes without asking.
        QVERIFY(window.close());
        QVERIFY(m_presenter.messages.isEmpty());
        // Shown again so the close below has an open window to close.
        window.show();

        click(item(*module, PersonalUser, QStringLiteral("App")), StatusColumn, Qt::Unchecked);
        // Created after the click, so it sees only what the close emits.
        QSignalSpy changed(module, QOverload<bool>::of(&KCModule::changed));
        m_presenter.answers = {answer};
        // close returns true when the close was accepted: Yes and No accept it, Cancel refuses it.
        QCOMPARE(window.close(), closed);

        QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Save autostart changes before closing?")});
        QCOMPARE(m_presenter.messages.constFirst().title, QStringLiteral("Warning"));
        QCOMPARE(m_presenter.messages.constFirst().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(window.isVisible(), !closed);
        QCOMPARE(TestFiles::read(real).contains("Hidden=true"), saved);
        // Yes saves and No drops the change, both leaving nothing modified; Cancel keeps the
        // change.
        QCOMPARE(module->isModified(), !closed);
        if (answer == QMessageBox::No) {
            // Dropped quietly: the host hears nothing of it.
            QVERIFY(changed.isEmpty());
        }
    }

    void defaultsChangeNothing()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/app.desktop"), entry("App")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        QSignalSpy changed(module.get(), QOverload<bool>::of(&KCModule::changed));
        // Defaults raise no change signal, mark nothing modified and leave the entry enabled.
        module->defaults();
        QVERIFY(changed.isEmpty());
        QVERIFY(!module->isModified());
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("App"))->text(StatusColumn), QStringLiteral("Enabled"));
    }

    void namesAndButtons()
    {
        // The .desktop suffix is removed from the file name and the dots before it are kept.
        QCOMPARE(AutostartModule::getAppFileName(QStringLiteral("/x/org.example.app.desktop")), QStringLiteral("org.example.app"));
        QCOMPARE(AutostartModule::getAppFileName(QStringLiteral("/x/run.sh")), QString());
        // The suffix check is case-sensitive: .Desktop gives an empty name, as a script does.
        QCOMPARE(AutostartModule::getAppFileName(QStringLiteral("/x/app.Desktop")), QString());
        QCOMPARE(AutostartModule::startUpImpactCategoryUserName(StartUpImpact::Unknown), QStringLiteral("Unknow"));
        QCOMPARE(AutostartModule::textAddByType(VeltDMFile), QStringLiteral("Add for Velt login manager..."));
        // A type value with no text of its own gets the plain Add... label.
        QCOMPARE(AutostartModule::textAddByType(static_cast<EntryType>(7)), QStringLiteral("Add..."));

        // The personal scope has only its desktop folder: the button names what it adds.
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *add = module->findChild<QPushButton *>(QStringLiteral("btnAdd"));
        QCOMPARE(add->text(), QStringLiteral("Add Program..."));
        QVERIFY(add->isEnabled());
        QVERIFY(!module->findChild<QPushButton *>(QStringLiteral("btnRemove"))->isEnabled());
        // On the system tab the label stays the same here.
        module->setCurrentScope(SystemWide);
        QCOMPARE(add->text(), QStringLiteral("Add Program..."));
        // A personal script folder gives the personal scope a second kind of entry, so Add gets
        // the general label.
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/sync.sh")), "#!/bin/sh\n"));
        module = loadedModule();
        add = module->findChild<QPushButton *>(QStringLiteral("btnAdd"));
        QCOMPARE(add->text(), QStringLiteral("Add..."));
        // Selecting a script enables Remove but not Properties.
        tree(*module, PersonalUser)->setCurrentItem(item(*module, PersonalUser, QStringLiteral("sync.sh")));
        QVERIFY(module->findChild<QPushButton *>(QStringLiteral("btnRemove"))->isEnabled());
        QVERIFY(!module->findChild<QPushButton *>(QStringLiteral("btnProperties"))->isEnabled());
        // Remove acts on the selection: with nothing selected it has nothing to act on.
        tree(*module, PersonalUser)->clearSelection();
        QVERIFY(!module->findChild<QPushButton *>(QStringLiteral("btnRemove"))->isEnabled());
    }

    // The tree as a user meets it, shown at a given size: every column but the name and the
    // command fits its contents, those two take what is left, and what they clip shows in a
    // tool tip; a click picks the whole row.
    void treeFitsItsWindow_data()
    {
        // Window width, and whether the command column is expected to be clipped at it.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("clipped");
        QTest::newRow("wide") << 1280 << false;
        QTest::newRow("narrow") << 700 << true;
    }

    void treeFitsItsWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, clipped);
        // A command long enough to clip at 700 pixels but not at 1280.
        const QByteArray command = "true --a-rather-long-option --with --several --options --that --go --on and on";
        QVERIFY(
            TestFiles::write(personalDesktopDir() + QStringLiteral("/long.desktop"), "[Desktop Entry]\nType=Application\nName=Long\nExec=" + command + "\n"));
        // Short waits on long, so its run-after box shows a real choice.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/short.desktop"), entry("Short", "X-KDE-autostart-after=long\n")));
        // The page is shown at its size before loading, so the columns are fitted to a real
        // viewport.
        std::unique_ptr<AutostartModule> module = newModule();
        module->resize(width, 600);
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        module->load();
        settle(*module);
        AutostartTreeWidget *personal = tree(*module, PersonalUser);
        if (!clipped) {
            // Wide enough: no horizontal scrolling, and no width left unused.
            QTRY_COMPARE(personal->header()->length(), personal->viewport()->width());
        }

        QTreeWidgetItem *longItem = item(*module, PersonalUser, QStringLiteral("Long"));
        QTreeWidgetItem *shortItem = item(*module, PersonalUser, QStringLiteral("Short"));
        // Each fitted column is at least as wide as its contents need.
        for (int column : {StatusColumn, PhaseColumn, AppAfterColumn, StartUpImpactColumn}) {
            QVERIFY2(personal->columnWidth(column) >= personal->sizeHintForColumn(column), qPrintable(QString::number(column)));
        }
        const QModelIndex commandIndex = personal->cellIndex(longItem, CommandColumn);
        // Polled, since the layout may settle only after a few events.
        QTRY_COMPARE(personal->isClipped(commandIndex), clipped);
        // The tool tip shows the full command only when the cell clips it.
        QCOMPARE(personal->toolTipForIndex(commandIndex), clipped ? QString::fromLatin1(command) : QString());
        // A clipped name keeps its own tip, after the name.
        QCOMPARE(personal->toolTipForIndex(personal->cellIndex(shortItem, NameColumn)), shortItem->toolTip(NameColumn));

        // After unticking, the status column fits its new text; the run-after column fits
        // the choice shown, once the boxes are filled.
        click(longItem, StatusColumn, Qt::Unchecked);
        settle(*module);
        QTRY_VERIFY(!personal->isClipped(personal->cellIndex(longItem, StatusColumn)));
        QCOMPARE(longItem->text(StatusColumn), QStringLiteral("Disabled"));
        // The run-after column is at least as wide as its box asks for.
        QVERIFY(personal->columnWidth(AppAfterColumn) >=
                chooseItem(*module, PersonalUser, QStringLiteral("Short"))->findComboBox(AppAfterColumn)->sizeHint().width());

        QCOMPARE(personal->selectionBehavior(), QAbstractItemView::SelectRows);
        // Making a command cell current selects the whole row, checked through its name cell.
        personal->setCurrentItem(shortItem, CommandColumn);
        const QModelIndex picked = personal->cellIndex(shortItem, NameColumn);
        QVERIFY(personal->selectionModel()->isRowSelected(picked.row(), picked.parent()));
    }

    void emptyTreeShowsAHint()
    {
        // After init the personal folder is empty, so the tree has no entries and shows its hint.
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartTreeWidget *personal = tree(*module, PersonalUser);
        QVERIFY(personal->hasNoEntries());
        QCOMPARE(personal->placeholderText(),
                 QStringLiteral("Nothing starts here yet.\nTo add a program or a script, click \"Add\" below, or drop a desktop file here."));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/one.desktop"), entry("One")));
        // A load after adding a file ends the empty state.
        module->load();
        QVERIFY(!personal->hasNoEntries());
    }

    // Tab enters the tree once and leaves it with the next press; the current row's
    // choices open from the keyboard, and the arrows pass over the group headers.
    void keyboard()
    {
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/sys.desktop"), entry("Sys")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/first.desktop"), entry("First")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/second.desktop"), entry("Second")));
        QVERIFY(TestFiles::write(home(QStringLiteral("/.config/autostart-scripts/sync.sh")), "#!/bin/sh\n"));
        std::unique_ptr<AutostartModule> module = newModule();
        // Shown before load so focus and key events reach a visible tree.
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        module->load();
        settle(*module);
        QCoreApplication::processEvents();
        AutostartTreeWidget *personal = tree(*module, PersonalUser);
        personal->setFocus();
        QVERIFY(personal->hasFocus());
        // Tab leaves the tree for the next widget, the Add button, instead of moving between
        // cells.
        QTest::keyClick(personal, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), module->findChild<QPushButton *>(QStringLiteral("btnAdd")));

        personal->setFocus();
        personal->setCurrentItem(item(*module, PersonalUser, QStringLiteral("Second")));
        // Down from Second, the last desktop entry, passes the Script File group row.
        QTest::keyClick(personal, Qt::Key_Down);
        // Past the header of the scripts, on the script.
        QCOMPARE(personal->currentItem(), item(*module, PersonalUser, QStringLiteral("sync.sh")));
        QTest::keyClick(personal, Qt::Key_Up);
        QCOMPARE(personal->currentItem(), item(*module, PersonalUser, QStringLiteral("Second")));

        QComboBox *runAfter = chooseItem(*module, PersonalUser, QStringLiteral("Second"))->findComboBox(AppAfterColumn);
        QVERIFY(!runAfter->view()->isVisible());
        // F2 opens the run-after list of the current row.
        QTest::keyClick(personal, Qt::Key_F2);
        QTRY_VERIFY(runAfter->view()->isVisible());
        // Closed again so no popup stays open when the page is destroyed.
        runAfter->hidePopup();
    }
};

VELT_KCM_TEST_MAIN(AutostartModuleTest)

#include "autostartmoduletest.moc"
