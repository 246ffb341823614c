/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    velt-open: the session's application launcher. "velt-open -e <desktop file>" starts
    the entry's program detached and returns. Where the session allows it, the program
    runs in a cgroup of its own (see appcgroup.h). When the user has switched start-up
    analysis on, it tells the analyzer which process it started: before the program
    runs when it has a cgroup of its own, so that the analyzer finds it alone there,
    and after the start otherwise.
*/
#include "appcgroup.h"

#include <atomicfile.h>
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

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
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

// A missing bus or analyzer only costs the measurement, never the start.
void reportStart(qint64 pid, const QString &desktopFileName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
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
    }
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
    }

    // False, with errno set, when no process could be made.
    bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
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
            const bool written = ::write(pidPipe[1], &child, sizeof(child)) == ssize_t(sizeof(child));
            ::_exit(child > 0 && written ? 0 : 1);
        }
        closeFd(go[0]);
        closeFd(error[1]);
        closeFd(pidPipe[1]);
        m_go = go[1];
        m_error = error[0];
        pid_t started = -1;
        ssize_t n = -1;
        if (middle > 0) {
            int status = 0;
            while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
            do {
                n = ::read(pidPipe[0], &started, sizeof(started));
            } while (n < 0 && errno == EINTR);
        }
        const int failure = errno;
        closeFd(pidPipe[0]);
        if (n != ssize_t(sizeof(started)) || started <= 0) {
            errno = middle < 0 ? failure : EAGAIN;
            return false;
        }
        m_pid = started;
        return true;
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
    qint64 m_pid = -1;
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

    HeldProgram started;
    const QString workingDirectory = service.workingDirectory();
    if (!started.start(executable, arguments, workingDirectory)) {
        return fail(i18n("cannot start \"%1\" for \"%2\": no process could be made: %3", program, path, errnoText(errno)));
    }
    const bool ownCgroup = !AppCgroup::place(started.pid(), info.fileName()).isEmpty();
    const bool analysisOn = isAnalysisOn();
    if (ownCgroup && analysisOn) {
        reportStart(started.pid(), info.fileName());
    }
    HeldProgram::Failure failure = HeldProgram::ReleaseFailed;
    if (!started.release(&failure)) {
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
        reportStart(started.pid(), info.fileName());
    }
    return 0;
}
