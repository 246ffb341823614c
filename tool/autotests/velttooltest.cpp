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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

    // Empty autostart folders in a session of two desktops, and a launcher that records
    // what it is asked to start; the record's path, or empty when it could not be set up.
    static QString setUpEmptyRecording(Fixture &f)
    {
        setUp(f);
        TestFiles::clear(f.system);
        TestFiles::clear(f.personal);
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt:KDE"));
        const QString record = f.sandbox.root() + QStringLiteral("/launched");
        return writeRecorder(f.bin + QStringLiteral("/velt-open"), record, 0) ? record : QString();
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
            const QString notFound = QStringLiteral("Error while explaining \"%1\", error text: \"Cannot find application file\"!\n");
            QTest::addRow("special files, why, %s", who)
                << QStringLiteral("special files") << nobody << QStringList() << option("-w", "fifo") << 1 << QString()
                << notFound.arg(QStringLiteral("fifo")) + QStringLiteral("Not listed: \"$P/fifo.desktop\": Not a regular file\n");
            QTest::addRow("large, why, %s", who) << QStringLiteral("large") << nobody << QStringList() << option("-w", "huge") << 1 << QString()
                                                 << notFound.arg(QStringLiteral("huge")) +
                    QStringLiteral("Not listed: \"$P/huge.desktop\": %1\n").arg(tooLarge);
            QTest::addRow("hard links, why, %s", who)
                << QStringLiteral("hard links") << nobody << QStringList() << option("-w", "rootonly") << (nobody ? 1 : 0)
                << (nobody ? QString()
                           : QStringLiteral("rootonly: starts in this session\n  Decided by /etc/xdg/autostart/rootonly.desktop (system-wide)\n"
                                            "  Phase 1 (before session restore)\n"))
                << (nobody
                        ? notFound.arg(QStringLiteral("rootonly")) + QStringLiteral("Not listed: \"/etc/xdg/autostart/rootonly.desktop\": Permission denied\n")
                        : QString());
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
        // Listing, explaining and starting change nothing; the other commands nothing
        // outside the autostart folders.
        const bool readOnly =
            QStringList {QStringLiteral("-t"), QStringLiteral("-s"), QStringLiteral("-l"), QStringLiteral("-w")}.contains(arguments.constFirst());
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
        const QString record = setUpEmptyRecording(f);
        QVERIFY(!record.isEmpty());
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

    // The listing's JSON, the explanation and the start list answer one question by one
    // rule: whether the entry starts, and why not. $S is the system-wide file, $P the
    // personal one.
    void oneRuleForJsonWhyAndStart_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("personal");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<int>("invalidCode");

        const QString bySystem = QStringLiteral("Decided by $S (system-wide)");
        const QString byLocked = QStringLiteral("Decided by $S (system-wide and locked)");
        const QString byPersonal = QStringLiteral("Decided by $P (personal)");
        const QString shadows = QStringLiteral("It shadows the system-wide file $S");
        const QString ignored = QStringLiteral("The personal file $P is ignored: the system-wide file is locked");
        const QString desktops = QStringLiteral("(Velt, KDE)");
        const QByteArray none;
        auto withExec = [](const QByteArray &exec, const QByteArray &extra = QByteArray()) -> QByteArray {
            return entry("App").replace("Exec=true\n", exec) + extra;
        };

        QTest::newRow("plain") << entry("App") << none << true << true << QStringList {bySystem} << QStringList() << 0;
        QTest::newRow("hidden") << none << entry("App", "Hidden=true\n") << false << false << QStringList {byPersonal}
                                << QStringList {QStringLiteral("Hidden=true in $P")} << 0;
        QTest::newRow("switched off by another desktop")
            << entry("App", "X-GNOME-Autostart-enabled=false\n") << none << false << false << QStringList {bySystem}
            << QStringList {QStringLiteral("X-GNOME-Autostart-enabled=false in $S")} << 0;
        QTest::newRow("locked off") << entry("App", "X-VELT-Force-Hidden=true\n") << none << false << false << QStringList {byLocked}
                                    << QStringList {QStringLiteral("X-VELT-Force-Hidden=true in $S: the administrator keeps it from starting")} << 0;
        QTest::newRow("locked, not off") << entry("App", "X-VELT-Force-Hidden=false\n") << none << true << true << QStringList {byLocked} << QStringList() << 0;
        QTest::newRow("locked, not off, but hidden") << entry("App", "X-VELT-Force-Hidden=false\nHidden=true\n") << none << false << false
                                                     << QStringList {byLocked} << QStringList {QStringLiteral("Hidden=true in $S")} << 0;
        QTest::newRow("only elsewhere") << entry("App", "OnlyShowIn=GNOME;XFCE;\n") << none << false << false << QStringList {bySystem}
                                        << QStringList {QStringLiteral("OnlyShowIn=GNOME;XFCE; in $S names none of the session's desktops ") + desktops} << 0;
        QTest::newRow("not in a desktop of the session")
            << none << entry("App", "NotShowIn=kde;\n") << false << false << QStringList {byPersonal}
            << QStringList {QStringLiteral("NotShowIn=kde; in $P names a desktop of the session ") + desktops} << 0;
        QTest::newRow("no application") << entry("App").replace("Type=Application", "Type=Link") << none << true << false << QStringList {bySystem}
                                        << QStringList {QStringLiteral("Type=Link in $S is not Application")} << 2;
        QTest::newRow("no desktop entry group") << QByteArray("[Other]\nName=x\nExec=true\n") << none << false << false << QStringList {bySystem}
                                                << QStringList {QStringLiteral("$S has no [Desktop Entry] group")} << 0;
        QTest::newRow("no Exec") << withExec("") << none << true << false << QStringList {bySystem}
                                 << QStringList {QStringLiteral("Exec is missing or empty in $S")} << 3;
        QTest::newRow("Exec that cannot be split") << withExec("Exec=true \"open\n") << none << true << false << QStringList {bySystem}
                                                   << QStringList {QStringLiteral("Exec=true \"open in $S cannot be split into arguments")} << 4;
        QTest::newRow("TryExec not installed") << none << withExec("Exec=true\n", "TryExec=velt-no-such-program\n") << true << false << QStringList {byPersonal}
                                               << QStringList {QStringLiteral(
                                                      "TryExec=velt-no-such-program in $P: the program velt-no-such-program is not installed")}
                                               << 5;
        QTest::newRow("Exec not installed") << withExec("Exec=velt-no-such-program --x\n") << none << true << false << QStringList {bySystem}
                                            << QStringList {QStringLiteral(
                                                   "Exec=velt-no-such-program --x in $S: the program velt-no-such-program is not installed")}
                                            << 6;
        QTest::newRow("Exec by a path that is no program")
            << withExec("Exec=/etc/xdg/autostart/app.desktop\n") << none << true << false << QStringList {bySystem}
            << QStringList {QStringLiteral("Exec=$S in $S: the program $S is not installed")} << 6;
        QTest::newRow("personal copy revives hidden system entry")
            << entry("App", "Hidden=true\n") << entry("App") << true << true << QStringList {byPersonal, shadows} << QStringList() << 0;
        QTest::newRow("personal copy hides system entry") << entry("App") << entry("App", "Hidden=true\n") << false << false
                                                          << QStringList {byPersonal, shadows} << QStringList {QStringLiteral("Hidden=true in $P")} << 0;
        QTest::newRow("lock beats personal copy") << entry("App", "X-VELT-Force-Hidden=true\n") << entry("App") << false << false
                                                  << QStringList {byLocked, ignored}
                                                  << QStringList {QStringLiteral("X-VELT-Force-Hidden=true in $S: the administrator keeps it from starting")}
                                                  << 0;
        QTest::newRow("hidden and not installed")
            << none << withExec("Exec=velt-no-such-program\n", "Hidden=true\nTryExec=velt-no-such-program\n") << false << false << QStringList {byPersonal}
            << QStringList {QStringLiteral("Hidden=true in $P"),
                            QStringLiteral("TryExec=velt-no-such-program in $P: the program velt-no-such-program is not installed"),
                            QStringLiteral("Exec=velt-no-such-program in $P: the program velt-no-such-program is not installed")}
            << 0;
        QTest::newRow("elsewhere and no application") << entry("App", "OnlyShowIn=GNOME;\n").replace("Type=Application", "Type=Directory") << none << false
                                                      << false << QStringList {bySystem}
                                                      << QStringList {QStringLiteral("OnlyShowIn=GNOME; in $S names none of the session's desktops ") +
                                                                          desktops,
                                                                      QStringLiteral("Type=Directory in $S is not Application")}
                                                      << 0;
        QTest::newRow("value that would break the line") << entry("App", "Hidden=tr\\nue\n") << none << false << false << QStringList {bySystem}
                                                         << QStringList {QStringLiteral("Hidden=tr\\nue in $S")} << 0;
    }

    void oneRuleForJsonWhyAndStart()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, personal);
        QFETCH(bool, enabled);
        QFETCH(bool, starts);
        QFETCH(QStringList, facts);
        QFETCH(QStringList, reasons);
        QFETCH(int, invalidCode);

        Fixture f;
        const QString record = setUpEmptyRecording(f);
        QVERIFY(!record.isEmpty());
        const QString systemFile = QStringLiteral("/etc/xdg/autostart/app.desktop");
        const QString personalFile = f.personal + QStringLiteral("/app.desktop");
        if (!system.isNull()) {
            QVERIFY(TestFiles::write(f.system + QStringLiteral("/app.desktop"), system));
        }
        if (!personal.isNull()) {
            QVERIFY(TestFiles::write(personalFile, personal));
        }
        auto expand = [&](QStringList lines) {
            for (QString &line : lines) {
                line.replace(QStringLiteral("$S"), systemFile).replace(QStringLiteral("$P"), personalFile);
            }
            return lines;
        };
        const bool personalDecides = facts.constFirst().contains(QLatin1String("$P"));

        const SandboxResult json = runTool(f, {QStringLiteral("-t"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(json.standardError, QByteArray());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.standardOutput, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.array().size(), 1);
        const QJsonObject object = document.array().at(0).toObject();
        QCOMPARE(object.value(QStringLiteral("appName")).toString(), QStringLiteral("app"));
        QCOMPARE(object.value(QStringLiteral("file")).toString(), personalDecides ? personalFile : systemFile);
        QCOMPARE(object.value(QStringLiteral("scope")).toString(), personalDecides ? QStringLiteral("personal") : QStringLiteral("system"));
        QCOMPARE(object.value(QStringLiteral("locked")).toBool(), facts.constFirst().contains(QLatin1String("locked")));
        QCOMPARE(object.value(QStringLiteral("enabled")).toBool(), enabled);
        QCOMPARE(object.value(QStringLiteral("starts")).toBool(), starts);
        QStringList jsonReasons;
        for (const QJsonValue &reason : object.value(QStringLiteral("reasons")).toArray()) {
            jsonReasons << reason.toString();
        }
        QCOMPARE(jsonReasons, expand(reasons));
        // The listing's mark is the JSON's "enabled".
        QCOMPARE(runTool(f, {QStringLiteral("-t")}).standardOutput.startsWith(enabled ? "[*]" : "[ ]"), true);

        const SandboxResult why = runTool(f, {QStringLiteral("--why"), QStringLiteral("app")});
        QCOMPARE(why.exitCode, starts ? 0 : 3);
        QCOMPARE(why.standardError, QByteArray());
        QStringList lines {starts ? QStringLiteral("app: starts in this session") : QStringLiteral("app: does not start in this session")};
        for (const QString &line : expand(facts) + expand(reasons) + QStringList {QStringLiteral("Phase 1 (before session restore)")}) {
            lines << QStringLiteral("  ") + line;
        }
        QCOMPARE(QString::fromUtf8(why.standardOutput), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        const SandboxResult started = runTool(f, {QStringLiteral("-s")});
        QCOMPARE(started.exitCode, 0);
        const QString startedFile = personalDecides ? personalFile : systemFile;
        QCOMPARE(QString::fromUtf8(started.standardOutput), starts ? QStringLiteral("execute velt-open -e %1\n").arg(startedFile) : QString());
        QCOMPARE(QString::fromUtf8(started.standardError), invalidCode ? QStringLiteral("app is invalid due to %1\n").arg(invalidCode) : QString());
        if (starts) {
            QTRY_COMPARE(TestFiles::read(record), "-e|" + startedFile.toUtf8() + "\n");
        }
    }

    // Entries that run after others, in both phases, and one with a measured start-up
    // impact; the stored category is stale, the tool computes its own.
    static void setUpChains(Fixture &f)
    {
        TestFiles::clear(f.system);
        TestFiles::clear(f.personal);
        f.sandbox.mount(QStringLiteral("/etc/xdg/velt-admin-startup-impact"));
        const QList<QPair<const char *, QByteArray>> entries {
            {"base", QByteArray()},
            {"second", "X-KDE-autostart-phase=2\n"},
            {"hidden", "Hidden=true\n"},
            {"after-missing", "X-KDE-autostart-after=nothing\n"},
            {"after-hidden", "X-KDE-autostart-after=hidden\n"},
            {"after-later", "X-KDE-autostart-after=second\n"},
            {"after-base", "X-KDE-autostart-after=base.desktop\nX-KDE-autostart-phase=2\n"},
            {"loop-a", "X-KDE-autostart-after=loop-b\n"},
            {"loop-b", "X-KDE-autostart-after=loop-a\n"},
        };
        for (const auto &e : entries) {
            QVERIFY(TestFiles::write(f.system + QLatin1Char('/') + QLatin1String(e.first) + QStringLiteral(".desktop"), entry(e.first, e.second)));
        }
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/odd.desktop"), entry("Tab\there\\nand a line")));
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/.cache/velt-admin-startup-impact/base"),
                                 "[AnalyzeInfo]\nIOReadWriteBytes=600000\nCpuTimeMilliseconds=120\nCategory=LowImpact\n"
                                 "[AnalyzeMeanMetrics]\nSumIOReadWriteBytes=1800000\nCountIOReadWriteBytes=3\nSumCpuTimeMilliseconds=360\n"
                                 "CountCpuTimeMilliseconds=3\n"));
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/.cache/velt-admin-startup-impact/second"),
                                 "[AnalyzeInfo]\nIOReadWriteBytes=0\nCpuTimeMilliseconds=2000\nCategory=HighImpact\n"));
    }

    void whyNotes_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QStringList>("notes");

        const QString first = QStringLiteral("Phase 1 (before session restore)");
        const QString second = QStringLiteral("Phase 2 (after session restore)");
        QTest::newRow("measured") << QStringLiteral("base")
                                  << QStringList {first, QStringLiteral("Last start-up impact: medium, CPU time 120 ms, I/O 600000 bytes, 3 measurements")};
        QTest::newRow("measured once, without means")
            << QStringLiteral("second") << QStringList {second, QStringLiteral("Last start-up impact: high, CPU time 2000 ms, I/O 0 bytes, 1 measurement")};
        QTest::newRow("after no entry") << QStringLiteral("after-missing")
                                        << QStringList {first, QStringLiteral("Runs after nothing, which is no autostart entry")};
        QTest::newRow("after one that does not start")
            << QStringLiteral("after-hidden") << QStringList {first, QStringLiteral("Runs after hidden, which does not start in this session")};
        QTest::newRow("after a later phase") << QStringLiteral("after-later")
                                             << QStringList {first, QStringLiteral("Runs after second, which starts in a later phase")};
        QTest::newRow("after an earlier phase") << QStringLiteral("after-base") << QStringList {second, QStringLiteral("Runs after base.desktop")};
        QTest::newRow("in a loop") << QStringLiteral("loop-a")
                                   << QStringList {first, QStringLiteral("Runs after loop-b, which leads back to this entry in a loop")};
    }

    void whyNotes()
    {
        QFETCH(QString, appName);
        QFETCH(QStringList, notes);
        Fixture f;
        setUp(f);
        setUpChains(f);
        const SandboxResult result = runTool(f, {QStringLiteral("-w"), appName});
        QCOMPARE(result.standardError, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QStringList lines {appName + QStringLiteral(": starts in this session"),
                           QStringLiteral("Decided by /etc/xdg/autostart/%1.desktop (system-wide)").arg(appName)};
        lines += notes;
        QCOMPARE(QString::fromUtf8(result.standardOutput), lines.join(QStringLiteral("\n  ")) + QLatin1Char('\n'));
    }

    void whyOfSeveralAndOfNone()
    {
        Fixture f;
        setUp(f);
        setUpChains(f);
        // Most recent first, as every option with values; a missing entry outweighs the rest.
        SandboxResult result = runTool(f, {QStringLiteral("-w"), QStringLiteral("base"), QStringLiteral("--why"), QStringLiteral("hidden")});
        QCOMPARE(result.exitCode, 3);
        QVERIFY(result.standardOutput.startsWith("hidden: does not start in this session\n"));
        QVERIFY(result.standardOutput.contains("\nbase: starts in this session\n"));
        const QString path = f.sandbox.home() + QStringLiteral("/elsewhere/base.desktop");
        QVERIFY(TestFiles::write(path, entry("Elsewhere")));
        result = runTool(f, {QStringLiteral("-w"), QStringLiteral("nothing"), QStringLiteral("-w"), path});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.standardOutput.startsWith(path.toUtf8() + ": starts in this session\n  Decided by /etc/xdg/autostart/base.desktop (system-wide)\n"));
        QCOMPARE(result.standardError, QByteArray("Error while explaining \"nothing\", error text: \"Cannot find application file\"!\n"));
    }

    void jsonListing()
    {
        Fixture f;
        setUp(f);
        setUpChains(f);
        const SandboxResult result = runTool(f, {QStringLiteral("-t"), QStringLiteral("--json")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardError, QByteArray());
        QVERIFY(result.standardOutput.endsWith("]\n"));
        QCOMPARE(result.standardOutput.count('\n'), 1);
        QJsonParseError error;
        const QJsonArray entries = QJsonDocument::fromJson(result.standardOutput, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QMap<QString, QJsonObject> byName;
        for (const QJsonValue &value : entries) {
            byName.insert(value.toObject().value(QStringLiteral("appName")).toString(), value.toObject());
        }
        QCOMPARE(byName.keys(),
                 (QStringList {QStringLiteral("after-base"),
                               QStringLiteral("after-hidden"),
                               QStringLiteral("after-later"),
                               QStringLiteral("after-missing"),
                               QStringLiteral("base"),
                               QStringLiteral("hidden"),
                               QStringLiteral("loop-a"),
                               QStringLiteral("loop-b"),
                               QStringLiteral("odd"),
                               QStringLiteral("second")}));
        const QJsonObject base {
            {QStringLiteral("name"), QStringLiteral("base")},
            {QStringLiteral("appName"), QStringLiteral("base")},
            {QStringLiteral("file"), QStringLiteral("/etc/xdg/autostart/base.desktop")},
            {QStringLiteral("scope"), QStringLiteral("system")},
            {QStringLiteral("locked"), false},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("starts"), true},
            {QStringLiteral("reasons"), QJsonArray()},
            {QStringLiteral("phase"), 1},
            {QStringLiteral("after"), QJsonValue::Null},
            {QStringLiteral("impact"),
             QJsonObject {{QStringLiteral("category"), QStringLiteral("medium")},
                          {QStringLiteral("cpuMs"), 120},
                          {QStringLiteral("ioBytes"), 600000},
                          {QStringLiteral("measurements"), 3}}},
        };
        QCOMPARE(byName.value(QStringLiteral("base")), base);
        const QJsonObject hidden = byName.value(QStringLiteral("hidden"));
        QCOMPARE(hidden.value(QStringLiteral("enabled")), QJsonValue(false));
        QCOMPARE(hidden.value(QStringLiteral("reasons")), QJsonValue(QJsonArray {QStringLiteral("Hidden=true in /etc/xdg/autostart/hidden.desktop")}));
        QCOMPARE(hidden.value(QStringLiteral("impact")), QJsonValue(QJsonValue::Null));
        const QJsonObject afterBase = byName.value(QStringLiteral("after-base"));
        QCOMPARE(afterBase.value(QStringLiteral("after")), QJsonValue(QStringLiteral("base.desktop")));
        QCOMPARE(afterBase.value(QStringLiteral("phase")), QJsonValue(2));
        // A name is a plain string: its control characters are JSON's to escape.
        const QJsonObject odd = byName.value(QStringLiteral("odd"));
        QCOMPARE(odd.value(QStringLiteral("name")), QJsonValue(QStringLiteral("Tab\there\nand a line")));
        QCOMPARE(odd.value(QStringLiteral("scope")), QJsonValue(QStringLiteral("personal")));
        QVERIFY(result.standardOutput.contains(R"("name":"Tab\there\nand a line")"));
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
