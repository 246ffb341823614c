/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "procdirhelper.h"
#include "startupimpactcgroup.h"
#include "startupimpactprocessdatareader.h"
#include "startupimpactsupervisor.h"

#include <privatecgroup.h>
#include <testfiles.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using Reader = StartUpImpactProcessDataReader;

namespace {
// A child that waits until it is killed.
pid_t forkWaiting()
{
    // The parent gets the child's pid, or -1 if fork fails; the child returns nowhere and only a
    // signal ends it, so the caller must kill and reap it, through endProcess or a Processes
    // object.
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

// A child that burns 300 ms of CPU time, says so on @p done and then waits.
pid_t forkBurning(int done)
{
    // A forked child's CPU clock counts only the child's own time, so the loop below measures 300
    // ms used by this child alone and none inherited from the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        timespec used {};
        // The loop stops once tv_sec reaches 1 or tv_nsec reaches 300000000, which is 300 ms of
        // this process's CPU time.
        do {
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        } while (used.tv_sec == 0 && used.tv_nsec < 300000000);
        // The byte tells the waiting test that the newcomer has used its CPU time; if the write
        // fails the child exits with status 1 instead of pausing.
        if (::write(done, "x", 1) != 1) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

// Uses @p milliseconds of CPU time in the calling process, counted from its start.
void burnUntil(long milliseconds)
{
    // The time is counted from the process's start, not from this call: burnUntil(100) and then
    // burnUntil(200) in one process use 200 ms in all, not 300.
    timespec used {};
    do {
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    } while (used.tv_sec * 1000 + used.tv_nsec / 1000000 < milliseconds);
}

// True only when the single byte went into the pipe.
bool writeByte(int fd)
{
    return ::write(fd, "x", 1) == 1;
}

bool readByte(int fd)
{
    // Retries reads cut short by a signal; it returns false on end of file (n == 0) or on any
    // other error.
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

// A pipe whose ends close when it goes.
struct Pipe
{
    // O_CLOEXEC keeps both ends out of programs started with exec, QProcess children included,
    // while forked children still inherit them; valid stays false when pipe2 fails, and fds then
    // keep -1.
    Pipe()
    {
        valid = ::pipe2(fds, O_CLOEXEC) == 0;
    }
    ~Pipe()
    {
        // Only a successfully made pipe is closed, so a failed one never closes descriptor -1.
        if (valid) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
    }
    int readEnd() const
    {
        return fds[0];
    }
    int writeEnd() const
    {
        return fds[1];
    }
    // fds[0] is the read end and fds[1] the write end, as pipe2 fills them.
    int fds[2] = {-1, -1};
    bool valid = false;
};

// The usage_usec of a cgroup's cpu.stat, in milliseconds.
double cgroupCpuMilliseconds(const QString &cgroup)
{
    // Returns -1 when cpu.stat can't be opened or has no usable usage_usec; otherwise microseconds
    // over 1000, so 401234 gives 401.234 ms.
    QFile cpuStat(cgroup + QStringLiteral("/cpu.stat"));
    quint64 usage = 0;
    return cpuStat.open(QIODevice::ReadOnly) && StartUpImpactCgroup::parseCpuStatUsage(QLatin1String(cpuStat.readAll()), usage) ? usage / 1000.0 : -1;
}

bool moveInto(const QString &cgroup, qint64 pid)
{
    // Writing a decimal pid into cgroup.procs moves that process into the cgroup; Unbuffered makes
    // the write reach the kernel at once, so a refusal shows up in write's result.
    QFile procs(cgroup + QStringLiteral("/cgroup.procs"));
    return procs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && procs.write(QByteArray::number(pid)) > 0;
}

void endProcess(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Ends the processes a test started, however the test leaves: a failed
// check must not leave them holding the test runner's output.
class Processes
{
public:
    ~Processes()
    {
        // Every process is sent SIGKILL before any is waited for, so no wait can block on a
        // process that has not been signalled yet.
        for (const qint64 pid : qAsConst(m_pids)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // Only our own children are reaped here; the others' parents do it.
        for (const qint64 pid : qAsConst(m_pids)) {
            ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
    }
    void add(qint64 pid)
    {
        // Pids are kept in the order they were added; nothing is removed before destruction.
        m_pids.append(pid);
    }
    // @p root and every process below it now.
    void addTree(qint64 root)
    {
        add(root);
        // A snapshot taken now: processes forked after this call are not added.
        const QSet<qint64> below = StartUpImpactProcessDataReader::getChildPids(root, true);
        for (const qint64 pid : below) {
            add(pid);
        }
    }

private:
    QVector<qint64> m_pids;
};

QList<qint64> trackedPids(const StartUpImpactApplicationMetrics &metrics)
{
    // Sorted so that tests can compare against a fixed list whatever order getProcessMetricsPids
    // returns.
    QList<qint64> pids = metrics.getProcessMetricsPids();
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool holdsFiles(const StartUpImpactApplicationMetrics &metrics, bool held)
{
    // True when every tracked process holds open files exactly when @p held says so; with nothing
    // tracked it is true.
    const QList<qint64> pids = metrics.getProcessMetricsPids();
    return std::all_of(pids.cbegin(), pids.cend(), [&](qint64 pid) {
        return (metrics.getProcessMetrics(pid).processFiles() != nullptr) == held;
    });
}

/*
 * Lowers the limit on open descriptors of this process so that exactly
 * @p spare more can be opened, every lower number being taken, and puts it
 * back when it goes. With @p spare at most 16, no newly opened descriptor
 * lies below half of the limit.
 */
class ScopedDescriptorLimit
{
public:
    explicit ScopedDescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        int highest = 0;
        // The highest descriptor now open sets the floor: every number below the floor ends up
        // taken.
        const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        for (const QString &fd : open) {
            highest = std::max(highest, fd.toInt());
        }
        // Example: highest open descriptor 9 gives floor 32; /dev/null is then opened into each
        // free number below 32, and with spare 8 the limit becomes 40, leaving exactly 32 to 39
        // free.
        const int floor = std::max(highest + 1, 32);
        for (;;) {
            // open always returns the lowest free number, so the first one at or above the floor
            // shows that every lower number is taken; that one is closed again, since it lies at a
            // number the spare room has to leave free.
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // A failing open, at the current limit for example, stops the padding early.
            if (fd < 0) {
                break;
            }
            if (fd >= floor) {
                ::close(fd);
                break;
            }
            m_pads.append(fd);
        }
        rlimit lowered = m_old;
        // With spare at most 16 and floor at least 32, the limit stays at most twice the floor:
        // floor 32 and spare 16 give a limit of 48, and new descriptors 32 to 47 all lie above 24.
        lowered.rlim_cur = static_cast<rlim_t>(floor + spare);
        m_valid = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedDescriptorLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_old);
        for (const int fd : qAsConst(m_pads)) {
            ::close(fd);
        }
    }
    bool isValid() const
    {
        return m_valid;
    }

private:
    rlimit m_old {};
    // The /dev/null descriptors opened only to fill the numbers below the floor.
    QVector<int> m_pads;
    // False when setrlimit refused the lowered limit; tests check it before relying on the limit.
    bool m_valid = false;
};
// Kernel texts cut, spliced and sprinkled with bytes that matter to the parsers, and
// plain noise of the same bytes, from a fixed seed.
class FuzzedTexts
{
public:
    int pick(int bound)
    {
        // A number from 0 to bound - 1; bound must be positive, or the modulo divides by zero.
        return static_cast<int>(m_random() % static_cast<unsigned>(bound));
    }

    QByteArray make()
    {
        // One children list, one io text and one stat line, in their kernel forms.
        static const QByteArray seeds[] = {
            "12 34 ",
            "rchar: 6976\nwchar: 10\nsyscr: 10\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 1048576\ncancelled_write_bytes: 512\n",
            "42 (Web Content) S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0 100 1000 50\n",
        };
        // sizeof minus one leaves out only the terminator the literal adds, so the embedded NUL
        // before it can still be picked.
        static const char alphabet[] = "0123456789 ()\n:_-+abdeirtwy\t\0";
        QByteArray text;
        // One text in four, on average, is pure noise of 0 to 199 characters from the alphabet.
        if (pick(4) == 0) {
            const int length = pick(200);
            for (int i = 0; i < length; ++i) {
                text.append(alphabet[pick(sizeof(alphabet) - 1)]);
            }
            return text;
        }
        // Otherwise one seed gets 0 to 5 edits: a character inserted, 1 to 8 bytes removed, or a
        // piece of a seed spliced in.
        text = seeds[pick(3)];
        for (int edits = pick(6); edits > 0; --edits) {
            // A position up to size inclusive, so an insertion can also land at the very end.
            const int at = pick(text.size() + 1);
            switch (pick(3)) {
            case 0:
                text.insert(at, alphabet[pick(sizeof(alphabet) - 1)]);
                break;
            case 1:
                text.remove(at, 1 + pick(8));
                break;
            default:
                // mid from up to 19 for up to 29 bytes; past the seed's end mid gives an empty
                // piece.
                text.insert(at, seeds[pick(3)].mid(pick(20), pick(30)));
            }
        }
        return text;
    }

private:
    // A fixed seed makes every run draw the same texts, so a failing text comes back on the next
    // run.
    std::mt19937 m_random {20240611};
};

// Starts the current test function and data row again in a pid namespace of its own,
// where VELT_OWN_PID_NAMESPACE is set.
std::unique_ptr<QProcess> startInOwnPidNamespace()
{
    QStringList arguments;
    // Without root, a user namespace in which the test is mapped to root gives it the rights to
    // make a pid namespace and to write ns_last_pid there.
    if (::geteuid() != 0) {
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    }
    // --fork makes the test binary pid 1 of the new namespace, --mount-proc gives it a /proc that
    // lists that namespace's pids, and the "function:tag" argument makes QTest run only this
    // function and data row.
    arguments << QStringLiteral("--pid") << QStringLiteral("--fork") << QStringLiteral("--mount-proc") << QCoreApplication::applicationFilePath()
              << QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()), QLatin1String(QTest::currentDataTag()));
    auto inner = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable marks the inner run, so that the test runs its checks instead of starting
    // another namespace.
    environment.insert(QStringLiteral("VELT_OWN_PID_NAMESPACE"), QStringLiteral("1"));
    inner->setProcessEnvironment(environment);
    // Merged channels let one readAll get both the test log and any errors, QTest's totals line
    // included.
    inner->setProcessChannelMode(QProcess::MergedChannels);
    inner->start(QStringLiteral("unshare"), arguments);
    return inner;
}

// Makes the next process started in this pid namespace get @p pid.
bool handOut(pid_t pid)
{
    // ns_last_pid holds the last pid handed out, so writing pid - 1 makes the next fork get pid if
    // it is free: for root 5, 4 is written and the next child is 5. flush reports whether the
    // write reached the kernel.
    QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    return lastPid.open(QIODevice::WriteOnly) && lastPid.write(QByteArray::number(pid - 1)) > 0 && lastPid.flush();
}
} // namespace

// Tests the parsers of /proc and cgroup texts through fixed inputs, and the reader's sampling
// through live process trees, cgroups and supervisors.
class ProcessDataReaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each slot ending in _data supplies the rows QTest feeds to the slot of the same name without
    // that ending.
    void parseChildPids_data();
    void parseChildPids();
    void parseIOText_data();
    void parseIOText();
    void parseStatText_data();
    void parseStatText();
    void advanceProcessMetrics();
    void hostileTextsDoNotCrash();
    void fuzzedTextsKeepInvariants();
    void procDirHelper();
    void readsLiveProcessTree();
    void endedApplicationKeepsLastLevel();
    void skipsOtherUsersProcesses();
    void readsChildrenOfEveryThread();
    void endedProcessIdIsNeverTakenAgain_data();
    void endedProcessIdIsNeverTakenAgain();
    void worksWhenDescriptorsRunShort();
    void countsChildrenReapedBetweenSamples_data();
    void countsChildrenReapedBetweenSamples();
    void parsesCgroupTexts();
    void isLauncherCgroupName_data();
    void isLauncherCgroupName();
    void trustsOnlyTheLaunchersCgroup_data();
    void trustsOnlyTheLaunchersCgroup();
    void measuresEverythingInTheCgroup();
    void parseSupervisorStatText_data();
    void parseSupervisorStatText();
    void recognisesOnlyTheSupervisor_data();
    void recognisesOnlyTheSupervisor();
    void followsTheSupervisorsTree_data();
    void followsTheSupervisorsTree();
};

void ProcessDataReaderTest::parseChildPids_data()
{
    // Each row gives a children text and the ids parseChildPids must make of it, in order.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<qint64>>("pids");

    // The kernel ends every id with a blank, the last one included.
    QTest::newRow("kernel form") << QByteArray("12 34 ") << QVector<qint64> {12, 34};
    // Without the final blank the last character is the terminator.
    QTest::newRow("no final blank") << QByteArray("12 34") << QVector<qint64> {12, 3};
    // The only digit counts as the terminator, so no id is left.
    QTest::newRow("single digit without blank") << QByteArray("5") << QVector<qint64> {};
    QTest::newRow("empty") << QByteArray() << QVector<qint64> {};
    // Runs of blanks make empty tokens, which add nothing.
    QTest::newRow("empty tokens") << QByteArray("  7  8 ") << QVector<qint64> {7, 8};
    // A token with anything but digits is dropped whole: "1x" gives neither 1 nor anything else.
    QTest::newRow("stray text") << QByteArray("abc 9 1x 10 ") << QVector<qint64> {9, 10};
    // A line feed ends the last id as a blank would.
    QTest::newRow("line feed ends list") << QByteArray("12 34\n") << QVector<qint64> {12, 34};
    // A number too large for qint64 is skipped, not wrapped around.
    QTest::newRow("overflow skipped") << QByteArray("99999999999999999999 4 ") << QVector<qint64> {4};
    // Zero and negative numbers are dropped, as no process has such an id.
    QTest::newRow("not a process id") << QByteArray("-5 0 6 ") << QVector<qint64> {6};
}

void ProcessDataReaderTest::parseChildPids()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<qint64>, pids);
    // The explicit size keeps an empty array and texts without a terminator well defined.
    QCOMPARE(Reader::parseChildPids(QLatin1String(text.constData(), text.size())), pids);
}

void ProcessDataReaderTest::parseIOText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<long long>("bytes");

    const QByteArray kernel = "rchar: 6976\nwchar: 10\nsyscr: 10\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 1048576\ncancelled_write_bytes: 512\n";
    // read_bytes plus write_bytes only: 4096 + 1048576 = 1052672; rchar, wchar and
    // cancelled_write_bytes are left out.
    QTest::newRow("kernel form") << kernel << true << 1052672LL;
    // Empty means "no data": the previous value stays (-1 marks it here).
    QTest::newRow("empty") << QByteArray() << true << -1LL;
    // cancelled_write_bytes does not count as write_bytes, so the text lacks one of the two and is
    // refused.
    QTest::newRow("no write_bytes") << QByteArray("read_bytes: 10\ncancelled_write_bytes: 7\n") << false << -1LL;
    QTest::newRow("no read_bytes") << QByteArray("write_bytes: 10\n") << false << -1LL;
    // write_bytes without its final line feed makes the whole text refused.
    QTest::newRow("no final line feed") << QByteArray("read_bytes: 10\nwrite_bytes: 20") << false << -1LL;
    // A value that is not a number counts as 0: 0 + 20 = 20.
    QTest::newRow("value not a number") << QByteArray("read_bytes: many\nwrite_bytes: 20\n") << true << 20LL;
    QTest::newRow("label without value") << QByteArray("read_bytes:\nwrite_bytes: 20\n") << true << 20LL;
    // The labels may come in either order: 1 + 2 = 3.
    QTest::newRow("order free") << QByteArray("write_bytes: 1\nread_bytes: 2\n") << true << 3LL;
    // The number syntax: signs and white space around it; anything else, overflow included, is 0.
    QTest::newRow("signs") << QByteArray("read_bytes: +5\nwrite_bytes: -2\n") << true << 3LL;
    // Tabs, blanks and a carriage return around the numbers are skipped: 7 + 1 = 8.
    QTest::newRow("white space around") << QByteArray("read_bytes: \t 7 \r\nwrite_bytes:  1\n") << true << 8LL;
    // Each of the next three read_bytes values counts as 0, leaving only write_bytes: 1.
    QTest::newRow("two signs") << QByteArray("read_bytes: +-5\nwrite_bytes: 1\n") << true << 1LL;
    QTest::newRow("sign alone") << QByteArray("read_bytes: +\nwrite_bytes: 1\n") << true << 1LL;
    QTest::newRow("blank inside") << QByteArray("read_bytes: 1 2\nwrite_bytes: 1\n") << true << 1LL;
    // 9223372036854775808 is one more than the largest long long, so it counts as 0.
    QTest::newRow("overflow") << QByteArray("read_bytes: 9223372036854775808\nwrite_bytes: 1\n") << true << 1LL;
    // The lowest long long parses, since its magnitude fits as a negative number; plus 0 it stays
    // the lowest.
    QTest::newRow("lowest") << QByteArray("read_bytes: -9223372036854775808\nwrite_bytes: 0\n") << true << std::numeric_limits<long long>::min();
}

void ProcessDataReaderTest::parseIOText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(long long, bytes);
    // Starting at -1 lets the "empty" row show that a successful parse of no data leaves the value
    // as it was.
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

    // Field 14 (31) and field 15 (27) of this tail are the user and system times in ticks.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0 100 1000 50\n";
    QTest::newRow("plain") << QByteArray("42 (bash)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("blanks in name") << QByteArray("42 (Web Content)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("parenthesis in name") << QByteArray("42 ((sd-pam))" + tail) << true << qint64(31) << qint64(27);
    // A process may name itself so as to forge the fields after the first ")".
    QTest::newRow("close and blank in name") << QByteArray("42 (a) b)" + tail) << true << qint64(31) << qint64(27);
    // The name repeats the fields with 99999 as times; the parser goes by the last ")", so the
    // real 31 and 27 come out.
    QTest::newRow("forged fields in name") << QByteArray("42 (x) S 1 2 3 4 5 6 7 8 9 10 99999 99999 )" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("tab in name") << QByteArray("42 (a\tb)" + tail) << true << qint64(31) << qint64(27);
    QTest::newRow("empty name") << QByteArray("42 ()" + tail) << true << qint64(31) << qint64(27);
    // Without parentheses the fields can't be located, so the text is refused.
    QTest::newRow("no parenthesis") << QByteArray("42 bash S 1 2 3\n") << false << qint64(0) << qint64(0);
    QTest::newRow("too few fields") << QByteArray("42 (bash) S 1 2 3 4 5\n") << false << qint64(0) << qint64(0);
    // The system time must be followed by a blank; a text ending right after 27 is refused.
    QTest::newRow("no blank after system time") << QByteArray("42 (bash) S 1 2 3 4 5 6 7 8 9 10 31 27") << false << qint64(0) << qint64(0);
    // Times that are not numbers count as 0 and the text is still accepted, like the values of io
    // texts.
    QTest::newRow("times not numbers") << QByteArray("42 (bash) S 1 2 3 4 5 6 7 8 9 10 x y 0\n") << true << qint64(0) << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << qint64(0);
}

void ProcessDataReaderTest::parseStatText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qint64, user);
    QFETCH(qint64, sys);
    // Both start at -1; they are compared only when the parse succeeds.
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
    // The return value is the added CPU time in milliseconds, ticks times 10: (3 + 2) * 10 = 50.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 3, 2), 50u);
    QCOMPARE(metrics.userTime(), qint64(3));
    QCOMPARE(metrics.sysTime(), qint64(2));

    // Only the user time grew, by 4 ticks: 4 * 10 = 40.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 7, 2), 40u);

    // Times going down (a reused pid) add nothing and restart from the new values.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 1, 1), 0u);
    QCOMPARE(metrics.userTime(), qint64(1));
    // From the new base of 1 and 1, user time grew by 1 tick: 10.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 2, 1), 10u);

    // One time down, the other up: only the increase counts.
    QCOMPARE(Reader::advanceProcessMetrics(metrics, 0, 5), 40u);
}

void ProcessDataReaderTest::hostileTextsDoNotCrash()
{
    // Extremes of every field, for the sanitizer builds.
    StartUpImpactProcessMetrics metrics(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min());
    // The difference between these extremes does not fit in a qint64; under sanitizer builds this
    // call shows whether any arithmetic overflows, and its result is not checked.
    Reader::advanceProcessMetrics(metrics, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());

    long long bytes = 0;
    // The sum of these two values exceeds a long long; only the return value is checked.
    QVERIFY(Reader::parseIOText(QLatin1String("read_bytes: 9223372036854775807\nwrite_bytes: 9223372036854775807\n"), bytes));
    QVERIFY(Reader::parseIOText(QLatin1String("read_bytes: -9223372036854775808\nwrite_bytes: -1\n"), bytes));

    qint64 user = 0;
    qint64 sys = 0;
    // After ")" come 13 fields, from the state to the system time, each preceded by a blank, and
    // the system time must be followed by one: 14 blanks in all. With 13 blanks the text is
    // refused.
    QVERIFY(!Reader::parseStatText(QLatin1String(")"), user, sys));
    QVERIFY(!Reader::parseStatText(QLatin1String("))))))))))))))))"), user, sys));
    QVERIFY(!Reader::parseStatText(QLatin1String(")             "), user, sys));
    // With all 14 blanks every field is empty, and the empty times count as 0, hence the sum
    // checked below.
    QVERIFY(Reader::parseStatText(QLatin1String(")              "), user, sys));
    QCOMPARE(user + sys, qint64(0));
}

void ProcessDataReaderTest::fuzzedTextsKeepInvariants()
{
    FuzzedTexts fuzz;
    auto pick = [&fuzz](int bound) {
        return fuzz.pick(bound);
    };
    auto makeText = [&fuzz] {
        return fuzz.make();
    };

    for (int round = 0; round < 20000; ++round) {
        // Each of 20000 texts goes through all three parsers: ids must be positive, and a refused
        // text must leave the outputs at their marker values.
        const QByteArray text = makeText();
        const QLatin1String latin1(text.constData(), text.size());

        const QVector<qint64> ids = Reader::parseChildPids(latin1);
        for (const qint64 id : ids) {
            // QVERIFY2 prints the text that broke the rule.
            QVERIFY2(id > 0, text.constData());
        }

        // -77, -5 and -6 are markers no successful parse could leave behind by chance here; the
        // outputs are compared with them only after a failure.
        constexpr long long untouchedBytes = -77;
        long long bytes = untouchedBytes;
        if (!Reader::parseIOText(latin1, bytes)) {
            QCOMPARE(bytes, untouchedBytes);
        }

        constexpr qint64 untouchedUser = -5;
        constexpr qint64 untouchedSys = -6;
        qint64 user = untouchedUser;
        qint64 sys = untouchedSys;
        if (!Reader::parseStatText(latin1, user, sys)) {
            QCOMPARE(user, untouchedUser);
            QCOMPARE(sys, untouchedSys);
        }
    }

    // Trees of a few ids whose children lists may name anyone, the parent
    // and the queried process included, and loop through each other.
    for (int round = 0; round < 2000; ++round) {
        // Ids 1 to 8 each get 0 to 2 thread texts; most tokens are numbers from -2 to 8, so zero,
        // negatives, the queried id and loops all occur, and one in eight is a fuzzed text.
        QHash<qint64, QVector<QByteArray>> texts;
        for (qint64 id = 1; id <= 8; ++id) {
            for (int thread = pick(3); thread > 0; --thread) {
                QByteArray text;
                for (int token = pick(5); token > 0; --token) {
                    text += pick(8) == 0 ? makeText() : QByteArray::number(pick(11) - 2);
                    text += ' ';
                }
                texts[id].append(text);
            }
        }
        // The queried id and whether to follow grandchildren are drawn as well.
        const qint64 pid = 1 + pick(8);
        const bool recursive = pick(2) == 0;
        QHash<qint64, int> asked;
        // collectChildPids asks the callback for the thread texts of an id; ids without texts get
        // an empty list. Counting the calls checks that no id is asked twice, so loops between ids
        // end.
        const QSet<qint64> children = Reader::collectChildPids(pid, recursive, [&](qint64 id) {
            ++asked[id];
            return texts.value(id);
        });
        // The queried process is never among its own children, even when a loop names it.
        QVERIFY(!children.contains(pid));
        for (const qint64 id : children) {
            QVERIFY(id > 0);
        }
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            QCOMPARE(it.value(), 1);
        }
    }
}

void ProcessDataReaderTest::procDirHelper()
{
    // Only the paths are compared; pid 42 need not exist.
    QCOMPARE(ProcDirHelper::getPidDir(42).path(), QStringLiteral("/proc/42"));
    QCOMPARE(ProcDirHelper::getTaskDir(42).path(), QStringLiteral("/proc/42/task"));
    QCOMPARE(ProcDirHelper::getProcessFilePath(ProcDirHelper::getPidDir(42), QStringLiteral("io")), QStringLiteral("/proc/42/io"));
}

void ProcessDataReaderTest::readsLiveProcessTree()
{
    // sh -> (sh -> sleep), sleep: two children and one grandchild.
    QProcess tree;
    // echo runs after both background jobs are started, so waitForReadyRead returns only then; the
    // inner shell may not have forked its sleep yet, hence the wait below.
    tree.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sh -c 'sleep 30; :' & sleep 30 & echo started; wait")});
    QVERIFY(tree.waitForStarted());
    QVERIFY(tree.waitForReadyRead());
    const qint64 root = tree.processId();

    QSet<qint64> all;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Recursively: the inner shell, its sleep and the outer sleep, three in all.
            all = Reader::getChildPids(root, true);
            return all.size() == 3;
        },
        10000));
    // Directly below the root: the inner shell and the outer sleep.
    const QSet<qint64> direct = Reader::getChildPids(root, false);
    QCOMPARE(direct.size(), 2);
    QVERIFY(all.contains(direct));
    QVERIFY(!all.contains(root));

    StartUpImpactApplicationMetrics metrics(QStringLiteral("tree"), 0);
    QVERIFY(Reader::readApplicationMetrics(root, metrics));
    // The root plus its three descendants.
    QCOMPARE(metrics.getProcessMetricsPids().size(), 4);

    StartUpImpactProcessData data;
    StartUpImpactProcessMetrics own;
    QVERIFY(Reader::readProcessData(::getpid(), data, own));
    // CPU time is counted in ticks of 10 ms: 3 user and 2 system ticks give 50 ms.
    QCOMPARE(data.cpuTimeMilliseconds(), static_cast<unsigned int>((own.userTime() + own.sysTime()) * 10));

    // Killing the root shell leaves its descendants running, handed to another parent.
    tree.kill();
    QVERIFY(tree.waitForFinished());
    // The orphaned descendants are still tracked; end them too.
    for (const qint64 pid : qAsConst(all)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // The reader returns false once no tracked process is left alive, which the kills above bring
    // about.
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

    // A first sample of a process that does not exist finds nothing, and the figures stay at zero.
    StartUpImpactApplicationMetrics fresh(QStringLiteral("fresh"), 0);
    QVERIFY(!Reader::readApplicationMetrics(gone, fresh));
    QCOMPARE(fresh.applicationProperties().data().ioReadWriteBytes(), 0LL);
    QCOMPARE(fresh.applicationProperties().data().cpuTimeMilliseconds(), 0u);

    // The last process has ended since the previous sample: CPU stays
    // accumulated and the I/O level that sample saw is kept.
    StartUpImpactApplicationMetrics ended(QStringLiteral("ended"), 0);
    // As though a previous sample had seen 1 MiB and 420 ms and had tracked the gone process at 30
    // and 12 ticks.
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
    // Stays unused when the test is not root; pid 1 stands as the other user's process then.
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
    // Waits until the process is there and no longer owned by this user, which for setpriv means
    // its user switch has happened.
    QVERIFY(QTest::qWaitFor(
        [pid] {
            const QFileInfo dir(QStringLiteral("/proc/%1").arg(pid));
            return dir.exists() && dir.ownerId() != ::geteuid();
        },
        10000));

    StartUpImpactProcessData data;
    StartUpImpactProcessMetrics processMetrics;
    // Data of another user's process is never read.
    QVERIFY(!Reader::readProcessData(pid, data, processMetrics));
    // Nor is anything below it taken in: below pid 1 lie all our own processes.
    StartUpImpactApplicationMetrics metrics(QStringLiteral("foreign"), 0);
    QVERIFY(!Reader::readApplicationMetrics(pid, metrics));
    QVERIFY(metrics.getProcessMetricsPids().isEmpty());
    QCOMPARE(metrics.applicationProperties().data().cpuTimeMilliseconds(), 0u);

    // Only the process this test started is ended; pid 1 is left alone.
    if (foreign.state() != QProcess::NotRunning) {
        foreign.kill();
        QVERIFY(foreign.waitForFinished());
    }
}

void ProcessDataReaderTest::readsChildrenOfEveryThread()
{
    // A child belongs to the thread that forked it; this process is the
    // application, with threads that come and go between samples.
    struct Thread
    {
        // The thread that forks the child and then waits to be let go.
        std::thread thread;
        // The forked child's pid, set under the mutex; 0 until then.
        pid_t child = 0;
    };
    // leaving holds the highest thread number allowed to end: the thread started with number n
    // waits until leaving is at least n.
    std::mutex mutex;
    std::condition_variable changed;
    int leaving = 0;
    // The thread forks, so the child belongs to that thread; start returns only once the child is
    // recorded, so a sample taken after it finds the child.
    auto start = [&](Thread &slot, int number) {
        bool forked = false;
        slot.thread = std::thread([&, number] {
            const pid_t child = forkWaiting();
            std::unique_lock<std::mutex> lock(mutex);
            slot.child = child;
            forked = true;
            changed.notify_all();
            changed.wait(lock, [&] {
                return leaving >= number;
            });
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
            return forked;
        });
    };
    // Raising leaving to @p number wakes every waiting thread, but only those numbered up to it
    // end; the joinable check lets cleanup call it for a thread already joined.
    auto leave = [&](Thread &slot, int number) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            leaving = number;
        }
        changed.notify_all();
        if (slot.thread.joinable()) {
            slot.thread.join();
        }
    };

    Thread first;
    Thread second;
    Thread third;
    // Setting leaving to 3 releases every thread, so the joins below can't block forever; only
    // then are the children killed and reaped, which this process can do whichever thread forked
    // them.
    const auto cleanUp = qScopeGuard([&] {
        leave(first, 3);
        for (Thread *slot : {&second, &third}) {
            if (slot->thread.joinable()) {
                slot->thread.join();
            }
        }
        for (const Thread *slot : {&first, &second, &third}) {
            if (slot->child > 0) {
                endProcess(slot->child);
            }
        }
    });
    start(first, 1);
    start(second, 2);
    StartUpImpactApplicationMetrics metrics(QStringLiteral("threads"), 0);
    // The test process itself is the application here, with both threads alive.
    QVERIFY(Reader::readApplicationMetrics(::getpid(), metrics));
    QVERIFY(metrics.getProcessMetricsPids().contains(first.child));
    QVERIFY(metrics.getProcessMetricsPids().contains(second.child));

    // The first thread ends (its child passes to another thread) and a new
    // one forks: both children are still found through the held files.
    leave(first, 1);
    // The first thread is gone before the third forks, so the sample sees a thread that went and
    // one that came since the last one.
    start(third, 3);
    for (int sample = 0; sample < 2; ++sample) {
        QVERIFY(Reader::readApplicationMetrics(::getpid(), metrics));
        // getChildPids reads the children fresh; the tracked list must still hold all three as
        // well.
        const QSet<qint64> children = Reader::getChildPids(::getpid(), false);
        for (const pid_t child : {first.child, second.child, third.child}) {
            QVERIFY(children.contains(child));
            QVERIFY(metrics.getProcessMetricsPids().contains(child));
        }
    }
}

void ProcessDataReaderTest::endedProcessIdIsNeverTakenAgain_data()
{
    // Whether the reader keeps a process's files open between samples, or must open them anew each
    // time.
    QTest::addColumn<bool>("held");
    QTest::newRow("files held") << true;
    QTest::newRow("files opened per sample") << false;
}

void ProcessDataReaderTest::endedProcessIdIsNeverTakenAgain()
{
    QFETCH(bool, held);
    if (qEnvironmentVariableIsEmpty("VELT_OWN_PID_NAMESPACE")) {
        // Handing a given id to a new process takes a pid namespace of our
        // own: run this case again inside one.
        const std::unique_ptr<QProcess> inner = startInOwnPidNamespace();
        // The inner run gets up to two minutes; on a timeout the error string says why.
        QVERIFY2(inner->waitForFinished(120000), qPrintable(inner->errorString()));
        const QByteArray output = inner->readAll();
        QVERIFY2(inner->exitStatus() == QProcess::NormalExit && inner->exitCode() == 0, output.constData());
        // QTest counts initTestCase and cleanupTestCase as passes, so three means this one row
        // passed as well.
        QVERIFY2(output.contains("Totals: 3 passed, 0 failed"), output.constData());
        return;
    }
    // Inside the namespace this test is pid 1, the only process whose writes to ns_last_pid are
    // relied on below.
    QCOMPARE(::getpid(), pid_t(1));

    // Each newcomer writes one byte here once it has used its CPU time, so the test knows that
    // time is there to be wrongly counted.
    int burnt[2];
    QCOMPARE(::pipe2(burnt, O_CLOEXEC), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(burnt[0]);
        ::close(burnt[1]);
    });
    char byte = 0;

    // The application: a root process and its child, which outlives it.
    Processes processes;
    // The root forks one waiting child and waits itself; when the root is killed, its child is
    // handed to pid 1 of the namespace, this test, which can then reap it.
    const pid_t root = ::fork();
    if (root == 0) {
        forkWaiting();
        for (;;) {
            ::pause();
        }
    }
    processes.add(root);
    QSet<qint64> children;
    // Waits until the root has forked its child.
    QVERIFY(QTest::qWaitFor(
        [&] {
            children = Reader::getChildPids(root, true);
            return children.size() == 1;
        },
        10000));
    const pid_t child = static_cast<pid_t>(*children.cbegin());
    processes.add(child);

    std::unique_ptr<ScopedDescriptorLimit> limit;
    // With only 8 spare descriptors the reader can't keep the files open, as holdsFiles checks
    // right after the first sample.
    if (!held) {
        limit = std::make_unique<ScopedDescriptorLimit>(8);
        QVERIFY(limit->isValid());
    }
    StartUpImpactApplicationMetrics metrics(QStringLiteral("reused"), 0);
    QVERIFY(Reader::readApplicationMetrics(root, metrics));
    QCOMPARE(trackedPids(metrics), (QList<qint64> {root, child}));
    QVERIFY(holdsFiles(metrics, held));
    // The application's CPU time, which no later sample may change, as neither newcomer belongs to
    // it.
    const unsigned int cpuTime = metrics.applicationProperties().data().cpuTimeMilliseconds();

    // The root ends and a busy newcomer takes its id. Start times are
    // counted in ticks of 10 ms: let one pass.
    endProcess(root);
    // Start times are counted in 10 ms ticks, so 30 ms makes the newcomer's start time differ from
    // the root's.
    QTest::qSleep(30);
    QVERIFY(handOut(root));
    const pid_t newRoot = forkBurning(burnt[1]);
    processes.add(newRoot);
    // Confirms that the newcomer really took the root's pid.
    QCOMPARE(newRoot, root);
    QCOMPARE(::read(burnt[0], &byte, 1), ssize_t(1));
    // Two samples: the reused pid is never taken for the root again, the child alone is tracked,
    // and the newcomer's 300 ms are not counted.
    for (int sample = 0; sample < 2; ++sample) {
        QVERIFY(Reader::readApplicationMetrics(root, metrics));
        QCOMPARE(trackedPids(metrics), QList<qint64> {child});
        QVERIFY(metrics.hasRootProcessEnded());
        QCOMPARE(metrics.applicationProperties().data().cpuTimeMilliseconds(), cpuTime);
    }

    // The child, tracked now by itself, ends too, and an unrelated process
    // takes its id.
    endProcess(child);
    // Same as for the root: a tick passes, the child's pid is handed to a busy newcomer.
    QTest::qSleep(30);
    QVERIFY(handOut(child));
    const pid_t newChild = forkBurning(burnt[1]);
    processes.add(newChild);
    QCOMPARE(newChild, child);
    QCOMPARE(::read(burnt[0], &byte, 1), ssize_t(1));
    // The last tracked process has ended, so the reader reports the application gone, tracks
    // nothing and keeps the CPU time.
    QVERIFY(!Reader::readApplicationMetrics(root, metrics));
    QVERIFY(metrics.getProcessMetricsPids().isEmpty());
    QCOMPARE(metrics.applicationProperties().data().cpuTimeMilliseconds(), cpuTime);
}

void ProcessDataReaderTest::worksWhenDescriptorsRunShort()
{
    // A root process with four children, all single-threaded and idle.
    constexpr int childCount = 4;
    // The root's four waiting children and the root itself are ended when the test leaves.
    Processes processes;
    const pid_t root = ::fork();
    if (root == 0) {
        for (int i = 0; i < childCount; ++i) {
            forkWaiting();
        }
        for (;;) {
            ::pause();
        }
    }
    // Waits until the root has forked all four.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Reader::getChildPids(root, true).size() == childCount;
        },
        10000));
    processes.addTree(root);

    // With descriptors to spare, all five processes are tracked, each with its files held.
    StartUpImpactApplicationMetrics held(QStringLiteral("held"), 0);
    QVERIFY(Reader::readApplicationMetrics(root, held));
    QCOMPARE(held.getProcessMetricsPids().size(), childCount + 1);
    QVERIFY(holdsFiles(held, true));

    {
        // Room for the process's directory and one file at a time, none
        // to keep one open.
        ScopedDescriptorLimit limit(2);
        // The limit holds only if setrlimit accepted it.
        QVERIFY(limit.isValid());
        StartUpImpactApplicationMetrics opened(QStringLiteral("opened"), 0);
        for (int sample = 0; sample < 2; ++sample) {
            QVERIFY(Reader::readApplicationMetrics(root, opened));
            // Every sample opens the files anew, yet tracks the same processes and reaches the
            // same I/O level as the sample that holds them.
            QCOMPARE(trackedPids(opened), trackedPids(held));
            QVERIFY(holdsFiles(opened, false));
            QCOMPARE(opened.applicationProperties().data().ioReadWriteBytes(), held.applicationProperties().data().ioReadWriteBytes());
        }
    }
    // Not a single descriptor left: held files are still read, and
    // processes that would need new ones are neither counted nor dropped.
    auto limit = std::make_unique<ScopedDescriptorLimit>(0);
    // No descriptor can be opened from here on.
    QVERIFY(limit->isValid());
    QVERIFY(Reader::readApplicationMetrics(root, held));
    QCOMPARE(held.getProcessMetricsPids().size(), childCount + 1);

    StartUpImpactApplicationMetrics starved(QStringLiteral("starved"), 0);
    // A fresh sample opens nothing, so it tracks nothing, yet the application counts as alive and
    // its root as not ended.
    QVERIFY(Reader::readApplicationMetrics(root, starved));
    QVERIFY(starved.getProcessMetricsPids().isEmpty());
    QVERIFY(!starved.hasRootProcessEnded());
    StartUpImpactProcessData data;
    StartUpImpactProcessMetrics processMetrics;
    // Reading a single process or its children fails as well for want of a descriptor.
    QVERIFY(!Reader::readProcessData(root, data, processMetrics));
    QVERIFY(Reader::getChildPids(root, true).isEmpty());

    // Once descriptors are back, it is read as usual.
    limit.reset();
    // The limit is back and the padding closed, so the starved metrics now track what the held
    // ones do.
    QVERIFY(Reader::readApplicationMetrics(root, starved));
    QCOMPARE(trackedPids(starved), trackedPids(held));
}

void ProcessDataReaderTest::countsChildrenReapedBetweenSamples_data()
{
    QTest::addColumn<bool>("seenRunning");
    // Whether a sample is taken while the child runs, at about 100 ms of its time.
    QTest::newRow("never seen") << false;
    QTest::newRow("seen while it ran") << true;
}

// A child that ends between two samples and is reaped by its tracked parent
// counts at its full time, and what was seen of it while it ran only once.
void ProcessDataReaderTest::countsChildrenReapedBetweenSamples()
{
    QFETCH(bool, seenRunning);
    // toRoot starts the root's fork, fromChild says the child has used 100 ms, toChild lets it go
    // on, and fromRoot says the root has reaped it.
    Pipe toRoot;
    Pipe toChild;
    Pipe fromChild;
    Pipe fromRoot;
    QVERIFY(toRoot.valid && toChild.valid && fromChild.valid && fromRoot.valid);
    Processes processes;
    const pid_t root = ::fork();
    if (root == 0) {
        // The root forks only after the first sample, so that sample sees the root alone.
        if (!readByte(toRoot.readEnd())) {
            ::_exit(1);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // 100 ms of the child's own time, then on to 200 ms in all once the test allows it.
            burnUntil(100);
            if (!writeByte(fromChild.writeEnd()) || !readByte(toChild.readEnd())) {
                ::_exit(1);
            }
            burnUntil(200);
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        if (!writeByte(fromRoot.writeEnd())) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    processes.add(root);

    StartUpImpactApplicationMetrics metrics(QStringLiteral("reaping"), 0);
    // The root alone, idle: its figure is the base of the count checked at the end.
    QVERIFY(Reader::readApplicationMetrics(root, metrics));
    const unsigned int before = metrics.applicationProperties().data().cpuTimeMilliseconds();
    QVERIFY(writeByte(toRoot.writeEnd()));
    QVERIFY(readByte(fromChild.readEnd()));
    if (seenRunning) {
        QVERIFY(Reader::readApplicationMetrics(root, metrics));
        // The running child is tracked beside the root, with about 100 of its milliseconds
        // counted.
        QCOMPARE(metrics.getProcessMetricsPids().size(), 2);
    }
    QVERIFY(writeByte(toChild.writeEnd()));
    QVERIFY(readByte(fromRoot.readEnd()));
    // After the reap only the root is left; with or without the middle sample the child's 200 ms
    // must count exactly once.
    QVERIFY(Reader::readApplicationMetrics(root, metrics));
    QCOMPARE(metrics.getProcessMetricsPids(), QList<qint64> {root});
    // 200 ms, in ticks of 10 ms, beside what the root used itself.
    const unsigned int counted = metrics.applicationProperties().data().cpuTimeMilliseconds() - before;
    // The range leaves room for rounding to 10 ms ticks and for the root's own small use.
    QVERIFY2(counted >= 180 && counted <= 230, qPrintable(QString::number(counted)));
}

void ProcessDataReaderTest::parsesCgroupTexts()
{
    using Cgroup = StartUpImpactCgroup;
    // Only the line with hierarchy 0 and an empty controller list is cgroup v2; the "12:cpu" line
    // is skipped.
    QByteArray path;
    QVERIFY(Cgroup::parseProcCgroupText(QLatin1String("12:cpu:/x\n0::/user.slice/app-velt-a-1.scope\n"), path));
    QCOMPARE(path, QByteArray("/user.slice/app-velt-a-1.scope"));
    // Without a "0::" line there is no cgroup v2 path: "10::" has another hierarchy number.
    QVERIFY(!Cgroup::parseProcCgroupText(QLatin1String("1:name=systemd:/\n10::/not-v2\n"), path));

    // Only mounts whose file system type, after " - ", is cgroup2 are kept: the v1 mount and the
    // tmpfs whose source is named cgroup2 are dropped, and \040 turns into a blank.
    const QVector<Cgroup::Mount> mounts =
        Cgroup::parseCgroup2Mounts(QLatin1String("22 1 0:20 / /sys/fs/cgroup/my\\040cgroups rw,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
                                                 "23 1 0:21 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                                                 "24 1 0:20 /user.slice /srv/cg rw,relatime - cgroup2 none rw\n"
                                                 "25 1 0:22 / /tmp rw - tmpfs cgroup2 rw\n"));
    QCOMPARE(mounts.size(), 2);
    QCOMPARE(mounts.at(0).mountPoint, QByteArray("/sys/fs/cgroup/my cgroups"));
    QCOMPARE(mounts.at(0).root, QByteArray("/"));
    // The second cgroup2 mount shows only /user.slice of the hierarchy; that root is kept with it.
    QCOMPARE(mounts.at(1).mountPoint, QByteArray("/srv/cg"));
    QCOMPARE(mounts.at(1).root, QByteArray("/user.slice"));

    quint64 usage = 0;
    QVERIFY(Cgroup::parseCpuStatUsage(QLatin1String("usage_usec 401234\nuser_usec 400000\nsystem_usec 1234\n"), usage));
    QCOMPARE(usage, quint64(401234));
    // usage_usecs is not usage_usec, so the key is missing.
    QVERIFY(!Cgroup::parseCpuStatUsage(QLatin1String("usage_usecs 5\nuser_usec 4\n"), usage));
    // A negative usage is refused.
    QVERIFY(!Cgroup::parseCpuStatUsage(QLatin1String("usage_usec -5\n"), usage));

    // rbytes plus wbytes over every device, dbytes left out: 4096 + 1024 + 100 + 0 = 5220.
    QCOMPARE(Cgroup::parseIOStatBytes(QLatin1String("8:0 rbytes=4096 wbytes=1024 rios=1 wios=1 dbytes=0 dios=0\n"
                                                    "259:0 rbytes=100 wbytes=0 rios=2 wios=0 dbytes=7 dios=1\n")),
             qint64(5220));
    // No devices count as 0 bytes.
    QCOMPARE(Cgroup::parseIOStatBytes(QLatin1String("")), qint64(0));

    qint64 value = -1;
    QVERIFY(Cgroup::parseKeyedValue(QLatin1String("populated 1\nfrozen 0\n"), QLatin1String("populated"), value));
    QCOMPARE(value, qint64(1));
    // nr_descendants must match the whole key, not the start of nr_dying_descendants.
    QVERIFY(Cgroup::parseKeyedValue(QLatin1String("nr_descendants 0\nnr_dying_descendants 3\n"), QLatin1String("nr_descendants"), value));
    QCOMPARE(value, qint64(0));
    // Only a key that is a prefix of another is present, so the parse fails.
    QVERIFY(!Cgroup::parseKeyedValue(QLatin1String("nr_dying_descendants 3\n"), QLatin1String("nr_descendants"), value));
}

void ProcessDataReaderTest::isLauncherCgroupName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("launchers");
    QTest::newRow("launcher's") << QStringLiteral("app-velt-viewer-0badcafe.scope") << true;
    // A name escaped as systemd escapes a "-" is still the launcher's.
    QTest::newRow("escaped") << QStringLiteral("app-velt-my\\x2dviewer-0badcafe.scope") << true;
    QTest::newRow("other launcher") << QStringLiteral("app-other-viewer-0badcafe.scope") << false;
    QTest::newRow("service") << QStringLiteral("app-velt-viewer-0badcafe.service") << false;
    // Something must stand between "app-velt-" and the suffix.
    QTest::newRow("nothing between") << QStringLiteral("app-velt-.scope") << false;
}

void ProcessDataReaderTest::isLauncherCgroupName()
{
    QFETCH(QString, name);
    QFETCH(bool, launchers);
    // The Latin-1 bytes must stay alive while the QLatin1String refers to them.
    const QByteArray bytes = name.toLatin1();
    QCOMPARE(StartUpImpactCgroup::isLauncherCgroupName(QLatin1String(bytes)), launchers);
}

void ProcessDataReaderTest::trustsOnlyTheLaunchersCgroup_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("trusted");
    // Only a single process of our own user, alone in a cgroup named as the launcher names them,
    // with no cgroup below it, is trusted.
    QTest::newRow("alone in the launcher's cgroup") << QStringLiteral("alone") << true;
    QTest::newRow("another name") << QStringLiteral("other name") << false;
    QTest::newRow("another process beside it") << QStringLiteral("two processes") << false;
    QTest::newRow("a cgroup below") << QStringLiteral("cgroup below") << false;
    QTest::newRow("another user's cgroup") << QStringLiteral("foreign") << false;
    QTest::newRow("someone else's process") << QStringLiteral("foreign process") << false;
}

void ProcessDataReaderTest::trustsOnlyTheLaunchersCgroup()
{
    QFETCH(QString, setup);
    QFETCH(bool, trusted);
    PrivateCgroup parent;
    // Fails rather than skips when no cgroup can be made.
    QVERIFY2(!parent.path().isEmpty(), "This machine offers no cgroup v2 below this test's own in which it may make one (run as root).");
    // "other name" gives a cgroup whose name is not the launcher's form.
    const QString cgroup =
        parent.path() + (setup == QLatin1String("other name") ? QStringLiteral("/velt-viewer.scope") : QStringLiteral("/app-velt-viewer-0badcafe.scope"));
    QVERIFY(QDir().mkdir(cgroup));

    Processes processes;
    // The application is a waiting child moved into the cgroup.
    const pid_t application = forkWaiting();
    processes.add(application);
    QVERIFY(moveInto(cgroup, application));
    if (setup == QLatin1String("two processes")) {
        const pid_t other = forkWaiting();
        processes.add(other);
        QVERIFY(moveInto(cgroup, other));
    } else if (setup == QLatin1String("cgroup below")) {
        QVERIFY(QDir().mkdir(cgroup + QStringLiteral("/inner")));
    } else if (setup == QLatin1String("foreign")) {
        QVERIFY(::geteuid() == 0);
        // The cgroup directory is handed to uid and gid 65534, which takes root.
        QVERIFY(::chown(QFile::encodeName(cgroup).constData(), 65534, 65534) == 0);
    } else if (setup == QLatin1String("foreign process")) {
        QVERIFY(::geteuid() == 0);
        const pid_t foreign = ::fork();
        if (foreign == 0) {
            // The group is set first, since after setuid to another user setgid would be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        processes.add(foreign);
        // Waits until the child runs as 65534.
        QVERIFY(QTest::qWaitFor(
            [foreign] {
                return QFileInfo(QStringLiteral("/proc/%1").arg(foreign)).ownerId() == 65534;
            },
            10000));
        // The application ends first, so the other user's process is the only one in the cgroup.
        endProcess(application);
        QVERIFY(moveInto(cgroup, foreign));
        // The foreign process is both the application and the cgroup's only member.
        QCOMPARE(StartUpImpactCgroup::forApplication(foreign) != nullptr, trusted);
        return;
    }
    const std::shared_ptr<StartUpImpactCgroup> found = StartUpImpactCgroup::forApplication(application);
    QCOMPARE(found != nullptr, trusted);
    if (found) {
        // Canonical paths are compared, so differently spelled paths to the same directory match.
        QCOMPARE(QFileInfo(found->path()).canonicalFilePath(), QFileInfo(cgroup).canonicalFilePath());
    }
}

// A program that starts a busy worker in a new session and exits at once,
// still held when it is recognised, as the launcher holds it: the figure is
// the cgroup's, worker included, and never goes down.
void ProcessDataReaderTest::measuresEverythingInTheCgroup()
{
    // Removed with everything below it, and any process still in it killed, when the test ends.
    PrivateCgroup parent;
    QVERIFY2(!parent.path().isEmpty(), "This machine offers no cgroup v2 below this test's own in which it may make one (run as root).");
    const QString cgroup = parent.path() + QStringLiteral("/app-velt-daemon-0badcafe.scope");
    QVERIFY(QDir().mkdir(cgroup));
    Pipe go;
    QVERIFY(go.valid);
    Processes processes;
    const pid_t application = ::fork();
    if (application == 0) {
        // The application waits for the go byte so that it can first be moved into the cgroup; the
        // worker then starts inside it.
        if (!readByte(go.readEnd())) {
            ::_exit(1);
        }
        if (::fork() == 0) {
            ::setsid();
            // The worker's own 200 ms, in a session of its own.
            burnUntil(200);
            ::_exit(0);
        }
        ::_exit(0);
    }
    processes.add(application);
    QVERIFY(moveInto(cgroup, application));

    StartUpImpactApplicationMetrics metrics(QStringLiteral("daemon"), 0);
    // The cgroup is found while the application is still there, as the launcher holds it.
    metrics.setCgroup(StartUpImpactCgroup::forApplication(application));
    QVERIFY(metrics.cgroup());
    QVERIFY(writeByte(go.writeEnd()));
    // The application is reaped, so from here only the worker remains in the cgroup.
    QCOMPARE(::waitpid(application, nullptr, 0), application);
    unsigned int last = 0;
    bool alive = true;
    // Up to 1000 samples 10 ms apart, until the reader reports the application gone; no sample may
    // lower the figure.
    for (int sample = 0; alive && sample < 1000; ++sample) {
        alive = Reader::readApplicationMetrics(application, metrics);
        const unsigned int now = metrics.applicationProperties().data().cpuTimeMilliseconds();
        QVERIFY(now >= last);
        last = now;
        QTest::qSleep(10);
    }
    QVERIFY(!alive);
    // The kernel's count for the cgroup, which the last stored figure must match within 1 ms and
    // which must hold the worker's 200 ms.
    const double kernel = cgroupCpuMilliseconds(cgroup);
    QVERIFY2(kernel >= 200 && std::abs(last - kernel) <= 1, qPrintable(QStringLiteral("stored %1 ms, cgroup %2 ms").arg(last).arg(kernel)));
}

// A main that runs the test class with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ProcessDataReaderTest)

#include "processdatareadertest.moc"

void ProcessDataReaderTest::parseSupervisorStatText_data()
{
    // Each row gives a stat text and the name and start time the supervisor's parser must make of
    // it.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("startTime");

    // Field 22 of this tail, 100, is the start time.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0 100 1000 50\n";
    QTest::newRow("supervisor") << QByteArray("42 (velt-open-super)" + tail) << true << QByteArray("velt-open-super") << qint64(100);
    // Only the text between the first "(" and the last ")" is the name.
    QTest::newRow("forged name") << QByteArray("42 (velt-open-super) S 1)" + tail) << true << QByteArray("velt-open-super) S 1") << qint64(100);
    // Unlike the CPU times, a start time that is not a number refuses the text.
    QTest::newRow("start time not a number") << QByteArray("42 (x) S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0 y 1000 50\n") << false << QByteArray()
                                             << qint64(0);
    // The text ends at field 21, just before the start time.
    QTest::newRow("too few fields") << QByteArray("42 (x) S 1 2 3 4 5 6 7 8 9 10 31 27 0 0 20 0 1 0\n") << false << QByteArray() << qint64(0);
    QTest::newRow("no parenthesis") << QByteArray("42 x" + tail) << false << QByteArray() << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << qint64(0);
}

void ProcessDataReaderTest::parseSupervisorStatText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, name);
    QFETCH(qint64, startTime);
    // Marker values that show the outputs stay untouched after a failure.
    QByteArray parsedName("untouched");
    qint64 parsedStart = -1;
    QCOMPARE(StartUpImpactSupervisor::parseStatText(QLatin1String(text.constData(), text.size()), parsedName, parsedStart), ok);
    QCOMPARE(parsedName, ok ? name : QByteArray("untouched"));
    QCOMPARE(parsedStart, ok ? startTime : qint64(-1));
}

/*
 * Only a running supervisor of our own user is taken for one, and it is then
 * sent away when dismissed.
 */
void ProcessDataReaderTest::recognisesOnlyTheSupervisor_data()
{
    // The kind of process to start, and whether forProcess must take it for the supervisor.
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("recognised");

    QTest::newRow("supervisor") << QStringLiteral("supervisor") << true;
    QTest::newRow("another program") << QStringLiteral("sleep") << false;
    QTest::newRow("another user's supervisor") << QStringLiteral("foreign supervisor") << false;
    QTest::newRow("gone") << QStringLiteral("gone") << false;
}

void ProcessDataReaderTest::recognisesOnlyTheSupervisor()
{
    QFETCH(QString, process);
    QFETCH(bool, recognised);

    // The supervisor says on descriptor 3, our pipe, that it runs, and waits.
    QStringList command {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exec \"$@\" 3>&1"), QStringLiteral("sh")};
    // The shell execs the program with descriptor 3 joined to its standard output, our pipe, so
    // the pid QProcess reports is the program's own.
    if (process == QLatin1String("sleep")) {
        command << QStringLiteral("sleep") << QStringLiteral("30");
    } else {
        if (process == QLatin1String("foreign supervisor")) {
            // Made as the superuser for "nobody".
            QVERIFY2(::geteuid() == 0, "Run as root: a process of another user is needed.");
            // setpriv runs the supervisor as uid and gid 65534, with no extra groups.
            command << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups");
        }
        // The supervised pid lies beyond the kernel's largest, so no such process exists.
        command << QStringLiteral(SUPERVISOR_BINARY) << QString::number(4194304 + 7) << QStringLiteral("30000") << QStringLiteral("3");
    }
    QProcess child;
    child.start(command.takeFirst(), command);
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    if (process == QLatin1String("sleep")) {
        // sleep writes nothing, so the test waits until the process's name shows that exec has
        // happened.
        QVERIFY(QTest::qWaitFor(
            [pid] {
                QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
                return file.open(QIODevice::ReadOnly) && file.readAll() == "sleep\n";
            },
            5000));
    } else {
        // Output on descriptor 3 shows the supervisor runs.
        QVERIFY(child.waitForReadyRead(5000));
    }
    if (process == QLatin1String("gone")) {
        // The supervisor is killed and reaped before it is looked for.
        child.kill();
        QVERIFY(child.waitForFinished());
    }
    const std::shared_ptr<StartUpImpactSupervisor> supervisor = StartUpImpactSupervisor::forProcess(pid);
    QCOMPARE(supervisor != nullptr, recognised);
    if (supervisor) {
        QCOMPARE(supervisor->pid(), pid);
        QVERIFY(supervisor->startTime() > 0);
        // Dismissing makes the supervisor exit, with status 0.
        QVERIFY(supervisor->dismiss());
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitCode(), 0);
    } else if (child.state() != QProcess::NotRunning) {
        child.kill();
        QVERIFY(child.waitForFinished());
    }
}

/*
 * An application below a supervisor is measured through it: its CPU time as
 * the kernel counts it once the supervisor has no child left, which ends the
 * measurement while the supervisor stays to be dismissed. A supervisor that
 * goes first ends it too, and the figures of the last sample stand.
 */
void ProcessDataReaderTest::followsTheSupervisorsTree_data()
{
    // Whether the supervisor is killed while the application still runs.
    QTest::addColumn<bool>("supervisorKilled");
    QTest::newRow("application ends") << false;
    QTest::newRow("supervisor killed") << true;
}

void ProcessDataReaderTest::followsTheSupervisorsTree()
{
    QFETCH(bool, supervisorKilled);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.path() + QStringLiteral("/report");
    // The shell forks the application and becomes its supervisor.
    QProcess supervisorProcess;
    // The shell starts the workload in the background with one byte on its standard input, so the
    // burn starts at once, then execs the supervisor with the workload's pid and descriptor 3 on
    // our pipe: the workload is the supervisor's child.
    supervisorProcess.start(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("printf x | \"$1\" shape burn \"$2\" > /dev/null & exec \"$3\" $! 30000 3 3>&1"),
                             QStringLiteral("sh"),
                             QStringLiteral(WORKLOAD_BINARY),
                             report,
                             QStringLiteral(SUPERVISOR_BINARY)});
    QVERIFY(supervisorProcess.waitForStarted());
    const qint64 pid = supervisorProcess.processId();
    // The supervisor's output says it runs.
    QVERIFY(supervisorProcess.waitForReadyRead(5000));
    // The supervisor is killed whatever the test's outcome.
    const auto cleanup = qScopeGuard([&supervisorProcess] {
        supervisorProcess.kill();
        supervisorProcess.waitForFinished();
    });

    StartUpImpactApplicationMetrics metrics(QStringLiteral("supervised"), 0);
    // The reader gets the application's figures through this supervisor.
    metrics.setSupervisor(StartUpImpactSupervisor::forProcess(pid));
    QVERIFY(metrics.supervisor());
    // One sample every 20 ms, as long as the supervisor has a child.
    QElapsedTimer clock;
    // The loop ends when the reader reports the end or after 10 s.
    clock.start();
    bool running = true;
    while (running && clock.elapsed() < 10000) {
        const unsigned int before = metrics.applicationProperties().data().cpuTimeMilliseconds();
        running = Reader::readApplicationMetrics(pid, metrics);
        const unsigned int after = metrics.applicationProperties().data().cpuTimeMilliseconds();
        QVERIFY2(after >= before, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(after).arg(before)));
        // Once 100 ms are counted the supervisor is killed; the next sample must report the end
        // and keep the figure of the last sample.
        if (supervisorKilled && running && after >= 100) {
            supervisorProcess.kill();
            QVERIFY(supervisorProcess.waitForFinished());
            QVERIFY(!Reader::readApplicationMetrics(pid, metrics));
            QCOMPARE(metrics.applicationProperties().data().cpuTimeMilliseconds(), after);
            return;
        }
        QThread::msleep(20);
    }
    QVERIFY(!running);
    QVERIFY(!supervisorKilled);
    // The supervisor stays until it is sent away, which is not the reader's part.
    QCOMPARE(supervisorProcess.state(), QProcess::Running);
    // The workload's single line, cpu_ms=<its own time>; mid(7) skips the seven characters of
    // "cpu_ms=".
    const QByteArray line = TestFiles::read(report).trimmed();
    QVERIFY2(line.startsWith("cpu_ms="), line.constData());
    const double kernel = line.mid(7).toDouble();
    const double stored = metrics.applicationProperties().data().cpuTimeMilliseconds();
    // The stored figure may differ by 5% plus 20 ms: for 400 ms of kernel time, by up to 40 ms.
    QVERIFY2(kernel >= 400 && std::abs(stored - kernel) <= 0.05 * kernel + 20,
             qPrintable(QStringLiteral("kernel %1 ms, stored %2 ms").arg(kernel).arg(stored)));
}
