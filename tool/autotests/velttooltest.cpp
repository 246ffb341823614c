/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    End-to-end tests of velt-admin-autostart: the real binary, run in a private mount
    namespace over fixture directories and a temporary home.
*/
#include <ordinaryuser.h>
#include <sandbox.h>
#include <testfiles.h>

#include <QDirIterator>
#include <QMap>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray entry(const QByteArray &name, const QByteArray &extraKeys = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extraKeys;
}

// A stand-in for an outside program: appends its arguments to a record, one line per
// call (arguments separated by "|"), and exits with the given status.
bool writeRecorder(const QString &path, const QString &record, int status)
{
    const QByteArray script = "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"$*\") >> '" + record.toLocal8Bit() + "'\nexit " + QByteArray::number(status) + "\n";
    return TestFiles::write(path, script) && QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

QByteArrayList sortedLines(const QByteArray &text)
{
    QByteArrayList lines = text.split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    return lines;
}

uint modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

// What a file is: type, owner, mode, and the bytes of a regular file or a link's target.
// The link count is left out: replacing a second name of a file rightly lowers it.
// Never opens anything but a regular file, so a FIFO in the tree is safe.
QByteArray describe(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::lstat(encoded.constData(), &info) != 0) {
        return "missing";
    }
    QByteArray text = QByteArray::number(info.st_mode, 8) + ' ' + QByteArray::number(info.st_uid) + ' ';
    if (S_ISREG(info.st_mode)) {
        text += TestFiles::read(path);
    } else if (S_ISLNK(info.st_mode)) {
        text += QFile::encodeName(QFile::symLinkTarget(path));
    }
    return text;
}

// Every entry below @p root, links not followed, except those below @p excluded.
QMap<QString, QByteArray> snapshot(const QString &root, const QStringList &excluded)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool skip = std::any_of(excluded.begin(), excluded.end(), [&path](const QString &dir) {
            return path == dir || path.startsWith(dir + QLatin1Char('/'));
        });
        if (!skip) {
            files.insert(path, describe(path));
        }
    }
    return files;
}

QString homeOfUser(uid_t uid)
{
    const struct passwd *entry = ::getpwuid(uid);
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

// A large entry with notes around it, as hand-written entries have; editing it takes
// long enough for an interruption to land in the middle.
QByteArray bigEntry(const QByteArray &hiddenLine)
{
    QByteArray text = "# Keep: written by hand\n[Desktop Entry]\nType=Application\nName=Big\nExec=true\n" + hiddenLine;
    for (int i = 0; i < 300; ++i) {
        text += "Name[x-" + QByteArray::number(i) + "]=A translated name that takes some room\n";
    }
    return text + "# end of entry\n\n[Desktop Action extra]\nName=Extra\nExec=true --extra\n";
}
} // namespace

class VeltToolTest : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        Sandbox sandbox;
        QString system;
        QString templates;
        QString personal;
        QString bin;
    };

    // System entries foo (shown) and locked (forced hidden), a hidden personal entry bar,
    // and installed applications viewer and editor.
    static void setUp(Fixture &f)
    {
        f.system = f.sandbox.mount(QStringLiteral("/etc/xdg/autostart"));
        f.templates = f.sandbox.mount(QStringLiteral("/usr/share/applications"));
        f.personal = f.sandbox.home() + QStringLiteral("/.config/autostart");
        f.bin = f.sandbox.root() + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(f.bin));
        f.sandbox.setEnvironment(QStringLiteral("PATH"), f.bin + QStringLiteral(":") + qEnvironmentVariable("PATH"));
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/foo.desktop"), entry("Foo")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/locked.desktop"), entry("Locked", "X-VELT-Force-Hidden=true\n")));
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/bar.desktop"), entry("Bar", "Hidden=true\n")));
        QVERIFY(TestFiles::write(f.templates + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        QVERIFY(TestFiles::write(f.templates + QStringLiteral("/editor.desktop"), entry("Editor")));
    }

    // Private files outside the autostart folders that no command may change, and
    // entries that reach them or that no reader could use.
    static void setUpHostile(Fixture &f, const QString &setup)
    {
        const QString home = f.sandbox.home();
        const QString root = f.sandbox.root();
        auto makeFile = [](const QString &path, const QByteArray &content, QFileDevice::Permissions permissions) {
            return TestFiles::write(path, content) && QFile::setPermissions(path, permissions);
        };
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(makeFile(home + QStringLiteral("/private/key"), entry("Key"), ownerOnly));
        QVERIFY(makeFile(home + QStringLiteral("/.ssh/id_rsa"), "-----BEGIN PRIVATE KEY-----\n", ownerOnly));
        QVERIFY(makeFile(root + QStringLiteral("/etc/shadow"), "root:*:19000:0:99999:7:::\n", ownerOnly | QFileDevice::ReadGroup));
        QVERIFY(makeFile(root + QStringLiteral("/etc/root-only"), entry("Root"), ownerOnly));
        QVERIFY(makeFile(f.bin + QStringLiteral("/velt-open"),
                         "#!/bin/sh\nexit 0\n",
                         ownerOnly | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
        auto hardLink = [](const QString &target, const QString &path) {
            return ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
        };
        auto fifo = [](const QString &path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        };
        const QByteArray huge = entry("Huge", "X-Line=" + QByteArray(10 * 1024 * 1024, 'a') + "\n");
        if (setup == QLatin1String("hard links")) {
            QVERIFY(hardLink(home + QStringLiteral("/private/key"), f.personal + QStringLiteral("/key.desktop")));
            QVERIFY(hardLink(root + QStringLiteral("/etc/root-only"), f.system + QStringLiteral("/rootonly.desktop")));
        } else if (setup == QLatin1String("folder link to own keys")) {
            QVERIFY(QDir(f.personal).removeRecursively());
            QVERIFY(QFile::link(home + QStringLiteral("/.ssh"), f.personal));
        } else if (setup == QLatin1String("folder link to system files")) {
            QVERIFY(QDir(f.personal).removeRecursively());
            QVERIFY(QFile::link(root + QStringLiteral("/etc"), f.personal));
        } else if (setup == QLatin1String("special files")) {
            QVERIFY(fifo(f.personal + QStringLiteral("/fifo.desktop")));
            QVERIFY(fifo(f.system + QStringLiteral("/sysfifo.desktop")));
            QVERIFY(fifo(f.templates + QStringLiteral("/fifo-app.desktop")));
            QVERIFY(fifo(root + QStringLiteral("/fifo")));
            QVERIFY(QFile::link(root + QStringLiteral("/fifo"), f.personal + QStringLiteral("/linkfifo.desktop")));
        } else if (setup == QLatin1String("large")) {
            QVERIFY(TestFiles::write(f.personal + QStringLiteral("/huge.desktop"), huge));
            QVERIFY(TestFiles::write(f.templates + QStringLiteral("/hugeapp.desktop"), huge));
        } else if (setup == QLatin1String("hidden names")) {
            for (const QString &name : {QStringLiteral(".desktop"), QStringLiteral(".hid.desktop"), QStringLiteral("bak.desktop.orig")}) {
                QVERIFY(TestFiles::write(f.templates + QLatin1Char('/') + name, entry("Hidden")));
            }
            QVERIFY(TestFiles::write(home + QStringLiteral("/x/.hid.desktop"), entry("Hidden")));
        } else if (setup == QLatin1String("undecodable name")) {
            // QTemporaryDir cannot name it either; the case removes it itself.
            const QByteArray path = QFile::encodeName(f.personal) + "/caf\xe9.desktop";
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            const QByteArray content = entry("Cafe");
            QCOMPARE(::write(fd, content.constData(), content.size()), static_cast<ssize_t>(content.size()));
            QCOMPARE(::close(fd), 0);
        } else {
            QCOMPARE(setup, QStringLiteral("plain"));
        }
    }

    static SandboxResult runTool(const Fixture &f, const QStringList &arguments)
    {
        return f.sandbox.run(QStringLiteral(VELT_TOOL_PATH), arguments);
    }

    static QStringList personalFiles(const Fixture &f)
    {
        return QDir(f.personal).entryList(QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString reason;
        // A test that cannot run here fails: a skip would pass unseen.
        QVERIFY2(Sandbox::isSupported(&reason), qPrintable(reason));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("personal");

        const QString list = QStringLiteral("[ ] Bar [bar]\n[*] Foo [foo]\n[ ] Locked [locked]\n");
        const QString dirs = QStringLiteral("$HOME/.config/autostart\n/etc/xdg/autostart\n");
        const QStringList untouched {QStringLiteral("bar.desktop")};

        QTest::newRow("no options, no display") << QStringList() << list << QString() << 0 << untouched;
        QTest::newRow("text mode") << QStringList {QStringLiteral("-t")} << list << QString() << 0 << untouched;
        QTest::newRow("list") << QStringList {QStringLiteral("--list")} << dirs << QString() << 0 << untouched;
        QTest::newRow("list wins over add") << QStringList {QStringLiteral("-a"), QStringLiteral("viewer"), QStringLiteral("-l")} << dirs << QString() << 0
                                            << untouched;
        QTest::newRow("text mode with enable only enables")
            << QStringList {QStringLiteral("-t"), QStringLiteral("-e"), QStringLiteral("bar")} << QString() << QString() << 0 << untouched;
        QTest::newRow("unknown option") << QStringList {QStringLiteral("-x"), QStringLiteral("-a"), QStringLiteral("viewer")} << QString()
                                        << QStringLiteral("velt-admin-autostart: Unknown option 'x'.\n") << 1 << untouched;
        QTest::newRow("missing value") << QStringList {QStringLiteral("-a")} << QString() << QStringLiteral("velt-admin-autostart: Missing value after '-a'.\n")
                                       << 1 << untouched;
        QTest::newRow("add and remove") << QStringList {QStringLiteral("-a"),
                                                        QStringLiteral("viewer"),
                                                        QStringLiteral("--remove"),
                                                        QStringLiteral("bar.desktop")}
                                        << QString() << QString() << 0 << QStringList {QStringLiteral("viewer.desktop")};
        QTest::newRow("failures in reverse order, the rest applied")
            << QStringList {QStringLiteral("-a"),
                            QStringLiteral("first"),
                            QStringLiteral("-a"),
                            QStringLiteral("second"),
                            QStringLiteral("-a"),
                            QStringLiteral("editor")}
            << QString()
            << QStringLiteral("Error while adding \"second\", error text: \"Cannot find template application file\"!\n"
                              "Error while adding \"first\", error text: \"Cannot find template application file\"!\n")
            << 1 << QStringList {QStringLiteral("bar.desktop"), QStringLiteral("editor.desktop")};
        QTest::newRow("add existing") << QStringList {QStringLiteral("-a"), QStringLiteral("bar")} << QString()
                                      << QStringLiteral("Error while adding \"bar\", error text: \"Application file already exists\"!\n") << 1 << untouched;
        QTest::newRow("remove missing") << QStringList {QStringLiteral("-r"), QStringLiteral("foo")} << QString()
                                        << QStringLiteral("Error while remove \"foo\", error text: \"Cannot find application file\"!\n") << 1 << untouched;
        QTest::newRow("disable locked") << QStringList {QStringLiteral("-d"), QStringLiteral("locked")} << QString()
                                        << QStringLiteral("Error while disabling \"locked\", error text: \"Not deactivatable application\"!\n") << 1
                                        << untouched;
        QTest::newRow("enable without personal file") << QStringList {QStringLiteral("-e"), QStringLiteral("foo")} << QString()
                                                      << QStringLiteral("Error while enabling \"foo\", error text: \"Cannot find application file\"!\n") << 1
                                                      << untouched;
        QTest::newRow("add by full path") << QStringList {QStringLiteral("-a"), QStringLiteral("$HOME/my apps/notes.desktop")} << QString() << QString() << 0
                                          << QStringList {QStringLiteral("bar.desktop"), QStringLiteral("notes.desktop")};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, status);
        QFETCH(QStringList, personal);

        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/my apps/notes.desktop"), entry("Notes")));
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("$HOME"), f.sandbox.home());
        }
        const SandboxResult result = runTool(f, arguments);
        QVERIFY(!result.crashed);
        QCOMPARE(QString::fromLocal8Bit(result.standardError), err);
        QCOMPARE(QString::fromLocal8Bit(result.standardOutput), QString(out).replace(QStringLiteral("$HOME"), f.sandbox.home()));
        QCOMPARE(result.exitCode, status);
        QCOMPARE(personalFiles(f), personal);
    }

    // Every command against entries that reach private files or that no reader can use:
    // nothing hangs, nothing outside the autostart folders changes, listing and starting
    // change nothing at all, and every file left out is named.
    void hostileEntries_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        const QStringList t {QStringLiteral("-t")};
        const QStringList s {QStringLiteral("-s")};
        const QStringList l {QStringLiteral("-l")};
        auto option = [](const char *option, const char *name) {
            return QStringList {QString::fromLatin1(option), QString::fromLatin1(name)};
        };
        const QString base = QStringLiteral("[ ] Bar [bar]\n[*] Foo [foo]\n[ ] Locked [locked]\n");
        const QString startFoo = QStringLiteral("execute velt-open -e /etc/xdg/autostart/foo.desktop\n");
        const QString tooLarge = QStringLiteral("Larger than 1048576 bytes");
        const QString hiddenName = QStringLiteral(
            "Error while adding \"%1\", error text: \"The name would be hidden from the list; choose a name that does not start with a dot or contain "
            "\".desktop.\"\"!\n");
        const QString badName = QStringLiteral("\"$P/caf\\xe9.desktop\": The name is not valid in the system's encoding; rename the file\n");

        for (const bool nobody : {false, true}) {
            const char *who = nobody ? "nobody" : "root";
            // The entries' own files and the files they are second names of keep their modes.
            QTest::addRow("hard links, list, %s", who)
                << QStringLiteral("hard links") << nobody << QStringList() << t << 0
                << (nobody ? QStringLiteral("[ ] Bar [bar]\n[*] Foo [foo]\n[*] Key [key]\n[ ] Locked [locked]\n")
                           : QStringLiteral("[ ] Bar [bar]\n[*] Foo [foo]\n[*] Key [key]\n[ ] Locked [locked]\n[*] Root [rootonly]\n"))
                << (nobody ? QStringLiteral("Not listed: \"/etc/xdg/autostart/rootonly.desktop\": Permission denied\n") : QString());
            QTest::addRow("hard links, start, %s", who)
                << QStringLiteral("hard links") << nobody << QStringList() << s << (nobody ? 1 : 0)
                << startFoo + QStringLiteral("execute velt-open -e $P/key.desktop\n") +
                    (nobody ? QString() : QStringLiteral("execute velt-open -e /etc/xdg/autostart/rootonly.desktop\n"))
                << (nobody ? QStringLiteral("Not started: \"/etc/xdg/autostart/rootonly.desktop\": Permission denied\n") : QString());
            QTest::addRow("hard links, disable, %s", who)
                << QStringLiteral("hard links") << nobody << QStringList() << option("-d", "key") << 0 << QString() << QString();
            QTest::addRow("folder link to own keys, list, %s", who) << QStringLiteral("folder link to own keys") << nobody << QStringList() << t << 0
                                                                    << QStringLiteral("[*] Foo [foo]\n[ ]  [id_rsa]\n[ ] Locked [locked]\n") << QString();
            QTest::addRow("folder link to own keys, disable, %s", who)
                << QStringLiteral("folder link to own keys") << nobody << QStringList() << option("-d", "id_rsa") << 1 << QString()
                << QStringLiteral("Error while disabling \"id_rsa\", error text: \"Cannot write application file\"!\n");
            QTest::addRow("special files, list, %s", who) << QStringLiteral("special files") << nobody << QStringList() << t << 0 << base
                                                          << QStringLiteral("Not listed: \"/etc/xdg/autostart/sysfifo.desktop\": Not a regular file\n"
                                                                            "Not listed: \"$P/fifo.desktop\": Not a regular file\n"
                                                                            "Not listed: \"$P/linkfifo.desktop\": Not a regular file\n");
            QTest::addRow("special files, start, %s", who) << QStringLiteral("special files") << nobody << QStringList() << s << 1 << startFoo
                                                           << QStringLiteral("Not started: \"/etc/xdg/autostart/sysfifo.desktop\": Not a regular file\n"
                                                                             "Not started: \"$P/fifo.desktop\": Not a regular file\n"
                                                                             "Not started: \"$P/linkfifo.desktop\": Not a regular file\n");
            QTest::addRow("large, list, %s", who) << QStringLiteral("large") << nobody << QStringList() << t << 0 << base
                                                  << QStringLiteral("Not listed: \"$P/huge.desktop\": %1\n").arg(tooLarge);
            QTest::addRow("large, start, %s", who) << QStringLiteral("large") << nobody << QStringList() << s << 1 << startFoo
                                                   << QStringLiteral("Not started: \"$P/huge.desktop\": %1\n").arg(tooLarge);
            QTest::addRow("undecodable name, list, %s", who)
                << QStringLiteral("undecodable name") << nobody << QStringList() << t << 0 << base << QStringLiteral("Not listed: ") + badName;
            QTest::addRow("undecodable name, start, %s", who)
                << QStringLiteral("undecodable name") << nobody << QStringList() << s << 1 << startFoo << QStringLiteral("Not started: ") + badName;
            QTest::addRow("no HOME, %s", who) << QStringLiteral("plain") << nobody << QStringList {QStringLiteral("-HOME")} << l << 0
                                              << QStringLiteral("$USERHOME/.config/autostart\n/etc/xdg/autostart\n") << QString();
            QTest::addRow("empty HOME, %s", who) << QStringLiteral("plain") << nobody << QStringList {QStringLiteral("HOME=")} << l << 0
                                                 << QStringLiteral("$USERHOME/.config/autostart\n/etc/xdg/autostart\n") << QString();
        }

        // The superuser, through a link to the system's folders.
        QTest::newRow("folder link to system files, list, root")
            << QStringLiteral("folder link to system files") << false << QStringList() << t << 0
            << QStringLiteral("[*] Foo [foo]\n[ ] Locked [locked]\n[*] Root [root-only]\n[ ]  [shadow]\n") << QString();
        QTest::newRow("folder link to system files, disable, root")
            << QStringLiteral("folder link to system files") << false << QStringList() << option("-d", "shadow") << 1 << QString()
            << QStringLiteral("Error while disabling \"shadow\", error text: \"Cannot write application file\"!\n");
        QTest::newRow("home of /") << QStringLiteral("plain") << false << QStringList {QStringLiteral("HOME=/")} << l << 0
                                   << QStringLiteral("/.config/autostart\n/etc/xdg/autostart\n") << QString();

        // Editing commands refuse, by name, what they cannot use.
        const QString notRegular = QStringLiteral("Error while %1 \"%2\", error text: \"Not a regular file\"!\n");
        QTest::newRow("special files, enable") << QStringLiteral("special files") << true << QStringList() << option("-e", "fifo") << 1 << QString()
                                               << notRegular.arg(QStringLiteral("enabling"), QStringLiteral("fifo"));
        QTest::newRow("special files, disable a link to a FIFO") << QStringLiteral("special files") << true << QStringList() << option("-d", "linkfifo") << 1
                                                                 << QString() << notRegular.arg(QStringLiteral("disabling"), QStringLiteral("linkfifo"));
        QTest::newRow("special files, remove") << QStringLiteral("special files") << true << QStringList() << option("-r", "fifo.desktop") << 1 << QString()
                                               << notRegular.arg(QStringLiteral("remove"), QStringLiteral("fifo.desktop"));
        QTest::newRow("special files, add") << QStringLiteral("special files") << true << QStringList() << option("-a", "fifo-app") << 1 << QString()
                                            << notRegular.arg(QStringLiteral("adding"), QStringLiteral("fifo-app"));
        const QString large = QStringLiteral("Error while %1 \"%2\", error text: \"%3\"!\n");
        QTest::newRow("large, enable") << QStringLiteral("large") << true << QStringList() << option("-e", "huge") << 1 << QString()
                                       << large.arg(QStringLiteral("enabling"), QStringLiteral("huge"), tooLarge);
        QTest::newRow("large, disable") << QStringLiteral("large") << true << QStringList() << option("-d", "huge") << 1 << QString()
                                        << large.arg(QStringLiteral("disabling"), QStringLiteral("huge"), tooLarge);
        QTest::newRow("large, remove") << QStringLiteral("large") << true << QStringList() << option("-r", "huge") << 1 << QString()
                                       << large.arg(QStringLiteral("remove"), QStringLiteral("huge"), tooLarge);
        QTest::newRow("large, add") << QStringLiteral("large") << true << QStringList() << option("-a", "hugeapp") << 1 << QString()
                                    << large.arg(QStringLiteral("adding"), QStringLiteral("hugeapp"), tooLarge);
        for (const char *name : {".desktop", ".hid.desktop", "bak.desktop.orig", "$HOME/x/.hid.desktop"}) {
            QTest::addRow("hidden name %s", name) << QStringLiteral("hidden names") << true << QStringList() << option("-a", name) << 1 << QString()
                                                  << hiddenName.arg(QString::fromLatin1(name));
        }
        QTest::newRow("undecodable name, disable") << QStringLiteral("undecodable name") << true << QStringList() << option("-d", "caf\\0351") << 1 << QString()
                                                   << QStringLiteral(
                                                          "The argument \"caf\\xe9\" is not valid in the system's encoding; rename the file it names.\n");
    }

    void hostileEntries()
    {
        QFETCH(QString, setup);
        QFETCH(bool, asNobody);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        Fixture f;
        const auto removeUndecodable = qScopeGuard([&f] {
            ::unlink(QByteArray(QFile::encodeName(f.personal) + "/caf\xe9.desktop").constData());
        });
        setUp(f);
        setUpHostile(f, setup);
        // Names and messages are compared as UTF-8 bytes.
        f.sandbox.setEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const QString &item : qAsConst(environment)) {
            if (item.startsWith(QLatin1Char('-'))) {
                f.sandbox.unsetEnvironment(item.mid(1));
            } else {
                f.sandbox.setEnvironment(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
            }
        }
        uid_t uid = ::geteuid();
        if (asNobody) {
            QVERIFY2(OrdinaryUser::isRoot(), "hands the home to nobody: run it as root, as CI does");
            QVERIFY(OrdinaryUser::handOver(f.sandbox.home()));
            QVERIFY(f.sandbox.setUser(OrdinaryUser::uid, OrdinaryUser::gid));
            uid = OrdinaryUser::uid;
        }
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("$HOME"), f.sandbox.home());
        }
        // Listing and starting change nothing; the other commands nothing outside the
        // autostart folders.
        const bool readOnly =
            arguments.constFirst() == QLatin1String("-t") || arguments.constFirst() == QLatin1String("-s") || arguments.constFirst() == QLatin1String("-l");
        const QStringList excluded = readOnly ? QStringList() : QStringList {f.personal, f.system};
        const QMap<QString, QByteArray> before = snapshot(f.sandbox.root(), excluded);
        QVERIFY(before.contains(f.sandbox.home() + QStringLiteral("/private/key")));

        // The shell turns "\0351" into the byte 0xe9: an argument that is no text.
        const QString script = QStringLiteral("for a; do shift; set -- \"$@\" \"$(printf '%b' \"$a\")\"; done; exec \"$0\" \"$@\"");
        const SandboxResult result =
            f.sandbox.run(QStringLiteral("/bin/sh"), QStringList {QStringLiteral("-c"), script, QStringLiteral(VELT_TOOL_PATH)} + arguments, 30000);
        QVERIFY2(!result.crashed, "the tool hung or crashed");

        auto expand = [&](QString text) {
            return text.replace(QStringLiteral("$USERHOME"), homeOfUser(uid))
                .replace(QStringLiteral("$HOME"), f.sandbox.home())
                .replace(QStringLiteral("$P"), f.personal);
        };
        QCOMPARE(QString::fromUtf8(result.standardError), expand(err));
        QCOMPARE(QString::fromUtf8(result.standardOutput), expand(out));
        QCOMPARE(result.exitCode, status);
        const QMap<QString, QByteArray> after = snapshot(f.sandbox.root(), excluded);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        QCOMPARE(after.keys(), before.keys());
    }

    void enableAndDisableShowInTheList()
    {
        Fixture f;
        setUp(f);
        QCOMPARE(runTool(f, {QStringLiteral("-e"), QStringLiteral("bar")}).exitCode, 0);
        QVERIFY(runTool(f, {QStringLiteral("-t")}).standardOutput.startsWith("[*] Bar [bar]\n"));
        QCOMPARE(runTool(f, {QStringLiteral("--disable"), QStringLiteral("bar")}).exitCode, 0);
        QVERIFY(runTool(f, {QStringLiteral("-t")}).standardOutput.startsWith("[ ] Bar [bar]\n"));
    }

    void opensSettingsPageInGraphicalSession()
    {
        Fixture f;
        setUp(f);
        const QString record = f.sandbox.root() + QStringLiteral("/opener-arguments");
        QVERIFY(writeRecorder(f.bin + QStringLiteral("/quen-kcm-open"), record, 7));
        f.sandbox.setEnvironment(QStringLiteral("DISPLAY"), QStringLiteral(":42"));

        const SandboxResult result = runTool(f, {});
        QCOMPARE(result.exitCode, 7);
        QVERIFY(result.standardOutput.isEmpty());
        QCOMPARE(TestFiles::read(record), "--args|" + QByteArray(VELT_TOOL_PATH) + "|velt_kcm_autostart\n");
    }

    void missingOpenerIsReported()
    {
        Fixture f;
        setUp(f);
        f.sandbox.setEnvironment(QStringLiteral("DISPLAY"), QStringLiteral(":42"));
        f.sandbox.setEnvironment(QStringLiteral("PATH"), f.bin);

        const SandboxResult result = runTool(f, {});
        QVERIFY(result.exitCode != 0);
        QCOMPARE(result.standardError, "Cannot start \"quen-kcm-open\"; use --text-mode to list the autostart items.\n");
    }

    void startsEnabledEntries()
    {
        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=file:///\n"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/ghost.desktop"), entry("Ghost").replace("Exec=true", "Exec=velt-no-such-program")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/elsewhere.desktop"), entry("Elsewhere", "OnlyShowIn=GNOME;\n")));
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/own.desktop"), entry("Own")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/own.desktop"), entry("Own", "Hidden=true\n")));
        const QString record = f.sandbox.root() + QStringLiteral("/launcher-arguments");
        QVERIFY(writeRecorder(f.bin + QStringLiteral("/velt-open"), record, 0));

        const SandboxResult result = runTool(f, {QStringLiteral("-s")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput,
                 "execute velt-open -e /etc/xdg/autostart/foo.desktop\n"
                 "execute velt-open -e " +
                     f.personal.toLocal8Bit() + "/own.desktop\n");
        QCOMPARE(result.standardError, "ghost is invalid due to 6\nlink is invalid due to 2\n");
        const QByteArrayList launched {"-e|/etc/xdg/autostart/foo.desktop", "-e|" + f.personal.toLocal8Bit() + "/own.desktop"};
        QTRY_COMPARE(sortedLines(TestFiles::read(record)), launched);
    }

    void addCopiesOnlyDesktopEntries_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("added");

        QTest::newRow("text file") << QStringLiteral("$HOME/notes.txt") << false;
        QTest::newRow("program") << QStringLiteral("/bin/true") << false;
        QTest::newRow("link to a file that is no entry") << QStringLiteral("$HOME/secret.desktop") << false;
        QTest::newRow("link to an entry, copied by content") << QStringLiteral("$HOME/linked.desktop") << true;
    }

    void addCopiesOnlyDesktopEntries()
    {
        QFETCH(QString, source);
        QFETCH(bool, added);
        Fixture f;
        setUp(f);
        const QString home = f.sandbox.home();
        QVERIFY(TestFiles::write(home + QStringLiteral("/notes.txt"), "shopping list\n"));
        QVERIFY(TestFiles::write(f.sandbox.root() + QStringLiteral("/shadow"), "root:x:0:0\n"));
        QVERIFY(QFile::link(f.sandbox.root() + QStringLiteral("/shadow"), home + QStringLiteral("/secret.desktop")));
        QVERIFY(QFile::link(f.templates + QStringLiteral("/viewer.desktop"), home + QStringLiteral("/linked.desktop")));
        source.replace(QStringLiteral("$HOME"), home);

        const SandboxResult result = runTool(f, {QStringLiteral("-a"), source});
        const QString fileName = QFileInfo(source).fileName();
        const QString copy = f.personal + QLatin1Char('/') + fileName;
        if (added) {
            QCOMPARE(result.exitCode, 0);
            QVERIFY(!QFileInfo(copy).isSymLink());
            QCOMPARE(TestFiles::read(copy), TestFiles::read(source));
        } else {
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(QString::fromLocal8Bit(result.standardError),
                     QStringLiteral("Error while adding \"%1\", error text: \"Not a readable desktop entry file\"!\n").arg(source));
            QCOMPARE(personalFiles(f), QStringList {QStringLiteral("bar.desktop")});
        }
    }

    // The tool runs in the home directory, which holds a file named like the application.
    void bareNameNeverLooksAtTheWorkingDirectory()
    {
        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/viewer"), entry("Local")));
        QCOMPARE(runTool(f, {QStringLiteral("-a"), QStringLiteral("viewer")}).exitCode, 0);
        QCOMPARE(personalFiles(f), (QStringList {QStringLiteral("bar.desktop"), QStringLiteral("viewer.desktop")}));
        QCOMPARE(TestFiles::read(f.personal + QStringLiteral("/viewer.desktop")), entry("Viewer"));
    }

    void linksAreNeverFollowedForWriting()
    {
        Fixture f;
        setUp(f);
        const QString outside = f.sandbox.root() + QStringLiteral("/id_key");
        QVERIFY(TestFiles::write(outside, entry("Key")));
        QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(outside, f.personal + QStringLiteral("/key.desktop")));
        const QByteArray installed = entry("Viewer");
        QVERIFY(QFile::link(QStringLiteral("/usr/share/applications/viewer.desktop"), f.personal + QStringLiteral("/viewer.desktop")));
        const QString ownPrivate = f.personal + QStringLiteral("/private.desktop");
        QVERIFY(TestFiles::write(ownPrivate, entry("Private")));
        QVERIFY(QFile::setPermissions(ownPrivate, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // Listing changes no mode: not what a link points to, not the entries' own files.
        QCOMPARE(runTool(f, {QStringLiteral("-t")}).exitCode, 0);
        QCOMPARE(modeOf(outside), 0600u);
        QCOMPARE(modeOf(ownPrivate), 0600u);

        // Editing replaces the link with an edited copy; the installed file stays.
        const SandboxResult result = runTool(f, {QStringLiteral("-d"), QStringLiteral("viewer")});
        QCOMPARE(result.standardError, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!QFileInfo(f.personal + QStringLiteral("/viewer.desktop")).isSymLink());
        QCOMPARE(TestFiles::read(f.personal + QStringLiteral("/viewer.desktop")), installed + "Hidden=true\n");
        QCOMPARE(TestFiles::read(f.templates + QStringLiteral("/viewer.desktop")), installed);
    }

    void failedEditsKeepTheEntry_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("option");

        const QString full = QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$P\" && cp \"$E\" \"$P/e.desktop\" && "
                                            "(cat /dev/zero > \"$P/.filler\" 2>/dev/null; true)");
        const QString readOnly = QStringLiteral("cp \"$E\" \"$P/e.desktop\" && mount --bind \"$P\" \"$P\" && mount -o remount,ro,bind \"$P\"");
        const QString plain = QStringLiteral("cp \"$E\" \"$P/e.desktop\"");
        QTest::newRow("full disk, disable") << full << bigEntry("Hidden=false\n") << QStringLiteral("-d");
        QTest::newRow("full disk, enable") << full << bigEntry("Hidden=true\n") << QStringLiteral("-e");
        QTest::newRow("read-only directory, disable") << readOnly << bigEntry("") << QStringLiteral("-d");
        QTest::newRow("read-only directory, enable") << readOnly << bigEntry("Hidden=true\n") << QStringLiteral("-e");
        QTest::newRow("immutable key") << plain << entry("E", "Hidden[$i]=false\n") << QStringLiteral("-d");
        QTest::newRow("immutable group") << plain << entry("E").replace("[Desktop Entry]", "[Desktop Entry][$i]") << QStringLiteral("-d");
    }

    void failedEditsKeepTheEntry()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, content);
        QFETCH(QString, option);
        Fixture f;
        setUp(f);
        const QString original = f.sandbox.root() + QStringLiteral("/original.desktop");
        QVERIFY(TestFiles::write(original, content));
        f.sandbox.setEnvironment(QStringLiteral("P"), f.personal);
        f.sandbox.setEnvironment(QStringLiteral("E"), original);
        const QString script = setup + QStringLiteral(" && \"$0\" \"$1\" e; status=$?; cat \"$P/e.desktop\"; exit $status");
        const SandboxResult result = f.sandbox.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(VELT_TOOL_PATH), option}, 20000);
        QVERIFY2(!result.crashed, "the tool hung or crashed");
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.standardError.endsWith("error text: \"Cannot write application file\"!\n"));
        QCOMPARE(result.standardOutput, content);
    }

    // The listing, the start list and enabling decide by one rule.
    void listStartAndEnableAgree_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("personal");
        QTest::addColumn<bool>("starts");

        QTest::newRow("plain") << QByteArray() << false << true;
        QTest::newRow("only in another desktop of the session") << QByteArray("OnlyShowIn=KDE;\n") << false << true;
        QTest::newRow("not in another desktop of the session") << QByteArray("NotShowIn=KDE;\n") << false << false;
        QTest::newRow("only elsewhere") << QByteArray("OnlyShowIn=GNOME;\n") << false << false;
        QTest::newRow("switched off by another desktop") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false << false;
        QTest::newRow("locked on, but only elsewhere") << QByteArray("X-VELT-Force-Hidden=false\nOnlyShowIn=GNOME;\n") << false << false;
        QTest::newRow("personal, hidden") << QByteArray("Hidden=true\n") << true << false;
        QTest::newRow("personal, switched off by another desktop") << QByteArray("X-GNOME-Autostart-enabled=false\n") << true << false;
        QTest::newRow("personal, not in another desktop of the session") << QByteArray("NotShowIn=KDE;GNOME;\n") << true << false;
        QTest::newRow("personal, only elsewhere") << QByteArray("OnlyShowIn=GNOME;\n") << true << false;
        QTest::newRow("personal, not in the session, other case") << QByteArray("NotShowIn=velt;\n") << true << false;
    }

    void listStartAndEnableAgree()
    {
        QFETCH(QByteArray, keys);
        QFETCH(bool, personal);
        QFETCH(bool, starts);
        Fixture f;
        setUp(f);
        TestFiles::clear(f.system);
        TestFiles::clear(f.personal);
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt:KDE"));
        const QString record = f.sandbox.root() + QStringLiteral("/launched");
        QVERIFY(writeRecorder(f.bin + QStringLiteral("/velt-open"), record, 0));
        QVERIFY(TestFiles::write((personal ? f.personal : f.system) + QStringLiteral("/app.desktop"), entry("App", keys)));

        auto check = [&](bool expected) {
            QFile::remove(record);
            QCOMPARE(runTool(f, {QStringLiteral("-t")}).standardOutput, QByteArray(expected ? "[*] App [app]\n" : "[ ] App [app]\n"));
            const SandboxResult started = runTool(f, {QStringLiteral("-s")});
            QCOMPARE(started.exitCode, 0);
            QCOMPARE(started.standardOutput.isEmpty(), !expected);
            if (expected) {
                QTRY_VERIFY(TestFiles::read(record).contains("app.desktop"));
            }
        };
        check(starts);
        if (personal) {
            QCOMPARE(runTool(f, {QStringLiteral("-e"), QStringLiteral("app")}).exitCode, 0);
            check(true);
            QCOMPARE(runTool(f, {QStringLiteral("-d"), QStringLiteral("app")}).exitCode, 0);
            check(false);
        }
    }

    void missingLauncherIsAFailure()
    {
        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/foo.desktop"), entry("Foo").replace("Exec=true", "Exec=/bin/true")));
        f.sandbox.setEnvironment(QStringLiteral("PATH"), f.bin);
        const SandboxResult result = runTool(f, {QStringLiteral("-s")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardOutput, QByteArray());
        QCOMPARE(result.standardError, QByteArray("Cannot start \"velt-open\" for \"/etc/xdg/autostart/foo.desktop\": No such file or directory\n"));
    }

    void namesCannotFakeLines()
    {
        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/x\n[*] Fake [fake].desktop"), entry("Tab\there", "Hidden=true\n")));
        const SandboxResult result = runTool(f, {QStringLiteral("-t")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput, QByteArray("[ ] Bar [bar]\n[*] Foo [foo]\n[ ] Locked [locked]\n[ ] Tab\\there [x\\n[*] Fake [fake]]\n"));
    }

    // An edit killed at any moment leaves the old entry or the new one, never a mix.
    void interruptedEditsLeaveOldOrNew()
    {
        Fixture f;
        setUp(f);
        const QString before = f.sandbox.root() + QStringLiteral("/before");
        const QString after = f.sandbox.root() + QStringLiteral("/after");
        QVERIFY(TestFiles::write(before, bigEntry("Hidden=false\n")));
        QVERIFY(TestFiles::write(after, bigEntry("Hidden=true\n")));
        f.sandbox.setEnvironment(QStringLiteral("P"), f.personal);
        const QString script = QStringLiteral("bad=0; changed=0; i=0\n"
                                              "while [ $i -lt 100 ]; do\n"
                                              "  cp \"$1\" \"$P/big.desktop\"\n"
                                              "  \"$0\" -d big & pid=$!\n"
                                              "  sleep 0.00$((i % 10))$((i / 10))\n"
                                              "  kill -9 $pid 2>/dev/null; wait $pid\n"
                                              "  if cmp -s \"$P/big.desktop\" \"$2\"; then changed=$((changed + 1));\n"
                                              "  elif ! cmp -s \"$P/big.desktop\" \"$1\"; then bad=$((bad + 1)); fi\n"
                                              "  i=$((i + 1))\n"
                                              "done\n"
                                              "echo \"$bad $changed\"\n");
        const SandboxResult result =
            f.sandbox.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(VELT_TOOL_PATH), before, after}, 300000);
        QVERIFY(!result.crashed);
        const QByteArrayList counts = result.standardOutput.trimmed().split(' ');
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.at(0), QByteArray("0"));
        qInfo("%s of 100 interrupted edits had finished", counts.at(1).constData());
        // Leftovers of interrupted writes are hidden and never listed; the last edit may
        // or may not have finished.
        const QByteArray listing = runTool(f, {QStringLiteral("-t")}).standardOutput;
        QVERIFY2(listing == "[ ] Bar [bar]\n[ ] Big [big]\n[*] Foo [foo]\n[ ] Locked [locked]\n" ||
                     listing == "[ ] Bar [bar]\n[*] Big [big]\n[*] Foo [foo]\n[ ] Locked [locked]\n",
                 listing.constData());
    }

    void parallelEditsLeaveAWholeEntry()
    {
        Fixture f;
        setUp(f);
        const QString start = f.sandbox.root() + QStringLiteral("/start");
        QVERIFY(TestFiles::write(start, bigEntry("Hidden=false\n")));
        // Each order of the two edits gives one of these.
        const QByteArray disabled = bigEntry("Hidden=true\n");
        const QByteArray enabled = bigEntry("");
        QByteArray disabledAfterEnable = enabled;
        disabledAfterEnable.replace("# end of entry\n", "# end of entry\nHidden=true\n");
        const QStringList outcomes {QStringLiteral("disabled"), QStringLiteral("enabled"), QStringLiteral("disabledAfterEnable")};
        const QList<QByteArray> contents {disabled, enabled, disabledAfterEnable};
        for (int i = 0; i < outcomes.size(); ++i) {
            QVERIFY(TestFiles::write(f.sandbox.root() + QLatin1Char('/') + outcomes.at(i), contents.at(i)));
        }
        f.sandbox.setEnvironment(QStringLiteral("P"), f.personal);
        f.sandbox.setEnvironment(QStringLiteral("R"), f.sandbox.root());
        const QString script = QStringLiteral("bad=0; i=0\n"
                                              "while [ $i -lt 200 ]; do\n"
                                              "  cp \"$1\" \"$P/big.desktop\"\n"
                                              "  \"$0\" -e big & \"$0\" -d big & wait\n"
                                              "  cmp -s \"$P/big.desktop\" \"$R/disabled\" || cmp -s \"$P/big.desktop\" \"$R/enabled\" "
                                              "|| cmp -s \"$P/big.desktop\" \"$R/disabledAfterEnable\" || bad=$((bad + 1))\n"
                                              "  i=$((i + 1))\n"
                                              "done\n"
                                              "echo $bad\n");
        const SandboxResult result = f.sandbox.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(VELT_TOOL_PATH), start}, 600000);
        QVERIFY(!result.crashed);
        QCOMPARE(result.standardOutput, QByteArray("0\n"));
    }

    void createsMissingPersonalDirectory()
    {
        Fixture f;
        setUp(f);
        QVERIFY(QDir(f.personal).removeRecursively());
        QCOMPARE(runTool(f, {QStringLiteral("-a"), QStringLiteral("viewer")}).exitCode, 0);
        QCOMPARE(personalFiles(f), QStringList {QStringLiteral("viewer.desktop")});

        QVERIFY(QDir(f.sandbox.home() + QStringLiteral("/.config")).removeRecursively());
        const SandboxResult result = runTool(f, {QStringLiteral("-t")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, "Application error: Can't create user autostart directory!\n");
        QVERIFY(!QFile::exists(f.sandbox.home() + QStringLiteral("/.config")));
    }
};

QTEST_GUILESS_MAIN(VeltToolTest)

#include "velttooltest.moc"
