#include "procdirhelper.h"
#include "startupimpactprocessdatareader.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <limits>

#include <unistd.h>

using Reader = StartUpImpactProcessDataReader;

class ProcessDataReaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseChildPids_data();
    void parseChildPids();
    void parseIOText_data();
    void parseIOText();
    void parseStatText_data();
    void parseStatText();
    void advanceProcessMetrics();
    void hostileTextsDoNotCrash();
    void procDirHelper();
    void readsLiveProcessTree();
    void endedApplicationKeepsLastLevel();
    void skipsOtherUsersProcesses();
};

void ProcessDataReaderTest::parseChildPids_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<qint64>>("pids");

    QTest::newRow("kernel form") << QByteArray("12 34 ") << QVector<qint64> {12, 34};
    // Without the final blank the last character is the terminator.
    QTest::newRow("no final blank") << QByteArray("12 34") << QVector<qint64> {12, 3};
    QTest::newRow("single digit without blank") << QByteArray("5") << QVector<qint64> {};
    QTest::newRow("empty") << QByteArray() << QVector<qint64> {};
    QTest::newRow("empty tokens") << QByteArray("  7  8 ") << QVector<qint64> {7, 8};
    QTest::newRow("stray text") << QByteArray("abc 9 1x 10 ") << QVector<qint64> {9, 10};
    QTest::newRow("line feed ends list") << QByteArray("12 34\n") << QVector<qint64> {12, 34};
    QTest::newRow("overflow skipped") << QByteArray("99999999999999999999 4 ") << QVector<qint64> {4};
}

void ProcessDataReaderTest::parseChildPids()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<qint64>, pids);
    QCOMPARE(Reader::parseChildPids(QLatin1String(text.constData(), text.size())), pids);
}

void ProcessDataReaderTest::parseIOText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<long long>("bytes");

    const QByteArray kernel = "rchar: 6976\nwchar: 10\nsyscr: 10\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 1048576\ncancelled_write_bytes: 512\n";
    QTest::newRow("kernel form") << kernel << true << 1052672LL;
    // Empty means "no data": the previous value stays (-1 marks it here).
    QTest::newRow("empty") << QByteArray() << true << -1LL;
    QTest::newRow("no write_bytes") << QByteArray("read_bytes: 10\ncancelled_write_bytes: 7\n") << false << -1LL;
    QTest::newRow("no read_bytes") << QByteArray("write_bytes: 10\n") << false << -1LL;
    QTest::newRow("no final line feed") << QByteArray("read_bytes: 10\nwrite_bytes: 20") << false << -1LL;
    QTest::newRow("value not a number") << QByteArray("read_bytes: many\nwrite_bytes: 20\n") << true << 20LL;
    QTest::newRow("label without value") << QByteArray("read_bytes:\nwrite_bytes: 20\n") << true << 20LL;
    QTest::newRow("order free") << QByteArray("write_bytes: 1\nread_bytes: 2\n") << true << 3LL;
}

void ProcessDataReaderTest::parseIOText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(long long, bytes);
    long long value = -1;
    QCOMPARE(Reader::parseIOText(QLatin1String(text.constData(), text.size()), value), ok);
    if (ok) {
        QCOMPARE(value, bytes);
    }
}

void ProcessDataReaderTest::parseStatText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("user");
    QTest::addColumn<qint64>("sys");

    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0 100 1000 50\n";
    QTest::newRow("plain") << QByteArray("42 (bash)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("blanks in name") << QByteArray("42 (Web Content)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("parenthesis in name") << QByteArray("42 ((sd-pam))" + tail) << true << qint64(31) << qint64(27);
    // A process may name itself so as to forge the fields after the first ")".
    QTest::newRow("close and blank in name") << QByteArray("42 (a) b)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("forged fields in name") << QByteArray("42 (x) S 1 2 3 4 5 6 7 8 9 10 99999 99999 )" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("tab in name") << QByteArray("42 (a\tb)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("empty name") << QByteArray("42 ()" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("no parenthesis") << QByteArray("42 bash S 1 2 3\n") << false << qint64(0) << qint64(0);
    QTest::newRow("too few fields") << QByteArray("42 (bash) S 1 2 3 4 5\n") << false << qint64(0) << qint64(0);
    QTest::newRow("no blank after system time") << QByteArray("42 (bash) S 1 2 3 4 5 6 7 8 9 10 31 27") << false << qint64(0) << qint64(0);
    QTest::newRow("times not numbers") << QByteArray("42 (bash) S 1 2 3 4 5 6 7 8 9 10 x y 0\n") << true << qint64(0) << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << qint64(0);
}

void ProcessDataReaderTest::parseStatText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qint64, user);
    QFETCH(qint64, sys);
    qint64 userTime = -1;
    qint64 sysTime = -1;
    QCOMPARE(Reader::parseStatText(QLatin1String(text.constData(), text.size()), userTime, sysTime), ok);
    if (ok) {
        QCOMPARE(userTime, user);
        QCOMPARE(sysTime, sys);
    }
}

void ProcessDataReaderTest::advanceProcessMetrics()
{
    // First sample of a process: everything since it started counts.
    StartUpImpactProcessMetrics metrics(0, 0);
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 3, 2), 50u);
    QCOMPARE(metrics.userTime(), qint64(3));
    QCOMPARE(metrics.sysTime(), qint64(2));

    QCOMPARE(Reader::advanceProcessMetrics(metrics, 7, 2), 40u);

    // Times going down (a reused pid) add nothing and restart from the new values.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 1, 1), 0u);
    QCOMPARE(metrics.userTime(), qint64(1));
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 2, 1), 10u);

    // One time down, the other up: only the increase counts.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 0, 5), 40u);
}

void ProcessDataReaderTest::hostileTextsDoNotCrash()
{
    // Extremes of every field, for the sanitizer builds.
    StartUpImpactProcessMetrics metrics(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min());
    Reader::advanceProcessMetrics(metrics, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());

    long long bytes = 0;
    QVERIFY(Reader::parseIOText(QLatin1String("read_bytes: 9223372036854775807\nwrite_bytes: 9223372036854775807\n"), bytes));
    QVERIFY(Reader::parseIOText(QLatin1String("read_bytes: -9223372036854775808\nwrite_bytes: -1\n"), bytes));

    qint64 user = 0;
    qint64 sys = 0;
    QVERIFY(!Reader::parseStatText(QLatin1String(")"), user, sys));
    QVERIFY(!Reader::parseStatText(QLatin1String("))))))))))))))))"), user, sys));
    QVERIFY(!Reader::parseStatText(QLatin1String(")             "), user, sys));
    QVERIFY(Reader::parseStatText(QLatin1String(")              "), user, sys));
    QCOMPARE(user + sys, qint64(0));

    QByteArray noise(1024, '\0');
    for (int seed = 0; seed < 200; ++seed) {
        for (int i = 0; i < noise.size(); ++i) {
            noise[i] = "0123456789 ()\n:_-abdeirtwy"[(i * 7919 + seed * 104729 + i * i * seed) % 26];
        }
        const QLatin1String text(noise.constData(), (seed * 37) % noise.size());
        Reader::parseChildPids(text);
        Reader::parseIOText(text, bytes);
        Reader::parseStatText(text, user, sys);
    }
}

void ProcessDataReaderTest::procDirHelper()
{
    QCOMPARE(ProcDirHelper::getPidDir(42).path(), QStringLiteral("/proc/42"));
    QCOMPARE(ProcDirHelper::getTaskDir(42).path(), QStringLiteral("/proc/42/task"));
    QCOMPARE(ProcDirHelper::getProcessFilePath(ProcDirHelper::getPidDir(42), QStringLiteral("io")), QStringLiteral("/proc/42/io"));
}

void ProcessDataReaderTest::readsLiveProcessTree()
{
    // sh -> (sh -> sleep), sleep: two children and one grandchild.
    QProcess tree;
    tree.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sh -c 'sleep 30; :' & sleep 30 & echo started; wait")});
    QVERIFY(tree.waitForStarted());
    QVERIFY(tree.waitForReadyRead());
    const qint64 root = tree.processId();

    QSet<qint64> all;
    QVERIFY(QTest::qWaitFor(
        [&] {
            all = Reader::getChildPids(root, true);
            return all.size() == 3;
        },
        10000));
    const QSet<qint64> direct = Reader::getChildPids(root, false);
    QCOMPARE(direct.size(), 2);
    QVERIFY(all.contains(direct));
    QVERIFY(!all.contains(root));

    StartUpImpactApplicationMetrics metrics(QStringLiteral("tree"), 0);
    QVERIFY(Reader::readApplicationMetrics(root, metrics));
    QCOMPARE(metrics.getProcessMetricsPids().size(), 4);

    StartUpImpactProcessData data;
    StartUpImpactProcessMetrics own;
    QVERIFY(Reader::readProcessData(::getpid(), data, own));
    QCOMPARE(data.cpuTimeMilliseconds(), static_cast<unsigned int>((own.userTime() + own.sysTime()) * 10));

    tree.kill();
    QVERIFY(tree.waitForFinished());
    // The orphaned descendants are still tracked; end them too.
    for (const qint64 pid : qAsConst(all)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !Reader::readApplicationMetrics(root, metrics);
        },
        10000));
    QVERIFY(!Reader::readProcessData(root, data, own));
}

void ProcessDataReaderTest::endedApplicationKeepsLastLevel()
{
    // Beyond the kernel's largest pid: such a process never exists.
    const qint64 gone = 4194304 + 99;

    StartUpImpactApplicationMetrics fresh(QStringLiteral("fresh"), 0);
    QVERIFY(!Reader::readApplicationMetrics(gone, fresh));
    QCOMPARE(fresh.applicationProperties().data().ioReadWriteBytes(), 0LL);
    QCOMPARE(fresh.applicationProperties().data().cpuTimeMilliseconds(), 0u);

    // The last process has ended since the previous sample: CPU stays
    // accumulated and the I/O level that sample saw is kept.
    StartUpImpactApplicationMetrics ended(QStringLiteral("ended"), 0);
    ended.setProcessData(StartUpImpactProcessData(1048576, 420, StartUpImpact::Unknown));
    ended.setProcessMetrics(gone, StartUpImpactProcessMetrics(30, 12));
    QVERIFY(!Reader::readApplicationMetrics(gone, ended));
    QCOMPARE(ended.applicationProperties().data().ioReadWriteBytes(), 1048576LL);
    QCOMPARE(ended.applicationProperties().data().cpuTimeMilliseconds(), 420u);
    QVERIFY(ended.getProcessMetricsPids().isEmpty());
}

void ProcessDataReaderTest::skipsOtherUsersProcesses()
{
    // Pid 1 belongs to root; the superuser gets a process handed to "nobody".
    qint64 pid = 1;
    QProcess foreign;
    if (::geteuid() == 0) {
        foreign.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"),
                       QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("sleep"),
                       QStringLiteral("30")});
        QVERIFY(foreign.waitForStarted());
        pid = foreign.processId();
    }
    QVERIFY(QTest::qWaitFor(
        [pid] {
            const QFileInfo dir(QStringLiteral("/proc/%1").arg(pid));
            return dir.exists() && dir.ownerId() != ::geteuid();
        },
        10000));

    StartUpImpactProcessData data;
    StartUpImpactProcessMetrics processMetrics;
    QVERIFY(!Reader::readProcessData(pid, data, processMetrics));
    // Nor is anything below it taken in: below pid 1 lie all our own processes.
    StartUpImpactApplicationMetrics metrics(QStringLiteral("foreign"), 0);
    QVERIFY(!Reader::readApplicationMetrics(pid, metrics));
    QVERIFY(metrics.getProcessMetricsPids().isEmpty());
    QCOMPARE(metrics.applicationProperties().data().cpuTimeMilliseconds(), 0u);

    if (foreign.state() != QProcess::NotRunning) {
        foreign.kill();
        QVERIFY(foreign.waitForFinished());
    }
}

QTEST_GUILESS_MAIN(ProcessDataReaderTest)

#include "processdatareadertest.moc"
