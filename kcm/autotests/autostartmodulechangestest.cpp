/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The settings page's changes: adding, removing and editing entries, applying each tab,
    and switching startup analysis on. Message boxes and dialogs are answered through the
    page's dialog presenter, the privileged helper through a recording action runner.
*/
#include "kcmtestmain.h"
#include "recordingactionrunner.h"
#include "scripteddialogpresenter.h"

#include "addscriptdialog.h"
#include "advanceddialog.h"
#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttreewidget.h"
#include "checkableautostartitem.h"
#include "runaftercolumn.h"
#include "startupanalysisswitch.h"

#include <startupimpactveltsettings.h>
#include <testfiles.h>
#include <veltdesktopentryeditdialog.h>

#include <KMessageWidget>
#include <KOpenWithDialog>
#include <KPropertiesDialog>
#include <KUrlRequester>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
// System folders the tests fill and empty. init clears them before each test, which is why
// initTestCase refuses to run unless VELT_SANDBOX is set to 1.
const QString systemDesktopDir = QStringLiteral("/etc/xdg/autostart");
const QString greeterDir = QStringLiteral("/usr/share/velt-dm/autostart/greeter");
const QString applicationsDir = QStringLiteral("/usr/share/applications");
// The theme file for new users. analysisSwitch checks that the page never writes it: only the
// helper action may change it.
const QString systemThemeFile = QStringLiteral("/usr/share/velt/theme/default.themerc");

// Appends @p path to the home folder as given, so @p path must begin with a slash. For example,
// "/bin/x" becomes the home path followed by "/bin/x".
QString home(const QString &path)
{
    return QDir::homePath() + path;
}

QString personalDesktopDir()
{
    return home(QStringLiteral("/.config/autostart"));
}

QString personalScriptDir()
{
    return home(QStringLiteral("/.config/autostart-scripts"));
}

QString userThemeFile()
{
    return home(QStringLiteral("/.config/velt/current.themerc"));
}

// Builds the smallest desktop entry the page lists. @p extra goes after the Exec line unchanged,
// so it must carry its own line ends. entry("Mail") is "[Desktop
// Entry]\nType=Application\nName=Mail\nExec=true\n". The tests compare whole files against it to
// show an original was left untouched.
QByteArray entry(const QByteArray &name, const QByteArray &extra = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

bool writeExecutable(const QString &path, const QByteArray &content)
{
    // The permissions are set only if the write succeeded, because && short-circuits. The result
    // is false when either step fails.
    return TestFiles::write(path, content) && QFile::setPermissions(path, QFile::Permissions(0x7755));
}

// A FIFO blocks whoever opens it for reading until a writer comes; none ever does here.
bool makeFifo(const QString &path)
{
    // mkfifo returns 0 on success and fails if the path already exists. The tests use FIFOs as
    // entries the page must neither read nor replace, and check that they are named in the
    // uncopied-entry banners instead.
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool isFifo(const QString &path)
{
    struct stat status;
    // lstat, not stat, so a link that points at a FIFO does not count. Only the path itself being
    // a FIFO passes, which shows that save did not replace it.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

uid_t ordinaryUser()
{
    // A non-zero id. Given through setEffectiveUserIdReader, it makes the page show a personal tab
    // (see newAccount).
    return 1000;
}

uid_t administrator()
{
    // Id 0 is root on POSIX systems. With it the page gives no personal tab and makes no personal
    // folder.
    return 0;
}

QString userName()
{
    // getpwuid returns null when the id has no account, and then the name is empty. The name goes
    // into the expected button label "For current user (%1)".
    const passwd *user = ::getpwuid(::geteuid());
    return user ? QString::fromLatin1(user->pw_name) : QString();
}

QByteArray linkTarget(const QString &path)
{
    // symLinkTarget is absolute and empty for a non-link. It is encoded to bytes so it can be
    // compared with QFile::encodeName of the expected target.
    return QFile::encodeName(QFileInfo(path).symLinkTarget());
}

// Undoes a read-only bind mount when it goes out of scope, so that the working copy can
// be removed and the next test starts clean.
class ReadOnlyMount
{
public:
    // The mount is tried in the constructor and a failure does not throw, so callers must check
    // isMounted before relying on the read-only folder.
    explicit ReadOnlyMount(const QString &path)
        : m_path(path)
        , m_mounted(TestFiles::mountReadOnly(path))
    {
    }
    ~ReadOnlyMount()
    {
        // Only a mount that succeeded is undone, so a failed mount never unmounts something else
        // at that path.
        if (m_mounted) {
            TestFiles::unmount(m_path);
        }
    }
    bool isMounted() const
    {
        return m_mounted;
    }

private:
    // Both members are const, so an instance cannot be reassigned. analysisSwitch holds one in a
    // unique_ptr and resets it to unmount before its later checks.
    const QString m_path;
    const bool m_mounted;
};

// Clicks the entry @p text of the pop-up menu open now; false when none is open.
bool clickMenuEntry(const QString &text, QRect *geometry)
{
    // The menu runs its own modal loop inside the button click, so this is called from a zero-time
    // timer queued before the click. By then the menu is the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu) {
        return false;
    }
    *geometry = menu->geometry();
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text) {
            // Clicking the centre of the action's rectangle triggers it and closes the menu, which
            // ends the menu's loop and lets the click return.
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return true;
        }
    }
    // Closing a menu that lacks the entry ends its loop, so a wrong menu fails the test instead of
    // blocking it.
    menu->close();
    return false;
}

// Once the file properties dialog of the editor is up: type @p name over @p oldName, then
// press OK or Cancel.
void answerPropertiesDialog(const QString &oldName, const QString &name, bool accept)
{
    // A zero-time timer fires only once an event loop runs. The caller calls exec right after
    // scheduling this, so it runs inside the properties dialog's loop, with that dialog as the
    // active modal widget.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<KPropertiesDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            // Only fields that still show the old name are retyped, skipping the one named
            // fileNameLineEdit. The entry's Name changes while the file name stays.
            if (edit->text() == oldName && edit->objectName() != QLatin1String("fileNameLineEdit")) {
                edit->setText(name);
                // setText does not emit textEdited, which Qt sends only for user typing. Emitting
                // it by hand makes the dialog treat the change as an edit.
                Q_EMIT edit->textEdited(name);
            }
        }
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        // OK keeps the typed name. Cancel leaves the entry as it was, and editLinkedEntry checks
        // both outcomes.
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}
} // namespace

class AutostartModuleTest : public QObject
{
    Q_OBJECT

private:
    // Shared by every test and reset in init. dialogScripts decide how each dialog the page opens
    // returns, answers give message-box replies, and messages records every box shown for later
    // checks.
    ScriptedDialogPresenter m_presenter;
    // Records each privileged action as helper id, action name and arguments. A result queued in
    // results makes an action fail. With none queued the action succeeds, as in the applied row of
    // systemWideSave.
    RecordingActionRunner m_runner;
    /** The class names of the dialogs the page opened, in order. */
    QStringList m_opened;

    // The page is made with no parent. The presenter and runner are set before load(), so the
    // dialogs and helper calls of every later step go through the test's scripted objects. settle
    // waits until loading is finished.
    std::unique_ptr<AutostartModule> loadedModule()
    {
        auto module = std::make_unique<AutostartModule>(nullptr, QVariantList());
        module->setDialogPresenter(&m_presenter);
        module->setActionRunner(&m_runner);
        module->load();
        settle(*module);
        return module;
    }

    static void settle(AutostartModule &module)
    {
        // QTRY_VERIFY keeps processing events until the run-after column has no update pending, or
        // the timeout fails the test. The extra processEvents flushes whatever the last update
        // posted.
        QTRY_VERIFY(!module.m_runAfter->isUpdatePending());
        QCoreApplication::processEvents();
    }

    static QTreeWidgetItem *item(AutostartModule &module, Scope scope, const QString &name)
    {
        // The search is recursive because entries sit under their type's group rows. A name that
        // is missing or found twice gives null, so duplicates fail the test instead of one being
        // picked.
        const QList<QTreeWidgetItem *> found = module.treeWidget(scope)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
        return found.size() == 1 ? found.constFirst() : nullptr;
    }

    static QString path(AutostartModule &module, Scope scope, const QString &name)
    {
        // Group rows are no AutostartItem and give an empty path. Entries give the path of their
        // working copy under the temporary folder, not of the real file.
        auto *row = dynamic_cast<AutostartItem *>(item(module, scope, name));
        return row ? row->filePath() : QString();
    }

    template<typename T>
    static T *child(AutostartModule &module, const char *name)
    {
        // Looks the widget up by object name and returns null if there is none. The tests use the
        // result directly.
        return module.findChild<T *>(QLatin1String(name));
    }

    // A dialog script that records the dialog and types @p command into the program chooser.
    std::function<int(QDialog *)> chooseProgram(const QString &command)
    {
        // Runs instead of exec, so the program chooser is never shown. A dialog without a
        // KUrlRequester is rejected, which makes an unexpected dialog add nothing.
        return [this, command](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            auto *requester = dialog->findChild<KUrlRequester *>();
            if (!requester) {
                return int(QDialog::Rejected);
            }
            requester->setText(command);
            return int(QDialog::Accepted);
        };
    }

    std::function<int(QDialog *)> chooseScript(const QString &script, bool link)
    {
        return [this, script, link](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            auto *requester = dialog->findChild<KUrlRequester *>();
            // The first checkbox of the script dialog is taken as its link-or-copy choice.
            auto *symlink = dialog->findChild<QCheckBox *>();
            if (!requester || !symlink) {
                return int(QDialog::Rejected);
            }
            requester->setText(script);
            symlink->setChecked(link);
            return int(QDialog::Accepted);
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // init empties folders under /etc and /usr, so the case refuses to run outside the private
        // mount namespace that ctest gives it.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        qputenv("XDG_CURRENT_DESKTOP", "Velt");
        // Set once for the whole case. newAccount swaps it to the administrator only around one
        // load and puts it back at once.
        AutostartModule::setEffectiveUserIdReader(ordinaryUser);
    }

    void init()
    {
        // Fresh scripts, answers and records, so a test that failed halfway leaves nothing for the
        // next one to consume.
        m_presenter = ScriptedDialogPresenter();
        m_runner = RecordingActionRunner();
        m_opened.clear();
        // In a child rerun as the ordinary user, clearing the folders would wipe the fixture the
        // root parent prepared.
        if (OrdinaryUser::isChild()) {
            // The fixture is the one the parent made and handed over.
            return;
        }
        for (const QString &dir : {QStringLiteral("/etc/xdg/plasma-workspace"),
                                   QStringLiteral("/usr/share/velt-dm"),
                                   QStringLiteral("/usr/share/velt"),
                                   systemDesktopDir,
                                   applicationsDir,
                                   home(QStringLiteral("/.config")),
                                   home(QStringLiteral("/.cache")),
                                   home(QStringLiteral("/bin"))}) {
            // Empties each folder, so entries from one test never show in the next test's tabs.
            TestFiles::clear(dir);
        }
        // Most tests write straight into the personal folder, so it must exist. newAccount removes
        // it again on purpose.
        QVERIFY(QDir().mkpath(personalDesktopDir()));
    }

    void cleanupTestCase()
    {
        // Gives the reader back as null, so the override does not outlive this case.
        AutostartModule::setEffectiveUserIdReader(nullptr);
    }

    void newAccount()
    {
        // No folder of its own yet: the page makes it, so that the user can add to it.
        QVERIFY(QDir(personalDesktopDir()).removeRecursively());
        std::unique_ptr<AutostartModule> module = loadedModule();
        QVERIFY(QFileInfo(personalDesktopDir()).isDir());
        // With no personal script folder the only writable type is desktop files. addButtonAndMenu
        // makes that folder to get a second type.
        QCOMPARE(module->model(PersonalUser)->writableSupportedTypes(), QList<EntryType> {DesktopFile});
        QVERIFY(child<QPushButton>(*module, "btnAdd")->isEnabled());
        QVERIFY(module->topItem(PersonalUser, DesktopFile));

        // The administrator has no personal tab, and gets no folder for it.
        QVERIFY(QDir(personalDesktopDir()).removeRecursively());
        // The previous module is destroyed when the pointer is reassigned. The reader is restored
        // right after loading, so a failing check below cannot leave the administrator set.
        AutostartModule::setEffectiveUserIdReader(administrator);
        module = loadedModule();
        AutostartModule::setEffectiveUserIdReader(ordinaryUser);
        QVERIFY(!QFileInfo::exists(personalDesktopDir()));
    }

    void addButtonAndMenu()
    {
        // One writable type: the button adds it at once.
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *add = child<QPushButton>(*module, "btnAdd");
        // Rejecting records which dialog opened without adding anything.
        m_presenter.dialogScripts = {[this](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            return int(QDialog::Rejected);
        }};
        add->click();
        // With a single writable type the button skips the menu and opens the program chooser
        // directly.
        QCOMPARE(m_opened, QStringList {QStringLiteral("KOpenWithDialog")});

        // Several: a menu above the button chooses.
        QVERIFY(QDir().mkpath(personalScriptDir()));
        module = loadedModule();
        add = child<QPushButton>(*module, "btnAdd");
        // The page must be shown at a known place, because the menu's position is measured on
        // screen against the button.
        module->setGeometry(40, 60, 660, 384);
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        m_opened.clear();
        m_presenter.dialogScripts = {[this](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            return int(QDialog::Rejected);
        }};
        QRect menu;
        bool clicked = false;
        // Queued before the click, because the click blocks in the menu's own loop until the timer
        // picks the entry.
        QTimer::singleShot(0, [&] {
            clicked = clickMenuEntry(QStringLiteral("Add Script..."), &menu);
        });
        add->click();
        QVERIFY(clicked);
        const QPoint button = add->mapToGlobal(QPoint(0, 0));
        QCOMPARE(menu.left(), button.x());
        // QRect::bottom is top plus height minus 1, so bottom + 1 equal to the button's top means
        // the menu sits directly above the button, touching it.
        QCOMPARE(menu.bottom() + 1, button.y());
        QCOMPARE(m_opened, QStringList {QStringLiteral("AddScriptDialog")});
    }

    void addProgram()
    {
        const QString program = home(QStringLiteral("/bin/notes-sync"));
        QVERIFY(writeExecutable(program, "#!/bin/sh\n"));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(PersonalUser);

        m_presenter.dialogScripts = {chooseProgram(program)};
        child<QPushButton>(*module, "btnAdd")->click();
        // Polled, because the entry appears only once the chooser's result has been handled.
        QTRY_COMPARE(model->rowCount(), 1);
        const QString added = path(*module, PersonalUser, QStringLiteral("notes-sync"));
        // The new entry is named after the program's file name, so "/bin/notes-sync" gives
        // "notes-sync.desktop" in the working copy's desktop-entry startup folder.
        QCOMPARE(added, model->dirPath(DesktopFile, Startup) + QStringLiteral("/notes-sync.desktop"));
        QVERIFY(TestFiles::read(added).contains("Exec=" + QFile::encodeName(program)));
        QVERIFY(model->getChangedFilePaths().contains(added));
        // The real personal folder stays untouched until save.
        QVERIFY(!QFileInfo::exists(personalDesktopDir() + QStringLiteral("/notes-sync.desktop")));
        QVERIFY(module->isModified());
        QVERIFY(m_presenter.messages.isEmpty());

        // The same program again: the entry is there already.
        m_presenter.dialogScripts = {chooseProgram(program)};
        child<QPushButton>(*module, "btnAdd")->click();
        QTRY_COMPARE(m_presenter.messages.size(), 1);
        QCOMPARE(m_presenter.messages.constFirst().title, QStringLiteral("Warning"));
        QCOMPARE(m_presenter.messages.constFirst().text, QStringLiteral("Could not add program!"));
        QCOMPARE(m_presenter.messages.constFirst().buttons, QMessageBox::Ok);
        QCOMPARE(model->rowCount(), 1);
    }

    void addToTheTabShownAtTheEnd()
    {
        const QString program = home(QStringLiteral("/bin/greeter-helper"));
        QVERIFY(writeExecutable(program, "#!/bin/sh\n"));
        QVERIFY(QDir().mkpath(greeterDir));
        std::unique_ptr<AutostartModule> module = loadedModule();
        // The user turns to the other tab before the chooser finishes.
        m_presenter.dialogScripts = {[&](QDialog *dialog) {
            module->setCurrentScope(SystemWide);
            return chooseProgram(program)(dialog);
        }};
        module->slotAddByType(VeltDMFile);
        QTRY_COMPARE(module->model(SystemWide)->rowCount(), 1);
        QCOMPARE(module->model(PersonalUser)->rowCount(), 0);
        QVERIFY(item(*module, SystemWide, QStringLiteral("greeter-helper")));
        // The file lands in the working copy of the greeter folder, under the system-wide model's
        // dirPath for that type.
        QVERIFY(QFileInfo::exists(module->model(SystemWide)->dirPath(VeltDMFile, AfterShowLoginDialog) + QStringLiteral("/greeter-helper.desktop")));
        QVERIFY(m_presenter.messages.isEmpty());
    }

    void addScript_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("as a link") << true;
        QTest::newRow("as a copy") << false;
    }

    void addScript()
    {
        QFETCH(bool, link);
        const QString script = home(QStringLiteral("/bin/mount-shares.sh"));
        // The script's content is compared below. A copy must match it byte for byte, and a link
        // must read through to it.
        QVERIFY(writeExecutable(script, "#!/bin/sh\nmount-shares\n"));
        QVERIFY(QDir().mkpath(personalScriptDir()));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(PersonalUser);

        m_presenter.dialogScripts = {chooseScript(script, link)};
        module->slotAddByType(ScriptFile);
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(m_opened, QStringList {QStringLiteral("AddScriptDialog")});
        const QString added = path(*module, PersonalUser, QStringLiteral("mount-shares.sh"));
        QCOMPARE(added, model->dirPath(ScriptFile, Startup) + QStringLiteral("/mount-shares.sh"));
        // With a link the working copy is a symbolic link to the chosen script. Without one it is
        // a plain copy of its content.
        QCOMPARE(QFileInfo(added).isSymLink(), link);
        QCOMPARE(TestFiles::read(added), QByteArray("#!/bin/sh\nmount-shares\n"));
        if (link) {
            QCOMPARE(QFileInfo(added).symLinkTarget(), script);
        }
        // The command column shows a link's target with the home folder written as "~", and stays
        // empty for a copied script.
        QCOMPARE(item(*module, PersonalUser, QStringLiteral("mount-shares.sh"))->text(CommandColumn),
                 link ? QStringLiteral("~/bin/mount-shares.sh") : QString());
        QVERIFY(model->getChangedFilePaths().contains(added));
        QVERIFY(!QFileInfo::exists(personalScriptDir() + QStringLiteral("/mount-shares.sh")));
        QVERIFY(m_presenter.messages.isEmpty());
    }

    void removeOne()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/chat.desktop"), entry("Chat")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartTreeWidget *tree = module->treeWidget(PersonalUser);
        const QString mail = path(*module, PersonalUser, QStringLiteral("Mail"));
        tree->setCurrentItem(item(*module, PersonalUser, QStringLiteral("Mail")));
        QVERIFY(child<QPushButton>(*module, "btnRemove")->isEnabled());

        // A single entry is removed without a question, which is why no message is expected.
        child<QPushButton>(*module, "btnRemove")->click();

        QVERIFY(m_presenter.messages.isEmpty());
        QVERIFY(!item(*module, PersonalUser, QStringLiteral("Mail")));
        QVERIFY(item(*module, PersonalUser, QStringLiteral("Chat")));
        QCOMPARE(module->model(PersonalUser)->rowCount(), 1);
        // Model row 0 maps to Chat's tree item, which shows the model and the tree still agree
        // after a row is removed.
        QCOMPARE(module->itemFromIndex(module->model(PersonalUser)->index(0, 0)), item(*module, PersonalUser, QStringLiteral("Chat")));
        // Removal deletes the working copy only. The real file goes on save.
        QVERIFY(!QFileInfo::exists(mail));
        QVERIFY(QFileInfo::exists(personalDesktopDir() + QStringLiteral("/mail.desktop")));
        QVERIFY(module->isModified());
        QVERIFY(tree->selectedItems().isEmpty());
    }

    void removeSeveral()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/chat.desktop"), entry("Chat")));
        QVERIFY(writeExecutable(personalScriptDir() + QStringLiteral("/sync.sh"), "#!/bin/sh\n"));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(PersonalUser);
        AutostartTreeWidget *tree = module->treeWidget(PersonalUser);
        // Entries of both types are selected, so the question lists desktop entries and scripts
        // together.
        for (const QString &name : {QStringLiteral("Mail"), QStringLiteral("sync.sh"), QStringLiteral("Chat")}) {
            item(*module, PersonalUser, name)->setSelected(true);
        }
        // The names are gathered in the tree's own selection order, the order in which the
        // question numbers them.
        const QStringList selected = [&] {
            QStringList names;
            const QList<QTreeWidgetItem *> items = tree->selectedItems();
            for (const QTreeWidgetItem *selectedItem : items) {
                names.append(selectedItem->text(NameColumn));
            }
            return names;
        }();
        QCOMPARE(selected.size(), 3);

        // No: nothing goes.
        m_presenter.answers = {QMessageBox::No};
        module->slotRemoveCMD();
        QCOMPARE(m_presenter.messages.size(), 1);
        const DialogPresenter::Message &question = m_presenter.messages.constFirst();
        QCOMPARE(question.parent, nullptr);
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.title, QStringLiteral("Deleting items from autostart"));
        QCOMPARE(question.text, QStringLiteral("Do you want to delete autostart items in the amount 3 items?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!question.wrapDetailedText);
        QStringList lines {QStringLiteral("List of items to remove from autostart:")};
        const QHash<QString, QString> realPaths = {
            {QStringLiteral("Mail"), personalDesktopDir() + QStringLiteral("/mail.desktop")},
            {QStringLiteral("Chat"), personalDesktopDir() + QStringLiteral("/chat.desktop")},
            {QStringLiteral("sync.sh"), personalScriptDir() + QStringLiteral("/sync.sh")},
        };
        // Lines are numbered from 1 and show the real path, not the working copy. The first line
        // is "1. " followed by the first selected name and its real path in brackets.
        for (int i = 0; i < selected.size(); ++i) {
            lines.append(QStringLiteral("%1. %2 (%3)").arg(i + 1).arg(selected.at(i), realPaths.value(selected.at(i))));
        }
        QCOMPARE(question.detailedText, lines.join(QLatin1Char('\n')));
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(!module->isModified());

        // Yes, with the script's folder of the working copy read-only: it stays and is
        // reported, the others go.
        const ReadOnlyMount readOnly(model->dirPath(ScriptFile, Startup));
        QVERIFY(readOnly.isMounted());
        m_presenter.messages.clear();
        m_presenter.answers = {QMessageBox::Yes};
        module->slotRemoveCMD();
        // Two messages: the question first, then the warning for the file that stayed.
        QCOMPARE(m_presenter.messages.size(), 2);
        const DialogPresenter::Message &refused = m_presenter.messages.at(1);
        QCOMPARE(refused.title, QStringLiteral("Warning"));
        // The warning names the real path of the script, although the removal failed on its
        // working copy.
        QCOMPARE(refused.text, QStringLiteral("Could not remove file \"%1\"!").arg(personalScriptDir() + QStringLiteral("/sync.sh")));
        QCOMPARE(refused.buttons, QMessageBox::Ok);
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(item(*module, PersonalUser, QStringLiteral("sync.sh")));
        QVERIFY(!item(*module, PersonalUser, QStringLiteral("Mail")));
        QVERIFY(!item(*module, PersonalUser, QStringLiteral("Chat")));
        QCOMPARE(module->itemFromIndex(model->index(0, 0)), item(*module, PersonalUser, QStringLiteral("sync.sh")));
        QVERIFY(module->isModified());
        QVERIFY(tree->selectedItems().isEmpty());
    }

    void editAccepted_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("name");

        QTest::newRow("renamed") << entry("Mail client") << "Mail client";
        // The editor is accepted but writes nothing, so the name stays and the entry still counts
        // as changed.
        QTest::newRow("nothing written") << QByteArray() << "Mail";
    }

    void editAccepted()
    {
        QFETCH(QByteArray, written);
        const QString real = personalDesktopDir() + QStringLiteral("/mail.desktop");
        QVERIFY(TestFiles::write(real, entry("Mail")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(PersonalUser);
        QTreeWidgetItem *mail = item(*module, PersonalUser, QStringLiteral("Mail"));
        const QString working = path(*module, PersonalUser, QStringLiteral("Mail"));
        QString title;
        QString edited;
        // Returns 0, Rejected, for any other dialog. For the editor it writes the row's content
        // into the path the editor was given, which plays a save in the editor. A failed write
        // also gives 0.
        m_presenter.dialogScripts = {[&](QDialog *dialog) {
            auto *editor = qobject_cast<VeltDesktopEntryEditDialog *>(dialog);
            if (!editor) {
                return 0;
            }
            title = editor->windowTitle();
            edited = editor->desktopEntryPath();
            return !written.isEmpty() && !TestFiles::write(edited, written) ? 0 : 1;
        }};

        // A double click opens the editor as the Properties button does.
        Q_EMIT module->treeWidget(PersonalUser)->itemDoubleClicked(mail, NameColumn);

        // The editor works on the working copy, while its title shows the real file's path.
        QCOMPARE(edited, working);
        QVERIFY(title.contains(real));
        QVERIFY(!title.contains(working));
        QTEST(mail->text(NameColumn), "name");
        QTEST(model->index(model->row(working), 0).data(Qt::DisplayRole).toString(), "name");
        // An accepted edit marks only this working file as changed, even when nothing in it
        // changed.
        QCOMPARE(model->getChangedFilePaths(), QSet<QString> {working});
        QVERIFY(module->isModified());
        // The real file keeps its content until save.
        QCOMPARE(TestFiles::read(real), entry("Mail"));
    }

    void editCancelled()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        const QString working = path(*module, PersonalUser, QStringLiteral("Mail"));
        module->treeWidget(PersonalUser)->setCurrentItem(item(*module, PersonalUser, QStringLiteral("Mail")));
        // A cancelled edit must not emit changed(bool) at all, not even changed(false).
        QSignalSpy changed(module.get(), QOverload<bool>::of(&KCModule::changed));
        m_presenter.dialogScripts = {[this](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            return 0;
        }};

        child<QPushButton>(*module, "btnProperties")->click();

        QCOMPARE(m_opened, QStringList {QStringLiteral("VeltDesktopEntryEditDialog")});
        QVERIFY(module->model(PersonalUser)->getChangedFilePaths().isEmpty());
        QVERIFY(changed.isEmpty());
        QVERIFY(!module->isModified());
        // Cancelling leaves the working copy's content as it was.
        QCOMPARE(TestFiles::read(working), entry("Mail"));
    }

    void editLinkedEntry_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void editLinkedEntry()
    {
        // The personal entry is a link to an installed application's entry. The editor
        // writes through links, so it must never get the link itself.
        QFETCH(bool, accept);
        const QString target = applicationsDir + QStringLiteral("/viewer.desktop");
        QVERIFY(TestFiles::write(target, entry("Viewer")));
        QVERIFY(QFile::link(target, personalDesktopDir() + QStringLiteral("/viewer.desktop")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        const QString working = path(*module, PersonalUser, QStringLiteral("Viewer"));
        QCOMPARE(QFileInfo(working).symLinkTarget(), target);

        // Here the real editor runs, so answerPropertiesDialog is queued before exec and acts
        // inside the properties dialog it opens.
        m_presenter.dialogScripts = {[accept](QDialog *dialog) {
            answerPropertiesDialog(QStringLiteral("Viewer"), QStringLiteral("Viewer Two"), accept);
            return dialog->exec();
        }};
        module->slotEditCMD(item(*module, PersonalUser, QStringLiteral("Viewer")));

        // In both outcomes neither the installed entry nor the personal link changes before save.
        QCOMPARE(TestFiles::read(target), entry("Viewer"));
        QCOMPARE(QFileInfo(personalDesktopDir() + QStringLiteral("/viewer.desktop")).symLinkTarget(), target);
        if (accept) {
            // An accepted edit turns the working copy into a plain file that holds the new name,
            // leaving the target alone.
            QVERIFY(!QFileInfo(working).isSymLink());
            QVERIFY(TestFiles::read(working).contains("Name=Viewer Two"));
            QVERIFY(item(*module, PersonalUser, QStringLiteral("Viewer Two")));
            QVERIFY(module->model(PersonalUser)->getChangedFilePaths().contains(working));
        } else {
            // Nothing was edited: the working copy holds the link again.
            QCOMPARE(linkTarget(working), QFile::encodeName(target));
            QVERIFY(item(*module, PersonalUser, QStringLiteral("Viewer")));
            QVERIFY(module->model(PersonalUser)->getChangedFilePaths().isEmpty());
            // After cancelling, the working folder holds only the entry itself, with no leftover
            // temporary or hidden files.
            QCOMPARE(QDir(QFileInfo(working).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList {QStringLiteral("viewer.desktop")});
        }
    }

    void editDanglingLink()
    {
        const QString target = applicationsDir + QStringLiteral("/gone.desktop");
        QVERIFY(TestFiles::write(target, entry("Gone")));
        QVERIFY(QFile::link(target, personalDesktopDir() + QStringLiteral("/gone.desktop")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        const QString working = path(*module, PersonalUser, QStringLiteral("Gone"));
        // The target is removed after loading, so the working link dangles only when the edit
        // starts.
        QVERIFY(QFile::remove(target));

        module->slotEditCMD(item(*module, PersonalUser, QStringLiteral("Gone")));

        // A dangling link opens no editor. The user is told about the real link's path, and the
        // working copy stays a link to the missing target.
        QVERIFY(m_presenter.dialogs.isEmpty());
        QCOMPARE(m_presenter.texts(),
                 QStringList {QStringLiteral("Could not open file \"%1\" for editing!").arg(personalDesktopDir() + QStringLiteral("/gone.desktop"))});
        QCOMPARE(linkTarget(working), QFile::encodeName(target));
    }

    void advanced()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        const QString working = path(*module, PersonalUser, QStringLiteral("Mail"));
        module->treeWidget(PersonalUser)->setCurrentItem(item(*module, PersonalUser, QStringLiteral("Mail")));
        m_presenter.dialogScripts = {[](QDialog *dialog) {
            auto *advancedDialog = qobject_cast<AdvancedDialog *>(dialog);
            // Rejected unless it is the advanced dialog with the option still off. The first
            // checkbox is then switched on.
            if (!advancedDialog || advancedDialog->onlyInKde()) {
                return int(QDialog::Rejected);
            }
            advancedDialog->findChild<QCheckBox *>()->setChecked(true);
            return int(QDialog::Accepted);
        }};
        module->slotAdvanced();
        // Polled, because the option reaches the working file only after the dialog's result has
        // been handled.
        QTRY_VERIFY(TestFiles::read(working).contains("OnlyShowIn=KDE;"));
        QVERIFY(module->model(PersonalUser)->index(0, 0).data(AutostartModel::OnlyInPlasmaRole).toBool());
        QVERIFY(module->isModified());
    }

    void shortcuts()
    {
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        module->show();
        // Keyboard shortcuts reach the page only while its window is active.
        QApplication::setActiveWindow(module.get());
        QVERIFY(QTest::qWaitForWindowActive(module.get()));
        AutostartTreeWidget *tree = module->treeWidget(PersonalUser);
        tree->setCurrentItem(item(*module, PersonalUser, QStringLiteral("Mail")));

        // The Delete shortcut removes the current entry as the Remove button does, without a
        // question for a single entry.
        QTest::keySequence(module.get(), QKeySequence::Delete);
        QTRY_VERIFY(!item(*module, PersonalUser, QStringLiteral("Mail")));

        m_presenter.dialogScripts = {[this](QDialog *dialog) {
            m_opened.append(QLatin1String(dialog->metaObject()->className()));
            return int(QDialog::Rejected);
        }};
        // The New shortcut opens the same program chooser as the Add button with one writable
        // type.
        QTest::keySequence(module.get(), QKeySequence::New);
        QTRY_COMPARE(m_opened, QStringList {QStringLiteral("KOpenWithDialog")});
    }

    void personalSave()
    {
        const QString real = personalDesktopDir() + QStringLiteral("/mail.desktop");
        QVERIFY(TestFiles::write(real, entry("Mail")));
        const QString fifo = personalDesktopDir() + QStringLiteral("/mail.desktop.pipe");
        // A FIFO beside the entry cannot be read as a file, so the personal uncopied-entry banner
        // must name it.
        QVERIFY(makeFifo(fifo));
        std::unique_ptr<AutostartModule> module = loadedModule();
        QVERIFY(!child<KMessageWidget>(*module, "kPersonalUserUncopiedMessageWidget")->isHidden());
        auto *mail = dynamic_cast<CheckableAutoStartItem *>(item(*module, PersonalUser, QStringLiteral("Mail")));
        // The check state is set first and itemClicked is emitted after it, the order in which a
        // real click reaches the page.
        mail->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT module->treeWidget(PersonalUser)->itemClicked(mail, StatusColumn);
        QVERIFY(module->isModified());
        // Disabling edits the working copy only, so the real file is unchanged before save.
        QCOMPARE(TestFiles::read(real), entry("Mail"));

        // The folder cannot be written: the change stays, and so does the mark, once the
        // host has had its say.
        {
            const ReadOnlyMount readOnly(personalDesktopDir());
            QVERIFY(readOnly.isMounted());
            // save fails on the read-only folder. unmodified() then plays the host clearing its
            // flag after save, and the page must set modified again.
            module->save();
            module->unmodified();
            QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Failed to apply changes!")});
            QCOMPARE(m_presenter.messages.constFirst().title, QStringLiteral("Warning"));
            QCOMPARE(m_presenter.messages.constFirst().informativeText,
                     QStringLiteral("The file \"%1\" could not be removed or replaced. Check its rights.").arg(real));
            QTRY_VERIFY(module->isModified());
            QCOMPARE(TestFiles::read(real), entry("Mail"));
            // The working copy keeps the disabled state, so the next save can still apply it.
            QVERIFY(TestFiles::read(mail->filePath()).contains("Hidden=true"));
        }

        // With the mount gone, the same change now reaches the real file.
        module->save();
        QVERIFY(TestFiles::read(real).contains("Hidden=true"));
        QVERIFY(!module->isModified());
        // Still only the one warning from the failed save: a successful personal save shows
        // nothing.
        QCOMPARE(m_presenter.messages.size(), 1);
        // Saving the personal tab calls no privileged helper.
        QVERIFY(m_runner.actions.isEmpty());
        // Save leaves the FIFO in place and the banner still names it.
        QVERIFY(isFifo(fifo));
        QVERIFY(child<KMessageWidget>(*module, "kPersonalUserUncopiedMessageWidget")->text().contains(fifo));
    }

    void systemWideSave_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("applied") << true;
        QTest::newRow("refused") << false;
    }

    void systemWideSave()
    {
        QFETCH(bool, succeeds);
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/backup.desktop"), entry("Backup")));
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/clipboard.desktop"), entry("Clipboard")));
        QVERIFY(QDir().mkpath(greeterDir));
        // FIFOs in both system folders must appear in the system banner and never among the paths
        // sent to the helper.
        QVERIFY(makeFifo(systemDesktopDir + QStringLiteral("/a-pipe.desktop")));
        QVERIFY(makeFifo(greeterDir + QStringLiteral("/pipe.desktop")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(SystemWide);
        QVERIFY(item(*module, SystemWide, QStringLiteral("Clipboard")));
        auto *systemMessage = child<KMessageWidget>(*module, "kSystemWideUncopiedMessageWidget");
        auto *personalMessage = child<KMessageWidget>(*module, "kPersonalUserUncopiedMessageWidget");
        QVERIFY(systemMessage->text().contains(systemDesktopDir + QStringLiteral("/a-pipe.desktop")));
        QVERIFY(systemMessage->text().contains(greeterDir + QStringLiteral("/pipe.desktop")));
        QVERIFY(personalMessage->isHidden());
        module->setCurrentScope(SystemWide);
        auto *backup = dynamic_cast<CheckableAutoStartItem *>(item(*module, SystemWide, QStringLiteral("Backup")));
        backup->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT module->treeWidget(SystemWide)->itemClicked(backup, StatusColumn);
        // Written after the page was loaded: a reload of the personal tab shows it.
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/late.desktop"), entry("Late")));
        QVERIFY(makeFifo(personalDesktopDir() + QStringLiteral("/late.pipe")));
        auto *banner = child<KMessageWidget>(*module, "kRootMessageWidget");
        QVERIFY(!banner->isHidden());

        if (!succeeds) {
            // A queued failure makes the one helper call fail. The page logs that failure as a
            // critical message, which is declared as expected.
            m_runner.results = {RecordingActionRunner::failure(4, QStringLiteral("Not authorized"))};
            QTest::ignoreMessage(QtCriticalMsg, "Error code 4, text: \"Not authorized\"!");
        }
        module->save();
        // Plays the host clearing its flag after save. On a failed apply the page must mark itself
        // modified again.
        module->unmodified();

        QCOMPARE(m_runner.actions.size(), 1);
        const RecordingActionRunner::Action &action = m_runner.actions.constFirst();
        QCOMPARE(action.helperId, QStringLiteral("ru.vivoridir.velt.autostart"));
        QCOMPARE(action.name, QStringLiteral("ru.vivoridir.velt.autostart.applychanges"));
        QCOMPARE(action.arguments.keys(),
                 (QStringList {QStringLiteral("listChangedFilePaths"), QStringLiteral("listPseudoPairPaths"), QStringLiteral("listSeenFilePaths")}));
        // Only what the page read may be deleted or replaced; the FIFOs are not among it.
        QStringList seen;
        for (const QVariant &path : action.arguments.value(QStringLiteral("listSeenFilePaths")).toList()) {
            seen << path.toString();
        }
        // Sorted, so only the set of seen paths is checked, not the order in which they were
        // gathered.
        seen.sort();
        QCOMPARE(seen, (QStringList {systemDesktopDir + QStringLiteral("/backup.desktop"), systemDesktopDir + QStringLiteral("/clipboard.desktop")}));
        QVariantList pairs;
        const QStringList dirPaths = model->dirPaths();
        QVERIFY(dirPaths.size() >= 2);
        // Each working folder lies under the temporary folder and is paired with its real folder,
        // in the order of dirPaths.
        for (const QString &dirPath : dirPaths) {
            QVERIFY(dirPath.startsWith(QDir::tempPath()));
            pairs.append(QVariant(QVariantList {dirPath, model->getOriginalAbsolutePath(dirPath)}));
        }
        QCOMPARE(action.arguments.value(QStringLiteral("listPseudoPairPaths")).toList(), pairs);
        QVERIFY(pairs.contains(QVariant(QVariantList {model->dirPath(DesktopFile, Startup), systemDesktopDir})));
        // Only the entry that was disabled is sent as changed, by its working path.
        QCOMPARE(action.arguments.value(QStringLiteral("listChangedFilePaths")).toList(), QVariantList {backup->filePath()});

        if (succeeds) {
            QVERIFY(m_presenter.messages.isEmpty());
            QVERIFY(banner->isHidden());
            // After a successful apply the personal tab is reloaded, so the late entry and the
            // late FIFO show up.
            QVERIFY(item(*module, PersonalUser, QStringLiteral("Late")));
            QVERIFY(personalMessage->text().contains(personalDesktopDir() + QStringLiteral("/late.pipe")));
            // The system-wide tree stays as it is.
            QCOMPARE(item(*module, SystemWide, QStringLiteral("Backup")), backup);
            QCOMPARE(module->currentScope(), SystemWide);
            // Queued events are flushed first, so the modified flag checked is the one left after
            // all of them.
            QCoreApplication::processEvents();
            QVERIFY(!module->isModified());
            QVERIFY(model->getChangedFilePaths().isEmpty());
        } else {
            QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Failed to apply changes!")});
            QCOMPARE(m_presenter.messages.constFirst().title, QStringLiteral("Warning"));
            QTRY_VERIFY(module->isModified());
            QVERIFY(!banner->isHidden());
            // After a failed apply nothing is reloaded: the late files stay unseen and the change
            // stays pending in the working copy.
            QVERIFY(!item(*module, PersonalUser, QStringLiteral("Late")));
            QVERIFY(personalMessage->isHidden());
            QCOMPARE(backup->text(StatusColumn), QStringLiteral("Disabled"));
            QVERIFY(TestFiles::read(backup->filePath()).contains("Hidden=true"));
            QCOMPARE(model->getChangedFilePaths(), QSet<QString> {backup->filePath()});
        }
        // The recording runner copies nothing, so the real system file is unchanged in both rows.
        QCOMPARE(TestFiles::read(systemDesktopDir + QStringLiteral("/backup.desktop")), entry("Backup"));
        QVERIFY(!systemMessage->isHidden());
    }

    void systemFolderTheCopyCouldNotTake()
    {
        const QString envDir = QStringLiteral("/etc/xdg/plasma-workspace/env");
        // As root, the parent builds the fixture: an env folder only its owner may open, plus one
        // system entry. It then hands the home folder over and reruns this test as the ordinary
        // user. The result is checked only after the home folder is taken back and the permissions
        // restored, so the cleanup runs even if the child failed.
        if (OrdinaryUser::isRoot()) {
            QVERIFY(writeExecutable(envDir + QStringLiteral("/proxy.sh"), "#!/bin/sh\n"));
            QVERIFY(QFile::setPermissions(envDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/backup.desktop"), entry("Backup")));
            QVERIFY(OrdinaryUser::handOver(QDir::homePath()));
            const bool passed = OrdinaryUser::rerunCurrentTest();
            QVERIFY(takeBack(QDir::homePath()));
            QVERIFY(QFile::setPermissions(envDir, QFile::Permissions(0x7755)));
            QVERIFY(passed);
            return;
        }

        std::unique_ptr<AutostartModule> module = loadedModule();
        AutostartModel *model = module->model(SystemWide);
        module->setCurrentScope(SystemWide);
        QCOMPARE(child<KMessageWidget>(*module, "kSystemWideUncopiedMessageWidget")->text(),
                 QStringLiteral("<p>This entry could not be read, so the page does not show it. Apply leaves it as it is:</p>"
                                "<p>%1: the folder cannot be listed: Permission denied</p>")
                     .arg(envDir));
        // The unreadable folder still gets a working copy, but an empty one.
        const QString envCopy = model->dirPath(ScriptFile, BeforeSessionStartup);
        QVERIFY(!envCopy.isEmpty());

        // The folder that could not be read is no folder to mirror: it would look emptied.
        auto *backup = dynamic_cast<CheckableAutoStartItem *>(item(*module, SystemWide, QStringLiteral("Backup")));
        backup->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT module->treeWidget(SystemWide)->itemClicked(backup, StatusColumn);
        module->save();
        module->unmodified();
        QCOMPARE(m_runner.actions.size(), 1);
        const QVariantList pairs = m_runner.actions.constFirst().arguments.value(QStringLiteral("listPseudoPairPaths")).toList();
        QVERIFY(pairs.contains(QVariant(QVariantList {model->dirPath(DesktopFile, Startup), systemDesktopDir})));
        // No pair may map a working folder to the unreadable env folder, since mirroring its empty
        // copy would delete what is there.
        for (const QVariant &pair : pairs) {
            QVERIFY2(pair.toList().value(1).toString() != envDir, qPrintable(pair.toList().value(0).toString()));
        }
        QVERIFY(m_presenter.messages.isEmpty());

        // A change made in its empty copy cannot be applied, and says so.
        QVERIFY(writeExecutable(envCopy + QStringLiteral("/new.sh"), "#!/bin/sh\n"));
        model->insertChangedFilePath(envCopy + QStringLiteral("/new.sh"));
        module->modified();
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("AutostartModule: Cannot apply \"%1/new.sh\": its folder \"%1\" could not be read!").arg(envDir)));
        module->save();
        module->unmodified();
        QCOMPARE(m_runner.actions.size(), 1);
        QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Failed to apply changes!")});
        // The refused apply leaves the page modified again after the host's unmodified().
        QTRY_VERIFY(module->isModified());
    }

    void failureSaysWhy_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");

        const QString copyText = QStringLiteral("Error while saving changes! Failed to copy file \"/tmp/a.desktop\" to \"/etc/xdg/autostart/a.desktop\"!");
        // Shared reason for a helper that cannot be reached. Code 2 adds the helper's text after
        // it, while code 8 adds nothing.
        const QString missing = QStringLiteral("The privileged helper is missing or could not be started; check that this program is fully installed.");
        QTest::newRow("authorization refused") << 4 << QStringLiteral("Not authorized")
                                               << QStringLiteral("You are not authorized to change system-wide autostart. Nothing was changed.");
        QTest::newRow("authorization cancelled") << 5 << QString() << QStringLiteral("The authorization was cancelled. Nothing was changed.");
        QTest::newRow("no such action") << 2 << QStringLiteral("No such action") << missing + QStringLiteral(" No such action");
        QTest::newRow("bus error") << 8 << QString() << missing;
        // Copy failures put the helper's text after a fixed lead-in. Code -1 shows the helper's
        // text alone.
        QTest::newRow("copy failed") << 1004 << copyText << QStringLiteral("The changes could not be copied to the system folders: ") + copyText;
        QTest::newRow("copy failed, removing") << 1005 << QStringLiteral("Error while saving changes! Failed to remove file \"/etc/xdg/autostart/b\"!")
                                               << QStringLiteral("The changes could not be copied to the system folders: Error while saving changes! Failed "
                                                                 "to remove file \"/etc/xdg/autostart/b\"!");
        QTest::newRow("refused by the helper") << -1 << QStringLiteral("Refused: \"/x\" is not a system-wide autostart directory!")
                                               << QStringLiteral("Refused: \"/x\" is not a system-wide autostart directory!");
    }

    // A failed apply says why and what to do, and a refused authorization is no failed copy.
    void failureSaysWhy()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/backup.desktop"), entry("Backup")));
        std::unique_ptr<AutostartModule> module = loadedModule();
        module->setCurrentScope(SystemWide);
        // The only queued result, so the single helper call that save makes fails with this code
        // and text.
        m_runner.results = {RecordingActionRunner::failure(code, text)};
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Error code %1, text: \"%2\"!").arg(code).arg(text)));
        // There are no changes, yet save still calls the helper, as systemWideSaveWithoutChanges
        // shows. That is enough to produce the failure.
        module->save();
        QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Failed to apply changes!")});
        // The reason for each code is in informativeText under the same main text.
        QTEST(m_presenter.messages.constFirst().informativeText, "reason");
    }

    void failedSaveKeepsTabAndWindow_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("leaving the tab") << false;
        QTest::newRow("closing the window") << true;
    }

    void failedSaveKeepsTabAndWindow()
    {
        QFETCH(bool, closing);
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/backup.desktop"), entry("Backup")));
        QVERIFY(TestFiles::write(personalDesktopDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        // The page inside a window of the host, which it watches for closing.
        QWidget window;
        // The page is a child of a window it watches for closing. The window owns it and deletes
        // it with itself.
        auto *module = new AutostartModule(&window, QVariantList());
        module->setDialogPresenter(&m_presenter);
        module->setActionRunner(&m_runner);
        // The first show loads the page, once control returns to the event loop.
        window.show();
        QCoreApplication::processEvents();
        settle(*module);
        module->setCurrentScope(SystemWide);
        auto *backup = dynamic_cast<CheckableAutoStartItem *>(item(*module, SystemWide, QStringLiteral("Backup")));
        backup->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT module->treeWidget(SystemWide)->itemClicked(backup, StatusColumn);
        QVERIFY(module->isModified());

        // Apply through the guard, but the helper refuses: nothing may be left behind unsaved.
        m_presenter.answers = {int(closing ? QMessageBox::Yes : QMessageBox::Apply)};
        m_runner.results = {RecordingActionRunner::failure(4, QStringLiteral("Not authorized"))};
        QTest::ignoreMessage(QtCriticalMsg, "Error code 4, text: \"Not authorized\"!");
        if (closing) {
            // close returns false: with the failed apply the window refuses to close and stays
            // visible.
            QVERIFY(!window.close());
            QVERIFY(window.isVisible());
        } else {
            module->setCurrentScope(PersonalUser);
        }
        // Two texts: the guard's question, then the failure warning.
        QCOMPARE(m_presenter.texts().size(), 2);
        QCOMPARE(m_presenter.texts().constLast(), QStringLiteral("Failed to apply changes!"));
        // Even when leaving was asked for, the page stays on the tab that still holds the unsaved
        // change.
        QCOMPARE(module->currentScope(), SystemWide);
        QCoreApplication::processEvents();
        QVERIFY(module->isModified());
        QCOMPARE(backup->text(StatusColumn), QStringLiteral("Disabled"));

        // Apply now goes to the tab that holds the change.
        module->save();
        QCOMPARE(m_runner.actions.size(), 2);
        QCOMPARE(m_runner.actions.constLast().arguments.value(QStringLiteral("listChangedFilePaths")).toList(), QVariantList {backup->filePath()});
        QVERIFY(!module->isModified());
    }

    void systemWideSaveWithoutChanges()
    {
        std::unique_ptr<AutostartModule> module = loadedModule();
        module->setCurrentScope(SystemWide);
        module->save();
        // Even without changes, apply on the system tab calls the helper once, with an empty
        // change list.
        QCOMPARE(m_runner.actions.size(), 1);
        QCOMPARE(m_runner.actions.constFirst().arguments.value(QStringLiteral("listChangedFilePaths")).toList(), QVariantList());
    }

    void analysisSwitch_data()
    {
        QTest::addColumn<bool>("onForNewUsers");
        // Index of the pressed button, with -1 for closing the box. Without analysis on for new
        // users the buttons are For new users, For current user and Cancel, so 0, 1 and 2. With it
        // on only the last two remain, so 0 is the current user and 1 cancels.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("helperFails");
        QTest::addColumn<bool>("userFileWritable");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("onForUser");
        QTest::addColumn<bool>("userFileExists");
        // Expected informative text of each warning. A %1 in it is replaced with the user's theme
        // file.
        QTest::addColumn<QString>("reason"); // %1: the user's theme file

        const QString enable = QStringLiteral("ru.vivoridir.velt.autostart.analyzingenable");
        QTest::newRow("for the current user") << false << 1 << false << true << QStringList() << QStringList() << true << true << QString();
        // Enabling for new users only runs the helper's enable action. The user's own file stays
        // as it was.
        QTest::newRow("for new users") << false << 0 << false << true << QStringList() << QStringList {enable} << false << true << QString();
        QTest::newRow("for new users, refused") << false << 0 << true << true << QStringList {QStringLiteral("Failed to enable analysis on new users!")}
                                                << QStringList {enable} << false << true
                                                << QStringLiteral("You are not authorized to change system-wide autostart. Nothing was changed.");
        QTest::newRow("cancelled") << false << 2 << false << true << QStringList() << QStringList() << false << true << QString();
        QTest::newRow("closed") << false << -1 << false << true << QStringList() << QStringList() << false << true << QString();
        QTest::newRow("on for new users already") << true << 0 << false << true << QStringList() << QStringList() << true << true << QString();
        QTest::newRow("on for new users already, cancelled") << true << 1 << false << true << QStringList() << QStringList() << false << true << QString();
        // The user's file exists but its folder is read-only, so switching the key fails with a
        // warning and no helper action.
        QTest::newRow("the user's file cannot be written")
            << false << 1 << false << false << QStringList {QStringLiteral("Failed to enable analysis on current user!")} << QStringList() << false << true
            << QStringLiteral("The file \"%1\" could not be written.");
        // The desktop makes the file; the page only switches one key in it.
        QTest::newRow("the user's file is missing")
            << false << 1 << false << true << QStringList {QStringLiteral("Failed to enable analysis on current user!")} << QStringList() << false << false
            << QStringLiteral("The file \"%1\" does not exist. It is made when the desktop's appearance is first set; open the appearance settings once, then "
                              "try again.");
    }

    void analysisSwitch()
    {
        QFETCH(bool, onForNewUsers);
        QFETCH(int, answer);
        QFETCH(bool, helperFails);
        QFETCH(bool, userFileWritable);
        QFETCH(bool, onForUser);
        QFETCH(bool, userFileExists);
        // A comment and a second key around the switched one show that the page changes only that
        // key's value and keeps the rest byte for byte.
        const QByteArray userTheme = "# mine\n[Variables]\nAutostartMonitor=false\nColor=blue\n";
        const QByteArray systemTheme = QByteArray("[Variables]\nAutostartMonitor=") + (onForNewUsers ? "true" : "false") + "\n";
        if (userFileExists) {
            QVERIFY(TestFiles::write(userThemeFile(), userTheme));
        } else {
            // Only the folder exists, so the missing-file case fails on the file, not on its
            // folder.
            QVERIFY(QDir().mkpath(QFileInfo(userThemeFile()).absolutePath()));
            QVERIFY(!QFileInfo::exists(userThemeFile()));
        }
        QVERIFY(TestFiles::write(systemThemeFile, systemTheme));
        std::unique_ptr<AutostartModule> module = loadedModule();
        auto *banner = child<KMessageWidget>(*module, "kAnalyzeEnableMessageWidget");
        QVERIFY(!banner->isHidden());
        QSignalSpy changed(module.get(), QOverload<bool>::of(&KCModule::changed));

        m_presenter.answers = {answer};
        if (helperFails) {
            // An empty helper text still yields the authorization reason, which is chosen from
            // code 4.
            m_runner.results = {RecordingActionRunner::failure(4, QString())};
            QTest::ignoreMessage(QtCriticalMsg, "Error code 4, text: \"\"!");
        }
        std::unique_ptr<ReadOnlyMount> readOnly;
        if (!userFileWritable) {
            readOnly = std::make_unique<ReadOnlyMount>(QFileInfo(userThemeFile()).absolutePath());
            QVERIFY(readOnly->isMounted());
            // The regular expression "." matches any text, so the one critical message of the
            // failed write is accepted whatever it says.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
        }
        // The banner's link is emitted directly. The page asks the question, and with the scripted
        // answer acts at once.
        Q_EMIT banner->linkActivated(QStringLiteral("Enable the option"));

        const DialogPresenter::Message &question = m_presenter.messages.constFirst();
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.title, QStringLiteral("Question"));
        QCOMPARE(question.text, QStringLiteral("Enable the option to analyze startup applications at user login?"));
        QStringList buttons {QStringLiteral("For current user (%1)").arg(userName()), QStringLiteral("Cancel")};
        if (!onForNewUsers) {
            buttons.prepend(QStringLiteral("For new users"));
        }
        QCOMPARE(question.customButtons, buttons);
        // Enter takes the choice that needs no administrator; Escape and closing cancel.
        QCOMPARE(question.defaultButton, buttons.size() - 2);
        QCOMPARE(question.escapeButton, buttons.size() - 1);

        // The first text is the question, so only the warnings after it are compared.
        QTEST(QStringList(m_presenter.texts().mid(1)), "warnings");
        for (int i = 1; i < m_presenter.messages.size(); ++i) {
            QCOMPARE(m_presenter.messages.at(i).title, QStringLiteral("Warning"));
            QFETCH(QString, reason);
            QCOMPARE(m_presenter.messages.at(i).informativeText, reason.contains(QLatin1String("%1")) ? reason.arg(userThemeFile()) : reason);
        }
        QStringList actions;
        for (const RecordingActionRunner::Action &action : qAsConst(m_runner.actions)) {
            QCOMPARE(action.helperId, QStringLiteral("ru.vivoridir.velt.autostart"));
            // The enable action carries no arguments.
            QVERIFY(action.arguments.isEmpty());
            actions.append(action.name);
        }
        QTEST(actions, "actions");
        QCOMPARE(module->m_analysisSwitch->isEnabledForUser(), onForUser);
        if (onForUser) {
            QTRY_VERIFY(banner->isHidden());
            // Only AutostartMonitor changes to true. The comment, the group and Color are kept.
            QCOMPARE(TestFiles::read(userThemeFile()), QByteArray("# mine\n[Variables]\nAutostartMonitor=true\nColor=blue\n"));
        } else if (userFileExists) {
            QVERIFY(!banner->isHidden());
            QCOMPARE(TestFiles::read(userThemeFile()), userTheme);
        } else {
            QVERIFY(!banner->isHidden());
            QVERIFY(!QFileInfo::exists(userThemeFile()));
        }
        // The helper is the only one that writes the system's file.
        QCOMPARE(TestFiles::read(systemThemeFile), systemTheme);
        // Switching analysis is applied at once, not held as a pending change, so changed(bool) is
        // never emitted.
        QVERIFY(changed.isEmpty());
        // Unmounts before the second click below, so the user file's folder is writable again.
        readOnly.reset();

        // Once on, the banner's link does nothing more.
        if (onForUser) {
            m_presenter.messages.clear();
            // Once analysis is on for the user the link asks nothing and runs no helper action.
            Q_EMIT banner->linkActivated(QStringLiteral("Enable the option"));
            QVERIFY(m_presenter.messages.isEmpty());
            QCOMPARE(m_runner.actions.size(), actions.size());
        }
    }
};

VELT_KCM_TEST_MAIN(AutostartModuleTest)

#include "autostartmodulechangestest.moc"
