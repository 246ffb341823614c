#include "startupimpactprocessdatareader.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One read covers io, stat and an ordinary children list.
constexpr int s_readLimit = 1024;
// Clock ticks are taken as 10 ms (100 Hz), the tick rate of every ordinary kernel.
constexpr quint64 s_millisecondsPerTick = 10;

// Qt's notion of white space for a Latin-1 character.
inline bool isSpace(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 9 && u <= 13) || u == ' ' || u == 0x85 || u == 0xa0;
}

// Base-10 signed 64-bit number, surrounding white space allowed; false on
// anything else, overflow included.
bool parseInt64(const char *begin, const char *end, qint64 &value)
{
    while (begin < end && isSpace(*begin)) {
        ++begin;
    }
    while (end > begin && isSpace(*(end - 1))) {
        --end;
    }
    bool negative = false;
    if (begin < end && (*begin == '-' || *begin == '+')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    // Accumulate as a negative number so that the minimum value fits.
    qint64 result = 0;
    for (; begin < end; ++begin) {
        if (*begin < '0' || *begin > '9') {
            return false;
        }
        const int digit = *begin - '0';
        if (result < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return false;
        }
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == std::numeric_limits<qint64>::min()) {
            return false;
        }
        result = -result;
    }
    value = result;
    return true;
}

qint64 toInt64OrZero(const char *begin, const char *end)
{
    qint64 value = 0;
    return parseInt64(begin, end, value) ? value : 0;
}

template<typename Fn>
void forEachChildPid(QLatin1String text, Fn fn)
{
    const char *data = text.data();
    const int length = text.size();
    int t = 0;
    while (t < length) {
        const void *blank = std::memchr(data + t, ' ', length - t);
        int end;
        if (blank) {
            end = static_cast<int>(static_cast<const char *>(blank) - data);
        } else {
            // No final blank: the last character is taken as the terminator.
            end = length - 1;
            if (end == t) {
                break;
            }
        }
        qint64 id = 0;
        if (parseInt64(data + t, data + end, id)) {
            fn(id);
        }
        t = end + 1;
    }
}

// Reads @p path (relative to @p dirFd) with one read into @p buffer, which
// must hold s_readLimit + 1 bytes. Returns the length up to the first NUL, or
// -1 when the file cannot be opened or read.
int readSmallFile(int dirFd, const char *path, char *buffer)
{
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(fd, buffer, s_readLimit);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) {
        return -1;
    }
    buffer[n] = '\0';
    return static_cast<int>(std::strlen(buffer));
}

// "/proc/<pid><suffix>" into @p path, which must hold 64 bytes.
char *procPath(char *path, qint64 pid, const char *suffix)
{
    std::memcpy(path, "/proc/", 6);
    char *end = std::to_chars(path + 6, path + 32, pid).ptr;
    const size_t suffixLength = std::strlen(suffix);
    std::memcpy(end, suffix, suffixLength + 1);
    return path;
}

// A handle on "/proc/<pid>" for *at() calls and fstat() only, which spares
// the open of a readable directory.
int openProcDir(qint64 pid)
{
    char path[64];
    return ::open(procPath(path, pid, ""), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The user the program runs as, which never changes.
uid_t ownUid()
{
    static const uid_t uid = ::geteuid();
    return uid;
}

/*
 * The /proc directory of @p pid when the process belongs to the user we run
 * as, else -1 (gone, or someone else's). The directory's owner is the
 * process's effective user. Reading through the open directory also pins the
 * process: should it end and its id be reused, reads fail instead of reaching
 * the newcomer.
 */
int openOwnProcDir(qint64 pid)
{
    const int fd = openProcDir(pid);
    if (fd < 0) {
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || st.st_uid != ownUid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ProcDir
{
public:
    explicit ProcDir(int fd)
        : m_fd(fd)
    {
    }
    ~ProcDir()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ProcDir(const ProcDir &) = delete;
    ProcDir &operator=(const ProcDir &) = delete;
    int fd() const
    {
        return m_fd;
    }

private:
    int m_fd;
};

// Children of every thread of the process whose /proc directory is
// @p pidDirFd, each passed once to @p fn.
template<typename Fn>
void readChildPids(int pidDirFd, qint64 pid, int threadCount, Fn fn)
{
    char buffer[s_readLimit + 1];
    if (threadCount == 1) {
        // The only thread of a process has the process's id: no need to list them.
        char path[64];
        std::memcpy(path, "task/", 5);
        char *end = std::to_chars(path + 5, path + 32, pid).ptr;
        std::memcpy(end, "/children", 10);
        const int length = readSmallFile(pidDirFd, path, buffer);
        if (length > 0) {
            forEachChildPid(QLatin1String(buffer, length), fn);
        }
        return;
    }
    const int taskFd = ::openat(pidDirFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (taskFd < 0) {
        return;
    }
    DIR *dir = ::fdopendir(taskFd);
    if (!dir) {
        ::close(taskFd);
        return;
    }
    char path[NAME_MAX + 16];
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::snprintf(path, sizeof(path), "%s/children", entry->d_name);
        const int length = readSmallFile(::dirfd(dir), path, buffer);
        if (length > 0) {
            forEachChildPid(QLatin1String(buffer, length), fn);
        }
    }
    ::closedir(dir);
}
} // namespace

QVector<qint64> StartUpImpactProcessDataReader::parseChildPids(QLatin1String text)
{
    QVector<qint64> result;
    forEachChildPid(text, [&result](qint64 id) {
        result.append(id);
    });
    return result;
}

bool StartUpImpactProcessDataReader::parseIOText(QLatin1String text, long long &ioReadWriteBytes)
{
    if (text.isEmpty()) {
        return true;
    }
    const char *data = text.data();
    const char *const end = data + text.size();

    // A label counts only at the start of a line, so that
    // "cancelled_write_bytes:" is never taken for "write_bytes:".
    auto valueOf = [data, end](const char *label, qint64 &value) {
        const size_t labelLength = std::strlen(label);
        for (const char *line = data; line < end;) {
            const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', end - line));
            if (static_cast<size_t>(end - line) >= labelLength && std::memcmp(line, label, labelLength) == 0) {
                if (!lineEnd) {
                    return false;
                }
                // The label is followed by one blank before the number.
                const char *begin = std::min(line + labelLength + 1, lineEnd);
                value = toInt64OrZero(begin, lineEnd);
                return true;
            }
            if (!lineEnd) {
                break;
            }
            line = lineEnd + 1;
        }
        return false;
    };

    qint64 readBytes = 0;
    qint64 writeBytes = 0;
    if (!valueOf("read_bytes:", readBytes) || !valueOf("write_bytes:", writeBytes)) {
        return false;
    }
    // Two kernel counters cannot overflow; hostile texts must not make it undefined.
    ioReadWriteBytes = static_cast<long long>(static_cast<quint64>(readBytes) + static_cast<quint64>(writeBytes));
    return true;
}

namespace {
// Fields 14 and 15 and, when asked, field 20 (the thread count; 0 when absent).
bool parseStat(QLatin1String text, qint64 &userTime, qint64 &sysTime, int *threadCount)
{
    const char *data = text.data();
    const int length = text.size();

    // The command name may itself hold ")" and blanks; the kernel prints
    // nothing but numbers and the state letter after it, so its end is the
    // last ")" of the line.
    int pos = length - 1;
    while (pos >= 0 && data[pos] != ')') {
        --pos;
    }
    if (pos < 0) {
        return false;
    }
    ++pos;

    // Fields 3 to 13 lie between the name and field 14.
    for (int field = 0; field < 12; ++field) {
        while (pos < length && !isSpace(data[pos])) {
            ++pos;
        }
        if (pos >= length) {
            return false;
        }
        ++pos;
    }

    const char *const end = data + length;
    const char *userBegin = data + pos;
    const char *userEnd = static_cast<const char *>(std::memchr(userBegin, ' ', end - userBegin));
    if (!userEnd) {
        return false;
    }
    const char *sysBegin = userEnd + 1;
    const char *sysEnd = static_cast<const char *>(std::memchr(sysBegin, ' ', end - sysBegin));
    if (!sysEnd) {
        return false;
    }
    userTime = toInt64OrZero(userBegin, userEnd);
    sysTime = toInt64OrZero(sysBegin, sysEnd);

    if (threadCount) {
        *threadCount = 0;
        // Fields 16 to 19 lie between the system time and field 20.
        const char *field = sysEnd + 1;
        for (int skip = 0; skip < 4 && field; ++skip) {
            const char *blank = static_cast<const char *>(std::memchr(field, ' ', end - field));
            field = blank ? blank + 1 : nullptr;
        }
        if (field) {
            const char *blank = static_cast<const char *>(std::memchr(field, ' ', end - field));
            qint64 threads = 0;
            if (blank && parseInt64(field, blank, threads) && threads > 0 && threads <= std::numeric_limits<int>::max()) {
                *threadCount = static_cast<int>(threads);
            }
        }
    }
    return true;
}

// readProcessData on the process whose /proc directory is @p pidDirFd, also
// giving the thread count from stat (0 when unknown).
bool readProcess(int pidDirFd, StartUpImpactProcessData &data, StartUpImpactProcessMetrics &metrics, int *threadCount)
{
    if (threadCount) {
        *threadCount = 0;
    }
    char buffer[s_readLimit + 1];
    int length = readSmallFile(pidDirFd, "io", buffer);
    if (length < 0) {
        return false;
    }
    long long ioReadWriteBytes = data.ioReadWriteBytes();
    if (!StartUpImpactProcessDataReader::parseIOText(QLatin1String(buffer, length), ioReadWriteBytes)) {
        return false;
    }
    data.setIOReadWriteBytes(ioReadWriteBytes);

    length = readSmallFile(pidDirFd, "stat", buffer);
    if (length < 0) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    qint64 userTime = 0;
    qint64 sysTime = 0;
    if (!parseStat(QLatin1String(buffer, length), userTime, sysTime, threadCount)) {
        return false;
    }
    data.setCPUTimeMilliseconds(StartUpImpactProcessDataReader::advanceProcessMetrics(metrics, userTime, sysTime));
    return true;
}
} // namespace

bool StartUpImpactProcessDataReader::parseStatText(QLatin1String text, qint64 &userTime, qint64 &sysTime)
{
    return parseStat(text, userTime, sysTime, nullptr);
}

unsigned int StartUpImpactProcessDataReader::advanceProcessMetrics(StartUpImpactProcessMetrics &metrics, qint64 userTime, qint64 sysTime)
{
    auto increase = [](qint64 previous, qint64 current) -> quint64 {
        return current > previous ? static_cast<quint64>(current) - static_cast<quint64>(previous) : 0;
    };
    const quint64 ticks = increase(metrics.userTime(), userTime) + increase(metrics.sysTime(), sysTime);
    metrics.setUserTime(userTime);
    metrics.setSysTime(sysTime);
    return static_cast<unsigned int>(ticks * s_millisecondsPerTick);
}

QSet<qint64> StartUpImpactProcessDataReader::getChildPids(qint64 pid, bool recursive)
{
    QSet<qint64> result;
    // An explicit work list: a deep chain of processes must not exhaust the
    // stack of a pool thread, and an id already seen is never walked twice,
    // which also ends any loop that pid reuse could fake.
    QVector<qint64> pending {pid};
    while (!pending.isEmpty()) {
        const qint64 current = pending.takeLast();
        const ProcDir dir(openProcDir(current));
        if (dir.fd() < 0) {
            continue;
        }
        readChildPids(dir.fd(), current, 0, [&](qint64 id) {
            if (id == pid || result.contains(id)) {
                return;
            }
            result.insert(id);
            if (recursive) {
                pending.append(id);
            }
        });
    }
    return result;
}

bool StartUpImpactProcessDataReader::readProcessData(qint64 pid, StartUpImpactProcessData &data, StartUpImpactProcessMetrics &metrics)
{
    const ProcDir dir(openOwnProcDir(pid));
    return dir.fd() >= 0 && readProcess(dir.fd(), data, metrics, nullptr);
}

bool StartUpImpactProcessDataReader::isForeignProcess(qint64 pid)
{
    char path[64];
    struct stat st
    {
    };
    return ::lstat(procPath(path, pid, ""), &st) == 0 && st.st_uid != ownUid();
}

bool StartUpImpactProcessDataReader::readApplicationMetrics(qint64 pid, StartUpImpactApplicationMetrics &metrics)
{
    StartUpImpactApplicationProperties properties = metrics.applicationProperties();
    StartUpImpactProcessData applicationData = properties.data();
    const unsigned int cpuTimeSoFar = applicationData.cpuTimeMilliseconds();
    QHash<qint64, StartUpImpactProcessMetrics> table = metrics.hashProcessMetrics();

    qint64 ioSum = 0;
    unsigned int largestCpuIncrease = 0;
    // Only processes of our own user are read, and only through them is the
    // tree walked: another user's process, pid 1 above all, would otherwise
    // bring in everything below it.
    auto sample = [&](qint64 id, int pidDirFd, int *threadCount) {
        StartUpImpactProcessData processData(0, 0, StartUpImpact::Unknown);
        auto entry = table.find(id);
        StartUpImpactProcessMetrics processMetrics = entry != table.end() ? *entry : StartUpImpactProcessMetrics(0, 0);
        if (threadCount) {
            *threadCount = 0;
        }
        if (pidDirFd >= 0 && readProcess(pidDirFd, processData, processMetrics, threadCount)) {
            if (entry != table.end()) {
                *entry = processMetrics;
            } else {
                table.insert(id, processMetrics);
            }
            ioSum = static_cast<qint64>(static_cast<quint64>(ioSum) + static_cast<quint64>(processData.ioReadWriteBytes()));
            largestCpuIncrease = std::max(largestCpuIncrease, processData.cpuTimeMilliseconds());
        } else if (entry != table.end()) {
            table.erase(entry);
        }
    };

    // Every process of the tree below pid is read once and its children are
    // found from the thread count its stat file just gave, which spares
    // listing the task directory of single-threaded processes.
    QSet<qint64> seen {pid};
    QVector<qint64> pending {pid};
    while (!pending.isEmpty()) {
        const qint64 current = pending.takeLast();
        const ProcDir dir(openOwnProcDir(current));
        int threadCount = 0;
        sample(current, dir.fd(), &threadCount);
        if (dir.fd() < 0) {
            continue;
        }
        readChildPids(dir.fd(), current, threadCount, [&](qint64 id) {
            if (!seen.contains(id)) {
                seen.insert(id);
                pending.append(id);
            }
        });
    }
    // Processes stay tracked after leaving the tree (re-parented orphans).
    const QList<qint64> tracked = table.keys();
    for (const qint64 id : tracked) {
        if (!seen.contains(id)) {
            const ProcDir dir(openOwnProcDir(id));
            sample(id, dir.fd(), nullptr);
        }
    }

    // A sample that finds nothing left keeps the I/O level last seen: the
    // counters of ended processes are gone, not zero.
    if (!table.isEmpty()) {
        applicationData.setIOReadWriteBytes(ioSum);
    }
    applicationData.setCPUTimeMilliseconds(cpuTimeSoFar + largestCpuIncrease);
    properties.setData(applicationData);
    metrics.setApplicationProperties(properties);
    metrics.setHashProcessMetrics(table);
    return !table.isEmpty();
}
