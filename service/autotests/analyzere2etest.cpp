/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The real service on a private session bus, measuring real processes, in a
    private mount namespace whose /etc/xdg/velt-admin-startup-impact holds the
    test's settings (20 ms interval, 2 s limit, 3 s idle time).
*/
#include "sandbox.h"

#include <privatecgroup.h>
#include <testfiles.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

namespace {
// Beyond the kernel's largest pid: such a process never exists, and its
// result is stored at once.
const QString s_noSuchPid = QString::number(4194304 + 23);
const QByteArray s_quickSettings = "analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=300\nappQuitTimeLimitMSec=500\n";

QHash<QString, QString> keyValues(const QByteArray &text)
{
    QHash<QString, QString> result;
    for (const QByteArray &line : text.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0) {
            result.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    return result;
}

// The bytes this process has caused to be written to a storage device.
qint64 writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes:")) {
            return line.mid(12).trimmed().toLongLong();
        }
    }
    return -1;
}

/*
 * Whether the kernel counts writes below @p path as I/O, as it does for a
 * file system on a block device and not for one in memory. Tried rather than
 * told from the file system's type: an overlay, a bind mount or a network
 * file system could go either way.
 */
bool countsWrites(const QString &path)
{
    constexpr int probeSize = 256 * 1024;
    QTemporaryFile probe(path + QStringLiteral("/io-probe-XXXXXX"));
    const qint64 before = writtenBytes();
    if (before < 0 || !probe.open() || probe.write(QByteArray(probeSize, 'x')) != probeSize || !probe.flush() || ::fsync(probe.handle()) != 0) {
        return false;
    }
    return writtenBytes() - before >= probeSize;
}

bool sanitizerClean(const QByteArray &errors)
{
    return !errors.contains("ThreadSanitizer") && !errors.contains("AddressSanitizer") && !errors.contains("runtime error:") &&
        !errors.contains("LeakSanitizer");
}
} // namespace

class AnalyzerE2ETest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void measuresRealProcesses();
    void measuresShapesExactlyInTheirCgroup();
    void startsOnDemandAndNeverQuitsWithZeroIdleTime();
    void storesOnlyWhereItMay_data();
    void storesOnlyWhereItMay();
    void ignoresOtherUsersProcesses();
    void refusesNamesNoFileMayHave_data();
    void refusesNamesNoFileMayHave();
    void answersABurstInBoundedMemory();

private:
    void prepare(const QByteArray &settings);
    bool store(const QStringList &calls, const QString &mode = QString(), QByteArray *serviceErrors = nullptr);
    QString resultDir() const;
    QString workDir() const;
    std::unique_ptr<Sandbox> m_sandbox;
};

void AnalyzerE2ETest::init()
{
    QString reason;
    QVERIFY2(Sandbox::isSupported(&reason), qPrintable(reason));
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

QString AnalyzerE2ETest::resultDir() const
{
    return m_sandbox->home() + QStringLiteral("/.cache/velt-admin-startup-impact");
}

QString AnalyzerE2ETest::workDir() const
{
    return m_sandbox->home() + QStringLiteral("/work");
}

void AnalyzerE2ETest::prepare(const QByteArray &settings)
{
    const QString systemDir = m_sandbox->mount(QStringLiteral("/etc/xdg/velt-admin-startup-impact"));
    QFile analyzeConfig(systemDir + QStringLiteral("/analyze_config.ini"));
    QVERIFY(analyzeConfig.open(QIODevice::WriteOnly));
    analyzeConfig.write("[MainSettings]\n" + settings);
    QFile categoryConfig(systemDir + QStringLiteral("/category_config.ini"));
    QVERIFY(categoryConfig.open(QIODevice::WriteOnly));
    categoryConfig.write("[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=524288\nstartMediumCpuTimeMilliseconds=250\n"
                         "startHighIOReadWriteBytes=5242880\nstartHighCpuTimeMilliseconds=1500\n");
    QVERIFY(QDir().mkpath(workDir()));
}

void AnalyzerE2ETest::measuresRealProcesses()
{
    prepare("analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=2000\nappQuitTimeLimitMSec=3000\n");
    // Writes to a file system in memory are not counted as I/O: when the
    // sandbox lies on one, the workload writes beside this test or below
    // /var/tmp, whichever lies on a disk.
    QTemporaryDir besideTest(QCoreApplication::applicationDirPath() + QStringLiteral("/analyzere2etest-XXXXXX"));
    QTemporaryDir varTmp(QStringLiteral("/var/tmp/analyzere2etest-XXXXXX"));
    QString work;
    for (const QString &candidate : {workDir(), besideTest.path(), varTmp.path()}) {
        if (!candidate.isEmpty() && countsWrites(candidate)) {
            work = candidate;
            break;
        }
    }
    QVERIFY2(!work.isEmpty(),
             qPrintable(QStringLiteral("No folder where writes count as I/O: tried %1, %2 and %3").arg(workDir(), besideTest.path(), varTmp.path())));
    const SandboxResult result = m_sandbox->run(
        QStringLiteral(DRIVER_BINARY), {QStringLiteral("measure"), QStringLiteral(SERVICE_BINARY), QStringLiteral(WORKLOAD_BINARY), work, resultDir()}, 180000);
    const auto seen = keyValues(result.standardOutput);
    qDebug().noquote() << result.standardOutput;
    QFile serviceErrors(work + QStringLiteral("/service.stderr"));
    QVERIFY(serviceErrors.open(QIODevice::ReadOnly));
    const QByteArray errors = serviceErrors.readAll();
    QVERIFY2(sanitizerClean(errors + result.standardError), errors.constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(seen.value(QStringLiteral("calls_ok")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("single_exit")), QStringLiteral("0"));
    QCOMPARE(seen.value(QStringLiteral("tree_exit")), QStringLiteral("0"));

    auto stored = [this](const QString &name, const QString &key) {
        return QSettings(resultDir() + QLatin1Char('/') + name, QSettings::IniFormat).value(key);
    };

    // What the files hold: only the accepted names, each measured once.
    QStringList files = QDir(resultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    files.sort();
    QCOMPARE(files,
             (QStringList {QStringLiteral("ended"), QStringLiteral("escape"), QStringLiteral("long"), QStringLiteral("single"), QStringLiteral("tree")}));
    QCOMPARE(QDir(m_sandbox->home() + QStringLiteral("/.cache")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("velt-admin-startup-impact")});
    for (const QString &name : qAsConst(files)) {
        QCOMPARE(stored(name, QStringLiteral("AnalyzeMeanMetrics/CountCpuTimeMilliseconds")).toUInt(),
                 name == QLatin1String("ended") || name == QLatin1String("escape") ? 0u : 1u);
    }

    // A single process: its CPU time as the kernel counts it, and the bytes it wrote and synced.
    const double kernelCpu = seen.value(QStringLiteral("cpu_ms")).toDouble();
    QVERIFY(kernelCpu >= 400);
    const double singleCpu = stored(QStringLiteral("single"), QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toDouble();
    QVERIFY2(std::abs(singleCpu - kernelCpu) <= 0.1 * kernelCpu + 20, qPrintable(QStringLiteral("stored %1 ms, kernel %2 ms").arg(singleCpu).arg(kernelCpu)));

    // A tree: one child burns, the root writes.
    const double burnerCpu = seen.value(QStringLiteral("burner_cpu_ms")).toDouble();
    QVERIFY(burnerCpu >= 400);
    QVERIFY(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toDouble() >= 0.9 * burnerCpu - 20);
    QCOMPARE(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("MediumImpact"));

    // Ended within its time limit: the I/O level of its last sample is kept.
    QVERIFY(stored(QStringLiteral("single"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 262144);
    QVERIFY(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 1048576);

    // Already ended when called: stored at once, with nothing measured.
    QCOMPARE(seen.value(QStringLiteral("ended_stored_early")), QStringLiteral("true"));
    QCOMPARE(stored(QStringLiteral("ended"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong(), 0LL);
    QCOMPARE(stored(QStringLiteral("ended"), QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toUInt(), 0u);
    QCOMPARE(stored(QStringLiteral("ended"), QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("UnknowImpact"));

    // Still running at its limit: stored once, after the limit, and then left alone.
    QCOMPARE(seen.value(QStringLiteral("long_stored_early")), QStringLiteral("false"));
    QCOMPARE(seen.value(QStringLiteral("long_stored")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("long_still_running")), QStringLiteral("true"));

    // Idle after the last application: quits by itself, not before its idle time.
    QCOMPARE(seen.value(QStringLiteral("service_quit")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("service_exit_code")), QStringLiteral("0"));
    // A coarse timer may fire up to 5% early.
    QVERIFY(seen.value(QStringLiteral("service_quit_after_idle_ms")).toLongLong() >= 2800);
}

/*
 * Four shapes of application, at the default sampling interval, each in a
 * cgroup of its own and then without one. In its cgroup every shape is
 * stored as the kernel counts it. On /proc alone a shape is never stored
 * above the kernel's figure, a lone process or one with threads loses about
 * the interval before it ends, children a tracked parent reaped are counted
 * at their full time, and a worker whose parent ended before the first
 * sample is not seen at all.
 */
void AnalyzerE2ETest::measuresShapesExactlyInTheirCgroup()
{
    PrivateCgroup cgroup;
    QVERIFY2(!cgroup.path().isEmpty(), "This machine offers no cgroup v2 below this test's own in which it may make one (run as root).");
    prepare("appQuitTimeLimitMSec=1500\n");
    const SandboxResult result =
        m_sandbox->run(QStringLiteral(DRIVER_BINARY),
                       {QStringLiteral("shapes"), QStringLiteral(SERVICE_BINARY), QStringLiteral(WORKLOAD_BINARY), workDir(), resultDir(), cgroup.path()},
                       300000);
    const auto seen = keyValues(result.standardOutput);
    QFile serviceErrors(workDir() + QStringLiteral("/service.stderr"));
    QVERIFY(serviceErrors.open(QIODevice::ReadOnly));
    const QByteArray errors = serviceErrors.readAll();
    QVERIFY2(sanitizerClean(errors + result.standardError), errors.constData());

    // Every figure first, so that a failure shows them all.
    const QStringList shapes {QStringLiteral("burn"), QStringLiteral("threads"), QStringLiteral("serial"), QStringLiteral("daemon")};
    for (const QString &path : {QStringLiteral("cgroup"), QStringLiteral("proc")}) {
        for (const QString &shape : shapes) {
            const QString name = path + QLatin1Char('-') + shape;
            qInfo().noquote() << QStringLiteral("%1: kernel %2 ms, stored %3 ms%4")
                                     .arg(name, 15)
                                     .arg(seen.value(name + QStringLiteral("_kernel_ms")), 8)
                                     .arg(seen.value(name + QStringLiteral("_stored_ms")), 4)
                                     .arg(path == QLatin1String("cgroup")
                                              ? QStringLiteral(", cgroup %1 ms").arg(seen.value(name + QStringLiteral("_cgroup_ms")))
                                              : QString());
        }
    }
    QVERIFY2(result.exitCode == 0 && seen.value(QStringLiteral("shapes_ran")) == QLatin1String("true"), result.standardOutput.constData());
    QCOMPARE(seen.value(QStringLiteral("service_quit")), QStringLiteral("true"));

    for (const QString &path : {QStringLiteral("cgroup"), QStringLiteral("proc")}) {
        for (const QString &shape : shapes) {
            const QString name = path + QLatin1Char('-') + shape;
            const double kernel = seen.value(name + QStringLiteral("_kernel_ms")).toDouble();
            const double stored = seen.value(name + QStringLiteral("_stored_ms")).toDouble();
            const QString figures = QStringLiteral("%1: kernel %2 ms, stored %3 ms").arg(name).arg(kernel).arg(stored);
            QVERIFY2(kernel > 0, qPrintable(figures));
            if (path == QLatin1String("cgroup")) {
                QVERIFY2(std::abs(stored - kernel) <= 0.05 * kernel + 20, qPrintable(figures));
                continue;
            }
            QVERIFY2(stored <= 1.05 * kernel + 20, qPrintable(figures));
            if (shape == QLatin1String("burn") || shape == QLatin1String("threads")) {
                QVERIFY2(stored >= 0.75 * kernel - 20, qPrintable(figures));
            } else if (shape == QLatin1String("serial")) {
                // Each child is counted whole once its parent has reaped it;
                // only the largest of the increases of one sample counts.
                QVERIFY2(stored >= 0.5 * kernel, qPrintable(figures));
            }
        }
    }
}

void AnalyzerE2ETest::startsOnDemandAndNeverQuitsWithZeroIdleTime()
{
    prepare("analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=300\nappQuitTimeLimitMSec=0\n");
    const SandboxResult result =
        m_sandbox->run(QStringLiteral(DRIVER_BINARY), {QStringLiteral("activation"), QStringLiteral(SERVICE_FILE_DIR), workDir(), resultDir()}, 120000);
    const auto seen = keyValues(result.standardOutput);
    QVERIFY2(sanitizerClean(result.standardError), result.standardError.constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(seen.value(QStringLiteral("owned_before")), QStringLiteral("false"));
    QCOMPARE(seen.value(QStringLiteral("calls_ok")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("activated_stored")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("still_running")), QStringLiteral("true"));
}

/*
 * Runs the service through the driver's "store" mode; false, with a warning,
 * when the run itself went wrong. @p serviceErrors receives what the service
 * wrote on standard error. With @p mode "full" the result directory is a tiny
 * file system filled up around a copy of <work>/old stored as "app", and what
 * it holds afterwards is copied to <work>/after; with "ro" it is mounted
 * read-only.
 */
bool AnalyzerE2ETest::store(const QStringList &calls, const QString &mode, QByteArray *serviceErrors)
{
    const QString script = QStringLiteral("R=$1 W=$2 M=$3; shift 3\n"
                                          "case $M in\n"
                                          "full) mount -t tmpfs -o size=16k tmpfs \"$R\" && cp \"$W/old\" \"$R/app\" || exit 125\n"
                                          "      dd if=/dev/zero of=\"$R/.filler\" bs=4096 2>/dev/null ;;\n"
                                          "ro) mount --bind \"$R\" \"$R\" && mount -o remount,ro,bind \"$R\" || exit 125 ;;\n"
                                          "esac\n"
                                          "\"$@\" || exit\n"
                                          "if [ \"$M\" = full ]; then mkdir \"$W/after\" && cp -a \"$R/.\" \"$W/after/\"; fi\n");
    const SandboxResult result = m_sandbox->run(QStringLiteral("/bin/sh"),
                                                QStringList {QStringLiteral("-c"),
                                                             script,
                                                             QStringLiteral("sh"),
                                                             resultDir(),
                                                             workDir(),
                                                             mode.isEmpty() ? QStringLiteral("none") : mode,
                                                             QStringLiteral(DRIVER_BINARY),
                                                             QStringLiteral("store"),
                                                             QStringLiteral(SERVICE_BINARY),
                                                             workDir()} +
                                                    calls,
                                                120000);
    QFile serviceStderr(workDir() + QStringLiteral("/service.stderr"));
    const QByteArray errors = serviceStderr.open(QIODevice::ReadOnly) ? serviceStderr.readAll() : QByteArray();
    if (serviceErrors) {
        *serviceErrors = errors;
    }
    const auto seen = keyValues(result.standardOutput);
    const bool ok = result.exitCode == 0 && seen.value(QStringLiteral("calls_ok")) == QLatin1String("true") &&
        seen.value(QStringLiteral("service_quit")) == QLatin1String("true") && seen.value(QStringLiteral("service_exit_code")) == QLatin1String("0") &&
        sanitizerClean(errors);
    if (!ok) {
        qWarning().noquote() << "exit code" << result.exitCode << result.standardOutput << result.standardError << errors;
    }
    return ok;
}

void AnalyzerE2ETest::storesOnlyWhereItMay_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("link to a file outside") << QStringLiteral("file link");
    // People move ~/.cache and leave a link behind.
    QTest::newRow("directory behind a link") << QStringLiteral("own directory");
    QTest::newRow("directory of another user") << QStringLiteral("foreign directory");
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("read-only directory") << QStringLiteral("ro");
}

void AnalyzerE2ETest::storesOnlyWhereItMay()
{
    QFETCH(QString, setup);
    prepare(s_quickSettings);
    const QString name = QStringLiteral("velt-impact-e2e-app");
    const QString cacheDir = m_sandbox->home() + QStringLiteral("/.cache");
    QVERIFY(QDir().mkpath(cacheDir));
    // Not what the service would write for a process that is gone, so that
    // any rewrite shows.
    const QByteArray old = "[AnalyzeInfo]\nCategory=HighImpact\nCpuTimeMilliseconds=9999\nIOReadWriteBytes=1\n";

    if (setup == QLatin1String("file link")) {
        const QString outside = m_sandbox->home() + QStringLiteral("/passwd");
        QVERIFY(TestFiles::write(outside, "root:x:0:0:root:/root:/bin/sh\n"));
        QVERIFY(QDir().mkpath(resultDir()));
        QVERIFY(QFile::link(outside, resultDir() + QLatin1Char('/') + name));
        QVERIFY(store({s_noSuchPid, name + QStringLiteral(".desktop")}));
        QCOMPARE(TestFiles::read(outside), QByteArray("root:x:0:0:root:/root:/bin/sh\n"));
        const QFileInfo stored(resultDir() + QLatin1Char('/') + name);
        QVERIFY(!stored.isSymLink());
        QCOMPARE(QSettings(stored.filePath(), QSettings::IniFormat).value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("UnknowImpact"));
    } else if (setup == QLatin1String("own directory") || setup == QLatin1String("foreign directory")) {
        const bool foreign = setup == QLatin1String("foreign directory");
        // The superuser gets a fixture handed to "nobody"; anyone else the
        // root directory, which is not theirs and which they cannot write.
        QString target = m_sandbox->root() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(target));
        if (foreign && ::geteuid() != 0) {
            target = QStringLiteral("/");
        } else if (foreign) {
            QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
        }
        QVERIFY(QFile::link(target, resultDir()));
        QByteArray errors;
        QVERIFY(store({s_noSuchPid, name}, QString(), &errors));
        QCOMPARE(QFileInfo::exists(target + QLatin1Char('/') + name), !foreign);
        QVERIFY(QFileInfo(resultDir()).isSymLink());
        QCOMPARE(errors.contains("belongs to another user"), foreign);
    } else if (setup == QLatin1String("full")) {
        QVERIFY(TestFiles::write(workDir() + QStringLiteral("/old"), old));
        QVERIFY(QDir().mkpath(resultDir()));
        QByteArray errors;
        QVERIFY(store({s_noSuchPid, QStringLiteral("app")}, setup, &errors));
        QCOMPARE(TestFiles::read(workDir() + QStringLiteral("/after/app")), old);
        QCOMPARE(QDir(workDir() + QStringLiteral("/after")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {QStringLiteral(".filler"), QStringLiteral("app")}));
        QVERIFY2(errors.contains("Failed to save the startup impact of application \"app\""), errors.constData());
    } else {
        QVERIFY(TestFiles::write(resultDir() + QStringLiteral("/app"), old));
        QByteArray errors;
        QVERIFY(store({s_noSuchPid, QStringLiteral("app")}, setup, &errors));
        QCOMPARE(TestFiles::read(resultDir() + QStringLiteral("/app")), old);
        QCOMPARE(QDir(resultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {QStringLiteral("app")});
        QVERIFY2(errors.contains("Failed to save the startup impact of application \"app\""), errors.constData());
    }
}

void AnalyzerE2ETest::ignoresOtherUsersProcesses()
{
    prepare(s_quickSettings);
    // Pid 1 belongs to root; the superuser gets a process handed to "nobody".
    qint64 pid = 1;
    QProcess foreign;
    if (::geteuid() == 0) {
        foreign.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"),
                       QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("sleep"),
                       QStringLiteral("60")});
        QVERIFY(foreign.waitForStarted());
        pid = foreign.processId();
        QVERIFY(QTest::qWaitFor(
            [pid] {
                return QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == 65534;
            },
            10000));
    }
    QVERIFY(store({QString::number(pid), QStringLiteral("foreign"), s_noSuchPid, QStringLiteral("own")}));
    QCOMPARE(QDir(resultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {QStringLiteral("own")});
    if (foreign.state() != QProcess::NotRunning) {
        foreign.kill();
        QVERIFY(foreign.waitForFinished());
    }
}

void AnalyzerE2ETest::refusesNamesNoFileMayHave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("stored"); ///< the result file the call leaves, if any

    // Names that leave no result file are ignored, as they always were.
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow(".") << QStringLiteral(".") << false << QString();
    QTest::newRow("..") << QStringLiteral("..") << false << QString();
    QTest::newRow("only the suffix") << QStringLiteral(".desktop") << false << QString();
    QTest::newRow("hidden") << QStringLiteral(".hidden.desktop") << false << QString();
    // A launcher may name the application by the path of its file.
    QTest::newRow("absolute path") << QStringLiteral("/usr/share/applications/app.desktop") << false << QStringLiteral("app");
    QTest::newRow("parent") << QStringLiteral("../escape.desktop") << false << QStringLiteral("escape");
    // NAME_MAX is 255 bytes; "é" takes two of them in UTF-8.
    QTest::newRow("255 bytes") << QStringLiteral("repeat:62:255") << false << QStringLiteral("repeat:62:255");
    QTest::newRow("256 bytes") << QStringLiteral("repeat:61:256") << true << QString();
    QTest::newRow("256 bytes in 128 characters") << QStringLiteral("repeat:e9:128") << true << QString();
    QTest::newRow("a path longer than PATH_MAX") << QStringLiteral("repeat:2f:4097") << true << QString();
    // Beyond the 63 MiB of messages a bus connection holds before it stops
    // reading: the service must still hear the next call.
    QTest::newRow("64 MiB") << QStringLiteral("repeat:61:67108864") << true << QString();
}

void AnalyzerE2ETest::refusesNamesNoFileMayHave()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QFETCH(QString, stored);
    // Idle long enough for a 64 MiB call to arrive before the service quits.
    prepare("analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=300\nappQuitTimeLimitMSec=5000\n");
    // The locale's encoding decides how many bytes a name takes.
    m_sandbox->setEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const SandboxResult result =
        m_sandbox->run(QStringLiteral(DRIVER_BINARY), {QStringLiteral("refuse"), QStringLiteral(SERVICE_BINARY), workDir(), resultDir(), name, stored}, 180000);
    const auto seen = keyValues(result.standardOutput);
    QFile serviceErrors(workDir() + QStringLiteral("/service.stderr"));
    QVERIFY(serviceErrors.open(QIODevice::ReadOnly));
    const QByteArray errors = serviceErrors.readAll();
    QVERIFY2(sanitizerClean(errors + result.standardError), errors.left(4096).constData());
    QVERIFY2(!errors.contains("QSocketNotifier"), errors.left(4096).constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(seen.value(QStringLiteral("refused")), refused ? QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs") : QStringLiteral("none"));
    QCOMPARE(seen.value(QStringLiteral("answers")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("stored")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("service_quit")), QStringLiteral("true"));
    QCOMPARE(seen.value(QStringLiteral("service_exit_code")), QStringLiteral("0"));
    // A refused name leaves no trace; the result directory holds only what was taken.
    QStringList expected {QStringLiteral("after")};
    if (stored == QLatin1String("repeat:62:255")) {
        expected.append(QString(255, QLatin1Char('b')));
    } else if (!stored.isEmpty()) {
        expected.append(stored);
    }
    expected.sort();
    QCOMPARE(QDir(resultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
}

/*
 * Ten thousand calls sent at once, each for an application that is gone, are
 * all answered and stored, and the service's memory grows by far less than
 * it would if it kept anything per call: the largest resident size is
 * compared with that of a run of ten calls.
 */
void AnalyzerE2ETest::answersABurstInBoundedMemory()
{
    prepare(s_quickSettings);
    // The address sanitizer keeps freed memory aside, up to 256 MiB, which
    // would read as growth here.
    const QString asanOptions = qEnvironmentVariable("ASAN_OPTIONS");
    m_sandbox->setEnvironment(QStringLiteral("ASAN_OPTIONS"), asanOptions + QStringLiteral(":quarantine_size_mb=4"));

    auto burst = [this](int count, qint64 *maxRssKib) {
        const SandboxResult result =
            m_sandbox->run(QStringLiteral(DRIVER_BINARY), {QStringLiteral("burst"), QStringLiteral(SERVICE_BINARY), workDir(), QString::number(count)}, 300000);
        const auto seen = keyValues(result.standardOutput);
        QFile serviceErrors(workDir() + QStringLiteral("/service.stderr"));
        QVERIFY(serviceErrors.open(QIODevice::ReadOnly));
        const QByteArray errors = serviceErrors.readAll();
        QVERIFY2(sanitizerClean(errors + result.standardError), errors.left(4096).constData());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(seen.value(QStringLiteral("answered")), QString::number(count));
        QCOMPARE(seen.value(QStringLiteral("service_quit")), QStringLiteral("true"));
        QCOMPARE(seen.value(QStringLiteral("service_exit_code")), QStringLiteral("0"));
        bool ok = false;
        *maxRssKib = seen.value(QStringLiteral("service_max_rss_kib")).toLongLong(&ok);
        QVERIFY(ok && *maxRssKib > 0);
    };

    qint64 fewKib = 0;
    burst(10, &fewKib);
    if (QTest::currentTestFailed()) {
        return;
    }
    qint64 manyKib = 0;
    burst(10000, &manyKib);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The first run's ten names are among the second's.
    const QStringList stored = QDir(resultDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(stored.size(), 10000);
    QVERIFY(stored.contains(QStringLiteral("burst-0")) && stored.contains(QStringLiteral("burst-9999")));
    qInfo("largest resident size: %lld KiB after 10 calls, %lld KiB after 10000", fewKib, manyKib);
    QVERIFY2(manyKib - fewKib <= 64 * 1024, qPrintable(QStringLiteral("%1 KiB after 10 calls, %2 KiB after 10000").arg(fewKib).arg(manyKib)));
}

QTEST_GUILESS_MAIN(AnalyzerE2ETest)

#include "analyzere2etest.moc"
