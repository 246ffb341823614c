/*
    Reading and editing rules of autostart desktop entries, on fixtures in the real
    system paths of a private mount namespace and a temporary home.
*/
#include "autostartmodel.h"
#include "xdgautostartscan.h"

#include <testfiles.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Autostart;

namespace {
const QString systemDir = QStringLiteral("/etc/xdg/autostart");
const QString templateDir = QStringLiteral("/usr/share/applications");

QByteArray entry(const QByteArray &extraKeys, const QByteArray &name = QByteArrayLiteral("Foo"))
{
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=") + name + QByteArrayLiteral("\nExec=true\n") + extraKeys;
}
} // namespace

class AutostartRulesTest : public QObject
{
    Q_OBJECT

private:
    QString personalDir() const
    {
        return AutostartModel::sourceDirPath(PersonalUser, DesktopFile, Startup);
    }

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        // The session list may hold several desktops; the first is the session's own name.
        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        QCOMPARE(AutostartModel::currentSessionName(), QStringLiteral("VELT"));
    }

    void init()
    {
        TestFiles::clear(systemDir);
        TestFiles::clear(templateDir);
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(personalDir()));
    }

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

    void directoryTable()
    {
        QFETCH(int, scope);
        QFETCH(int, type);
        QFETCH(int, trigger);
        QFETCH(QString, path);
        path.replace(QStringLiteral("$HOME"), m_home.path());
        QCOMPARE(AutostartModel::sourceDirPath(static_cast<Scope>(scope), AutostartModel::typeFromInt(type), AutostartModel::triggerFromInt(trigger)), path);
    }

    void loadDesktopEntries_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onlyInPlasma");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("notDeactivatable");

        QTest::newRow("plain") << QByteArray() << 0 << true << false << 0 << false;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << 0 << false << false << 0 << false;
        QTest::newRow("not shown in lower-case session") << QByteArray("OnlyShowIn=VELT;\nNotShowIn=velt;\n") << 0 << false << false << 0 << false;
        QTest::newRow("only shown in session, other case") << QByteArray("OnlyShowIn=GNOME;Velt;\n") << 0 << true << false << 0 << false;
        // Every desktop of XDG_CURRENT_DESKTOP counts, as it does when the session starts entries.
        QTest::newRow("only shown in KDE, a desktop of the session") << QByteArray("OnlyShowIn=KDE;\n") << 0 << true << true << 0 << false;
        QTest::newRow("only shown in kde, lower case") << QByteArray("OnlyShowIn=kde;\n") << 0 << true << false << 0 << false;
        QTest::newRow("only shown in GNOME") << QByteArray("OnlyShowIn=GNOME;\n") << 0 << false << false << 0 << false;
        QTest::newRow("not shown in KDE") << QByteArray("NotShowIn=KDE;\n") << 0 << false << false << 0 << false;
        QTest::newRow("autostart switched off by another desktop") << QByteArray("X-GNOME-Autostart-enabled=false\n") << 0 << false << false << 0 << false;
        QTest::newRow("not shown elsewhere") << QByteArray("NotShowIn=GNOME;\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase 2") << QByteArray("X-KDE-autostart-phase=2\n") << 0 << true << false << 1 << false;
        QTest::newRow("phase 1") << QByteArray("X-KDE-autostart-phase=1\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase 0") << QByteArray("X-KDE-autostart-phase=0\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase text") << QByteArray("X-KDE-autostart-phase=two\n") << 0 << true << false << 0 << false;
        QTest::newRow("phase out of range") << QByteArray("X-KDE-autostart-phase=65538\n") << 0 << true << false << 0 << false;
        QTest::newRow("forced hidden, personal") << QByteArray("X-VELT-Force-Hidden=true\n") << 0 << true << false << 0 << false;
        QTest::newRow("forced hidden, system") << QByteArray("X-VELT-Force-Hidden=true\n") << 1 << false << false << 0 << true;
        QTest::newRow("forced shown, system, hidden") << QByteArray("X-VELT-Force-Hidden=false\nHidden=true\n") << 1 << true << false << 0 << true;
        QTest::newRow("forced, empty value, system") << QByteArray("X-VELT-Force-Hidden=\n") << 1 << false << false << 0 << true;
        QTest::newRow("forced shown, system, other session")
            << QByteArray("X-VELT-Force-Hidden=false\nOnlyShowIn=GNOME;\n") << 1 << false << false << 0 << true;
    }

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
        bool isEnabled = !enabled;
        bool isOnlyInPlasma = !onlyInPlasma;
        EntryPhase entryPhase = phase ? FirstPhase : SecondPhase;
        bool isNotDeactivatable = !notDeactivatable;
        AutostartModel::loadDesktopEntries(path,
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

    void loadDesktopEntriesLeavesOutParametersOfBrokenFiles()
    {
        const QString noGroup = m_home.path() + QStringLiteral("/nogroup.desktop");
        QVERIFY(TestFiles::write(noGroup, "[Something Else]\nName=x\n"));
        const QString unreadable = m_home.path() + QStringLiteral("/missing.desktop");
        for (const QString &path : {noGroup, unreadable}) {
            QString name = QStringLiteral("before");
            bool enabled = true;
            AutostartModel::loadDesktopEntries(path, PersonalUser, DesktopFile, &name, nullptr, &enabled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            QCOMPARE(name, QStringLiteral("before"));
            QVERIFY(enabled);
        }
    }

    void loadDesktopEntriesMakesFilesReadable()
    {
        const QString path = m_home.path() + QStringLiteral("/private.desktop");
        QVERIFY(TestFiles::write(path, entry(QByteArray())));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        AutostartModel::loadDesktopEntries(path, PersonalUser, DesktopFile, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadGroup);
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
    }

    // How a personal file shadows the system-wide entry of the same name.
    void entryByAppName_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("personal");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("notDeactivatable");
        QTest::addColumn<QString>("userAppName");

        QTest::newRow("neither") << QByteArray() << QByteArray() << false << false << QString();
        QTest::newRow("system only") << entry("", "Sys") << QByteArray() << true << false << QStringLiteral("Sys");
        QTest::newRow("personal only") << QByteArray() << entry("", "Own") << true << false << QStringLiteral("Own");
        QTest::newRow("personal hides system") << entry("", "Sys") << entry("Hidden=true\n", "Own") << false << false << QStringLiteral("Own");
        QTest::newRow("personal copy revives hidden system") << entry("Hidden=true\n", "Sys") << entry("", "Own") << true << false << QStringLiteral("Own");
        QTest::newRow("personal excluded from session") << entry("", "Sys") << entry("NotShowIn=VELT;\n", "Own") << false << false << QStringLiteral("Own");
        QTest::newRow("forced hidden wins") << entry("X-VELT-Force-Hidden=true\n", "Sys") << entry("Hidden=false\n", "Own") << false << true
                                            << QStringLiteral("Sys");
        QTest::newRow("forced shown wins") << entry("X-VELT-Force-Hidden=false\nHidden=true\n", "Sys") << entry("Hidden=true\n", "Own") << true << true
                                           << QStringLiteral("Sys");
        QTest::newRow("personal force key ignored") << QByteArray() << entry("X-VELT-Force-Hidden=true\n", "Own") << true << false << QStringLiteral("Own");
    }

    void entryByAppName()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, personal);
        QFETCH(bool, enabled);
        QFETCH(bool, notDeactivatable);
        QFETCH(QString, userAppName);

        if (!system.isEmpty()) {
            QVERIFY(TestFiles::write(systemDir + QStringLiteral("/app.desktop"), system));
        }
        if (!personal.isEmpty()) {
            QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app.desktop"), personal));
        }
        for (const QString &name : {QStringLiteral("app"), QStringLiteral("app.desktop")}) {
            QCOMPARE(AutostartModel::isXdgEnable(name), enabled);
            QCOMPARE(AutostartModel::isXdgNotDeactivatable(name), notDeactivatable);
            QCOMPARE(AutostartModel::xdgUserAppName(name), userAppName);
        }
        // A path stands for the entries of its file name, and only for those that exist.
        const QString elsewhere = m_home.path() + QStringLiteral("/elsewhere/app.desktop");
        QVERIFY(TestFiles::write(elsewhere, entry("", "Elsewhere")));
        QCOMPARE(AutostartModel::isXdgEnable(elsewhere), enabled);
        QCOMPARE(AutostartModel::xdgUserAppName(elsewhere), userAppName);
    }

    // The one-pass scan that listing and starting use answers exactly as the rules per name.
    void scanAgreesWithRulesPerName()
    {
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
        QStringList names;
        for (int i = 0; i < cases.size(); ++i) {
            const QString name = QStringLiteral("app%1").arg(i);
            names << name;
            if (!cases.at(i).first.isEmpty()) {
                QVERIFY(TestFiles::write(systemDir + QLatin1Char('/') + name + QStringLiteral(".desktop"), cases.at(i).first));
            }
            if (!cases.at(i).second.isEmpty()) {
                QVERIFY(TestFiles::write(personalDir() + QLatin1Char('/') + name + QStringLiteral(".desktop"), cases.at(i).second));
            }
        }
        // A file without suffix wins over the suffixed one of the same name.
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app0"), entry("Hidden=true\n", "Bare")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/app1.desktop.bak"), entry("", "Backup")));
        const QString unreadable = systemDir + QStringLiteral("/locked-away.desktop");
        QVERIFY(TestFiles::write(unreadable, entry("", "Unreadable")));
        QVERIFY(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));

        const XdgAutostartScan scan;
        QCOMPARE(usedXdgAppNames().size(), scan.entries().size());
        QStringList scanned;
        for (const XdgAutostartEntry &e : scan.entries()) {
            scanned << e.appName;
            bool enabled = !e.enabled;
            bool notDeactivatable = !e.notDeactivatable;
            QString displayName = QStringLiteral("unset");
            AutostartModel::getEntryByAppName(e.appName, &enabled, &notDeactivatable, &displayName);
            QCOMPARE(e.enabled, enabled);
            QCOMPARE(e.notDeactivatable, notDeactivatable);
            QCOMPARE(e.displayName, displayName);
            QCOMPARE(e.systemPath, AutostartModel::findXdgAppFilePath(e.appName, SystemWide));
            QCOMPARE(e.personalPath, AutostartModel::findXdgAppFilePath(e.appName, PersonalUser));
        }
        // Only readable files count; the superuser reads everything.
        if (QFileInfo(unreadable).isReadable()) {
            names << QStringLiteral("locked-away");
            names.sort();
        }
        QCOMPARE(scanned, names);
    }

    void findAppFilePath_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("found");

        QTest::newRow("exact") << QStringLiteral("viewer.desktop") << QStringLiteral("viewer.desktop");
        QTest::newRow("without suffix") << QStringLiteral("viewer") << QStringLiteral("viewer.desktop");
        QTest::newRow("file without suffix") << QStringLiteral("script") << QStringLiteral("script");
        QTest::newRow("missing") << QStringLiteral("other") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("directory") << QStringLiteral("subdir") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("path of existing file") << QStringLiteral("$HOME/templates/viewer.desktop") << QStringLiteral("viewer.desktop");
        QTest::newRow("path of file absent here") << QStringLiteral("$HOME/templates/editor.desktop") << QString();
        QTest::newRow("path that does not exist") << QStringLiteral("$HOME/nowhere/viewer.desktop") << QString();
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

        QCOMPARE(AutostartModel::findXdgAppFilePath(appName, dir), found.isEmpty() ? QString() : dir + QLatin1Char('/') + found);
    }

    void usedAppNames()
    {
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/b.desktop"), entry("")));
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/A.desktop"), entry("")));
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/.hidden.desktop"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/b.desktop"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/a.desktop.bak"), entry("")));
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/plain"), entry("")));
        QVERIFY(QDir().mkpath(personalDir() + QStringLiteral("/dir.desktop")));

        QCOMPARE(usedXdgAppNames(), (QStringList {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("plain")}));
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
        QTest::newRow("suffix case matters") << QStringLiteral("x.DESKTOP") << QStringLiteral("x") << false;
    }

    void appNameCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(AutostartModel::isAppNameCompare(a, b), equal);
    }

    void addAndRemove()
    {
        const QByteArray viewer = entry("# the installed entry\nHidden=true\n", "Viewer");
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/viewer.desktop"), viewer));
        const QString personal = personalDir() + QStringLiteral("/viewer.desktop");

        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("viewer"), true), AutostartModel::ExistNoError);
        QCOMPARE(TestFiles::read(personal), viewer);
        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("viewer.desktop"), true), AutostartModel::ExistAlreadyExists);
        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("viewer"), false), AutostartModel::ExistNoError);
        QVERIFY(!QFile::exists(personal));
        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("viewer"), false), AutostartModel::ExistCannotFind);
        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("editor"), true), AutostartModel::ExistCannotFindTemplate);

        // A full path is copied as it is, under its own file name.
        const QString own = m_home.path() + QStringLiteral("/my tools/notes (draft).desktop");
        QVERIFY(TestFiles::write(own, entry("", "Notes")));
        QCOMPARE(AutostartModel::setXdgExist(own, true), AutostartModel::ExistNoError);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/notes (draft).desktop")), TestFiles::read(own));
        QCOMPARE(AutostartModel::setXdgExist(own, true), AutostartModel::ExistAlreadyExists);
        QCOMPARE(AutostartModel::setXdgExist(own, false), AutostartModel::ExistNoError);
        QVERIFY(TestFiles::read(own).size() > 0);
        QCOMPARE(AutostartModel::setXdgExist(m_home.path() + QStringLiteral("/missing.desktop"), true), AutostartModel::ExistCannotFindTemplate);

        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/locked.desktop"), entry("X-VELT-Force-Hidden=false\n")));
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/locked.desktop"), entry("")));
        QCOMPARE(AutostartModel::setXdgExist(QStringLiteral("locked"), true), AutostartModel::ExistNotDeactivatable);
        QVERIFY(!QFile::exists(personalDir() + QStringLiteral("/locked.desktop")));
    }

    void addIntoReadOnlyDirectory()
    {
        QVERIFY(TestFiles::write(templateDir + QStringLiteral("/viewer.desktop"), entry("")));
        QVERIFY(TestFiles::mountReadOnly(personalDir()));
        const auto result = AutostartModel::setXdgExist(QStringLiteral("viewer"), true);
        QVERIFY(TestFiles::unmount(personalDir()));
        QCOMPARE(result, AutostartModel::ExistCannotCopyTemplate);
    }

    // Every edit keeps the rest of the file: comments, order, localized names, other groups.
    void enable_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        const QByteArray head = "# kept\n[Desktop Entry]\nName=Foo\nName[de]=Fuu\n# kept too\nExec=foo --x\n";
        const QByteArray tail = "\n[Desktop Action new]\nName=New\nExec=foo --new\n";
        QTest::newRow("disable adds Hidden") << false << head + "OnlyShowIn=GNOME;\n" + tail << head + "OnlyShowIn=GNOME;\nHidden=true\n" + tail;
        QTest::newRow("disable replaces Hidden in place")
            << false << head + "Hidden=false\nNotShowIn=VELT;\n" + tail << head + "Hidden=true\nNotShowIn=VELT;\n" + tail;
        QTest::newRow("enable removes Hidden") << true << head + "Hidden=true\n" + tail << head + tail;
        QTest::newRow("enable writes Hidden false") << true << head + tail << head + "Hidden=false\n" + tail;
        QTest::newRow("enable joins OnlyShowIn") << true << head + "Hidden=true\nOnlyShowIn=GNOME;\n" + tail << head + "OnlyShowIn=GNOME;VELT;\n" + tail;
        QTest::newRow("enable keeps empty OnlyShowIn") << true << head + "Hidden=true\nOnlyShowIn=\n" + tail << head + "OnlyShowIn=\n" + tail;
        QTest::newRow("enable drops NotShowIn") << true << head + "Hidden=true\nNotShowIn=VELT;\n" + tail << head + tail;
        QTest::newRow("enable keeps other NotShowIn") << true << head + "Hidden=true\nNotShowIn=GNOME;VELT;\n" + tail << head + "NotShowIn=GNOME;\n" + tail;
        QTest::newRow("enable drops other-case NotShowIn") << true << head + "Hidden=true\nNotShowIn=velt;\n" + tail << head + tail;
        QTest::newRow("enable drops NotShowIn of another desktop of the session")
            << true << head + "Hidden=false\nNotShowIn=GNOME;KDE;\n" + tail << head + "NotShowIn=GNOME;\n" + tail;
        QTest::newRow("enable drops autostart switch") << true << head + "X-GNOME-Autostart-enabled=false\nHidden=true\n" + tail << head + tail;
        QTest::newRow("disable leaves autostart switch")
            << false << head + "X-GNOME-Autostart-enabled=true\n" + tail << head + "X-GNOME-Autostart-enabled=true\nHidden=true\n" + tail;
        QTest::newRow("lines the edit does not own stay byte for byte")
            << false << head + "Keywords=foo\\;bar;baz;\nIcon=C:\\Program Files\\a\\ b.png\n" + tail
            << head + "Keywords=foo\\;bar;baz;\nIcon=C:\\Program Files\\a\\ b.png\nHidden=true\n" + tail;
    }

    void enable()
    {
        QFETCH(bool, enable);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);

        const QString path = personalDir() + QStringLiteral("/foo.desktop");
        QVERIFY(TestFiles::write(path, before));
        QCOMPARE(AutostartModel::setXdgEnable(QStringLiteral("foo"), enable), AutostartModel::EnableNoError);
        QCOMPARE(TestFiles::read(path), after);
        QCOMPARE(AutostartModel::isXdgEnable(QStringLiteral("foo")), enable);
    }

    void enableErrors()
    {
        QCOMPARE(AutostartModel::setXdgEnable(QStringLiteral("foo"), true), AutostartModel::EnableCannotFind);
        // The system entry alone is not the user's to change.
        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/foo.desktop"), entry("")));
        QCOMPARE(AutostartModel::setXdgEnable(QStringLiteral("foo"), false), AutostartModel::EnableCannotFind);

        QVERIFY(TestFiles::write(systemDir + QStringLiteral("/locked.desktop"), entry("X-VELT-Force-Hidden=true\n")));
        const QByteArray personal = entry("");
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/locked.desktop"), personal));
        QCOMPARE(AutostartModel::setXdgEnable(QStringLiteral("locked"), false), AutostartModel::EnableNotDeactivatable);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/locked.desktop")), personal);

        // Something that is not a desktop entry is left exactly as it is.
        const QByteArray notAnEntry = "just some text\nwith=an equals sign\n\x01\x02 binary\n";
        QVERIFY(TestFiles::write(personalDir() + QStringLiteral("/odd.desktop"), notAnEntry));
        QCOMPARE(AutostartModel::setXdgEnable(QStringLiteral("odd"), false), AutostartModel::EnableCannotWrite);
        QCOMPARE(TestFiles::read(personalDir() + QStringLiteral("/odd.desktop")), notAnEntry);
    }

    void enableReadOnlyFileKeepsIt()
    {
        const QString path = personalDir() + QStringLiteral("/foo.desktop");
        const QByteArray before = entry("Hidden=true\n");
        QVERIFY(TestFiles::write(path, before));
        QVERIFY(TestFiles::mountReadOnly(personalDir()));
        const auto result = AutostartModel::setXdgEnable(QStringLiteral("foo"), true);
        QVERIFY(TestFiles::unmount(personalDir()));
        QCOMPARE(result, AutostartModel::EnableCannotWrite);
        QCOMPARE(TestFiles::read(path), before);
    }

    void fixedFileNames_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("fileName");

        QTest::newRow("bare") << QStringLiteral("viewer") << QStringLiteral("viewer.desktop");
        QTest::newRow("suffixed") << QStringLiteral("viewer.desktop") << QStringLiteral("viewer.desktop");
        QTest::newRow("path") << QStringLiteral("$HOME/x/tool") << QStringLiteral("tool");
    }

    void fixedFileNames()
    {
        QFETCH(QString, appName);
        QFETCH(QString, fileName);
        QVERIFY(TestFiles::write(m_home.path() + QStringLiteral("/x/tool"), entry("")));
        QCOMPARE(fixedFileName(appName.replace(QStringLiteral("$HOME"), m_home.path())), fileName);
    }
};

QTEST_GUILESS_MAIN(AutostartRulesTest)

#include "autostartrulestest.moc"
