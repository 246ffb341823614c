/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The supervisor on its own, started the way velt-open starts it: the test is the
    launcher, its child marks itself a subreaper, forks the application and becomes
    the supervisor.
*/
#include <testfiles.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Started
{
    pid_t supervisor = -1;
    pid_t application = -1;
};

// Signals the process @p handle holds, never one that took its pid since.
void signalHeld(int handle, int signal)
{
    if (handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
    }
}

// Decimal digits of @p value >= 0 into @p text; async-signal-safe, for use after fork().
void formatNumber(char *text, int value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    text[count] = '\0';
}

/*
 * Starts @p program under the supervisor with @p limitMsec; everything the
 * child needs is made before the fork. With @p terminal, the pair runs in a
 * session whose controlling terminal that is, in its foreground group.
 */
Started startSupervised(const QList<QByteArray> &program, qint64 limitMsec, const QByteArray &terminal = QByteArray())
{
    QList<QByteArray> arguments = program;
    QVector<char *> programArgv;
    for (QByteArray &argument : arguments) {
        programArgv.append(argument.data());
    }
    programArgv.append(nullptr);
    QByteArray supervisor(SUPERVISOR_PATH);
    QByteArray limit = QByteArray::number(limitMsec);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        return {};
    }
    QByteArray childText(24, '\0');
    QByteArray readyText(24, '\0');
    // The test's own signal handlers must never run in the children: a
    // forwarded signal may come before the program's exec.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        // A session leader without a terminal takes the first it opens.
        if (!terminal.isEmpty() && ::open(terminal.constData(), O_RDWR) < 0) {
            ::_exit(124);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        const pid_t application = ::fork();
        if (application == 0) {
            for (int signal = 1; signal < NSIG; ++signal) {
                ::signal(signal, SIG_DFL);
            }
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::execvp(programArgv.at(0), programArgv.data());
            ::_exit(127);
        }
        struct
        {
            pid_t pid;
            int supervised;
        } report = {application, 1};
        if (::write(ready[1], &report, sizeof(report)) != ssize_t(sizeof(report))) {
            ::_exit(125);
        }
        const int readyFd = ::fcntl(ready[1], F_DUPFD, 3);
        formatNumber(childText.data(), application);
        formatNumber(readyText.data(), readyFd);
        char *argv[] = {supervisor.data(), childText.data(), limit.data(), readyText.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(126);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::close(ready[1]);
    struct
    {
        pid_t pid;
        int supervised;
    } report = {-1, 0};
    char byte = 0;
    const bool read = middle > 0 && ::read(ready[0], &report, sizeof(report)) == ssize_t(sizeof(report)) && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!read || !report.supervised) {
        return {};
    }
    return {middle, report.pid};
}

// Field 4 of the process's stat file, or -1 when it is gone.
qint64 parentOf(pid_t pid)
{
    const QByteArray stat = TestFiles::read(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

bool isGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The supervisor's exit code once it has ended, within @p timeoutMsec; -1 otherwise.
int exitCodeOf(pid_t supervisor, int timeoutMsec)
{
    int status = 0;
    pid_t ended = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            ended = ::waitpid(supervisor, &status, WNOHANG);
            return ended != 0;
        },
        timeoutMsec);
    Q_UNUSED(done)
    if (ended != supervisor || !WIFEXITED(status)) {
        if (ended == 0) {
            ::kill(supervisor, SIGKILL);
            ::waitpid(supervisor, &status, 0);
        }
        return -1;
    }
    return WEXITSTATUS(status);
}
} // namespace

class SupervisorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    /*
     * How the supervisor leaves, and what becomes of the application: a
     * terminating signal reaches the application, the application's exit
     * status becomes the supervisor's, and an application that still runs
     * when the supervisor leaves carries on with another parent.
     */
    void leavesAndHandsOver_data()
    {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("limitMsec");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("applicationRuns");

        const QList<QByteArray> sleeper {"sleep", "60"};
        QTest::newRow("SIGTERM forwarded") << sleeper << QStringLiteral("SIGTERM") << qint64(60000) << 128 + SIGTERM << false;
        QTest::newRow("SIGHUP forwarded") << sleeper << QStringLiteral("SIGHUP") << qint64(60000) << 128 + SIGHUP << false;
        QTest::newRow("SIGINT forwarded") << sleeper << QStringLiteral("SIGINT") << qint64(60000) << 128 + SIGINT << false;
        QTest::newRow("exit status") << QList<QByteArray> {"sh", "-c", "sleep 0.3; exit 7"} << QStringLiteral("end") << qint64(60000) << 7 << false;
        QTest::newRow("dismissed while the application runs") << sleeper << QStringLiteral("dismiss") << qint64(60000) << 0 << true;
        QTest::newRow("limit passed while the application runs") << sleeper << QStringLiteral("limit") << qint64(300) << 0 << true;
    }

    void leavesAndHandsOver()
    {
        QFETCH(QList<QByteArray>, program);
        QFETCH(QString, action);
        QFETCH(qint64, limitMsec);
        QFETCH(int, exitCode);
        QFETCH(bool, applicationRuns);

        const Started started = startSupervised(program, limitMsec);
        QVERIFY(started.supervisor > 0 && started.application > 0);
        // Every program here runs for a while: its pid is still its own.
        const int application = int(::syscall(SYS_pidfd_open, started.application, 0));
        // Whatever a failed check leaves running goes.
        const auto cleanup = qScopeGuard([&started, application] {
            if (::waitpid(started.supervisor, nullptr, WNOHANG) == 0) {
                ::kill(started.supervisor, SIGKILL);
                ::waitpid(started.supervisor, nullptr, 0);
            }
            signalHeld(application, SIGKILL);
            if (application >= 0) {
                ::close(application);
            }
        });
        QVERIFY(application >= 0);
        QCOMPARE(parentOf(started.application), qint64(started.supervisor));

        const int signal = action == QLatin1String("SIGTERM") ? SIGTERM
            : action == QLatin1String("SIGHUP")               ? SIGHUP
            : action == QLatin1String("SIGINT")               ? SIGINT
                                                              : 0;
        if (signal != 0) {
            QCOMPARE(::kill(started.supervisor, signal), 0);
        }
        if (!applicationRuns) {
            // Reaped by the supervisor, which stays until it is dismissed.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return isGone(started.application);
                },
                10000));
            QCOMPARE(::waitpid(started.supervisor, nullptr, WNOHANG), 0);
        }
        if (action != QLatin1String("limit")) {
            QCOMPARE(::kill(started.supervisor, SIGUSR1), 0);
        }
        QCOMPARE(exitCodeOf(started.supervisor, 10000), exitCode);
        if (applicationRuns) {
            QVERIFY(!isGone(started.application));
            QVERIFY(parentOf(started.application) != started.supervisor);
        }
    }

    /*
     * A key at the terminal signals the whole foreground group, the application
     * with it: the application gets that signal once, from the terminal, and
     * never a second time from the supervisor.
     */
    void terminalSignalReachesTheApplicationOnce()
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        const auto closeMaster = qScopeGuard([master] {
            ::close(master);
        });
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QByteArray terminal(::ptsname(master));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray record = QFile::encodeName(dir.filePath(QStringLiteral("received")));
        // The application takes each SIGINT as it comes and writes down who sent it.
        const QList<QByteArray> program {"python3",
                                         "-c",
                                         "import signal, sys\n"
                                         "signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT])\n"
                                         "out = open(sys.argv[1], 'a', buffering=1)\n"
                                         "out.write('ready\\n')\n"
                                         "while True:\n"
                                         "    info = signal.sigwaitinfo([signal.SIGINT])\n"
                                         "    out.write('%d %d\\n' % (info.si_code, info.si_pid))\n",
                                         record};
        const Started started = startSupervised(program, 60000, terminal);
        QVERIFY(started.supervisor > 0 && started.application > 0);
        const auto cleanup = qScopeGuard([&started] {
            ::kill(started.application, SIGKILL);
            if (::waitpid(started.supervisor, nullptr, WNOHANG) == 0) {
                ::kill(started.supervisor, SIGKILL);
                ::waitpid(started.supervisor, nullptr, 0);
            }
        });
        QVERIFY(QTest::qWaitFor(
            [&] {
                return TestFiles::read(QString::fromLocal8Bit(record)).startsWith("ready\n");
            },
            10000));

        QCOMPARE(::write(master, "\x03", 1), ssize_t(1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return TestFiles::read(QString::fromLocal8Bit(record)).count('\n') >= 2;
            },
            10000));
        // Long enough for a forwarded copy to arrive.
        QTest::qWait(500);
        const QList<QByteArray> lines = TestFiles::read(QString::fromLocal8Bit(record)).trimmed().split('\n');
        QCOMPARE(lines, (QList<QByteArray> {"ready", QByteArray::number(SI_KERNEL) + " 0"}));
        QCOMPARE(parentOf(started.application), qint64(started.supervisor));
    }
};

QTEST_GUILESS_MAIN(SupervisorTest)

#include "supervisortest.moc"
