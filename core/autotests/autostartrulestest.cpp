/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Reading and editing rules of autostart desktop entries, on fixtures in the real
    system paths of a private mount namespace and a temporary home.
*/
#include "autostartrules.h"
#include "autostartdirectories.h"
#include "autostartsession.h"
#include "xdgautostartscan.h"

#include <ordinaryuser.h>
#include <testfiles.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;

namespace {
// Tests the autostart rules, the per-folder directory table and the one-pass XDG scan against
// desktop-entry fixtures written into /etc/xdg/autostart, /usr/share/applications and a temporary
// home, then compares what the rules report or write. initTestCase refuses to run unless
// VELT_SANDBOX is 1, points HOME at the temporary folder and sets the session desktops to
// "Velt:KDE". init rebuilds the fixture before every row. Most cases are data-driven: a _data slot
// fills a table and the slot of the same name reads one row through QFETCH. A case rerun as an
// unprivileged user skips init and reads the fixture its root parent wrote.
const QString systemDir = QStringLiteral("/etc/xdg/autostart");
// The folder setXdgExist copies from when it is given a bare app name: addAndRemove puts
// viewer.desktop here, and setXdgExist("viewer", true) copies it into the personal folder.
const QString templateDir = QStringLiteral("/usr/share/applications");

// Builds a minimal entry: the group header, Type=Application, the given Name and Exec=true, then
// extraKeys appended as they are. Each extra key therefore needs its own trailing newline;
// entry("Hidden=true\n", "Own") ends in "Name=Own\nExec=true\nHidden=true\n".
QByteArray entry(const QByteArray &extraKeys, const QByteArray &name = QByteArrayLiteral("Foo"))
{
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=") + name + QByteArrayLiteral("\nExec=true\n") + extraKeys;
}

// Uses lstat, so for a symbolic link it reports the link's own mode and not its target's. The mask
// keeps the permission bits plus setuid, setgid and sticky. 0xffff on failure can never equal a
// masked mode, so a missing path never matches an expected mode.
uint modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

// Makes a named pipe with mode 0600 and returns true only on success. The tests use it for a path
// that exists and has a .desktop name but is not a regular file.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}
} // namespace

// Each private slot is one QtTest case, and each slot ending in _data supplies the rows for the
// slot of the same name. The cases share one temporary home, m_home, which init empties again
// before every row.
class AutostartRulesTest : public QObject
{
    Q_OBJECT

private:
    // Works out the folder on every call, so it follows the current HOME. With HOME set to m_home,
    // directoryTable shows that this is $HOME/.config/autostart.
    QString personalDir() const
    {
        return AutostartDirectories::sourceDirPath(PersonalUser, DesktopFile, Startup);
    }

    // Reruns the current case as nobody on this fixture, with the home given to nobody.
    bool rerunAsNobody()
    {
        // The && stops the rerun if handing the home over fails. VELT_TEST_HOME passes this
        // fixture's home to the child, and the child's initTestCase copies it into HOME.
        return OrdinaryUser::handOver(m_home.path()) && OrdinaryUser::rerunCurrentTest({QStringLiteral("VELT_TEST_HOME=") + m_home.path()});
    }

    // Home of the fixture. init deletes the folder itself and recreates it through mkpath of the
    // personal autostart folder below it. In a rerun child this object is a fresh folder of its
    // own, and HOME points at the parent's folder instead.
    QTemporaryDir m_home;

private Q_SLOTS:
    // Runs once before all cases.
    void initTestCase()
    {
        // Aborts before init runs, because init clears folders under /etc and /usr.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        // Stops here if the temporary folder could not be created, since every fixture path starts
        // from it.
        QVERIFY(m_home.isValid());
        // A case rerun as an ordinary user works on the fixture its first run made.
        qputenv("HOME", OrdinaryUser::isChild() ? qgetenv("VELT_TEST_HOME") : m_home.path().toLocal8Bit());
        // The session list may hold several desktops; the first is the session's own name.
        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        // Only the first desktop of "Velt:KDE" counts as the session name, and it comes back
        // upper-cased: "Velt" becomes "VELT". The case rows below depend on this exact name.
        QCOMPARE(AutostartSession::currentSessionName(), QStringLiteral("VELT"));
    }

    // Runs before every case and before every data row of a case.
    void init()
    {
        // A rerun child must see the fixture its parent wrote, so it changes nothing.
        if (OrdinaryUser::isChild()) {
            return;
        }
        // Resets both system folders so that no entry from an earlier row is seen by the rules in
        // this one.
        TestFiles::clear(systemDir);
        TestFiles::clear(templateDir);
        // Removes the home folder itself. The mkpath on the next line recreates it, because the
        // personal autostart folder lies below it.
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(personalDir()));
    }

    // The ints are cast to Scope and converted through typeFromInt and triggerFromInt. The rows
    // read scope 0 as personal and 1 as system-wide. An empty expected path marks a combination
    // with no folder, such as desktop files at logout or system-wide startup scripts.
    void directoryTable_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QString>("path");

        const QString home = QStringLiteral("$HOME");
        QTest::newRow("personal desktop") << 0 << 0 << 1 << QStringLiteral("$HOME/.config/autostart");
        QTest::newRow("personal env") << 0 << 1 << 0 << QStringLiteral("$HOME/.config/plasma-workspace/env");
        QTest::newRow("personal scripts") << 0 << 1 << 1 << QStringLiteral("$HOME/.config/autostart-scripts");
        QTest::newRow("personal shutdown") << 0 << 1 << 2 << QStringLiteral("$HOME/.config/plasma-workspace/shutdown");
        QTest::newRow("personal greeter") << 0 << 2 << 3 << QString();
        QTest::newRow("personal desktop logout") << 0 << 0 << 2 << QString();
        QTest::newRow("system desktop") << 1 << 0 << 1 << QStringLiteral("/etc/xdg/autostart");
        QTest::newRow("system env") << 1 << 1 << 0 << QStringLiteral("/etc/xdg/plasma-workspace/env");
        QTest::newRow("system scripts") << 1 << 1 << 1 << QString();
        QTest::newRow("system shutdown") << 1 << 1 << 2 << QStringLiteral("/etc/xdg/plasma-workspace/shutdown");
        QTest::newRow("system preload") << 1 << 2 << 3 << QStringLiteral("/usr/share/velt-dm/preload/greeter");
        QTest::newRow("system greeter") << 1 << 2 << 4 << QStringLiteral("/usr/share/velt-dm/autostart/greeter");
        QTest::newRow("system greeter startup") << 1 << 2 << 1 << QString();
    }

    // Compares the folder path for one combination of scope, type and trigger.
    void directoryTable()
    {
        QFETCH(int, scope);
        QFETCH(int, type);
        QFETCH(int, trigger);
        QFETCH(QString, path);
        // Replaces the $HOME placeholder with the real temporary home. An empty expected path has
        // no placeholder and stays empty.
        path.replace(QStringLiteral("$HOME"), m_home.path());
        // Going through typeFromInt and triggerFromInt means the table also checks that those
        // conversions agree with the row names.
        QCOMPARE(AutostartDirectories::sourceDirPath(static_cast<Scope>(scope), AutostartRules::typeFromInt(type), AutostartRules::triggerFromInt(trigger)),
                 path);
    }

    // Without HOME, the personal folders are below the user database's home, never "/".
    void homeWithoutHOME_data()
    {
        // The columns are: whether HOME is set at all, its value, and the personal desktop folder
        // that is expected.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("autostart");

        // The user database entry of the effective user gives the fallback home. Both "unset" and
        // "empty" expect that fallback, so an empty HOME counts as no HOME.
        const struct passwd *user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString databaseHome = QFile::decodeName(user->pw_dir);
        QTest::newRow("unset") << false << QByteArray() << databaseHome + QStringLiteral("/.config/autostart");
        QTest::newRow("empty") << true << QByteArray() << databaseHome + QStringLiteral("/.config/autostart");
        // A HOME of "/" yields "/.config/autostart" with a single slash. The next row shows that a
        // trailing slash is also not doubled: "/home/someone/" gives
        // "/home/someone/.config/autostart".
        QTest::newRow("root folder") << true << QByteArray("/") << QStringLiteral("/.config/autostart");
        QTest::newRow("trailing slash") << true << QByteArray("/home/someone/") << QStringLiteral("/home/someone/.config/autostart");
    }

    void homeWithoutHOME()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, home);
        QFETCH(QString, autostart);

        // HOME is restored before any comparison, because a failing QCOMPARE returns from the slot
        // and would otherwise leave HOME changed for every later case.
        const QByteArray saved = qgetenv("HOME");
        if (set) {
            qputenv("HOME", home);
        } else {
            qunsetenv("HOME");
        }
        const QString desktop = AutostartDirectories::sourceDirPath(PersonalUser, DesktopFile, Startup);
        const QString scripts = AutostartDirectories::sourceDirPath(PersonalUser, ScriptFile, Startup);
        qputenv("HOME", saved);
        QCOMPARE(desktop, autostart);
        // The scripts folder is always the desktop folder's path with "-scripts" appended, for the
        // fallback home as well.
        QCOMPARE(scripts, autostart + QStringLiteral("-scripts"));
    }

    void loadDesktopEntries_data()
    {
        // The columns are: the keys added to a minimal entry, the scope, and the expected outputs.
        // phase is the int value of the expected EntryPhase.
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onlyInPlasma");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("notDeactivatable");

        QTest::newRow("plain") << QByteArray() << 0 << true << false << 0 << false;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << 0 << false << false << 0 << false;
        // NotShowIn matches the session case-insensitively, so "velt" excludes the entry even
        // though OnlyShowIn=VELT would include it. Exclusion wins.
        QTest::newRow("not shown in lower-case session") << QByteArray("OnlyShowIn=VELT;\nNotShowIn=velt;\n") << 0 << false << false << 0 << false;
        QTest::newRow("only shown in session, other case") << QByteArray("OnlyShowIn=GNOME;Velt;\n") << 0 << true << false << 0 << false;
        // Every desktop of XDG_CURRENT_DESKTOP counts, as it does when the session starts entries.
        QTest::newRow("only shown in KDE, a desktop of the session") << QByteArray("OnlyShowIn=KDE;\n") << 0 << true << true << 0 << false;
        // Lower-case "kde" does not match the session's "KDE" in this case. The entry stays
        // enabled because OnlyShowIn=kde does not exclude it, but onlyInPlasma stays false.
        QTest::newRow("only shown in kde, lower case") << QByteArray("OnlyShowIn=kde;\n") << 0 << true << false << 0 << false;
        QTest::newRow("only shown in GNOME") << QByteArray("OnlyShowIn=GNOME;\n") << 0 << false << false << 0 << false;
        QTest::newRow("not shown in KDE") << QByteArray("NotShowIn=KDE;\n") << 0 << false << false << 0 << false;
        // The entry is disabled even though it has no Hidden key.
        QTest::newRow("autostart switched off by another desktop") << QByteArray("X-GNOME-Autostart-enabled=false\n") << 0 << false << false << 0 << false;
        QTest::newRow("not shown elsewhere") << QByteArray("NotShowIn=GNOME;\n") << 0 << true << false << 0 << false;
        // Only the value 2 moves an entry to the later phase. 1, 0, text and 65538 all give phase
        // 0.
        QTest::newRow("phase 2") << QByteArray("X-KDE-autostart-phase=2\n") << 0 << true << false << 1 << false;
        QTest::newRow("phase 1") << QByteArray("X-KDE-autostart-phase=1\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase 0") << QByteArray("X-KDE-autostart-phase=0\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase text") << QByteArray("X-KDE-autostart-phase=two\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase out of range") << QByteArray("X-KDE-autostart-phase=65538\n") << 0 << true << false << 0 << false;
        // The force key counts only for a system-wide entry. In a personal one it changes nothing
        // and does not make the entry undeactivatable.
        QTest::newRow("forced hidden, personal") << QByteArray("X-VELT-Force-Hidden=true\n") << 0 << true << false << 0 << false;
        QTest::newRow("forced hidden, system") << QByteArray("X-VELT-Force-Hidden=true\n") << 1 << false << false << 0 << true;
        // The lock only ever hides: "Hidden" still hides a locked entry, as for every other reader.
        QTest::newRow("lock off, system, hidden") << QByteArray("X-VELT-Force-Hidden=false\nHidden=true\n") << 1 << false << false << 0 << true;
        // A system entry that has the force key, even set to false, cannot be deactivated, but it
        // starts.
        QTest::newRow("lock off, system") << QByteArray("X-VELT-Force-Hidden=false\n") << 1 << true << false << 0 << true;
        // An empty value counts as the lock being on.
        QTest::newRow("forced, empty value, system") << QByteArray("X-VELT-Force-Hidden=\n") << 1 << false << false << 0 << true;
        // Turning the lock off does not override OnlyShowIn: the entry is still excluded from this
        // session.
        QTest::newRow("forced shown, system, other session")
            << QByteArray("X-VELT-Force-Hidden=false\nOnlyShowIn=GNOME;\n") << 1 << false << false << 0 << true;
    }

    // Writes the row's entry and reads it back through every output loadDesktopEntries fills.
    void loadDesktopEntries()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, scope);
        QFETCH(bool, enabled);
        QFETCH(bool, onlyInPlasma);
        QFETCH(int, phase);
        QFETCH(bool, notDeactivatable);

        const QString path = m_home.path() + QStringLiteral("/entry.desktop");
        QVERIFY(TestFiles::write(path, entry(keys)));
        QString name;
        QString command;
        // Each flag starts as the opposite of the expected value, so a call that never writes it
        // fails the comparison.
        bool isEnabled = !enabled;
        bool isOnlyInPlasma = !onlyInPlasma;
        EntryPhase entryPhase = phase ? FirstPhase : SecondPhase;
        bool isNotDeactivatable = !notDeactivatable;
        // The three nullptr outputs are skipped. The other cases show that the call accepts null
        // for any output it is not asked to fill.
        AutostartRules::loadDesktopEntries(path,
                                           static_cast<Scope>(scope),
                                           DesktopFile,
                                           &name,
                                           &command,
                                           &isEnabled,
                                           &isOnlyInPlasma,
                                           &entryPhase,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           &isNotDeactivatable);
        QCOMPARE(name, QStringLiteral("Foo"));
        QCOMPARE(command, QStringLiteral("true"));
        QCOMPARE(isEnabled, enabled);
        QCOMPARE(isOnlyInPlasma, onlyInPlasma);
        QCOMPARE(static_cast<int>(entryPhase), phase);
        QCOMPARE(isNotDeactivatable, notDeactivatable);
    }

    // A file without a [Desktop Entry] group and a file that does not exist both leave the
    // caller's values exactly as they were.
    void loadDesktopEntriesLeavesOutParametersOfBrokenFiles()
    {
        const QString noGroup = m_home.path() + QStringLiteral("/nogroup.desktop");
        QVERIFY(TestFiles::write(noGroup, "[Something Else]\nName=x\n"));
        const QString unreadable = m_home.path() + QStringLiteral("/missing.desktop");
        // unreadable names a path that is never written, so it is missing rather than unreadable.
        for (const QString &path : {noGroup, unreadable}) {
            QString name = QStringLiteral("before");
            bool enabled = true;
            AutostartRules::loadDesktopEntries(path, PersonalUser, DesktopFile, &name, nullptr, &enabled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            QCOMPARE(name, QStringLiteral("before"));
            QVERIFY(enabled);
        }
    }

    // Reading leaves every mode as it is, private entries and second names of private
    // files included; only writing an entry gives it read permission for everybody.
    void readingChangesNoMode()
    {
        const QString privateFile = m_home.path() + QStringLiteral("/private/key");
        QVERIFY(TestFiles::write(privateFile, entry("", "Key")));
        QVERIFY(QFile::setPermissions(privateFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString secondName = personalDir() + QStringLiteral("/key.desktop");
        // A hard link makes key.desktop a second name for the private file outside the autostart
        // folder. Both names share one inode and one mode.
        QCOMPARE(::link(QFile::encodeName(privateFile).constData(), QFile::encodeName(secondName).constData()), 0);
        const QString own = personalDir() + QStringLiteral("/own.desktop");
        QVERIFY(TestFiles::write(own, entry("", "Own")));
        QVERIFY(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString system = systemDir + QStringLiteral("/system.desktop");
        QVERIFY(TestFiles::write(system, entry("", "System")));
        QVERIFY(QFile::setPermissions(system, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        QString name;
        AutostartRules::loadDesktopEntries(own, PersonalUser, DesktopFile, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        QCOMPARE(name, QStringLiteral("Own"));
        // The Name is read through the second name, so reading works, but the mode of the shared
        // file must not change.
        QCOMPARE(AutostartRules::xdgUserAppName(QStringLiteral("key")), QStringLiteral("Key"));
        // The status lines look like "[*] Name [app]", ordered by app name, with personal and
        // system entries together.
        QCOMPARE(AutostartRules::printXdgAutostartStatus(),
                 (QStringList {QStringLiteral("[*] Key [key]"), QStringLiteral("[*] Own [own]"), QStringLiteral("[*] System [system]")}));
        // The result is not used. The call is made only to show that it changes no mode.
        AutostartRules::startupXdgFilePaths();
        for (const QString &path : {privateFile, own, system}) {
            QCOMPARE(modeOf(path), 0600u);
        }

        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/viewer.desktop"), entry("")));
        QVERIFY(QFile::setPermissions(templateDir + QStringLiteral("/viewer.desktop"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The template is 0600, but the personal copy comes out 0644.
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("viewer"), true), AutostartRules::ExistNoError);
        QCOMPARE(modeOf(personalDir() + QStringLiteral("/viewer.desktop")), 0644u);
        // Disabling rewrites own.desktop, and the rewrite leaves it 0644.
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("own"), false), AutostartRules::EnableNoError);
        QCOMPARE(modeOf(own), 0644u);
        // The edit replaces the second name by a file of its own; the private file stays.
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("key"), false), AutostartRules::EnableNoError);
        QCOMPARE(modeOf(secondName), 0644u);
        // The private file keeps both its mode and its bytes, so the edit replaced the second name
        // instead of writing through it.
        QCOMPARE(modeOf(privateFile), 0600u);
        QCOMPARE(TestFiles::read(privateFile), entry("", "Key"));
    }

    // The rule for files the model has written opens up only an own desktop entry that
    // has no other name and is not reached through somebody else's folder.
    void ensureReadable_data()
    {
        // mode is the lstat mode the entry must have after ensureDesktopFileReadable. Only the
        // first row opens a file up.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<uint>("mode");

        QTest::newRow("own entry") << QStringLiteral("dir/own.desktop") << 0644u;
        QTest::newRow("second name of a private file") << QStringLiteral("dir/second.desktop") << 0600u;
        QTest::newRow("link to a private file (the link's own mode)") << QStringLiteral("dir/link.desktop") << 0777u;
        QTest::newRow("entry not named .desktop") << QStringLiteral("dir/notes") << 0600u;
        QTest::newRow("no desktop entry") << QStringLiteral("dir/text.desktop") << 0600u;
        QTest::newRow("somebody else's entry") << QStringLiteral("dir/other.desktop") << 0600u;
        QTest::newRow("through a link to somebody else's folder") << QStringLiteral("linked/own.desktop") << 0600u;
        QTest::newRow("FIFO") << QStringLiteral("dir/fifo.desktop") << 0600u;
    }

    // Builds the same tree for every row, then applies the rule to one path.
    void ensureReadable()
    {
        QFETCH(QString, entry);
        QFETCH(uint, mode);

        const QString dir = m_home.path() + QStringLiteral("/dir");
        const QString privateFile = m_home.path() + QStringLiteral("/private");
        const QString foreignDir = m_home.path() + QStringLiteral("/foreign");
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString &path : QStringList {dir + QStringLiteral("/own.desktop"),
                                                dir + QStringLiteral("/notes"),
                                                dir + QStringLiteral("/other.desktop"),
                                                privateFile,
                                                foreignDir + QStringLiteral("/own.desktop")}) {
            // The scope operator reaches the file-level helper, because QFETCH declared a local
            // QString named entry that hides it.
            QVERIFY(TestFiles::write(path, ::entry("")));
            QVERIFY(QFile::setPermissions(path, ownerOnly));
        }
        QVERIFY(TestFiles::write(dir + QStringLiteral("/text.desktop"), "just text\n"));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/text.desktop"), ownerOnly));
        // A hard link and a symbolic link to the private file, so that neither route may open it
        // up.
        QCOMPARE(::link(QFile::encodeName(privateFile).constData(), QFile::encodeName(dir + QStringLiteral("/second.desktop")).constData()), 0);
        QVERIFY(QFile::link(privateFile, dir + QStringLiteral("/link.desktop")));
        QVERIFY(makeFifo(dir + QStringLiteral("/fifo.desktop")));
        // Another owner: the entry itself, and the folder a link leads to.
        const uid_t other = ::geteuid() == OrdinaryUser::uid ? 0 : OrdinaryUser::uid;
        // Only the superuser can give a file to another user.
        const bool canGiveAway = ::geteuid() == 0;
        if (canGiveAway) {
            QCOMPARE(::chown(QFile::encodeName(dir + QStringLiteral("/other.desktop")).constData(), other, other), 0);
            QCOMPARE(::chown(QFile::encodeName(foreignDir).constData(), other, other), 0);
        }
        // Rows that need another owner fail with this message when not run as root. All other rows
        // go on.
        QVERIFY2(canGiveAway || (!entry.contains(QStringLiteral("other")) && !entry.startsWith(QStringLiteral("linked"))),
                 "needs the superuser to give files to another user");
        // The symbolic link makes "linked/own.desktop" reach an own file through a folder owned by
        // someone else.
        QVERIFY(QFile::link(foreignDir, m_home.path() + QStringLiteral("/linked")));

        const QString path = m_home.path() + QLatin1Char('/') + entry;
        AutostartRules::ensureDesktopFileReadable(path);
        QCOMPARE(modeOf(path), mode);
        // Whatever the row, the private file stays 0600, even when it was reached through the hard
        // link or the symbolic link.
        QCOMPARE(modeOf(privateFile), 0600u);
    }

    // One file judged alone, as the settings page judges the working copy of a row; the
    // reasons name the real file.
    void fileStartDecision_data()
    {
        // The columns are the file content (a null array means a FIFO), the scope, the expected
        // enabled and starts flags, and the expected reason kinds and texts, where $F stands for
        // the path shown.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("plain") << entry("") << 0 << true << true << QList<int>() << QStringList();
        QTest::newRow("lock of a personal file counts for nothing")
            << entry("X-VELT-Force-Hidden=true\n") << 0 << true << true << QList<int>() << QStringList();
        // "=1" counts as the lock being on, and the reason text quotes the value as it stands in
        // the file.
        QTest::newRow("lock of a system file hides") << entry("X-VELT-Force-Hidden=1\n") << 1 << false << false << QList<int> {StartReason::ForceHidden}
                                                     << QStringList {QStringLiteral("X-VELT-Force-Hidden=1 in $F: the administrator keeps it from starting")};
        QTest::newRow("lock with no value hides") << entry("X-VELT-Force-Hidden=\n") << 1 << false << false << QList<int> {StartReason::ForceHidden}
                                                  << QStringList {QStringLiteral("X-VELT-Force-Hidden= in $F: the administrator keeps it from starting")};
        QTest::newRow("lock off, hidden") << entry("X-VELT-Force-Hidden=false\nHidden=yes\n") << 1 << false << false << QList<int> {StartReason::Hidden}
                                          << QStringList {QStringLiteral("Hidden=yes in $F")};
        // The entry is enabled but does not start, because the program TryExec names is absent.
        QTest::newRow("enabled, TryExec missing") << entry("TryExec=/nonexistent/velt-program\n") << 0 << true << false
                                                  << QList<int> {StartReason::TryExecNotFound}
                                                  << QStringList {QStringLiteral(
                                                         "TryExec=/nonexistent/velt-program in $F: the program /nonexistent/velt-program is not installed")};
        // Removing the Type line gives two reasons, in this order. The NotShowIn text lists the
        // session desktops as "(Velt, KDE)".
        QTest::newRow("not shown, no type") << entry("NotShowIn=GNOME;Velt;\n").replace("Type=Application\n", "") << 0 << false << false
                                            << QList<int> {StartReason::NotShowIn, StartReason::NotApplication}
                                            << QStringList {QStringLiteral("NotShowIn=GNOME;Velt; in $F names a desktop of the session (Velt, KDE)"),
                                                            QStringLiteral("Type is missing in $F")};
        // Only the row name matters here: it makes the slot use a shown path that contains a
        // newline.
        QTest::newRow("name with a line break") << entry("Hidden=true\n") << 0 << false << false << QList<int> {StartReason::Hidden}
                                                << QStringList {QStringLiteral("Hidden=true in $F")};
        // A null content makes the slot create a FIFO. The reason is Unreadable, and enabled is
        // false.
        QTest::newRow("FIFO") << QByteArray() << 1 << false << false << QList<int> {StartReason::Unreadable}
                              << QStringList {QStringLiteral("$F cannot be read")};
    }

    void fileStartDecision()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, scope);
        QFETCH(bool, enabled);
        QFETCH(bool, starts);
        QFETCH(QList<int>, kinds);
        QFETCH(QStringList, texts);

        const QString path = m_home.path() + QStringLiteral("/copy/app.desktop");
        // The file that is judged and the path shown differ. The decision must report the path
        // shown, both in filePath and in every reason.
        const QString shown = QString::fromUtf8(QTest::currentDataTag()).contains(QLatin1String("line break"))
            ? QStringLiteral("/etc/xdg/autostart/one\nline.desktop")
            : QStringLiteral("/etc/xdg/autostart/app.desktop");
        // A null array, not an empty one, selects the FIFO. The folder is made here because no
        // file is written into it in this branch.
        if (content.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(makeFifo(path));
        } else {
            QVERIFY(TestFiles::write(path, content));
        }
        const StartDecision decision = AutostartRules::fileStartDecision(path, static_cast<Scope>(scope), shown);
        QVERIFY(decision.found);
        // "app" is the file name without ".desktop".
        QCOMPARE(decision.appName, QStringLiteral("app"));
        QCOMPARE(decision.filePath, shown);
        QCOMPARE(decision.enabled, enabled);
        QCOMPARE(decision.starts, starts);
        QList<int> decidedKinds;
        for (const StartReason &reason : decision.reasons) {
            // Collects the kinds in the order given, so both the order and the count of reasons
            // are checked.
            decidedKinds << reason.kind();
            // Without a catalogue, the translation is the English text.
            QCOMPARE(reason.translatedText("velt_autostart_bin"), reason.text());
        }
        QCOMPARE(decidedKinds, kinds);
        // Paths and values that would break a line are escaped.
        for (QString &text : texts) {
            // A newline in the shown path becomes the two characters backslash and n. For example,
            // ".../one\nline.desktop" is expected as ".../one\\nline.desktop".
            text.replace(QStringLiteral("$F"), QString(shown).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        }
        QCOMPARE(decision.reasonTexts(), texts);
    }

    // How a personal file shadows the system-wide entry of the same name.
    void entryByAppName_data()
    {
        // An empty array means that the file is not written at all.
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("personal");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("notDeactivatable");
        QTest::addColumn<QString>("userAppName");

        // With no file in either folder, every answer is false or empty.
        QTest::newRow("neither") << QByteArray() << QByteArray() << false << false << QString();
        QTest::newRow("system only") << entry("", "Sys") << QByteArray() << true << false << QStringLiteral("Sys");
        QTest::newRow("personal only") << QByteArray() << entry("", "Own") << true << false << QStringLiteral("Own");
        // A personal file of the same name takes over. Its Hidden key and its Name are the ones
        // used.
        QTest::newRow("personal hides system") << entry("", "Sys") << entry("Hidden=true\n", "Own") << false << false << QStringLiteral("Own");
        QTest::newRow("personal copy revives hidden system") << entry("Hidden=true\n", "Sys") << entry("", "Own") << true << false << QStringLiteral("Own");
        QTest::newRow("personal excluded from session") << entry("", "Sys") << entry("NotShowIn=VELT;\n", "Own") << false << false << QStringLiteral("Own");
        // The system lock beats the personal Hidden=false, and the display name then comes from
        // the system entry.
        QTest::newRow("forced hidden wins") << entry("X-VELT-Force-Hidden=true\n", "Sys") << entry("Hidden=false\n", "Own") << false << true
                                            << QStringLiteral("Sys");
        // The lock off keeps the entry on against a personal Hidden=true. It still counts as not
        // deactivatable.
        QTest::newRow("lock off wins") << entry("X-VELT-Force-Hidden=false\n", "Sys") << entry("Hidden=true\n", "Own") << true << true << QStringLiteral("Sys");
        QTest::newRow("lock off leaves a hidden entry hidden")
            << entry("X-VELT-Force-Hidden=false\nHidden=true\n", "Sys") << entry("", "Own") << false << true << QStringLiteral("Sys");
        // A force key in a personal file is ignored when no system entry exists.
        QTest::newRow("personal force key ignored") << QByteArray() << entry("X-VELT-Force-Hidden=true\n", "Own") << true << false << QStringLiteral("Own");
    }

    void entryByAppName()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, personal);
        QFETCH(bool, enabled);
        QFETCH(bool, notDeactivatable);
        QFETCH(QString, userAppName);

        // Writes only the folders that the row gives content for.
        if (!system.isEmpty()) {
            QVERIFY(TestFiles::write(systemDir + QStringLiteral("/app.desktop"), system));
        }
        if (!personal.isEmpty()) {
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app.desktop"), personal));
        }
        // The bare name and the name with the suffix give the same three answers.
        for (const QString &name : {QStringLiteral("app"), QStringLiteral("app.desktop")}) {
            QCOMPARE(AutostartRules::isXdgEnable(name), enabled);
            QCOMPARE(AutostartRules::isXdgNotDeactivatable(name), notDeactivatable);
            QCOMPARE(AutostartRules::xdgUserAppName(name), userAppName);
        }
        // A path stands for the entries of its file name, and only for those that exist.
        const QString elsewhere = m_home.path() + QStringLiteral("/elsewhere/app.desktop");
        QVERIFY(TestFiles::write(elsewhere, entry("", "Elsewhere")));
        // The file at this path is named "Elsewhere", but the answers come from the autostart
        // folders. In the "neither" row the name is empty although the file exists.
        QCOMPARE(AutostartRules::isXdgEnable(elsewhere), enabled);
        QCOMPARE(AutostartRules::xdgUserAppName(elsewhere), userAppName);
    }

    // The one-pass scan that listing and starting use answers exactly as the rules per name.
    void scanAgreesWithRulesPerName()
    {
        // Case i becomes app<i>.desktop: first in the system folder, second in the personal
        // folder, each written only when not empty.
        const QList<QPair<QByteArray, QByteArray>> cases {
            {entry("", "Sys"), QByteArray()},
            {QByteArray(), entry("", "Own")},
            {entry("", "Sys"), entry("Hidden=true\n", "Own")},
            {entry("Hidden=true\n", "Sys"), entry("", "Own")},
            {entry("X-VELT-Force-Hidden=true\n", "Sys"), entry("Hidden=false\n", "Own")},
            {entry("X-VELT-Force-Hidden=false\nOnlyShowIn=GNOME;\n", "Sys"), entry("", "Own")},
            {entry("OnlyShowIn=KDE;\n", "Sys"), entry("NotShowIn=kde;\n", "Own")},
            {entry("X-GNOME-Autostart-enabled=false\n", "Sys"), QByteArray()},
            {"[Desktop Entry]\nHidden[$i]=true\nName=Options\n", QByteArray()},
            {"not an entry\n", entry("", "Own")},
            {entry("", "Sys"), "[Other]\nName=x\n"},
        };
        // The names the scan must find: the readable files of listed names, sorted as
        // strings. Run as an ordinary user, so an unreadable file really is unreadable.
        QStringList names;
        // Every case gives one name, including those where only one of the two files is readable
        // as an entry.
        for (int i = 0; i < cases.size(); ++i) {
            names << QStringLiteral("app%1").arg(i);
        }
        // Sorted as strings, so "app10" comes before "app2".
        std::sort(names.begin(), names.end());
        const QString unreadable = systemDir + QStringLiteral("/locked-away.desktop");
        // Written with open on raw bytes so the name on disk is exactly these bytes. The scan
        // reports it as UnusableName with the byte shown escaped.
        const QByteArray undecodable = QFile::encodeName(personalDir()) + "/caf\xe9.desktop";

        // Only the first, privileged run writes the fixture. The rerun child reads it.
        if (!OrdinaryUser::isChild()) {
            for (int i = 0; i < cases.size(); ++i) {
                const QString name = QStringLiteral("app%1").arg(i);
                if (!cases.at(i).first.isEmpty()) {
                    QVERIFY(TestFiles::write(systemDir + QLatin1Char('/') + name + QStringLiteral(".desktop"), cases.at(i).first));
                }
                if (!cases.at(i).second.isEmpty()) {
                    QVERIFY(TestFiles::write(personalDir() + QLatin1Char('/') + name + QStringLiteral(".desktop"), cases.at(i).second));
                }
            }
            // A file without suffix wins over the suffixed one of the same name.
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app0"), entry("Hidden=true\n", "Bare")));
            // A backup with a .desktop.bak suffix gives no name of its own.
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app1.desktop.bak"), entry("", "Backup")));
            QVERIFY(TestFiles::write(unreadable, entry("", "Unreadable")));
            // Write-only for the owner, so the unprivileged rerun gets EACCES when reading it.
            QVERIFY(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
            QVERIFY(makeFifo(systemDir + QStringLiteral("/fifo.desktop")));
            // One 2 MiB line makes the file too large for the scan.
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/large.desktop"), entry("X-Line=" + QByteArray(2 * 1024 * 1024, 'a') + "\n")));
            // O_EXCL makes the test fail if the file already exists, so it is removed on every
            // path out of the case.
            const int fd = ::open(undecodable.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::close(fd), 0);
        }
        // As root, the case checks itself by rerunning as nobody. The name is unlinked before
        // QVERIFY, because a failing QVERIFY returns at once.
        if (OrdinaryUser::isRoot()) {
            const bool passed = rerunAsNobody();
            ::unlink(undecodable.constData());
            QVERIFY(passed);
            return;
        }

        // usedXdgAppNames lists the same sorted names the scan must find.
        QCOMPARE(AutostartRules::usedXdgAppNames(), names);
        const XdgAutostartScan scan;
        QStringList scanned;
        for (const XdgAutostartEntry &e : scan.entries()) {
            scanned << e.appName;
            // As in loadDesktopEntries, every output starts as the opposite of the scan's value,
            // and the display name starts as "unset".
            bool enabled = !e.enabled;
            bool notDeactivatable = !e.notDeactivatable;
            QString displayName = QStringLiteral("unset");
            AutostartRules::getEntryByAppName(e.appName, &enabled, &notDeactivatable, &displayName);
            QCOMPARE(e.enabled, enabled);
            QCOMPARE(e.notDeactivatable, notDeactivatable);
            QCOMPARE(e.displayName, displayName);
            // Both paths the scan found agree with the per-name lookup in each folder.
            QCOMPARE(e.systemPath, AutostartRules::findXdgAppFilePath(e.appName, SystemWide));
            QCOMPARE(e.personalPath, AutostartRules::findXdgAppFilePath(e.appName, PersonalUser));
        }
        QCOMPARE(scanned, names);

        // What is left out is named, system-wide first, each folder by name.
        QStringList skipped;
        for (const XdgSkippedFile &file : scan.skippedFiles()) {
            skipped << QStringLiteral("%1 %2 %3").arg(file.displayPath()).arg(file.reason).arg(file.error);
        }
        QCOMPARE(skipped,
                 (QStringList {QStringLiteral("/etc/xdg/autostart/fifo.desktop %1 0").arg(XdgSkippedFile::NotRegularFile),
                               QStringLiteral("/etc/xdg/autostart/locked-away.desktop %1 %2").arg(XdgSkippedFile::Unreadable).arg(EACCES),
                               personalDir() + QStringLiteral("/caf\\xe9.desktop %1 0").arg(XdgSkippedFile::UnusableName),
                               personalDir() + QStringLiteral("/large.desktop %1 0").arg(XdgSkippedFile::TooLarge)}));
        // The child leaves the file for its parent, which removes it in the root branch above.
        if (!OrdinaryUser::isChild()) {
            ::unlink(undecodable.constData());
        }
    }

    void findAppFilePath_data()
    {
        // found is the file name expected inside dir, or empty when nothing may be found.
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("found");

        QTest::newRow("exact") << QStringLiteral("viewer.desktop") << QStringLiteral("viewer.desktop");
        QTest::newRow("without suffix") << QStringLiteral("viewer") << QStringLiteral("viewer.desktop");
        // A file without a suffix is found under its own name.
        QTest::newRow("file without suffix") << QStringLiteral("script") << QStringLiteral("script");
        QTest::newRow("missing") << QStringLiteral("other") << QString();
        QTest::newRow("empty") << QString() << QString();
        // Neither a folder nor "." is a file to be found.
        QTest::newRow("directory") << QStringLiteral("subdir") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        // A full path stands for its file name looked up in dir. The answer is the copy in dir,
        // not the file at the path.
        QTest::newRow("path of existing file") << QStringLiteral("$HOME/templates/viewer.desktop") << QStringLiteral("viewer.desktop");
        // The path exists, but dir has no file of that name.
        QTest::newRow("path of file absent here") << QStringLiteral("$HOME/templates/editor.desktop") << QString();
        // dir has viewer.desktop, but the path itself does not exist, so nothing is found.
        QTest::newRow("path that does not exist") << QStringLiteral("$HOME/nowhere/viewer.desktop") << QString();
        // A relative path leading out of dir is refused.
        QTest::newRow("relative path out of the directory") << QStringLiteral("../templates/viewer.desktop") << QString();
    }

    void findAppFilePath()
    {
        QFETCH(QString, appName);
        QFETCH(QString, found);

        const QString dir = m_home.path() + QStringLiteral("/dir");
        QVERIFY(TestFiles::write(dir + QStringLiteral("/viewer.desktop"), entry("")));
        QVERIFY(TestFiles::write(dir + QStringLiteral("/script"), "#!/bin/sh\n"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/subdir")));
        QVERIFY(TestFiles::write(m_home.path() + QStringLiteral("/templates/viewer.desktop"), entry("")));
        QVERIFY(TestFiles::write(m_home.path() + QStringLiteral("/templates/editor.desktop"), entry("")));
        appName.replace(QStringLiteral("$HOME"), m_home.path());

        // An empty expectation means a null QString. Otherwise the file must lie directly in dir.
        QCOMPARE(AutostartRules::findXdgAppFilePath(appName, dir), found.isEmpty() ? QString() : dir + QLatin1Char('/') + found);
    }

    // Sorted case-sensitively, so "A" comes before "b". The dot file, the .bak file and the folder
    // named dir.desktop give no names, "b" is listed once for both folders, and the bare "plain"
    // counts.
    void usedAppNames()
    {
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/b.desktop"), entry("")));
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/A.desktop"), entry("")));
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/.hidden.desktop"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/b.desktop"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/a.desktop.bak"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/plain"), entry("")));
        QVERIFY(QDir().mkpath(personalDir() + QStringLiteral("/dir.desktop")));

        QCOMPARE(AutostartRules::usedXdgAppNames(), (QStringList {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("plain")}));
    }

    void appNameCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same bare") << QStringLiteral("x") << QStringLiteral("x") << true;
        QTest::newRow("suffix on one side") << QStringLiteral("x.desktop") << QStringLiteral("x") << true;
        QTest::newRow("suffix on the other side") << QStringLiteral("x") << QStringLiteral("x.desktop") << true;
        QTest::newRow("different") << QStringLiteral("x.desktop") << QStringLiteral("y") << false;
        // Only the exact lower-case ".desktop" suffix is stripped before comparing.
        QTest::newRow("suffix case matters") << QStringLiteral("x.DESKTOP") << QStringLiteral("x") << false;
    }

    void appNameCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(AutostartRules::isAppNameCompare(a, b), equal);
    }

    // The template carries a comment and Hidden=true, and the personal copy must match it byte for
    // byte.
    void addAndRemove()
    {
        const QByteArray viewer = entry("# the installed entry\nHidden=true\n", "Viewer");
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/viewer.desktop"), viewer));
        const QString personal = personalDir() + QStringLiteral("/viewer.desktop");

        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("viewer"), true), AutostartRules::ExistNoError);
        QCOMPARE(TestFiles::read(personal), viewer);
        // The suffixed name finds the copy that the bare name made.
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("viewer.desktop"), true), AutostartRules::ExistAlreadyExists);
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("viewer"), false), AutostartRules::ExistNoError);
        QVERIFY(!QFile::exists(personal));
        // Removing again finds nothing to remove.
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("viewer"), false), AutostartRules::ExistCannotFind);
        // With no template of that name, nothing is copied.
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("editor"), true), AutostartRules::ExistCannotFindTemplate);

        // A full path is copied as it is, under its own file name.
        const QString own = m_home.path() + QStringLiteral("/my tools/notes (draft).desktop");
        QVERIFY(TestFiles::write(own, entry("", "Notes")));
        QCOMPARE(AutostartRules::setXdgExist(own, true), AutostartRules::ExistNoError);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/notes (draft).desktop")), TestFiles::read(own));
        QCOMPARE(AutostartRules::setXdgExist(own, true), AutostartRules::ExistAlreadyExists);
        // Removing by the full path deletes only the personal copy. The source file stays, as the
        // next line checks.
        QCOMPARE(AutostartRules::setXdgExist(own, false), AutostartRules::ExistNoError);
        QVERIFY(TestFiles::read(own).size() > 0);
        QCOMPARE(AutostartRules::setXdgExist(m_home.path() + QStringLiteral("/missing.desktop"), true), AutostartRules::ExistCannotFindTemplate);

        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/locked.desktop"), entry("X-VELT-Force-Hidden=false\n")));
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/locked.desktop"), entry("")));
        // A system entry with the force key turned off blocks adding a personal copy, and no file
        // is left behind.
        QCOMPARE(AutostartRules::setXdgExist(QStringLiteral("locked"), true), AutostartRules::ExistNotDeactivatable);
        QVERIFY(!QFile::exists(personalDir() + QStringLiteral("/locked.desktop")));
    }

    void addIntoReadOnlyDirectory()
    {
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/viewer.desktop"), entry("")));
        // Makes the personal folder read-only for the call only. It is unmounted before the
        // comparison, because a failing QCOMPARE would return and leave the mount in place.
        QVERIFY(TestFiles::mountReadOnly(personalDir()));
        const auto result = AutostartRules::setXdgExist(QStringLiteral("viewer"), true);
        QVERIFY(TestFiles::unmount(personalDir()));
        QCOMPARE(result, AutostartRules::ExistCannotCopyTemplate);
    }

    // Every edit keeps the rest of the file: comments, order, localized names, other groups.
    void enable_data()
    {
        // Each row gives the file before and the bytes expected after setXdgEnable("foo", enable).
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        const QByteArray head = "# kept\n[Desktop Entry]\nName=Foo\nName[de]=Fuu\n# kept too\nExec=foo --x\n";
        const QByteArray tail = "\n[Desktop Action new]\nName=New\nExec=foo --new\n";
        // Hidden=true goes last in the [Desktop Entry] group, before the blank line that precedes
        // the action group.
        QTest::newRow("disable adds Hidden") << false << head + "OnlyShowIn=GNOME;\n" + tail << head + "OnlyShowIn=GNOME;\nHidden=true\n" + tail;
        QTest::newRow("disable replaces Hidden in place")
            << false << head + "Hidden=false\nNotShowIn=VELT;\n" + tail << head + "Hidden=true\nNotShowIn=VELT;\n" + tail;
        QTest::newRow("enable removes Hidden") << true << head + "Hidden=true\n" + tail << head + tail;
        // With no Hidden key at all, enabling writes Hidden=false.
        QTest::newRow("enable writes Hidden false") << true << head + tail << head + "Hidden=false\n" + tail;
        // The session name is appended to OnlyShowIn as "VELT;".
        QTest::newRow("enable joins OnlyShowIn") << true << head + "Hidden=true\nOnlyShowIn=GNOME;\n" + tail << head + "OnlyShowIn=GNOME;VELT;\n" + tail;
        // An empty OnlyShowIn line is kept empty, and no session is added to it.
        QTest::newRow("enable keeps empty OnlyShowIn") << true << head + "Hidden=true\nOnlyShowIn=\n" + tail << head + "OnlyShowIn=\n" + tail;
        QTest::newRow("enable drops NotShowIn") << true << head + "Hidden=true\nNotShowIn=VELT;\n" + tail << head + tail;
        // Only the session's own name leaves the list. Other desktops stay. A list that holds only
        // the session's name loses the whole line.
        QTest::newRow("enable keeps other NotShowIn") << true << head + "Hidden=true\nNotShowIn=GNOME;VELT;\n" + tail << head + "NotShowIn=GNOME;\n" + tail;
        QTest::newRow("enable drops other-case NotShowIn") << true << head + "Hidden=true\nNotShowIn=velt;\n" + tail << head + tail;
        // KDE is also a desktop of the session, so it is dropped as well.
        QTest::newRow("enable drops NotShowIn of another desktop of the session")
            << true << head + "Hidden=false\nNotShowIn=GNOME;KDE;\n" + tail << head + "NotShowIn=GNOME;\n" + tail;
        QTest::newRow("enable drops autostart switch") << true << head + "X-GNOME-Autostart-enabled=false\nHidden=true\n" + tail << head + tail;
        QTest::newRow("disable leaves autostart switch")
            << false << head + "X-GNOME-Autostart-enabled=true\n" + tail << head + "X-GNOME-Autostart-enabled=true\nHidden=true\n" + tail;
        // The escaped semicolon and the backslashes stay exactly as they were written.
        QTest::newRow("lines the edit does not own stay byte for byte")
            << false << head + "Keywords=foo\\;bar;baz;\nIcon=C:\\Program Files\\a\\ b.png\n" + tail
            << head + "Keywords=foo\\;bar;baz;\nIcon=C:\\Program Files\\a\\ b.png\nHidden=true\n" + tail;
    }

    // Writes the row's file, edits it, and checks both the bytes and the state the rules read back
    // afterwards.
    void enable()
    {
        QFETCH(bool, enable);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);

        const QString path = personalDir() + QStringLiteral("/foo.desktop");
        QVERIFY(TestFiles::write(path, before));
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("foo"), enable), AutostartRules::EnableNoError);
        QCOMPARE(TestFiles::read(path), after);
        QCOMPARE(AutostartRules::isXdgEnable(QStringLiteral("foo")), enable);
    }

    void enableErrors()
    {
        // Without any file of that name, there is nothing to enable.
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("foo"), true), AutostartRules::EnableCannotFind);
        // The system entry alone is not the user's to change.
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/foo.desktop"), entry("")));
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("foo"), false), AutostartRules::EnableCannotFind);

        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/locked.desktop"), entry("X-VELT-Force-Hidden=true\n")));
        const QByteArray personal = entry("");
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/locked.desktop"), personal));
        // Refused because the system entry is locked, and the personal file stays byte for byte.
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("locked"), false), AutostartRules::EnableNotDeactivatable);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/locked.desktop")), personal);

        // Something that is not a desktop entry is left exactly as it is.
        const QByteArray notAnEntry = "just some text\nwith=an equals sign\n\x01\x02 binary\n";
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/odd.desktop"), notAnEntry));
        // Refused with CannotWrite, and the file keeps even its control bytes.
        QCOMPARE(AutostartRules::setXdgEnable(QStringLiteral("odd"), false), AutostartRules::EnableCannotWrite);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/odd.desktop")), notAnEntry);
    }

    void enableReadOnlyFileKeepsIt()
    {
        const QString path = personalDir() + QStringLiteral("/foo.desktop");
        const QByteArray before = entry("Hidden=true\n");
        QVERIFY(TestFiles::write(path, before));
        // Read-only mount, unmounted again before the comparisons, for the same reason as in
        // addIntoReadOnlyDirectory.
        QVERIFY(TestFiles::mountReadOnly(personalDir()));
        const auto result = AutostartRules::setXdgEnable(QStringLiteral("foo"), true);
        QVERIFY(TestFiles::unmount(personalDir()));
        // The edit fails, and the file keeps its old content.
        QCOMPARE(result, AutostartRules::EnableCannotWrite);
        QCOMPARE(TestFiles::read(path), before);
    }

    void fixedFileNames_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("fileName");

        // A bare name gets ".desktop", a suffixed name stays as it is, and a path gives its file
        // name with no suffix added.
        QTest::newRow("bare") << QStringLiteral("viewer") << QStringLiteral("viewer.desktop");
        QTest::newRow("suffixed") << QStringLiteral("viewer.desktop") << QStringLiteral("viewer.desktop");
        QTest::newRow("path") << QStringLiteral("$HOME/x/tool") << QStringLiteral("tool");
    }

    void fixedFileNames()
    {
        QFETCH(QString, appName);
        QFETCH(QString, fileName);
        // The file at x/tool exists for every row. Only the path row names it.
        QVERIFY(TestFiles::write(m_home.path() + QStringLiteral("/x/tool"), entry("")));
        QCOMPARE(AutostartRules::fixedFileName(appName.replace(QStringLiteral("$HOME"), m_home.path())), fileName);
    }
};

// Builds main on a QCoreApplication, since no case needs a GUI.
QTEST_GUILESS_MAIN(AutostartRulesTest)

#include "autostartrulestest.moc"
