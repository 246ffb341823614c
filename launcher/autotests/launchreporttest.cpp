/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The session's launch chain, end to end: velt-admin-autostart starts the enabled
    entries through velt-open, which reports each started process to the start-up
    analyzer on a private session bus; the analyzer is started by the bus and stores
    one result per application. Where velt-open can give an application a cgroup of
    its own, the analyzer measures it there.
*/
#include <privatecgroup.h>
#include <sandbox.h>
#include <testfiles.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <utime.h>

namespace {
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

QByteArray entry(const QByteArray &name, const QByteArray &exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
}

// The "0::" line of a /proc/<pid>/cgroup text.
QByteArray cgroupLine(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("0::")) {
            return line;
        }
    }
    return QByteArray();
}
} // namespace

class LaunchReportTest : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        Sandbox sandbox;
        QString system;
        QString results;
        QString busConfigPath;
    };

    // Short analyzer settings so that a test takes seconds; the analyzer is started by
    // the bus from the build tree.
    static void
    setUp(Fixture &f, bool analysisOn, const QByteArray &analyzeSettings = "analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=5000\nappQuitTimeLimitMSec=1000\n")
    {
        const QString settings = f.sandbox.mount(QStringLiteral("/etc/xdg/velt-admin-startup-impact"));
        f.system = f.sandbox.mount(QStringLiteral("/etc/xdg/autostart"));
        f.sandbox.mount(QStringLiteral("/usr/share/applications"));
        QVERIFY(TestFiles::write(settings + QStringLiteral("/analyze_config.ini"), "[MainSettings]\n" + analyzeSettings));

        const QString services = f.sandbox.root() + QStringLiteral("/services");
        QVERIFY(TestFiles::write(services + QStringLiteral("/ru.vivoridir.velt.StartupAnalyze.service"),
                                 "[D-BUS Service]\nName=ru.vivoridir.velt.StartupAnalyze\nExec=" VELT_ANALYZER_PATH "\n"));
        f.busConfigPath = f.sandbox.root() + QStringLiteral("/bus.conf");
        QVERIFY(TestFiles::write(f.busConfigPath, QByteArray(busConfig).replace("@SERVICES@", services.toUtf8())));

        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/.config/velt/current.themerc"),
                                 QByteArray("[Variables]\nAutostartMonitor=") + (analysisOn ? "true" : "false") + "\n"));
        f.results = f.sandbox.home() + QStringLiteral("/.cache/velt-admin-startup-impact");
        f.sandbox.setEnvironment(QStringLiteral("PATH"), QStringLiteral(VELT_BIN_DIR ":") + qEnvironmentVariable("PATH"));
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt"));
    }

    // Runs @p script in a shell on a private session bus inside the sandbox, with @p arguments as $1...
    static SandboxResult runOnBus(const Fixture &f, const QString &script, const QStringList &arguments = {})
    {
        return f.sandbox.run(QStringLiteral("dbus-run-session"),
                             QStringList {QStringLiteral("--config-file=") + f.busConfigPath,
                                          QStringLiteral("--"),
                                          QStringLiteral("/bin/sh"),
                                          QStringLiteral("-c"),
                                          script,
                                          QStringLiteral("sh")} +
                                 arguments);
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

        const SandboxResult result = runOnBus(f,
                                              QStringLiteral("velt-admin-autostart -s || exit 2\n"
                                                             "for i in $(seq 300); do\n"
                                                             "  [ -f \"$HOME/.cache/velt-admin-startup-impact/sleeper\" ] && "
                                                             "[ -f \"$HOME/.cache/velt-admin-startup-impact/shell\" ] && exit 0\n"
                                                             "  sleep 0.1\n"
                                                             "done\n"
                                                             "exit 3\n"));
        QVERIFY2(result.exitCode == 0, result.standardError.constData());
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
        QTRY_VERIFY(QFile::exists(marker));
        // The analyzer makes its result directory when it starts: it was never asked.
        QVERIFY(!QFile::exists(f.results));
    }

    void applicationsRunInACgroupOfTheirOwn_data()
    {
        QTest::addColumn<QString>("where");
        // velt-open itself runs in the test's cgroup, which it may divide.
        QTest::newRow("below its own cgroup") << QStringLiteral("own");
        // velt-open runs in the root of the hierarchy; a user manager makes the scope.
        QTest::newRow("user manager's scope") << QStringLiteral("manager");
        // velt-open runs in the root of the hierarchy, which is never divided.
        QTest::newRow("none at the top") << QStringLiteral("none");
    }

    // A program that starts a busy worker and exits at once: only a cgroup of its own
    // shows what the worker costs.
    void applicationsRunInACgroupOfTheirOwn()
    {
        QFETCH(QString, where);
        PrivateCgroup cgroup;
        QVERIFY2(cgroup.isValid(), "This machine offers no cgroup v2 below this test's own in which it may make one (run as root).");
        Fixture f;
        setUp(f, true);
        const QString home = f.sandbox.home();
        QVERIFY(TestFiles::write(home + QStringLiteral("/daemonize.sh"),
                                 "cat /proc/self/cgroup > \"$HOME/app-cgroup\"\n"
                                 "( i=0; while [ $i -lt 150000 ]; do i=$((i+1)); done; : > \"$HOME/worker-done\" ) > /dev/null 2>&1 &\n"
                                 "exit 0\n"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/my-daemon.desktop"), entry("Daemon", "/bin/sh " + home.toUtf8() + "/daemonize.sh")));

        // Empty cgroups of earlier starts: one left long ago goes, a recent one stays.
        const QString stale = cgroup.path() + QStringLiteral("/app-velt-old-00000000.scope");
        const QString recent = cgroup.path() + QStringLiteral("/app-velt-recent-00000000.scope");
        QVERIFY(QDir().mkdir(stale));
        QVERIFY(QDir().mkdir(recent));
        const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
        const utimbuf times {static_cast<time_t>(hourAgo), static_cast<time_t>(hourAgo)};
        QCOMPARE(::utime(QFile::encodeName(stale).constData(), &times), 0);
        const QStringList topBefore = QDir(cgroup.parent()).entryList({QStringLiteral("app-velt-*")}, QDir::Dirs);

        const SandboxResult result =
            runOnBus(f,
                     QStringLiteral("P=$1 WHERE=$2 MANAGER=$3\n"
                                    "cat /proc/self/cgroup > \"$HOME/launcher-cgroup\"\n"
                                    "case $WHERE in\n"
                                    "own) echo $$ > \"$P/cgroup.procs\" || exit 4 ;;\n"
                                    "manager) sh -c 'echo $$ > \"$1/cgroup.procs\" && exec \"$2\" \"$HOME/manager-calls\"' sh \"$P\" "
                                    "\"$MANAGER\" > \"$HOME/manager-out\" &\n"
                                    "  for i in $(seq 100); do grep -q ready \"$HOME/manager-out\" && break; sleep 0.1; done ;;\n"
                                    "esac\n"
                                    "velt-open -e /etc/xdg/autostart/my-daemon.desktop || exit 2\n"
                                    "for i in $(seq 300); do\n"
                                    "  [ -f \"$HOME/.cache/velt-admin-startup-impact/my-daemon\" ] && [ -f \"$HOME/worker-done\" ] && exit 0\n"
                                    "  sleep 0.1\n"
                                    "done\n"
                                    "exit 3\n"),
                     {cgroup.path(), where, QStringLiteral(FAKE_USER_MANAGER_PATH)});
        QVERIFY2(result.exitCode == 0, result.standardError.constData());

        const QByteArray appCgroup = cgroupLine(TestFiles::read(home + QStringLiteral("/app-cgroup")));
        const QSettings stored(f.results + QStringLiteral("/my-daemon"), QSettings::IniFormat);
        const double storedCpu = stored.value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toDouble();
        if (where == QLatin1String("none")) {
            QCOMPARE(appCgroup, cgroupLine(TestFiles::read(home + QStringLiteral("/launcher-cgroup"))));
            QCOMPARE(QDir(cgroup.parent()).entryList({QStringLiteral("app-velt-*")}, QDir::Dirs), topBefore);
            QVERIFY(QFileInfo::exists(stale));
            return;
        }

        const QRegularExpression scope(QStringLiteral("^0::.*/%1/(app-velt-my\\\\x2ddaemon-[0-9a-f]{8}\\.scope)$").arg(cgroup.name()));
        const QRegularExpressionMatch match = scope.match(QString::fromUtf8(appCgroup));
        QVERIFY2(match.hasMatch(), appCgroup.constData());
        if (where == QLatin1String("manager")) {
            QCOMPARE(TestFiles::read(home + QStringLiteral("/manager-calls")), match.captured(1).toUtf8() + " fail Description PIDs Slice CollectMode\n");
        } else {
            QVERIFY(!QFileInfo::exists(stale));
            QVERIFY(QFileInfo::exists(recent));
        }
        // The analyzer took the cgroup's own figure, the worker's time included.
        const QByteArray usage = TestFiles::read(cgroup.path() + QLatin1Char('/') + match.captured(1) + QStringLiteral("/cpu.stat")).split('\n').value(0);
        const double cgroupCpu = usage.mid(usage.indexOf(' ') + 1).toDouble() / 1000;
        QVERIFY2(cgroupCpu >= 50, usage.constData());
        QVERIFY2(std::abs(storedCpu - cgroupCpu) <= 0.05 * cgroupCpu + 20,
                 qPrintable(QStringLiteral("stored %1 ms, cgroup %2 ms").arg(storedCpu).arg(cgroupCpu)));
    }

    /*
     * Every shape of application, started through velt-open at the analyzer's
     * default interval, in a cgroup of its own and without one, is stored as
     * the kernel counts it: disk I/O within 5% + 64 KiB, CPU time within
     * 5% + 20 ms. The application's processes report what the kernel counted
     * for them (with the children they waited for) beside the data they write.
     */
    void measuresEveryShapeAsTheKernelCounts_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("processes"); ///< that report

        const QList<QPair<QString, int>> shapes {
            // Gone before the first sample could see its bytes.
            {QStringLiteral("write"), 1},
            // Each child's bytes reach the parent once it has waited for it.
            {QStringLiteral("serialwrite"), 1},
            // Its parent ended at once: nothing inside the application reaps it.
            {QStringLiteral("detachedwrite"), 2},
            {QStringLiteral("burn"), 1},
            {QStringLiteral("threads"), 1},
            {QStringLiteral("serial"), 1},
            {QStringLiteral("daemon"), 2},
        };
        for (const auto &shape : shapes) {
            for (const QString &where : {QStringLiteral("own"), QStringLiteral("none")}) {
                QTest::newRow(qPrintable(shape.first + QLatin1Char(' ') + where)) << shape.first << where << shape.second;
            }
        }
    }

    void measuresEveryShapeAsTheKernelCounts()
    {
        QFETCH(QString, shape);
        QFETCH(QString, where);
        QFETCH(int, processes);
        PrivateCgroup cgroup;
        QVERIFY2(cgroup.isValid(), "This machine offers no cgroup v2 below this test's own in which it may make one (run as root).");
        // A file system in memory counts no I/O: the data goes below the build tree, or,
        // where a checkout lies in memory, below /var/tmp, which a machine keeps on disk.
        const QStringList candidates {QCoreApplication::applicationDirPath(), QStringLiteral("/var/tmp")};
        std::unique_ptr<QTemporaryDir> disk;
        for (const QString &folder : candidates) {
            struct statfs fileSystem
            {
            };
            if (::statfs(QFile::encodeName(folder).constData(), &fileSystem) == 0 && fileSystem.f_type != TMPFS_MAGIC && fileSystem.f_type != RAMFS_MAGIC) {
                disk = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/launchreporttest-XXXXXX"));
                break;
            }
        }
        QVERIFY2(disk, qPrintable(QStringLiteral("%1 all lie in memory, where writes count as no I/O").arg(candidates.join(QStringLiteral(" and ")))));
        QVERIFY(disk->isValid());

        Fixture f;
        // The default interval and limit, at which the figures are meant to hold.
        setUp(f, true, "appQuitTimeLimitMSec=1000\n");
        const QString report = disk->path() + QStringLiteral("/report");
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/shape.desktop"),
                                 entry("Shape", QByteArray(IMPACT_WORKLOAD_PATH " shape ") + shape.toUtf8() + ' ' + QFile::encodeName(report))));

        const SandboxResult result =
            runOnBus(f,
                     QStringLiteral("P=$1 WHERE=$2\n"
                                    "[ $WHERE = own ] && { echo $$ > \"$P/cgroup.procs\" || exit 4; }\n"
                                    // The top of the hierarchy is never divided.
                                    "[ $WHERE = none ] && { echo $$ > \"$(findmnt -n -t cgroup2 -o TARGET | head -n 1)/cgroup.procs\" || exit 5; }\n"
                                    "printf x | velt-open -e /etc/xdg/autostart/shape.desktop || exit 2\n"
                                    "for i in $(seq 600); do\n"
                                    "  [ -f \"$HOME/.cache/velt-admin-startup-impact/shape\" ] && exit 0\n"
                                    "  sleep 0.05\n"
                                    "done\n"
                                    "exit 3\n"),
                     {cgroup.path(), where});
        QVERIFY2(result.exitCode == 0, result.standardError.constData());
        // The analyzer, started by the bus, writes to the bus's standard error.
        for (const char *report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
            QVERIFY2(!result.standardError.contains(report), result.standardError.constData());
        }

        // Every process has reported by now: the supervisor has reaped them all.
        const QList<QByteArray> lines = TestFiles::read(report).trimmed().split('\n');
        QCOMPARE(lines.size(), processes);
        double kernelCpu = 0;
        qint64 kernelIO = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith("cpu_ms=")) {
                kernelCpu += line.mid(7).toDouble();
            } else if (line.startsWith("io_bytes=")) {
                kernelIO += line.mid(9).toLongLong();
            }
        }
        const QSettings stored(f.results + QStringLiteral("/shape"), QSettings::IniFormat);
        const double storedCpu = stored.value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toDouble();
        const qint64 storedIO = stored.value(QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong();
        const QString figures =
            QStringLiteral("%1 %2: kernel %3 bytes %4 ms, stored %5 bytes %6 ms").arg(shape, where).arg(kernelIO).arg(kernelCpu).arg(storedIO).arg(storedCpu);
        qInfo().noquote() << figures;
        if (shape.endsWith(QLatin1String("write"))) {
            QVERIFY2(kernelIO >= 8 * 1024 * 1024, qPrintable(figures));
            QVERIFY2(std::abs(storedIO - kernelIO) <= 0.05 * kernelIO + 64 * 1024, qPrintable(figures));
        } else {
            QVERIFY2(kernelCpu >= 300, qPrintable(figures));
            QVERIFY2(std::abs(storedCpu - kernelCpu) <= 0.05 * kernelCpu + 20, qPrintable(figures));
        }
    }

    /*
     * The supervisor is the application's parent only with analysis on, and
     * only until the analyzer has stored its figures: at the analyzer's time
     * limit an application that still runs carries on with another parent.
     */
    void theSupervisorStaysForTheMeasurementOnly_data()
    {
        QTest::addColumn<bool>("analysisOn");
        QTest::addColumn<int>("holdSeconds"); ///< how long the application runs

        QTest::newRow("analysis off") << false << 0;
        QTest::newRow("application ends in time") << true << 0;
        QTest::newRow("application outlives the time limit") << true << 30;
    }

    void theSupervisorStaysForTheMeasurementOnly()
    {
        QFETCH(bool, analysisOn);
        QFETCH(int, holdSeconds);
        Fixture f;
        setUp(f, analysisOn, "analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=1000\nappQuitTimeLimitMSec=1000\n");
        const QString home = f.sandbox.home();
        QVERIFY(TestFiles::write(home + QStringLiteral("/app.sh"),
                                 "cat /proc/$PPID/comm > \"$HOME/parent-comm\"\n"
                                 "echo $PPID > \"$HOME/parent\"\n"
                                 "echo $$ > \"$HOME/app\"\n"
                                 "exec sleep \"$1\"\n"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/held.desktop"),
                                 entry("Held", "/bin/sh " + home.toUtf8() + "/app.sh " + QByteArray::number(holdSeconds))));

        // The application's output would hold the sandbox's pipes open.
        const SandboxResult result =
            runOnBus(f,
                     QStringLiteral("ANALYSIS=$1\n"
                                    "velt-open -e /etc/xdg/autostart/held.desktop < /dev/null > /dev/null 2>&1 || exit 2\n"
                                    "for i in $(seq 300); do [ -s \"$HOME/app\" ] && break; sleep 0.05; done\n"
                                    "APP=$(cat \"$HOME/app\") SUP=$(cat \"$HOME/parent\")\n"
                                    "echo \"parent=$(cat \"$HOME/parent-comm\")\"\n"
                                    "if [ \"$ANALYSIS\" = on ]; then\n"
                                    "  for i in $(seq 300); do\n"
                                    "    [ -f \"$HOME/.cache/velt-admin-startup-impact/held\" ] && break\n"
                                    "    sleep 0.05\n"
                                    "  done\n"
                                    "  for i in $(seq 100); do\n"
                                    "    grep -qs velt-open-super /proc/$SUP/comm || break\n"
                                    "    sleep 0.05\n"
                                    "  done\n"
                                    "fi\n"
                                    "grep -qs velt-open-super /proc/$SUP/comm && echo supervisor=stays || echo supervisor=gone\n"
                                    "if [ -e /proc/$APP ]; then\n"
                                    "  echo \"app_parent_is_supervisor=$( [ \"$(cut -d' ' -f4 /proc/$APP/stat)\" = \"$SUP\" ] && echo yes || echo no)\"\n"
                                    "  kill $APP\n"
                                    "fi\n"),
                     {analysisOn ? QStringLiteral("on") : QStringLiteral("off")});
        QVERIFY2(result.exitCode == 0, result.standardError.constData());
        const QByteArray output = result.standardOutput;
        QCOMPARE(output.contains("parent=velt-open-super\n"), analysisOn);
        QVERIFY2(output.contains("supervisor=gone\n"), output.constData());
        QCOMPARE(QFile::exists(f.results + QStringLiteral("/held")), analysisOn);
        if (holdSeconds > 0) {
            QVERIFY2(output.contains("app_parent_is_supervisor=no\n"), output.constData());
        }
    }

    void missingBusDoesNotStopTheStart()
    {
        Fixture f;
        setUp(f, true);
        const QString marker = f.sandbox.home() + QStringLiteral("/started");
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/marker.desktop"), entry("Marker", "touch " + marker.toUtf8())));
        f.sandbox.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));

        const SandboxResult result =
            f.sandbox.run(QStringLiteral(VELT_BIN_DIR "/velt-open"), {QStringLiteral("-e"), f.system + QStringLiteral("/marker.desktop")});
        QCOMPARE(result.exitCode, 0);
        QTRY_VERIFY(QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(LaunchReportTest)

#include "launchreporttest.moc"
