/*
    The real service on a private session bus, measuring real processes, in a
    private mount namespace whose /etc/xdg/velt-admin-startup-impact holds the
    test's settings (20 ms interval, 2 s limit, 3 s idle time).
*/
#include "privatecgroup.h"
#include "sandbox.h"

#include <testfiles.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/vfs.h>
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

// Whether writes below @p path reach a block device, where the kernel counts them as I/O.
bool isDiskBacked(const QString &path)
{
    constexpr long tmpfsMagic = 0x01021994;
    constexpr long ramfsMagic = 0x858458f6;
    struct statfs fs
    {
    };
    return statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type != tmpfsMagic && fs.f_type != ramfsMagic;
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
    // sandbox lies on one, the workload writes beside this test instead.
    QTemporaryDir besideTest(QCoreApplication::applicationDirPath() + QStringLiteral("/analyzere2etest-XXXXXX"));
    QString work = workDir();
    if (!isDiskBacked(work) && besideTest.isValid() && isDiskBacked(besideTest.path())) {
        work = besideTest.path();
    }
    const bool ioCounted = isDiskBacked(work);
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

    if (ioCounted) {
        // Ended within its time limit: the I/O level of its last sample is kept.
        QVERIFY(stored(QStringLiteral("single"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 262144);
        QVERIFY(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 1048576);
    } else {
        qWarning("No disk-backed directory for the workload: its writes were not counted as I/O and are not checked.");
    }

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

QTEST_GUILESS_MAIN(AnalyzerE2ETest)

#include "analyzere2etest.moc"
