/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    velt-open: the session's application launcher. "velt-open -e <desktop file>" starts
    the entry's program detached and returns. Where the session allows it, the program
    runs in a cgroup of its own (see appcgroup.h). When the user has switched start-up
    analysis on, the program's parent is velt-open-supervisor instead of nobody, for
    the analyzer's time limit, and velt-open tells the analyzer the supervisor's
    process id: every process of the program that ends is reaped by the supervisor,
    which keeps what it used for the analyzer to read. The report comes before the
    program runs when it has a cgroup of its own, so that the analyzer finds it alone
    there, and after the start otherwise.
*/
#include "appcgroup.h"

#include <atomicfile.h>
#include <startupimpactanalyzesettings.h>
#include <startupimpactveltsettings.h>
#include <uniquefd.h>

#include <KConfigGroup>
#include <KDesktopFile>
#include <KIO/DesktopExecParser>
#include <KLocalizedString>
#include <KService>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int fail(const QString &message)
{
    QTextStream(stderr) << "velt-open: " << message << Qt::endl;
    return 1;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/*
 * Reads the desktop entry at @p path (through links: reading is what was
 * asked for) into @p text. Returns an empty string, or the message saying why
 * the file cannot be a desktop entry. Only a regular file within the size
 * every reader of desktop entries allows is opened or read.
 */
QString readEntry(const QString &path, QByteArray *text)
{
    const qint64 limit = AtomicFile::desktopEntrySizeLimit;
    FileIO::ReadOptions options;
    options.maxSize = limit;
    options.followLinks = true;
    if (FileIO::readWholeFile(path, text, options)) {
        return QString();
    }
    const int error = errno;
    switch (error) {
    case ENOENT:
        return i18n("\"%1\" does not exist", path);
    case EINVAL:
        return i18n("\"%1\" is not a regular file", path);
    case EFBIG:
        return i18n("\"%1\" is larger than a desktop entry may be (%2 bytes)", path, limit);
    }
    return i18n("cannot read \"%1\": %2", path, errnoText(error));
}

// Why the program of @p path's entry cannot start, from the errno of the
// failed change to its working folder @p directory.
QString folderFailure(int error, const QString &directory, const QString &path)
{
    switch (error) {
    case ENOENT:
        return i18n("the working folder \"%1\" of \"%2\" does not exist", directory, path);
    case ENOTDIR:
        return i18n("the working folder \"%1\" of \"%2\" is not a folder", directory, path);
    case EACCES:
        return i18n("the working folder \"%1\" of \"%2\" may not be entered", directory, path);
    default:
        return i18n("cannot enter the working folder \"%1\" of \"%2\": %3", directory, path, errnoText(error));
    }
}

// Why @p program of @p path's entry cannot start, from the errno of its exec.
QString execFailure(int error, const QString &program, const QString &path)
{
    switch (error) {
    case ENOENT:
        // The program was there a moment ago: what is missing is the
        // interpreter its first line names, or the loader it needs.
        return i18n("cannot start \"%1\" for \"%2\": the program or the interpreter it names does not exist", program, path);
    case EACCES:
        return i18n("cannot start \"%1\" for \"%2\": the program is not executable", program, path);
    case ENOEXEC:
        return i18n("cannot start \"%1\" for \"%2\": the executable format is unknown (a script must start with \"#!\")", program, path);
    default:
        return i18n("cannot start \"%1\" for \"%2\": %3", program, path, errnoText(error));
    }
}

bool isAnalysisOn()
{
    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    settings.loadStartupAnalyzeEnable();
    return settings.isStartupAnalyzeEnable();
}

/*
 * The supervisor program: beside our own binary when we run from a build
 * tree, else where it is installed; empty when there is none.
 */
QString supervisorProgram()
{
    const QString name = QStringLiteral("velt-open-supervisor");
    for (const QString &directory : {QCoreApplication::applicationDirPath(), QStringLiteral(VELT_LIBEXEC_DIR)}) {
        const QFileInfo candidate(directory + QLatin1Char('/') + name);
        if (candidate.isFile() && candidate.isExecutable()) {
            return candidate.absoluteFilePath();
        }
    }
    return QString();
}

/*
 * How long the supervisor may stay at most, in milliseconds: the analyzer
 * sends it away after its last sample, and this only bounds the stay when
 * the analyzer never does (gone, or never reached). The analyzer's clock
 * starts a little after ours, and its last sample may come late on a busy
 * machine.
 */
qint64 supervisionLimit()
{
    StartUpImpactAnalyzeSettings settings;
    settings.loadSettings();
    // The supervisor takes a day at most.
    const qint64 limit = qint64(settings.analyzeTimeLimitMSec()) + std::max<qint64>(5000, settings.analyzeTimeLimitMSec() / 2);
    return std::min<qint64>(limit, 24 * 3600 * 1000);
}

// A missing bus or analyzer only costs the measurement, never the start.
bool reportStart(qint64 pid, const QString &desktopFileName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QString analyzer = QStringLiteral("ru.vivoridir.velt.StartupAnalyze");
    QDBusMessage call =
        QDBusMessage::createMethodCall(analyzer, QStringLiteral("/ru/vivoridir/velt/StartupAnalyze"), analyzer, QStringLiteral("startAnalyzeProcess"));
    call << pid << desktopFileName;
    // Waiting for the reply makes sure the bus has delivered the call (and started the
    // analyzer) before we exit; the time limit keeps a stuck bus from holding us.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        QTextStream(stderr) << "velt-open: " << i18n("start-up analysis not available: %1", reply.errorMessage()) << Qt::endl;
        return false;
    }
    return true;
}

// Decimal digits of @p value into @p text (at least 24 bytes); async-signal-safe.
void formatNumber(char *text, long long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    for (int i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    text[count] = '\0';
}

void closeFd(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

/*
 * A program started detached (in a new session, its parent gone at once, as
 * any detached start), that waits before its exec until it is released, so
 * that it can be placed in a cgroup before it does anything.
 */
class HeldProgram
{
public:
    /// What a failed release() could not do.
    enum Failure {
        ReleaseFailed = 0, ///< the program could not be told to go on, or its report was cut
        FolderFailed = 1, ///< it could not change to its working folder
        ExecFailed = 2, ///< its exec failed
    };

    HeldProgram() = default;
    HeldProgram(const HeldProgram &) = delete;
    HeldProgram &operator=(const HeldProgram &) = delete;
    ~HeldProgram()
    {
        closeFd(m_go);
        closeFd(m_error);
        closeFd(m_ready);
    }

    /*
     * False, with errno set, when no process could be made. With a
     * @p supervisor program, the process that forks the program stays as its
     * parent, exec'ed into the supervisor with @p limitMsec; the program may be
     * released before the supervisor runs (see awaitSupervisor()).
     */
    bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory, const QString &supervisor, qint64 limitMsec)
    {
        // Everything the new process needs is made now: between fork and
        // exec only async-signal-safe calls are allowed.
        const QByteArray path = QFile::encodeName(program);
        QVector<QByteArray> argumentBytes {path};
        for (const QString &argument : arguments) {
            argumentBytes.append(argument.toLocal8Bit());
        }
        QVector<char *> argv;
        for (QByteArray &argument : argumentBytes) {
            argv.append(argument.data());
        }
        argv.append(nullptr);
        const QByteArray directory = QFile::encodeName(workingDirectory);
        QByteArray supervisorPath = QFile::encodeName(supervisor);
        char limitText[24];
        formatNumber(limitText, limitMsec);

        int go[2];
        int error[2];
        int pidPipe[2];
        if (::pipe2(go, O_CLOEXEC) != 0) {
            return false;
        }
        if (::pipe2(error, O_CLOEXEC) != 0) {
            closeFd(go[0]);
            closeFd(go[1]);
            return false;
        }
        if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
            for (const int fd : {go[0], go[1], error[0], error[1]}) {
                closeFd(fd);
            }
            return false;
        }
        const pid_t middle = ::fork();
        if (middle == 0) {
            ::setsid();
            // An ignored SIGCHLD would have the kernel reap the program's
            // processes before the supervisor could, and drop their counters.
            struct sigaction defaultAction
            {
            };
            defaultAction.sa_handler = SIG_DFL;
            ::sigaction(SIGCHLD, &defaultAction, nullptr);
            // Set before the fork, so that no orphan of the program can slip by;
            // the mark survives the exec below.
            const bool supervise = !supervisorPath.isEmpty() && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
            const pid_t child = ::fork();
            if (child == 0) {
                // Only the launcher holds the releasing end: should it die,
                // the read below ends.
                for (const int fd : {go[1], error[0], pidPipe[0], pidPipe[1]}) {
                    ::close(fd);
                }
                sigset_t none;
                ::sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::signal(SIGPIPE, SIG_DFL);
                char byte = 0;
                ssize_t n;
                do {
                    n = ::read(go[0], &byte, 1);
                } while (n < 0 && errno == EINTR);
                // Not released: the launcher is gone before it could decide.
                if (n != 1) {
                    ::_exit(127);
                }
                if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
                    const int failure[2] = {FolderFailed, errno};
                    (void)!::write(error[1], failure, sizeof(failure));
                    ::_exit(127);
                }
                ::execve(path.constData(), argv.data(), environ);
                const int failure[2] = {ExecFailed, errno};
                (void)!::write(error[1], failure, sizeof(failure));
                ::_exit(127);
            }
            // The program may go as soon as it is known: until the supervisor
            // runs, whatever of it ends stays a zombie for the supervisor to reap.
            const StartReport report {child, supervise && child > 0 ? 1 : 0};
            const bool written = ::write(pidPipe[1], &report, sizeof(report)) == ssize_t(sizeof(report));
            if (report.supervised && written) {
                // The supervisor says when it runs, through a copy of the pipe
                // that survives the exec.
                const int readyFd = ::fcntl(pidPipe[1], F_DUPFD, 3);
                if (readyFd >= 0) {
                    char childText[24];
                    char readyText[24];
                    formatNumber(childText, child);
                    formatNumber(readyText, readyFd);
                    char *supervisorArgv[] = {supervisorPath.data(), childText, limitText, readyText, nullptr};
                    ::execve(supervisorPath.constData(), supervisorArgv, environ);
                }
            }
            ::_exit(child > 0 && written ? 0 : 1);
        }
        closeFd(go[0]);
        closeFd(error[1]);
        closeFd(pidPipe[1]);
        m_go = go[1];
        m_error = error[0];
        StartReport started {-1, 0};
        ssize_t n = -1;
        if (middle > 0) {
            do {
                n = ::read(pidPipe[0], &started, sizeof(started));
            } while (n < 0 && errno == EINTR);
            // A supervisor stays; it is reaped by whoever inherits it from us.
            if (n != ssize_t(sizeof(started)) || !started.supervised) {
                int status = 0;
                while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
            }
        }
        const int failure = errno;
        if (n != ssize_t(sizeof(started)) || started.pid <= 0) {
            closeFd(pidPipe[0]);
            errno = middle < 0 ? failure : EAGAIN;
            return false;
        }
        m_pid = started.pid;
        if (started.supervised) {
            m_supervisor = middle;
            m_ready = pidPipe[0];
        } else {
            closeFd(pidPipe[0]);
        }
        return true;
    }

    /*
     * Waits until the supervisor runs. Returns its pid, or -1 when the
     * program has none (it could not be exec'ed, and the program is then
     * left to the session as any detached start).
     */
    qint64 awaitSupervisor()
    {
        if (m_ready < 0) {
            return m_supervisor;
        }
        char byte = 0;
        ssize_t n;
        do {
            n = ::read(m_ready, &byte, 1);
        } while (n < 0 && errno == EINTR);
        closeFd(m_ready);
        m_ready = -1;
        if (n != 1) {
            int status = 0;
            while (::waitpid(pid_t(m_supervisor), &status, 0) < 0 && errno == EINTR) { }
            m_supervisor = -1;
        }
        return m_supervisor;
    }

    // Sends the supervisor away at once: nobody will read what it keeps.
    void dismissSupervisor()
    {
        // Our child: its pid stays its own until we are gone.
        if (m_supervisor > 0) {
            ::kill(pid_t(m_supervisor), SIGUSR1);
        }
    }

    qint64 pid() const
    {
        return m_pid;
    }

    // Lets the program run; false, with errno set and @p failure saying
    // which step failed, when it did not get to run.
    bool release(Failure *failure)
    {
        *failure = ReleaseFailed;
        const char byte = 1;
        ssize_t n;
        do {
            n = ::write(m_go, &byte, 1);
        } while (n < 0 && errno == EINTR);
        closeFd(m_go);
        m_go = -1;
        if (n != 1) {
            return false;
        }
        int report[2] = {ReleaseFailed, 0};
        do {
            n = ::read(m_error, report, sizeof(report));
        } while (n < 0 && errno == EINTR);
        closeFd(m_error);
        m_error = -1;
        if (n == 0) {
            return true;
        }
        if (n != ssize_t(sizeof(report)) || (report[0] != FolderFailed && report[0] != ExecFailed)) {
            errno = EIO;
            return false;
        }
        *failure = static_cast<Failure>(report[0]);
        errno = report[1];
        return false;
    }

private:
    // What the process that forks the program reports: the program's pid and
    // whether it became the program's supervisor.
    struct StartReport
    {
        pid_t pid;
        int supervised;
    };

    qint64 m_pid = -1;
    qint64 m_supervisor = -1;
    int m_ready = -1;
    int m_go = -1;
    int m_error = -1;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("velt_open");
    QCoreApplication::setApplicationName(QStringLiteral("velt-open"));

    QCommandLineParser parser;
    parser.setApplicationDescription(i18n("Starts the program of a desktop entry."));
    parser.addHelpOption();
    const QCommandLineOption entryOption({QStringLiteral("e"), QStringLiteral("entry")}, i18n("desktop entry file to start"), i18n("file"));
    parser.addOption(entryOption);
    parser.process(app);

    if (!parser.isSet(entryOption)) {
        return fail(i18n("no desktop entry given, use -e <file>"));
    }
    const QString path = QFileInfo(parser.value(entryOption)).absoluteFilePath();
    const QFileInfo info(path);
    QByteArray text;
    const QString unreadable = readEntry(path, &text);
    if (!unreadable.isEmpty()) {
        return fail(unreadable);
    }
    // The desktop-entry classes read a file by its name and would open
    // whatever stands there by then: they get a private copy of what was
    // checked instead.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/velt-open-XXXXXX.desktop"));
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush()) {
        return fail(i18n("cannot read \"%1\": no working copy can be made: %2", path, copy.errorString()));
    }
    const KDesktopFile desktopFile(copy.fileName());
    if (!KDesktopFile::isDesktopFile(path) || !desktopFile.desktopGroup().exists()) {
        return fail(i18n("\"%1\" is not a desktop entry", path));
    }

    const KService service(&desktopFile, path);
    if (!service.isValid() || !service.isApplication()) {
        return fail(i18n("\"%1\" does not describe an application", path));
    }
    if (service.exec().trimmed().isEmpty()) {
        return fail(i18n("\"%1\" has no Exec line", path));
    }

    // The parser expands the field codes (%f, %u, %i, %c, %k, ...) the way the
    // freedesktop.org rules say; we pass no files or URLs to open.
    const KIO::DesktopExecParser execParser(service, {});
    QStringList arguments = execParser.resultingArguments();
    if (arguments.isEmpty()) {
        return fail(i18n("cannot start \"%1\": %2", path, execParser.errorMessage()));
    }
    const QString program = arguments.takeFirst();
    const QString executable = program.contains(QLatin1Char('/')) ? QFileInfo(program).absoluteFilePath() : QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        return fail(i18n("cannot start \"%1\" for \"%2\": no such program in the search path", program, path));
    }
    const QFileInfo executableInfo(executable);
    if (!executableInfo.exists()) {
        return fail(i18n("cannot start \"%1\" for \"%2\": the program does not exist", program, path));
    }
    if (executableInfo.isDir()) {
        return fail(i18n("cannot start \"%1\" for \"%2\": it is a folder, not a program", program, path));
    }
    if (!executableInfo.isExecutable()) {
        return fail(i18n("cannot start \"%1\" for \"%2\": the program is not executable", program, path));
    }

    const bool analysisOn = isAnalysisOn();
    // Without analysis nothing watches the program: it starts as it always did.
    const QString supervisor = analysisOn ? supervisorProgram() : QString();
    HeldProgram started;
    const QString workingDirectory = service.workingDirectory();
    if (!started.start(executable, arguments, workingDirectory, supervisor, supervisor.isEmpty() ? 0 : supervisionLimit())) {
        return fail(i18n("cannot start \"%1\" for \"%2\": no process could be made: %3", program, path, errnoText(errno)));
    }
    // The program alone goes into its cgroup: the supervisor is not part of it.
    const bool ownCgroup = !AppCgroup::place(started.pid(), info.fileName()).isEmpty();
    // The supervisor stands for the whole tree: it outlives every process of
    // it. The analyzer knows it by what it runs, so it must run by then.
    auto reported = [&started] {
        const qint64 supervisorPid = started.awaitSupervisor();
        return supervisorPid > 0 ? supervisorPid : started.pid();
    };
    bool analyzed = false;
    if (ownCgroup && analysisOn) {
        analyzed = reportStart(reported(), info.fileName());
    }
    HeldProgram::Failure failure = HeldProgram::ReleaseFailed;
    if (!started.release(&failure)) {
        if (!analyzed) {
            started.dismissSupervisor();
        }
        const int error = errno;
        switch (failure) {
        case HeldProgram::FolderFailed:
            return fail(folderFailure(error, workingDirectory, path));
        case HeldProgram::ExecFailed:
            return fail(execFailure(error, program, path));
        case HeldProgram::ReleaseFailed:
            break;
        }
        return fail(i18n("cannot start \"%1\" for \"%2\": %3", program, path, errnoText(error)));
    }
    if (!ownCgroup && analysisOn) {
        analyzed = reportStart(reported(), info.fileName());
    }
    if (!analyzed) {
        started.dismissSupervisor();
    }
    return 0;
}
