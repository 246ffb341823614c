#include "startupimpactprocessdatareader.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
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

int openProcDir(qint64 pid, const char *suffix)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%lld%s", static_cast<long long>(pid), suffix);
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Children of every thread of @p pid, each passed once to @p fn.
template<typename Fn>
void readChildPids(qint64 pid, Fn fn)
{
    const int taskFd = openProcDir(pid, "/task");
    if (taskFd < 0) {
        return;
    }
    DIR *dir = ::fdopendir(taskFd);
    if (!dir) {
        ::close(taskFd);
        return;
    }
    char buffer[s_readLimit + 1];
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

bool StartUpImpactProcessDataReader::parseStatText(QLatin1String text, qint64 &userTime, qint64 &sysTime)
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

    const char *userBegin = data + pos;
    const char *userEnd = static_cast<const char *>(std::memchr(userBegin, ' ', length - pos));
    if (!userEnd) {
        return false;
    }
    const char *sysBegin = userEnd + 1;
    const char *sysEnd = static_cast<const char *>(std::memchr(sysBegin, ' ', data + length - sysBegin));
    if (!sysEnd) {
        return false;
    }
    userTime = toInt64OrZero(userBegin, userEnd);
    sysTime = toInt64OrZero(sysBegin, sysEnd);
    return true;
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
        readChildPids(current, [&](qint64 id) {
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
    const int pidFd = openProcDir(pid, "");
    if (pidFd < 0) {
        return false;
    }
    char buffer[s_readLimit + 1];

    int length = readSmallFile(pidFd, "io", buffer);
    if (length < 0) {
        ::close(pidFd);
        return false;
    }
    long long ioReadWriteBytes = data.ioReadWriteBytes();
    if (!parseIOText(QLatin1String(buffer, length), ioReadWriteBytes)) {
        ::close(pidFd);
        return false;
    }
    data.setIOReadWriteBytes(ioReadWriteBytes);

    length = readSmallFile(pidFd, "stat", buffer);
    ::close(pidFd);
    if (length < 0) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    qint64 userTime = 0;
    qint64 sysTime = 0;
    if (!parseStatText(QLatin1String(buffer, length), userTime, sysTime)) {
        return false;
    }
    data.setCPUTimeMilliseconds(advanceProcessMetrics(metrics, userTime, sysTime));
    return true;
}

bool StartUpImpactProcessDataReader::readApplicationMetrics(qint64 pid, StartUpImpactApplicationMetrics &metrics)
{
    StartUpImpactApplicationProperties properties = metrics.applicationProperties();
    StartUpImpactProcessData applicationData = properties.data();
    const unsigned int cpuTimeSoFar = applicationData.cpuTimeMilliseconds();

    QHash<qint64, StartUpImpactProcessMetrics> table = metrics.hashProcessMetrics();
    // Processes stay tracked after leaving the tree (re-parented orphans).
    QSet<qint64> pids = getChildPids(pid, true);
    pids.insert(pid);
    for (auto it = table.keyBegin(); it != table.keyEnd(); ++it) {
        pids.insert(*it);
    }

    qint64 ioSum = 0;
    unsigned int largestCpuIncrease = 0;
    for (const qint64 id : qAsConst(pids)) {
        StartUpImpactProcessData processData(0, 0, StartUpImpact::Unknown);
        StartUpImpactProcessMetrics processMetrics = table.value(id, StartUpImpactProcessMetrics(0, 0));
        if (readProcessData(id, processData, processMetrics)) {
            table.insert(id, processMetrics);
            ioSum = static_cast<qint64>(static_cast<quint64>(ioSum) + static_cast<quint64>(processData.ioReadWriteBytes()));
            largestCpuIncrease = std::max(largestCpuIncrease, processData.cpuTimeMilliseconds());
        } else {
            table.remove(id);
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
