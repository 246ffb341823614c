/*
    The real service on a private session bus, measuring real processes, in a
    private mount namespace whose /etc/xdg/velt-admin-startup-impact holds the
    test's settings (20 ms interval, 2 s limit, 3 s idle time).
*/
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <sys/vfs.h>

namespace {
constexpr long s_tmpfsMagic = 0x01021994;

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
    void startsOnDemandAndNeverQuitsWithZeroIdleTime();

private:
    void prepare(const QByteArray &settings);
    QString resultDir() const;
    QString workDir() const;
    std::unique_ptr<Sandbox> m_sandbox;
};

void AnalyzerE2ETest::init()
{
    QString reason;
    if (!Sandbox::isSupported(&reason)) {
        QSKIP(qPrintable(QStringLiteral("no private mount namespace: ") + reason));
    }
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
    const SandboxResult result =
        m_sandbox->run(QStringLiteral(DRIVER_BINARY),
                       {QStringLiteral("measure"), QStringLiteral(SERVICE_BINARY), QStringLiteral(WORKLOAD_BINARY), workDir(), resultDir()},
                       180000);
    const auto seen = keyValues(result.standardOutput);
    qDebug().noquote() << result.standardOutput;
    QFile serviceErrors(workDir() + QStringLiteral("/service.stderr"));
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

    struct statfs fs
    {
    };
    QCOMPARE(statfs(QFile::encodeName(workDir()).constData(), &fs), 0);
    if (fs.f_type == s_tmpfsMagic) {
        QSKIP("the work directory is not disk-backed: writes are not counted as I/O");
    }
    // Ended within its time limit: the I/O level of its last sample is kept.
    QVERIFY(stored(QStringLiteral("single"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 262144);

    // A tree: one child burns, the root writes.
    const double burnerCpu = seen.value(QStringLiteral("burner_cpu_ms")).toDouble();
    QVERIFY(burnerCpu >= 400);
    QVERIFY(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toDouble() >= 0.9 * burnerCpu - 20);
    QVERIFY(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong() >= 1048576);
    QCOMPARE(stored(QStringLiteral("tree"), QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("MediumImpact"));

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

QTEST_GUILESS_MAIN(AnalyzerE2ETest)

#include "analyzere2etest.moc"
