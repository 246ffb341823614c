/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The model of one scope over its working copy, on fixtures in the real system paths
    of a private mount namespace and a temporary home. Every model is watched by Qt's
    own model tester, which aborts on a wrong reset, insert, remove or change signal.
*/
#include "autostartmodel.h"

#include <ordinaryuser.h>
#include <testfiles.h>

#include <startupimpactprocessdata.h>

#include <KService>

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;

namespace {
// Fixtures live in the real system folders, which init() empties before each case; that is why
// initTestCase refuses to run outside the sandbox.
const QString systemDesktopDir = QStringLiteral("/etc/xdg/autostart");
const QString systemEnvDir = QStringLiteral("/etc/xdg/plasma-workspace/env");
const QString systemShutdownDir = QStringLiteral("/etc/xdg/plasma-workspace/shutdown");
const QString greeterDir = QStringLiteral("/usr/share/velt-dm/autostart/greeter");
const QString applicationsDir = QStringLiteral("/usr/share/applications");
// Startup-impact thresholds file; only impactDataUsesTheModelsThresholds writes it, and init()
// clears its folder again.
const QString categorySettings = QStringLiteral("/etc/xdg/velt-admin-startup-impact/category_config.ini");

// Builds a minimal entry that starts with a comment line, so byte-for-byte comparisons also show
// that writers keep comments and key order. extraKeys follow Exec and must end in a newline:
// entry("Viewer", "Hidden=true\n") gives "# kept\n[Desktop
// Entry]\nType=Application\nName=Viewer\nExec=true\nHidden=true\n".
QByteArray entry(const QByteArray &name, const QByteArray &extraKeys = QByteArray(), const QByteArray &exec = "true")
{
    return "# kept\n[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extraKeys;
}

// The row of the model whose name is @p name, or -1.
int rowOf(const AutostartModel &model, const QString &name)
{
    // Matches the display role, which is the Name key for desktop entries and the file name for
    // scripts, as loading() shows.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data().toString() == name) {
            return row;
        }
    }
    return -1;
}

QStringList names(const AutostartModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row) {
        list << model.index(row).data().toString();
    }
    // Sorted, so comparisons do not depend on row order.
    list.sort();
    return list;
}

// Members are built in declaration order, so the model exists before the fatal tester attaches to
// it, and destroyed in reverse, so the tester is gone before the model.
struct WatchedModel
{
    // Defaults to the working-copy mode, in which edits land in a temporary copy until
    // copyChanges() writes them back.
    explicit WatchedModel(Scope scope, EditMode mode = TemporaryEditMode)
        : model(scope, mode, nullptr)
        , tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }
    AutostartModel model;
    QAbstractItemModelTester tester;
};
} // namespace

class AutostartModelTest : public QObject
{
    Q_OBJECT

private:
    // Temporary home of the first run, removed with the test object. Personal folders below are
    // derived from m_homePath, which a rerun child takes from HOME instead.
    QTemporaryDir m_home;
    QString m_homePath;

    QString personalDir() const
    {
        return m_homePath + QStringLiteral("/.config/autostart");
    }
    QString personalScriptDir() const
    {
        return m_homePath + QStringLiteral("/.config/autostart-scripts");
    }
    QString personalShutdownDir() const
    {
        return m_homePath + QStringLiteral("/.config/plasma-workspace/shutdown");
    }
    // Makes a theme of empty icon files of @p names the only one there is.
    void useIconTheme(const QStringList &names)
    {
        // The theme lives in the temporary home and becomes the only search path with no fallback
        // paths, so a name missing from it certainly resolves to the theme's own "unknown" icon
        // when that is listed in names.
        const QString themes = m_homePath + QStringLiteral("/icons");
        QVERIFY(TestFiles::write(themes + QStringLiteral("/velt-test/index.theme"),
                                 "[Icon Theme]\nName=velt-test\nDirectories=apps\n\n[apps]\nSize=16\nType=Fixed\n"));
        for (const QString &name : names) {
            QVERIFY(TestFiles::write(themes + QStringLiteral("/velt-test/apps/") + name + QStringLiteral(".png"), QByteArray()));
        }
        QIcon::setThemeSearchPaths({themes});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("velt-test"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // init() deletes the contents of system folders, so every case stops here unless the
        // sandbox variable is set.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        // A case rerun as an ordinary user works in the home its first run prepared.
        if (OrdinaryUser::isChild()) {
            // The child finds the home the first run put into HOME and must neither clear nor
            // replace it.
            m_homePath = qEnvironmentVariable("HOME");
            return;
        }
        QVERIFY(m_home.isValid());
        m_homePath = m_home.path();
        // These must be set before any model runs: currentDesktopNames() is computed once per
        // process, so "Velt" here fixes the desktops every session-list rule compares with, and a
        // fixed PATH keeps command lookups the same on every machine.
        qputenv("HOME", m_homePath.toLocal8Bit());
        qputenv("XDG_CURRENT_DESKTOP", "Velt");
        qputenv("PATH", "/usr/bin:/bin");
    }

    void init()
    {
        // A rerun child works on files its parent prepared; clearing them would lose the fixture.
        if (OrdinaryUser::isChild()) {
            return;
        }
        // Each case starts from empty system and home folders; the folders the model expects are
        // then recreated, including the env folder that folderTable removes.
        for (const QString &dir : {systemDesktopDir,
                                   QStringLiteral("/etc/xdg/plasma-workspace"),
                                   QStringLiteral("/usr/share/velt-dm"),
                                   applicationsDir,
                                   QStringLiteral("/etc/xdg/velt-admin-startup-impact")}) {
            TestFiles::clear(dir);
        }
        TestFiles::clear(m_homePath);
        QVERIFY(QDir().mkpath(personalDir()));
        QVERIFY(QDir().mkpath(personalScriptDir()));
        QVERIFY(QDir().mkpath(personalShutdownDir()));
        QVERIFY(QDir().mkpath(systemEnvDir));
        QVERIFY(QDir().mkpath(systemShutdownDir));
        QVERIFY(QDir().mkpath(greeterDir));
    }

    void folderTable()
    {
        // With the system env folder gone, the personal scope offers no BeforeSessionStartup
        // folder for scripts, so its dirPath is empty.
        QVERIFY(QDir(systemEnvDir).removeRecursively());
        WatchedModel personal(PersonalUser);
        QCOMPARE(personal.model.supportedTypes(), (QList<EntryType> {DesktopFile, ScriptFile}));
        QList<EntryTrigger> scriptTriggers = personal.model.supportedTriggers(ScriptFile);
        // Sorted because only the set of triggers is checked, not their order.
        std::sort(scriptTriggers.begin(), scriptTriggers.end());
        QCOMPARE(scriptTriggers, (QList<EntryTrigger> {Startup, Logout}));
        QVERIFY(personal.model.dirPath(ScriptFile, BeforeSessionStartup).isEmpty());

        // The system scope adds the greeter type, and its scripts run only at logout.
        WatchedModel system(SystemWide);
        QCOMPARE(system.model.supportedTypes(), (QList<EntryType> {VeltDMFile, DesktopFile, ScriptFile}));
        QCOMPARE(system.model.supportedTriggers(ScriptFile), QList<EntryTrigger> {Logout});
        QCOMPARE(system.model.supportedTriggers(VeltDMFile), QList<EntryTrigger> {AfterShowLoginDialog});
    }

    // As for an ordinary user: the real folders cannot be written, the working copy can.
    void systemScopeWritableOnlyInTheWorkingCopy()
    {
        // Read-only mounts stand in for folders an ordinary user cannot write.
        const QStringList readOnly {systemDesktopDir, QStringLiteral("/etc/xdg/plasma-workspace"), QStringLiteral("/usr/share/velt-dm")};
        for (const QString &dir : readOnly) {
            QVERIFY(TestFiles::mountReadOnly(dir));
        }
        QList<EntryType> direct;
        QList<EntryType> temporary;
        {
            // Both models are destroyed inside the block, so they are gone before the mounts are
            // undone.
            WatchedModel directModel(SystemWide, DirectEditMode);
            direct = directModel.model.writableSupportedTypes();
            WatchedModel temporaryModel(SystemWide, TemporaryEditMode);
            temporary = temporaryModel.model.writableSupportedTypes();
        }
        for (const QString &dir : readOnly) {
            QVERIFY(TestFiles::unmount(dir));
        }
        // A direct model on read-only folders reports no writable type, while the working copy
        // reports all three.
        QCOMPARE(direct, QList<EntryType>());
        QCOMPARE(temporary, (QList<EntryType> {VeltDMFile, DesktopFile, ScriptFile}));
    }

    void workingCopy()
    {
        const QByteArray original = entry("Viewer");
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), original));
        // A hidden file, which the listing skips, must be neither copied into the working copy nor
        // deleted by copying back.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/.hidden.desktop"), entry("Hidden")));
        QString copyRoot;
        {
            // Two models of one scope each get a copy root of their own, so their desktop folders
            // differ.
            WatchedModel first(PersonalUser);
            WatchedModel second(PersonalUser);
            first.model.load();
            const QString copied = first.model.dirPath(DesktopFile, Startup);
            QVERIFY(copied != second.model.dirPath(DesktopFile, Startup));
            QVERIFY(copied.endsWith(personalDir()));
            // The copy mirrors the absolute personal path below its root, so chopping that suffix
            // leaves the root, named velt-admin-autostart-something.
            copyRoot = copied.chopped(personalDir().size());
            QVERIFY(QFileInfo(copyRoot).fileName().startsWith(QStringLiteral("velt-admin-autostart-")));
            QVERIFY(!QFile::exists(copied + QStringLiteral("/.hidden.desktop")));
            QCOMPARE(first.model.getOriginalAbsolutePath(copied + QStringLiteral("/viewer.desktop")), personalDir() + QStringLiteral("/viewer.desktop"));
            // A path outside the working copy maps to itself.
            QCOMPARE(first.model.getOriginalAbsolutePath(QStringLiteral("/etc/passwd")), QStringLiteral("/etc/passwd"));

            // Edits stay in the copy until they are copied back.
            const int row = rowOf(first.model, QStringLiteral("Viewer"));
            // Disabling writes Hidden=true only into the copy; the real file keeps its bytes until
            // copyChanges().
            QVERIFY(first.model.setData(first.model.index(row), false, AutostartModel::EnableRole));
            QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/viewer.desktop")), original);
            QCOMPARE(first.model.getChangedFilePaths(), QSet<QString> {copied + QStringLiteral("/viewer.desktop")});
            QVERIFY(first.model.copyChanges());
            QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/viewer.desktop")), original + "Hidden=true\n");
            // A successful copy back empties the set of changed files.
            QVERIFY(first.model.getChangedFilePaths().isEmpty());
            // The hidden file is neither copied nor deleted.
            QVERIFY(QFile::exists(personalDir() + QStringLiteral("/.hidden.desktop")));
        }
        // Destroying the model removes its copy root.
        QVERIFY(!QFile::exists(copyRoot));

        // Direct mode works on the real folder, so there is nothing to copy back and copyChanges()
        // returns false.
        WatchedModel direct(PersonalUser, DirectEditMode);
        QCOMPARE(direct.model.dirPath(DesktopFile, Startup), personalDir());
        QVERIFY(!direct.model.copyChanges());
    }

    void loading()
    {
        // Phase 2 maps to SecondPhase, and an OnlyShowIn that names KDE makes OnlyInPlasmaRole
        // true.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer", "X-KDE-autostart-phase=2\nOnlyShowIn=KDE;Velt;\n")));
        // An entry whose command is not installed is left out of the listing, as the names check
        // below shows.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/ghost.desktop"), entry("Ghost", QByteArray(), "velt-not-installed --x")));
        // A file not named .desktop is not listed, even with desktop-entry content.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/notes.txt"), entry("Not a desktop file")));
        QVERIFY(TestFiles::write(m_homePath + QStringLiteral("/scripts/run.sh"), "#!/bin/sh\n"));
        // A script linked into the folder is listed under the link's name with the link target as
        // its command; the plain logout script has an empty command.
        QVERIFY(QFile::link(m_homePath + QStringLiteral("/scripts/run.sh"), personalScriptDir() + QStringLiteral("/run.sh")));
        QVERIFY(TestFiles::write(personalShutdownDir() + QStringLiteral("/bye.sh"), "#!/bin/sh\n"));
        // The lock key counts by its presence: with value false it still yields
        // NotDeactivatableRole true below.
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/locked.desktop"), entry("Locked", "X-VELT-Force-Hidden=false\nHidden=true\n")));
        QVERIFY(TestFiles::write(greeterDir + QStringLiteral("/greet.desktop"), entry("Greet", "Hidden=true\n")));

        WatchedModel personal(PersonalUser);
        personal.model.load();
        // Scripts from both the startup and the logout folder appear in the personal scope's rows.
        QCOMPARE(names(personal.model), (QStringList {QStringLiteral("Viewer"), QStringLiteral("bye.sh"), QStringLiteral("run.sh")}));
        const QModelIndex viewer = personal.model.index(rowOf(personal.model, QStringLiteral("Viewer")));
        QCOMPARE(viewer.data(AutostartModel::TypeRole).toInt(), int(DesktopFile));
        QCOMPARE(viewer.data(AutostartModel::EnableRole).toBool(), true);
        QCOMPARE(viewer.data(AutostartModel::PhaseRole).toInt(), int(SecondPhase));
        QCOMPARE(viewer.data(AutostartModel::OnlyInPlasmaRole).toBool(), true);
        QCOMPARE(viewer.data(AutostartModel::OnlyShowInRole).toStringList(), (QStringList {QStringLiteral("KDE"), QStringLiteral("Velt")}));
        // EditRole yields no value when read; names are read through the display role.
        QVERIFY(!viewer.data(Qt::EditRole).isValid());
        const QModelIndex link = personal.model.index(rowOf(personal.model, QStringLiteral("run.sh")));
        QCOMPARE(link.data(AutostartModel::CommandRole).toString(), m_homePath + QStringLiteral("/scripts/run.sh"));
        QCOMPARE(link.data(AutostartModel::TriggerRole).toInt(), int(Startup));
        QVERIFY(!link.data(AutostartModel::EnableRole).isValid());
        const QModelIndex bye = personal.model.index(rowOf(personal.model, QStringLiteral("bye.sh")));
        QCOMPARE(bye.data(AutostartModel::CommandRole).toString(), QString());
        QCOMPARE(bye.data(AutostartModel::TriggerRole).toInt(), int(Logout));
        // row(path) is the inverse of FilePathRole for every row.
        for (int row = 0; row < personal.model.rowCount(); ++row) {
            const QString path = personal.model.index(row).data(AutostartModel::FilePathRole).toString();
            QCOMPARE(personal.model.row(path), row);
        }

        WatchedModel system(SystemWide);
        system.model.load();
        QCOMPARE(names(system.model), (QStringList {QStringLiteral("Greet"), QStringLiteral("Locked")}));
        const QModelIndex locked = system.model.index(rowOf(system.model, QStringLiteral("Locked")));
        // Unlocked by the lock's value, but hidden by "Hidden" as every reader of the file sees it.
        QCOMPARE(locked.data(AutostartModel::EnableRole).toBool(), false);
        QCOMPARE(locked.data(AutostartModel::NotDeactivatableRole).toBool(), true);
        const QModelIndex greet = system.model.index(rowOf(system.model, QStringLiteral("Greet")));
        QCOMPARE(greet.data(AutostartModel::EnableRole).toBool(), false);
        // Greeter entries have no phase at all, not a default one.
        QVERIFY(!greet.data(AutostartModel::PhaseRole).isValid());
    }

    void impactDataUsesTheModelsThresholds()
    {
        // Thresholds far below the standard ones: 300 ms is "high" here.
        QVERIFY(TestFiles::write(categorySettings,
                                 "[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=10\nstartMediumCpuTimeMilliseconds=100\n"
                                 "startHighIOReadWriteBytes=20\nstartHighCpuTimeMilliseconds=200\n"));
        // The cache claims LowImpact, but the category is recomputed from the figures against the
        // thresholds written above: 300 ms is beyond the high limit of 200, so High.
        QVERIFY(TestFiles::write(m_homePath + QStringLiteral("/.cache/velt-admin-startup-impact/viewer"),
                                 "[AnalyzeInfo]\nCategory=LowImpact\nCpuTimeMilliseconds=300\nIOReadWriteBytes=5\n"));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/editor.desktop"), entry("Editor")));

        WatchedModel personal(PersonalUser);
        personal.model.load();
        const auto viewer = personal.model.index(rowOf(personal.model, QStringLiteral("Viewer"))).data(AutostartModel::StartUpImpactRole);
        QVERIFY(viewer.canConvert<StartUpImpactProcessData>());
        QCOMPARE(viewer.value<StartUpImpactProcessData>().cpuTimeMilliseconds(), 300u);
        QCOMPARE(viewer.value<StartUpImpactProcessData>().category(), StartUpImpact::High);
        const auto editor = personal.model.index(rowOf(personal.model, QStringLiteral("Editor"))).data(AutostartModel::StartUpImpactRole);
        // No cached analysis exists for the editor, which gives Unknown.
        QCOMPARE(editor.value<StartUpImpactProcessData>().category(), StartUpImpact::Unknown);
    }

    void editRules_data()
    {
        // keys are extra lines of the entry before the edit; keysAfter are the extra lines
        // expected after an accepted edit.
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("keysAfter");

        const int enable = AutostartModel::EnableRole;
        // Disabling appends Hidden=true after the existing keys.
        QTest::newRow("disable") << QByteArray() << enable << QVariant(false) << true << QByteArray("Hidden=true\n");
        // Enabling removes Hidden, and because OnlyShowIn names only GNOME, the upper-cased
        // session name VELT is appended, as showInCurrentSession() does.
        QTest::newRow("enable drops Hidden and joins the session")
            << QByteArray("Hidden=true\nOnlyShowIn=GNOME;\n") << enable << QVariant(true) << true << QByteArray("OnlyShowIn=GNOME;VELT;\n");
        // Setting the value the row already has is refused and writes nothing.
        QTest::newRow("enable, same value") << QByteArray() << enable << QVariant(true) << false << QByteArray();
        QTest::newRow("only in KDE") << QByteArray() << int(AutostartModel::OnlyInPlasmaRole) << QVariant(true) << true << QByteArray("OnlyShowIn=KDE;\n");
        // Leaving the KDE-only state keeps the key with an empty value instead of removing it.
        QTest::newRow("not only in KDE leaves an empty list")
            << QByteArray("OnlyShowIn=KDE;\n") << int(AutostartModel::OnlyInPlasmaRole) << QVariant(false) << true << QByteArray("OnlyShowIn=\n");
        // Phases are written as numbers: FirstPhase replaces 2 with 1.
        QTest::newRow("first phase writes 1") << QByteArray("X-KDE-autostart-phase=2\n") << int(AutostartModel::PhaseRole) << QVariant(int(FirstPhase)) << true
                                              << QByteArray("X-KDE-autostart-phase=1\n");
        QTest::newRow("second phase") << QByteArray() << int(AutostartModel::PhaseRole) << QVariant(int(SecondPhase)) << true
                                      << QByteArray("X-KDE-autostart-phase=2\n");
        QTest::newRow("run after") << QByteArray() << int(AutostartModel::AppAfterNameRole) << QVariant(QStringLiteral("panel")) << true
                                   << QByteArray("X-KDE-autostart-after=panel\n");
        // An empty name removes X-KDE-autostart-after entirely.
        QTest::newRow("run after nothing") << QByteArray("X-KDE-autostart-after=panel\n") << int(AutostartModel::AppAfterNameRole) << QVariant(QString())
                                           << true << QByteArray();
        // Setting the lock appends X-VELT-Force-Hidden=true and leaves Hidden as it was.
        QTest::newRow("lock keeps the state") << QByteArray("Hidden=true\n") << int(AutostartModel::NotDeactivatableRole) << QVariant(true) << true
                                              << QByteArray("Hidden=true\nX-VELT-Force-Hidden=true\n");
        // Name and command edits change only the row, yet they still count as changed files, as
        // the check below requires.
        QTest::newRow("name, in memory only") << QByteArray() << int(Qt::EditRole) << QVariant(QStringLiteral("Renamed")) << true << QByteArray();
        QTest::newRow("command, in memory only") << QByteArray() << int(AutostartModel::CommandRole) << QVariant(QStringLiteral("other")) << true
                                                 << QByteArray();
        // Type, file path and, for desktop entries, trigger cannot be set through setData.
        QTest::newRow("type cannot be written") << QByteArray() << int(AutostartModel::TypeRole) << QVariant(int(ScriptFile)) << false << QByteArray();
        QTest::newRow("file path cannot be written") << QByteArray() << int(AutostartModel::FilePathRole) << QVariant(QStringLiteral("/x")) << false
                                                     << QByteArray();
        QTest::newRow("a desktop file has one trigger") << QByteArray() << int(AutostartModel::TriggerRole) << QVariant(int(Logout)) << false << QByteArray();
        QTest::newRow("unknown role") << QByteArray() << int(Qt::UserRole + 100) << QVariant(1) << false << QByteArray();
    }

    void editRules()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, keysAfter);

        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer", keys)));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        const QModelIndex index = personal.model.index(0);
        const QString path = index.data(AutostartModel::FilePathRole).toString();
        QSignalSpy changed(&personal.model, &QAbstractItemModel::dataChanged);

        // An accepted edit emits exactly one dataChanged and records the file as changed; a
        // refused one does neither.
        QCOMPARE(personal.model.setData(index, value, role), accepted);
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        QCOMPARE(personal.model.getChangedFilePaths().contains(path), accepted);
        // Every role except EditRole reads back the value written; a new name is read back through
        // the display role.
        if (accepted && role != Qt::EditRole) {
            QCOMPARE(index.data(role), value);
        }
        if (accepted && role == Qt::EditRole) {
            QCOMPARE(index.data().toString(), value.toString());
        }
        // The whole file is compared, so any key written beyond keysAfter fails the case, as does
        // any write after a refused edit.
        QCOMPARE(TestFiles::read(path), entry("Viewer", accepted ? keysAfter : keys));
    }

    void editRulesOnTheWrongKindOfRow()
    {
        QVERIFY(TestFiles::write(personalScriptDir() + QStringLiteral("/run.sh"), "#!/bin/sh\n"));
        QVERIFY(TestFiles::write(greeterDir + QStringLiteral("/greet.desktop"), entry("Greet")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        const QModelIndex script = personal.model.index(0);
        // Scripts have neither an enabled state nor a phase.
        QVERIFY(!personal.model.setData(script, false, AutostartModel::EnableRole));
        QVERIFY(!personal.model.setData(script, int(SecondPhase), AutostartModel::PhaseRole));

        WatchedModel system(SystemWide);
        system.model.load();
        const QModelIndex greet = system.model.index(0);
        // A greeter entry has no KDE-only setting, but it can be disabled.
        QVERIFY(!system.model.setData(greet, true, AutostartModel::OnlyInPlasmaRole));
        QVERIFY(system.model.setData(greet, false, AutostartModel::EnableRole));
        QCOMPARE(TestFiles::read(greet.data(AutostartModel::FilePathRole).toString()), entry("Greet", "Hidden=true\n"));
        // An invalid index is refused.
        QVERIFY(!system.model.setData(QModelIndex(), false, AutostartModel::EnableRole));
    }

    void lockedEntryKeepsItsLockInStep()
    {
        QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/locked.desktop"), entry("Locked", "X-VELT-Force-Hidden=false\n")));
        WatchedModel system(SystemWide);
        system.model.load();
        const QModelIndex locked = system.model.index(0);
        // Disabling a locked entry rewrites the lock's value from false to true in place and
        // appends Hidden.
        QVERIFY(system.model.setData(locked, false, AutostartModel::EnableRole));
        QCOMPARE(TestFiles::read(locked.data(AutostartModel::FilePathRole).toString()), entry("Locked", "X-VELT-Force-Hidden=true\nHidden=true\n"));
        // Clearing the lock removes the key rather than writing false.
        QVERIFY(system.model.setData(locked, false, AutostartModel::NotDeactivatableRole));
        QCOMPARE(TestFiles::read(locked.data(AutostartModel::FilePathRole).toString()), entry("Locked", "Hidden=true\n"));
    }

    void scriptMovesBetweenTriggersAndRowsFollow()
    {
        QVERIFY(TestFiles::write(personalScriptDir() + QStringLiteral("/a.sh"), "#!/bin/sh\n"));
        QVERIFY(TestFiles::write(personalScriptDir() + QStringLiteral("/b.sh"), "#!/bin/sh\n"));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        const QModelIndex a = personal.model.index(rowOf(personal.model, QStringLiteral("a.sh")));
        const QString oldPath = a.data(AutostartModel::FilePathRole).toString();

        // Moving a script to the trigger it already has is refused.
        QVERIFY(!personal.model.setData(a, int(Startup), AutostartModel::TriggerRole));
        QVERIFY(!personal.model.setData(a, int(BeforeSessionStartup), AutostartModel::TriggerRole)); // no env folder
        // A script of the same name in the other folder is never replaced.
        QVERIFY(TestFiles::write(personal.model.dirPath(ScriptFile, Logout) + QStringLiteral("/a.sh"), "#!/bin/sh\nexit 1\n"));
        // Refused while a.sh exists in the logout folder; once that file is removed, the same move
        // succeeds.
        QVERIFY(!personal.model.setData(a, int(Logout), AutostartModel::TriggerRole));
        QVERIFY(QFile::remove(personal.model.dirPath(ScriptFile, Logout) + QStringLiteral("/a.sh")));
        // The file moves into the working copy's logout folder; the row keeps its place, and row()
        // follows the new path while the old one gives -1.
        QVERIFY(personal.model.setData(a, int(Logout), AutostartModel::TriggerRole));
        const QString newPath = personal.model.dirPath(ScriptFile, Logout) + QStringLiteral("/a.sh");
        QCOMPARE(a.data(AutostartModel::FilePathRole).toString(), newPath);
        QVERIFY(QFile::exists(newPath));
        QVERIFY(!QFile::exists(oldPath));
        QCOMPARE(personal.model.row(newPath), a.row());
        QCOMPARE(personal.model.row(oldPath), -1);
        QVERIFY(personal.model.getChangedFilePaths().contains(newPath));

        // Removing the first row renumbers the rest.
        const QModelIndex first = personal.model.index(0);
        // Paths are read before removal, since the index of the first row then denotes another
        // entry.
        const QString firstPath = first.data(AutostartModel::FilePathRole).toString();
        const QString secondPath = personal.model.index(1).data(AutostartModel::FilePathRole).toString();
        QVERIFY(personal.model.removeItem(first));
        QVERIFY(!QFile::exists(firstPath));
        QCOMPARE(personal.model.row(secondPath), 0);
        QCOMPARE(personal.model.row(firstPath), -1);
        // A removed file is no longer listed among the changed files.
        QVERIFY(!personal.model.getChangedFilePaths().contains(firstPath));
        // Row 5 does not exist, so the index is invalid and removal is refused.
        QVERIFY(!personal.model.removeItem(personal.model.index(5)));
    }

    void addingEntries()
    {
        QVERIFY(TestFiles::write(applicationsDir + QStringLiteral("/viewer.desktop"), entry("Viewer", "Comment=installed\n")));
        WatchedModel personal(PersonalUser);
        personal.model.load();

        // A service read from an installed desktop file; adding it copies that file byte for byte
        // into the working copy.
        const KService::Ptr installed(new KService(applicationsDir + QStringLiteral("/viewer.desktop")));
        QVERIFY(personal.model.addXdgItem(installed));
        const QString copy = personal.model.dirPath(DesktopFile, Startup) + QStringLiteral("/viewer.desktop");
        QCOMPARE(TestFiles::read(copy), entry("Viewer", "Comment=installed\n"));
        QCOMPARE(personal.model.row(copy), 0);
        QVERIFY(personal.model.getChangedFilePaths().contains(copy));
        QVERIFY(!personal.model.addXdgItem(installed));
        QCOMPARE(personal.model.rowCount(), 1);

        // A service with a name and a command but no file yields a freshly written entry named
        // after the service, with Icon=system-run and the keys in exactly this order.
        const KService::Ptr program(new KService(QStringLiteral("My tool"), QStringLiteral("/bin/true"), QString()));
        QVERIFY(personal.model.addXdgItem(program));
        const QString created = personal.model.dirPath(DesktopFile, Startup) + QStringLiteral("/My tool.desktop");
        QCOMPARE(TestFiles::read(created),
                 QByteArray("[Desktop Entry]\nName=My tool\nExec=/bin/true\nIcon=system-run\nPath=\nTerminal=false\nType=Application\n"));
        // A command that does not exist is refused, so the row count stays at 2.
        const KService::Ptr notAProgram(new KService(QStringLiteral("Nothing"), QStringLiteral("/nonexistent/tool"), QString()));
        QVERIFY(!personal.model.addXdgItem(notAProgram));
        QCOMPARE(personal.model.rowCount(), 2);

        const QString script = m_homePath + QStringLiteral("/scripts/start.sh");
        QVERIFY(TestFiles::write(script, "#!/bin/sh\n"));
        // true adds the script as a link, whose target becomes its command; false copies the
        // content, which leaves the command empty.
        QVERIFY(personal.model.addPlasmaScriptItem(QUrl::fromLocalFile(script), true));
        const QModelIndex linked = personal.model.index(2);
        QCOMPARE(linked.data(AutostartModel::CommandRole).toString(), script);
        QVERIFY(QFileInfo(linked.data(AutostartModel::FilePathRole).toString()).isSymLink());
        const QString other = m_homePath + QStringLiteral("/scripts/other.sh");
        QVERIFY(TestFiles::write(other, "#!/bin/sh\necho\n"));
        QVERIFY(personal.model.addPlasmaScriptItem(QUrl::fromLocalFile(other), false));
        const QModelIndex copied = personal.model.index(3);
        QCOMPARE(copied.data(AutostartModel::CommandRole).toString(), QString());
        QCOMPARE(TestFiles::read(copied.data(AutostartModel::FilePathRole).toString()), QByteArray("#!/bin/sh\necho\n"));
        QCOMPARE(personal.model.getChangedFilePaths().size(), 4);
        // Adding never replaces a script of the same name, and asks nobody about it.
        QVERIFY(!personal.model.addPlasmaScriptItem(QUrl::fromLocalFile(other), true));
        // The refused addition neither adds a row nor changes the existing copy.
        QCOMPARE(personal.model.rowCount(), 4);
        QCOMPARE(TestFiles::read(copied.data(AutostartModel::FilePathRole).toString()), QByteArray("#!/bin/sh\necho\n"));

        // Nothing reached the real folders.
        QCOMPARE(QDir(personalDir()).entryList(QDir::Files), QStringList());
    }

    void reloadAndClear()
    {
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        const QModelIndex viewer = personal.model.index(0);
        const QString path = viewer.data(AutostartModel::FilePathRole).toString();
        // The working-copy file is changed behind the model; reloadItem reads it again without
        // recording a change.
        QVERIFY(TestFiles::write(path, entry("Viewer", "Hidden=true\n")));
        QVERIFY(personal.model.reloadItem(viewer, path));
        QCOMPARE(viewer.data(AutostartModel::EnableRole).toBool(), false);
        QVERIFY(personal.model.getChangedFilePaths().isEmpty());
        // reloadItem returns false once the command is no longer installed.
        QVERIFY(TestFiles::write(path, entry("Viewer", QByteArray(), "velt-not-installed")));
        QVERIFY(!personal.model.reloadItem(viewer, path));

        // clear() removes every row and empties randomSortedFilePaths().
        personal.model.clear();
        QCOMPARE(personal.model.rowCount(), 0);
        QVERIFY(personal.model.randomSortedFilePaths().isEmpty());
    }

    // A copy back that fails keeps the changes recorded, to be tried again.
    void failedCopyBackKeepsTheChanges()
    {
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QVERIFY(personal.model.setData(personal.model.index(0), false, AutostartModel::EnableRole));
        // The read-only mount makes the copy back fail. The critical message is declared as
        // expected, so it must then be emitted and does not fail the case.
        QVERIFY(TestFiles::mountReadOnly(personalDir()));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to (copy|remove) file")));
        const bool copied = personal.model.copyChanges();
        // Unmounted before any check, so a failing check cannot leave the mount behind.
        QVERIFY(TestFiles::unmount(personalDir()));
        QVERIFY(!copied);
        QCOMPARE(personal.model.getChangedFilePaths().size(), 1);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/viewer.desktop")), entry("Viewer"));
        // The recorded change lets the second attempt succeed once the folder is writable again.
        QVERIFY(personal.model.copyChanges());
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/viewer.desktop")), entry("Viewer", "Hidden=true\n"));
    }
    // An entry the working copy cannot take is named, and survives every apply byte for
    // byte: the copy's lack of it is no wish of the user. Root reads everything, so the
    // model runs as an ordinary user.
    void applyKeepsWhatTheCopyCouldNotTake_data()
    {
        // odd names paths below ~/.config: a trailing "|" marks a FIFO, a trailing "/" a folder
        // holding inner.desktop, anything else a plain entry. uncopied is what uncopiedEntries()
        // should report, as "kind relative-path error".
        QTest::addColumn<QStringList>("odd");
        QTest::addColumn<QStringList>("uncopied");

        QTest::newRow("an unreadable entry") << QStringList {QStringLiteral("autostart/beta.desktop")}
                                             << QStringList {QStringLiteral("File autostart/beta.desktop 13")};
        QTest::newRow("an unreadable subfolder") << QStringList {QStringLiteral("autostart/sub/")} << QStringList {QStringLiteral("Folder autostart/sub 13")};
        QTest::newRow("a FIFO") << QStringList {QStringLiteral("autostart/fifo.desktop|")} << QStringList {QStringLiteral("Special autostart/fifo.desktop 0")};
        QTest::newRow("an unreadable script") << QStringList {QStringLiteral("autostart-scripts/private.sh")}
                                              << QStringList {QStringLiteral("File autostart-scripts/private.sh 13")};
        // The expected lines follow the order uncopiedEntries() reports them in, which differs
        // from the order of odd.
        QTest::newRow("all of them") << QStringList {QStringLiteral("autostart/beta.desktop"),
                                                     QStringLiteral("autostart/sub/"),
                                                     QStringLiteral("autostart/fifo.desktop|"),
                                                     QStringLiteral("autostart-scripts/private.sh")}
                                     << QStringList {QStringLiteral("File autostart-scripts/private.sh 13"),
                                                     QStringLiteral("File autostart/beta.desktop 13"),
                                                     QStringLiteral("Special autostart/fifo.desktop 0"),
                                                     QStringLiteral("Folder autostart/sub 13")};
    }

    void applyKeepsWhatTheCopyCouldNotTake()
    {
        QFETCH(QStringList, odd);
        QFETCH(QStringList, uncopied);
        const QString config = m_homePath + QStringLiteral("/.config/");
        const QStringList plain {QStringLiteral("autostart/alpha.desktop"),
                                 QStringLiteral("autostart/delta.desktop"),
                                 QStringLiteral("autostart/gamma.desktop"),
                                 QStringLiteral("autostart/zulu.desktop"),
                                 QStringLiteral("autostart-scripts/run.sh")};

        // As root: write the files, give the home to an ordinary user, take away the odd entries'
        // permissions, rerun this case as that user, then check what the rerun left behind.
        if (OrdinaryUser::isRoot()) {
            for (const QString &name : plain) {
                QVERIFY(TestFiles::write(config + name, entry(QFileInfo(name).baseName().toUtf8())));
            }
            for (const QString &name : odd) {
                if (name.endsWith(QLatin1Char('|'))) {
                    // Created as a FIFO of its own kind, so the model meets a special file rather
                    // than an unreadable one.
                    QCOMPARE(::mkfifo(QFile::encodeName(config + name.chopped(1)).constData(), 0644), 0);
                } else if (name.endsWith(QLatin1Char('/'))) {
                    QVERIFY(TestFiles::write(config + name + QStringLiteral("inner.desktop"), entry("Inner")));
                } else {
                    QVERIFY(TestFiles::write(config + name, entry("Secret")));
                }
            }
            // Root-only, and sorting first: nothing after it may go missing.
            QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/0-root-only.desktop"), entry("RootOnly")));
            // Owner-only access keeps the ordinary user from reading this system entry.
            QCOMPARE(::chmod(QFile::encodeName(systemDesktopDir + QStringLiteral("/0-root-only.desktop")).constData(), 0600), 0);
            QVERIFY(TestFiles::write(systemDesktopDir + QStringLiteral("/after.desktop"), entry("After")));
            // The home is made traversable and handed to the ordinary user before any permission
            // is cut.
            QVERIFY(::chmod(QFile::encodeName(m_homePath).constData(), 0755) == 0 && OrdinaryUser::handOver(m_homePath));
            for (const QString &name : odd) {
                if (!name.endsWith(QLatin1Char('|'))) {
                    // Scripts keep write and execute but lose read; other odd entries lose every
                    // permission bit.
                    QCOMPARE(::chmod(QFile::encodeName(config + name).constData(), name.endsWith(QStringLiteral(".sh")) ? 0300 : 0), 0);
                }
            }
            // Snapshot of every path before the rerun; a FIFO is recorded by a marker and never
            // read.
            QMap<QString, QByteArray> before;
            for (const QString &name : odd + plain) {
                before.insert(name,
                              name.endsWith(QLatin1Char('|'))
                                  ? QByteArray("FIFO")
                                  : TestFiles::read(config + name + (name.endsWith(QLatin1Char('/')) ? QStringLiteral("inner.desktop") : QString())));
            }

            // Runs the model part below as the ordinary user on these files.
            QVERIFY(OrdinaryUser::rerunCurrentTest());

            // Only alpha (now disabled) and zulu (removed) may differ; every other file, the
            // unreadable ones included, must match its snapshot, and the FIFO must still exist.
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const QString path = config + it.key();
                if (it.key().endsWith(QLatin1Char('|'))) {
                    QVERIFY2(QFileInfo(path.chopped(1)).exists(), qPrintable(it.key()));
                    continue;
                }
                QByteArray expected = it.value();
                if (it.key() == QStringLiteral("autostart/alpha.desktop")) {
                    expected += "Hidden=true\n";
                }
                if (it.key() == QStringLiteral("autostart/zulu.desktop")) {
                    QVERIFY2(!QFileInfo::exists(path), "removed by the user");
                    continue;
                }
                QCOMPARE(TestFiles::read(path + (it.key().endsWith(QLatin1Char('/')) ? QStringLiteral("inner.desktop") : QString())), expected);
            }
            // The root-only system entry is untouched by the ordinary user's run.
            QCOMPARE(TestFiles::read(systemDesktopDir + QStringLiteral("/0-root-only.desktop")), entry("RootOnly"));
            return;
        }

        // Only readable entries are listed; everything else appears in uncopiedEntries().
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QCOMPARE(names(personal.model),
                 (QStringList {QStringLiteral("alpha"), QStringLiteral("delta"), QStringLiteral("gamma"), QStringLiteral("run.sh"), QStringLiteral("zulu")}));
        QStringList named;
        for (const AutostartModel::UncopiedEntry &entry : personal.model.uncopiedEntries()) {
            // kinds turns UncopiedEntry::kind into the word used in the expected strings; paths
            // are shown relative to ~/.config.
            static const char *const kinds[] = {"File", "Folder", "Special"};
            named << QStringLiteral("%1 %2 %3").arg(QLatin1String(kinds[entry.kind]), entry.path.mid(config.size())).arg(entry.error);
        }
        QCOMPARE(named, uncopied);
        // One edit and one removal, then an apply that must keep everything the copy could not
        // take.
        QVERIFY(personal.model.setData(personal.model.index(rowOf(personal.model, QStringLiteral("alpha"))), false, AutostartModel::EnableRole));
        QVERIFY(personal.model.removeItem(personal.model.index(rowOf(personal.model, QStringLiteral("zulu")))));
        QVERIFY(personal.model.copyChanges());

        // In the system scope, the root-only entry that sorts first is reported as uncopied while
        // the entry after it is still listed.
        WatchedModel system(SystemWide);
        system.model.load();
        QCOMPARE(names(system.model), QStringList {QStringLiteral("After")});
        QCOMPARE(system.model.uncopiedEntries().size(), 1);
        QCOMPARE(system.model.uncopiedEntries().constFirst().path, systemDesktopDir + QStringLiteral("/0-root-only.desktop"));
    }

    // An apply deletes only what the working copy took: an entry written into the real
    // folder after the load stays. What an apply wrote counts as seen for the next one.
    void applyDeletesOnlyWhatWasSeen()
    {
        // late.desktop is written after the load, so the working copy never saw it and the apply
        // must leave it.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/late.desktop"), entry("Late")));
        QVERIFY(personal.model.removeItem(personal.model.index(rowOf(personal.model, QStringLiteral("Viewer")))));
        const KService::Ptr program(new KService(QStringLiteral("Tool"), QStringLiteral("/bin/true"), QString()));
        QVERIFY(personal.model.addXdgItem(program));
        QVERIFY(personal.model.copyChanges());
        QVERIFY(!QFileInfo::exists(personalDir() + QStringLiteral("/viewer.desktop")));
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/late.desktop")), entry("Late"));
        QVERIFY(QFileInfo::exists(personalDir() + QStringLiteral("/Tool.desktop")));

        // Tool.desktop was written by the previous apply, so it counts as seen and its removal
        // reaches the real folder.
        QVERIFY(personal.model.removeItem(personal.model.index(rowOf(personal.model, QStringLiteral("Tool")))));
        QVERIFY(personal.model.copyChanges());
        QVERIFY(!QFileInfo::exists(personalDir() + QStringLiteral("/Tool.desktop")));
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/late.desktop")), entry("Late"));
    }

    // A folder the working copy could not take at all is left alone, and a change made in
    // its empty copy fails instead of vanishing. Root lists every folder.
    void changeInAFolderThatCouldNotBeCopied()
    {
        // As root: prepare the folder, hand the home over, cut its read permission, rerun as the
        // ordinary user, then restore the mode and check that the real folder still holds only the
        // unchanged secret.desktop.
        if (OrdinaryUser::isRoot()) {
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/secret.desktop"), entry("Secret")));
            QVERIFY(::chmod(QFile::encodeName(m_homePath).constData(), 0755) == 0 && OrdinaryUser::handOver(m_homePath));
            // Write and search but no read: the ordinary user cannot list the personal folder.
            QCOMPARE(::chmod(QFile::encodeName(personalDir()).constData(), 0300), 0);
            QVERIFY(OrdinaryUser::rerunCurrentTest());
            QCOMPARE(::chmod(QFile::encodeName(personalDir()).constData(), 0755), 0);
            QCOMPARE(QDir(personalDir()).entryList(QDir::Files), QStringList {QStringLiteral("secret.desktop")});
            QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/secret.desktop")), entry("Secret"));
            return;
        }
        WatchedModel personal(PersonalUser);
        personal.model.load();
        // The whole folder is the single uncopied entry.
        QCOMPARE(personal.model.uncopiedEntries().size(), 1);
        QCOMPARE(personal.model.uncopiedEntries().constFirst().path, personalDir());
        // With no change recorded, copying back succeeds and leaves the folder alone.
        QVERIFY(personal.model.copyChanges());
        const KService::Ptr program(new KService(QStringLiteral("Tool"), QStringLiteral("/bin/true"), QString()));
        QVERIFY(personal.model.addXdgItem(program));
        // An addition into that folder's empty copy is refused at apply time with a critical
        // message, and stays recorded as changed.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^AutostartModel: Cannot apply .*Tool.desktop")));
        QVERIFY(!personal.model.copyChanges());
        QCOMPARE(personal.model.getChangedFilePaths().size(), 1);
    }

    // The icon is read with the entry and served as the standard decoration, from a
    // theme of the test's own, so that "found" and "not found" are both known.
    void icons_data()
    {
        // icon is the theme name the decoration should resolve to.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("icon");

        QTest::newRow("entry's icon") << QStringLiteral("viewer.desktop") << entry("Viewer", "Icon=viewer-icon\n") << QStringLiteral("viewer-icon");
        // A localized Icon key is not taken as the icon.
        QTest::newRow("localized key is no icon") << QStringLiteral("viewer.desktop") << entry("Viewer", "Icon[de]=viewer-icon\n") << QStringLiteral("unknown");
        QTest::newRow("no icon") << QStringLiteral("viewer.desktop") << entry("Viewer") << QStringLiteral("unknown");
        // A name missing from the test theme falls back to "unknown".
        QTest::newRow("icon not in the theme") << QStringLiteral("viewer.desktop") << entry("Viewer", "Icon=velt-no-such-icon\n") << QStringLiteral("unknown");
        // A script's icon comes from its file type, not from its content.
        QTest::newRow("script, by its type") << QStringLiteral("start.sh") << QByteArray("#!/bin/sh\n") << QStringLiteral("application-x-shellscript");
    }

    void icons()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, icon);
        // The theme holds exactly these icons, so every expected name either resolves or falls
        // back predictably.
        useIconTheme({QStringLiteral("viewer-icon"), QStringLiteral("other-icon"), QStringLiteral("unknown"), QStringLiteral("application-x-shellscript")});
        // Desktop entries go to the desktop folder, anything else to the script folder.
        const QString dir = fileName.endsWith(QLatin1String(".desktop")) ? personalDir() : personalScriptDir();
        QVERIFY(TestFiles::write(dir + QLatin1Char('/') + fileName, content));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QCOMPARE(personal.model.rowCount(), 1);
        const QModelIndex index = personal.model.index(0);
        QCOMPARE(index.data(Qt::DecorationRole).value<QIcon>().name(), icon);

        if (fileName.endsWith(QLatin1String(".desktop"))) {
            // An edit read again brings the new icon; the file is read for it then, not on every request.
            const QString path = index.data(AutostartModel::FilePathRole).toString();
            // Changing the file alone must not change the icon; only reloadItem reads the new one.
            QVERIFY(TestFiles::write(path, entry("Viewer", "Icon=other-icon\n")));
            QCOMPARE(index.data(Qt::DecorationRole).value<QIcon>().name(), icon);
            QVERIFY(personal.model.reloadItem(index, path));
            QCOMPARE(index.data(Qt::DecorationRole).value<QIcon>().name(), QStringLiteral("other-icon"));
        }
    }

    // The editor writes through links; the model hands it a file of the working copy's own
    // and puts the link back when nothing was edited.
    void detachLinkForAnEdit_data()
    {
        // accepted writes new content before ending the edit; cancelled ends it untouched.
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void detachLinkForAnEdit()
    {
        QFETCH(bool, accept);
        const QString target = applicationsDir + QStringLiteral("/viewer.desktop");
        QVERIFY(TestFiles::write(target, entry("Viewer")));
        // Set-uid plus owner rwx and group rx, so the copy's mode shows which bits are carried
        // over.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 04750) == 0);
        // The personal entry is a link to the installed file, so the working copy holds a link
        // too.
        QVERIFY(QFile::link(target, personalDir() + QStringLiteral("/viewer.desktop")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        const QModelIndex index = personal.model.index(0);
        const QString working = index.data(AutostartModel::FilePathRole).toString();
        QVERIFY(QFileInfo(working).isSymLink());

        // For a link, detachLink puts a regular file with the target's content in its place and
        // returns that file's path.
        QCOMPARE(personal.model.detachLink(index), working);
        QVERIFY(!QFileInfo(working).isSymLink());
        QCOMPARE(TestFiles::read(working), entry("Viewer"));
        // The access bits only: a set-id bit stays with the target.
        struct stat status;
        QVERIFY(::lstat(QFile::encodeName(working).constData(), &status) == 0);
        // Only the access bits 0750 carry over; the set-uid bit is dropped.
        QCOMPARE(status.st_mode & 07777, mode_t(0750));

        if (accept) {
            QVERIFY(TestFiles::write(working, entry("Viewer Two")));
        }
        // Either way the target and the real link stay unchanged. An accepted edit keeps the
        // detached file, reads the new name and records the file; a cancelled one puts the link
        // back and records nothing.
        QVERIFY(personal.model.endEdit(index, accept));
        QCOMPARE(TestFiles::read(target), entry("Viewer"));
        QCOMPARE(QFileInfo(personalDir() + QStringLiteral("/viewer.desktop")).symLinkTarget(), target);
        if (accept) {
            QVERIFY(!QFileInfo(working).isSymLink());
            QCOMPARE(index.data().toString(), QStringLiteral("Viewer Two"));
            QCOMPARE(personal.model.getChangedFilePaths(), QSet<QString> {working});
        } else {
            QCOMPARE(QFileInfo(working).symLinkTarget(), target);
            QCOMPARE(index.data().toString(), QStringLiteral("Viewer"));
            QVERIFY(personal.model.getChangedFilePaths().isEmpty());
        }
        // Nothing of the replaces is left beside the entry.
        QCOMPARE(QDir(QFileInfo(working).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {QStringLiteral("viewer.desktop")});
    }

    void detachLinkLeavesOtherEntriesAlone()
    {
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/mail.desktop"), entry("Mail")));
        const QString target = applicationsDir + QStringLiteral("/viewer.desktop");
        QVERIFY(TestFiles::write(target, entry("Viewer")));
        QVERIFY(QFile::link(target, personalDir() + QStringLiteral("/viewer.desktop")));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QCOMPARE(personal.model.rowCount(), 2);

        // A regular file is edited as it is, and a cancelled edit changes nothing.
        const QModelIndex mail = personal.model.index(rowOf(personal.model, QStringLiteral("Mail")));
        const QString mailPath = mail.data(AutostartModel::FilePathRole).toString();
        // A regular file is returned as it is, without being replaced.
        QCOMPARE(personal.model.detachLink(mail), mailPath);
        QVERIFY(personal.model.endEdit(mail, false));
        QVERIFY(!QFileInfo(mailPath).isSymLink());
        QCOMPARE(TestFiles::read(mailPath), entry("Mail"));

        // A link whose target became a FIFO or went away cannot be made a file: it stays
        // the link it was, and a FIFO is never waited on.
        const QModelIndex viewer = personal.model.index(rowOf(personal.model, QStringLiteral("Viewer")));
        // The path is read before the target is replaced, so later checks can inspect the link
        // itself.
        const QString viewerPath = viewer.data(AutostartModel::FilePathRole).toString();
        QVERIFY(QFile::remove(target));
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0644) == 0);
        // With a FIFO target, detachLink gives an empty string and the link is left as it was.
        QCOMPARE(personal.model.detachLink(viewer), QString());
        QCOMPARE(QFileInfo(viewerPath).symLinkTarget(), target);
        QVERIFY(QFile::remove(target));
        // A dangling link is refused in the same way.
        QCOMPARE(personal.model.detachLink(viewer), QString());
        QCOMPARE(QFileInfo(viewerPath).symLinkTarget(), target);
        QVERIFY(personal.model.endEdit(viewer, false));
        QCOMPARE(QFileInfo(viewerPath).symLinkTarget(), target);

        // An invalid index gives an empty path, and ending an edit on it fails.
        QCOMPARE(personal.model.detachLink(QModelIndex()), QString());
        QVERIFY(!personal.model.endEdit(QModelIndex(), true));
        QVERIFY(personal.model.getChangedFilePaths().isEmpty());
    }

    // On a full disk the link cannot be replaced: it stays, and nothing is left beside it.
    void detachLinkOnAFullDisk()
    {
        const QString target = applicationsDir + QStringLiteral("/viewer.desktop");
        // A large comment makes the detached copy need room that the filled file system no longer
        // has.
        QVERIFY(TestFiles::write(target, entry("Viewer", "Comment=" + QByteArray(64 * 1024, 'x') + "\n")));
        QVERIFY(QFile::link(target, personalDir() + QStringLiteral("/viewer.desktop")));
        const QString scratch = m_homePath + QStringLiteral("/scratch");
        QVERIFY(QDir().mkpath(scratch));
        // A small tmpfs at the scratch folder can be filled completely, as the full-disk check
        // needs.
        QVERIFY(TestFiles::mountTmpfs(scratch, 256));
        const QByteArray oldTemporary = qgetenv("TMPDIR");
        // The working copy is created below TMPDIR, which the path check below confirms.
        qputenv("TMPDIR", QFile::encodeName(scratch));
        {
            WatchedModel personal(PersonalUser);
            personal.model.load();
            const QModelIndex index = personal.model.index(0);
            const QString working = index.data(AutostartModel::FilePathRole).toString();
            QVERIFY(working.startsWith(scratch));
            QVERIFY(TestFiles::fillFileSystem(scratch));

            // With no space left, detachLink gives an empty string, and the link stays with
            // nothing beside it.
            QCOMPARE(personal.model.detachLink(index), QString());
            QCOMPARE(QFileInfo(working).symLinkTarget(), target);
            QCOMPARE(QDir(QFileInfo(working).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList {QStringLiteral("viewer.desktop")});
            // The filler is removed while the model still exists, before the model's copy root is
            // cleaned up.
            QVERIFY(QFile::remove(scratch + QStringLiteral("/.filler")));
        }
        // TMPDIR is restored and the tmpfs unmounted only after the model's block has ended.
        qputenv("TMPDIR", oldTemporary);
        QVERIFY(TestFiles::unmount(scratch));
    }

    // A script added as a link reaches the real folder as that link.
    void linkedScriptStaysALink()
    {
        const QString script = m_homePath + QStringLiteral("/scripts/start.sh");
        QVERIFY(TestFiles::write(script, "#!/bin/sh\n"));
        WatchedModel personal(PersonalUser);
        personal.model.load();
        QVERIFY(personal.model.addPlasmaScriptItem(QUrl::fromLocalFile(script), true));
        // Copying back keeps the link as a link to the same target, and the target's content is
        // unchanged.
        QVERIFY(personal.model.copyChanges());
        const QFileInfo real(personalScriptDir() + QStringLiteral("/start.sh"));
        QVERIFY(real.isSymLink());
        QCOMPARE(real.symLinkTarget(), script);
        QCOMPARE(TestFiles::read(script), QByteArray("#!/bin/sh\n"));
    }
};

// Runs the test class with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(AutostartModelTest)

#include "autostartmodeltest.moc"
