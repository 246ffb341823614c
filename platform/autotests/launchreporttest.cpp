/*
    The session's launch chain, end to end: velt-admin-autostart starts the enabled
    entries through velt-open, which reports each started process to the start-up
    analyzer on a private session bus; the analyzer is started by the bus and stores
    one result per application.
*/
#include <sandbox.h>
#include <testfiles.h>

#include <QTest>

namespace {
// Configuration for the private session bus: it listens on a socket in /tmp, and setUp replaces
// @SERVICES@ with the sandbox's service folder so that the bus starts the analyzer on the first
// call to its name. The default policy lets any client send to any name, eavesdrop and own any
// name.
const QByteArray busConfig = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:tmpdir=/tmp</listen>\n"
                             "  <servicedir>@SERVICES@</servicedir>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";

// The name and Exec value are put in as given, so any quoting in @p exec reaches the file
// unchanged, as with the shell entry's "sh -c \"sleep 0.2\"".
QByteArray entry(const QByteArray &name, const QByteArray &exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
}
} // namespace

class LaunchReportTest : public QObject
{
    Q_OBJECT

private:
    // system is the sandbox's system autostart folder, results the folder where the analyzer
    // stores one file per application, and busConfigPath the file handed to dbus-run-session.
    struct Fixture
    {
        Sandbox sandbox;
        QString system;
        QString results;
        QString busConfigPath;
    };

    // Short analyzer settings so that a test takes seconds; the analyzer is started by
    // the bus from the build tree.
    static void setUp(Fixture &f, bool analysisOn)
    {
        // The analyzer settings take a sample every 20 ms with a 5000 ms limit, which keeps each
        // run within seconds.
        const QString settings = f.sandbox.mount(QStringLiteral("/etc/xdg/velt-admin-startup-impact"));
        f.system = f.sandbox.mount(QStringLiteral("/etc/xdg/autostart"));
        f.sandbox.mount(QStringLiteral("/usr/share/applications"));
        QVERIFY(TestFiles::write(settings + QStringLiteral("/analyze_config.ini"),
                                 "[MainSettings]\nanalyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=5000\nappQuitTimeLimitMSec=1000\n"));

        // This activation file names the analyzer binary from the build tree, so the bus starts it
        // without anything being installed.
        const QString services = f.sandbox.root() + QStringLiteral("/services");
        QVERIFY(TestFiles::write(services + QStringLiteral("/ru.vivoridir.velt.StartupAnalyze.service"),
                                 "[D-BUS Service]\nName=ru.vivoridir.velt.StartupAnalyze\nExec=" VELT_ANALYZER_PATH "\n"));
        f.busConfigPath = f.sandbox.root() + QStringLiteral("/bus.conf");
        QVERIFY(TestFiles::write(f.busConfigPath, QByteArray(busConfig).replace("@SERVICES@", services.toUtf8())));

        // analysisOn is written as AutostartMonitor into the user's theme file; the tests switch
        // analysis on or off only through this value.
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/.config/velt/current.themerc"),
                                 QByteArray("[Variables]\nAutostartMonitor=") + (analysisOn ? "true" : "false") + "\n"));
        f.results = f.sandbox.home() + QStringLiteral("/.cache/velt-admin-startup-impact");
        // The build's bin folder goes first in PATH, so the script's velt-admin-autostart and
        // velt-open come from the build, as does every program they look up.
        f.sandbox.setEnvironment(QStringLiteral("PATH"), QStringLiteral(VELT_BIN_DIR ":") + qEnvironmentVariable("PATH"));
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt"));
    }

    // Runs @p script in a shell on a private session bus inside the sandbox.
    static SandboxResult runOnBus(const Fixture &f, const QString &script)
    {
        // dbus-run-session starts a bus with this configuration, runs the script with the bus
        // address set, and ends the bus when the script exits.
        return f.sandbox.run(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--config-file=") + f.busConfigPath, QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString reason;
        // A test that cannot run here fails: a skip would pass unseen.
        QVERIFY2(Sandbox::isSupported(&reason), qPrintable(reason));
    }

    void startedEntriesAreMeasured()
    {
        Fixture f;
        setUp(f, true);
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/sleeper.desktop"), entry("Sleeper", "sleep 0.3")));
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/.config/autostart/shell.desktop"), entry("Shell", "sh -c \"sleep 0.2\"")));

        // The script exits with 2 when velt-admin-autostart fails. It then checks up to 300 times,
        // 0.1 s apart (about 30 s), for both result files and exits with 3 if they do not all
        // appear. Each result file is named after its entry file without ".desktop".
        const SandboxResult result = runOnBus(f,
                                              QStringLiteral("velt-admin-autostart -s || exit 2\n"
                                                             "for i in $(seq 300); do\n"
                                                             "  [ -f \"$HOME/.cache/velt-admin-startup-impact/sleeper\" ] && "
                                                             "[ -f \"$HOME/.cache/velt-admin-startup-impact/shell\" ] && exit 0\n"
                                                             "  sleep 0.1\n"
                                                             "done\n"
                                                             "exit 3\n"));
        QVERIFY2(result.exitCode == 0, result.standardError.constData());
        // The exact list shows one result for each entry, from the system folder and from the
        // user's autostart folder, and no others.
        QCOMPARE(QDir(f.results).entryList(QDir::Files, QDir::Name), (QStringList {QStringLiteral("shell"), QStringLiteral("sleeper")}));
        QVERIFY(TestFiles::read(f.results + QStringLiteral("/sleeper")).contains("[AnalyzeInfo]"));
    }

    void nothingIsReportedWhenAnalysisIsOff()
    {
        Fixture f;
        setUp(f, false);
        const QString marker = f.sandbox.home() + QStringLiteral("/started");
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/marker.desktop"), entry("Marker", "touch " + marker.toUtf8())));

        const SandboxResult result = runOnBus(f, QStringLiteral("velt-open -e /etc/xdg/autostart/marker.desktop"));
        QCOMPARE(result.exitCode, 0);
        // velt-open returns before the detached program has run, so the marker is polled for
        // rather than checked once.
        QTRY_VERIFY(QFile::exists(marker));
        // The analyzer makes its result directory when it starts: it was never asked.
        QVERIFY(!QFile::exists(f.results));
    }

    void missingBusDoesNotStopTheStart()
    {
        Fixture f;
        setUp(f, true);
        const QString marker = f.sandbox.home() + QStringLiteral("/started");
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/marker.desktop"), entry("Marker", "touch " + marker.toUtf8())));
        // The bus address points at a socket that does not exist and velt-open runs without
        // dbus-run-session, so no bus can be reached; exit code 0 and the marker show that the
        // start still happens.
        f.sandbox.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));

        const SandboxResult result =
            f.sandbox.run(QStringLiteral(VELT_BIN_DIR "/velt-open"), {QStringLiteral("-e"), f.system + QStringLiteral("/marker.desktop")});
        QCOMPARE(result.exitCode, 0);
        QTRY_VERIFY(QFile::exists(marker));
    }
};

// The test needs no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(LaunchReportTest)

#include "launchreporttest.moc"
