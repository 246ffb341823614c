/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactprocessdatareader.h"
#include "uniquefd.h"
#include "wholefilereader.h"

#include "startupimpactcgroup.h"
#include "startupimpactsupervisor.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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
    // from_chars takes a '-' but not a '+'.
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-') {
            return false;
        }
    }
    qint64 result = 0;
    const auto parsed = std::from_chars(begin, end, result);
    if (begin == end || parsed.ec != std::errc() || parsed.ptr != end) {
        return false;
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
        // Process ids are positive; anything else would be some other file's text.
        if (parseInt64(data + t, data + end, id) && id > 0) {
            fn(id);
        }
        t = end + 1;
    }
}

// The text of an open file, read with one pread at offset 0 into @p buffer,
// which must hold s_readLimit + 1 bytes. /proc files generate their text
// anew for every read from offset 0, so a held descriptor is read this way
// on every sample. Returns the length up to the first NUL, or -1.
int preadText(int fd, char *buffer)
{
    const qint64 n = FileIO::preadOnce(fd, 0, buffer, s_readLimit);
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

// "<prefix><tid>/children" into @p path, which must hold 64 bytes; the
// prefix is at most 8 characters.
char *childrenPath(char *path, const char *prefix, qint64 tid)
{
    const size_t prefixLength = std::strlen(prefix);
    std::memcpy(path, prefix, prefixLength);
    char *end = std::to_chars(path + prefixLength, path + 40, tid).ptr;
    std::memcpy(end, "/children", 10);
    return path;
}

/*
 * A handle on "/proc/<pid>" for *at() calls and fstat() only, which spares
 * the open of a readable directory. Reading through it also pins the
 * process: should it end and its id be reused, lookups fail instead of
 * reaching the newcomer.
 */
UniqueFd openProcDir(qint64 pid)
{
    char path[64];
    return UniqueFd(::open(procPath(path, pid, ""), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The user the program runs as, which never changes.
uid_t ownUid()
{
    static const uid_t uid = ::geteuid();
    return uid;
}

// Whether the process whose /proc directory is @p pidDirFd belongs to the
// user we run as. The directory's owner is the process's effective user,
// asked of the kernel anew on every call.
bool isOwnProcess(int pidDirFd)
{
    struct stat st
    {
    };
    return ::fstat(pidDirFd, &st) == 0 && st.st_uid == ownUid();
}

bool isShortOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

/*
 * The bound below which the reader keeps descriptors open between samples:
 * half of the process's limit. Held files then never take the
 * upper half, which stays for the rest of the program and for the reads
 * that open, read and close their file when nothing more may be held.
 * Looked up once per sample, so that a changed limit takes effect.
 */
class HeldDescriptorLimit
{
public:
    bool allows(int fd)
    {
        if (m_bound < 0) {
            rlimit limit {};
            const rlim_t current = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
            m_bound = current == RLIM_INFINITY || current > rlim_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() / 2
                                                                                                    : static_cast<int>(current / 2);
        }
        return fd < m_bound;
    }

private:
    int m_bound = -1;
};
} // namespace

/*
 * The /proc files of one process, kept open between samples. Every handle
 * is bound to the process it was opened for, not to its id: once that
 * process has ended, reads fail (ESRCH) or come back empty, even if a new
 * process has taken the id since.
 */
class StartUpImpactProcessFiles
{
public:
    StartUpImpactProcessFiles(qint64 pid, UniqueFd dir)
        : pid(pid)
        , dir(std::move(dir))
    {
    }

    struct ThreadChildren
    {
        qint64 tid;
        UniqueFd fd;
    };

    const qint64 pid;
    UniqueFd dir; ///< "/proc/<pid>", O_PATH
    UniqueFd io;
    UniqueFd stat;
    UniqueDir tasks; ///< "task", while the process has several threads
    std::vector<ThreadChildren> children; ///< "task/<tid>/children" of each thread, in listing order
};

namespace {
// The stream of the "task" folder of the process whose /proc directory is @p pidDirFd;
// none when it cannot be opened.
UniqueDir openTaskDir(int pidDirFd)
{
    UniqueFd taskFd(::openat(pidDirFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueDir dir(taskFd.isValid() ? ::fdopendir(taskFd.get()) : nullptr);
    if (dir.isValid()) {
        // The stream owns the descriptor now.
        taskFd.release();
    }
    return dir;
}

// The texts of the children files of every thread of the process whose
// /proc directory is @p pidDirFd. Opens, reads and closes every file.
QVector<QByteArray> readChildrenTexts(int pidDirFd)
{
    QVector<QByteArray> texts;
    const UniqueDir dir(openTaskDir(pidDirFd));
    if (!dir.isValid()) {
        return texts;
    }
    char buffer[s_readLimit + 1];
    char path[64];
    while (const dirent *entry = ::readdir(dir.get())) {
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || entry->d_name[0] == '.') {
            continue;
        }
        qint64 tid = 0;
        if (!parseInt64(entry->d_name, entry->d_name + std::strlen(entry->d_name), tid) || tid <= 0) {
            continue;
        }
        const UniqueFd fd(::openat(::dirfd(dir.get()), childrenPath(path, "", tid), O_RDONLY | O_CLOEXEC));
        const int length = fd.isValid() ? preadText(fd.get(), buffer) : -1;
        if (length > 0) {
            texts.append(QByteArray(buffer, length));
        }
    }
    return texts;
}

struct StatFields
{
    qint64 userTime = 0;
    qint64 sysTime = 0;
    int threadCount = 0; ///< field 20; 0 when absent
    qint64 startTime = 0; ///< field 22; 0 when absent
    qint64 parentPid = 0; ///< field 4; 0 when absent
    qint64 childTime = 0; ///< fields 16 and 17 added; 0 when absent
};

// Fields 14 and 15 and, when @p all is set, fields 4, 16, 17, 20 and 22.
bool parseStat(QLatin1String text, StatFields &fields, bool all)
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
    qint64 parentPid = 0;
    for (int field = 0; field < 12; ++field) {
        while (pos < length && !isSpace(data[pos])) {
            ++pos;
        }
        if (pos >= length) {
            return false;
        }
        ++pos;
        if (field == 1 && all) {
            int fieldEnd = pos;
            while (fieldEnd < length && !isSpace(data[fieldEnd])) {
                ++fieldEnd;
            }
            qint64 value = 0;
            if (parseInt64(data + pos, data + fieldEnd, value) && value > 0) {
                parentPid = value;
            }
        }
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
    fields.userTime = toInt64OrZero(userBegin, userEnd);
    fields.sysTime = toInt64OrZero(sysBegin, sysEnd);
    fields.threadCount = 0;
    fields.startTime = 0;
    fields.parentPid = parentPid;
    fields.childTime = 0;
    if (!all) {
        return true;
    }

    // Fields 16 to 22 follow the system time, one blank after each.
    const char *field = sysEnd + 1;
    for (int number = 16; number <= 22; ++number) {
        const char *blank = static_cast<const char *>(std::memchr(field, ' ', end - field));
        if (!blank) {
            break;
        }
        qint64 value = 0;
        if ((number == 16 || number == 17) && parseInt64(field, blank, value) && value > 0) {
            fields.childTime = static_cast<qint64>(static_cast<quint64>(fields.childTime) + static_cast<quint64>(value));
        } else if (number == 20 && parseInt64(field, blank, value) && value > 0 && value <= std::numeric_limits<int>::max()) {
            fields.threadCount = static_cast<int>(value);
        } else if (number == 22 && parseInt64(field, blank, value) && value > 0) {
            fields.startTime = value;
        }
        field = blank + 1;
    }
    return true;
}

enum class ReadStatus {
    Read,
    Ended, ///< gone, someone else's, or unreadable: it leaves the table
    NoDescriptor, ///< no descriptor was left to open its files with: nothing is known
};

/*
 * Passes the children of every thread of @p files' process to @p fn. With
 * @p hold, the files opened stay open in @p files while the limit allows;
 * otherwise each is closed after its read.
 */
template<typename Fn>
void readThreadChildren(StartUpImpactProcessFiles &files, int threadCount, bool hold, HeldDescriptorLimit &limit, Fn fn)
{
    using ThreadChildren = StartUpImpactProcessFiles::ThreadChildren;
    char buffer[s_readLimit + 1];
    auto read = [&](ThreadChildren &thread, int dirFd, const char *path) {
        const bool opened = !thread.fd.isValid();
        if (opened) {
            thread.fd.reset(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
            if (!thread.fd.isValid()) {
                return;
            }
        }
        const int length = preadText(thread.fd.get(), buffer);
        if (opened && (!hold || !limit.allows(thread.fd.get()))) {
            thread.fd.reset();
        }
        if (length > 0) {
            forEachChildPid(QLatin1String(buffer, length), fn);
        }
    };

    char path[64];
    if (threadCount == 1) {
        // The only thread of a process has the process's id: no need to list them.
        files.tasks.reset();
        if (files.children.size() != 1 || files.children.front().tid != files.pid) {
            files.children.clear();
            files.children.push_back(ThreadChildren {files.pid, UniqueFd()});
        }
        read(files.children.front(), files.dir.get(), childrenPath(path, "task/", files.pid));
        return;
    }

    if (files.tasks.isValid()) {
        ::rewinddir(files.tasks.get());
    } else {
        files.tasks = openTaskDir(files.dir.get());
        if (!files.tasks.isValid()) {
            return;
        }
    }
    // Threads are listed in the same order from one sample to the next, so
    // the held file of each is found where the last listing left off.
    std::vector<ThreadChildren> listed;
    listed.reserve(files.children.size() + 1);
    size_t next = 0;
    while (const dirent *entry = ::readdir(files.tasks.get())) {
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || entry->d_name[0] == '.') {
            continue;
        }
        const char *nameEnd = entry->d_name + std::strlen(entry->d_name);
        qint64 tid = 0;
        if (!parseInt64(entry->d_name, nameEnd, tid) || tid <= 0) {
            continue;
        }
        ThreadChildren thread {tid, UniqueFd()};
        for (size_t i = 0; i < files.children.size(); ++i) {
            const size_t at = (next + i) % files.children.size();
            if (files.children[at].tid == tid) {
                thread.fd = std::move(files.children[at].fd);
                next = at + 1;
                break;
            }
        }
        read(thread, ::dirfd(files.tasks.get()), childrenPath(path, "", tid));
        listed.push_back(std::move(thread));
    }
    // The files of threads that have ended close here.
    files.children = std::move(listed);
    if (!hold || !limit.allows(::dirfd(files.tasks.get()))) {
        files.tasks.reset();
    }
}

/*
 * One sample of process @p pid: its I/O bytes and CPU increase into @p data,
 * its times into @p metrics, and, with @p withChildren, its children to
 * @p fn. The files held in @p metrics are read when there are any; otherwise
 * they are opened, and kept in @p metrics while the descriptor limit allows.
 */
template<typename Fn>
ReadStatus readProcess(qint64 pid, StartUpImpactProcessData &data, StartUpImpactProcessMetrics &metrics, HeldDescriptorLimit &limit, bool withChildren, Fn fn)
{
    std::shared_ptr<StartUpImpactProcessFiles> files = metrics.processFiles();
    if (files && files->pid != pid) {
        files.reset();
        metrics.setProcessFiles(nullptr);
    }
    const bool wasHeld = files != nullptr;
    if (!wasHeld) {
        UniqueFd dir(openProcDir(pid));
        if (!dir.isValid()) {
            return isShortOfDescriptors(errno) ? ReadStatus::NoDescriptor : ReadStatus::Ended;
        }
        files = std::make_shared<StartUpImpactProcessFiles>(pid, std::move(dir));
    }
    if (!isOwnProcess(files->dir.get())) {
        return ReadStatus::Ended;
    }

    // Files are held only while every one of them lies below the limit;
    // otherwise each is closed right after its read, so that a sample takes
    // no more than two descriptors at a time when they run short.
    bool hold = wasHeld || limit.allows(files->dir.get());
    char buffer[s_readLimit + 1];
    auto fetch = [&](UniqueFd &fd, const char *name, int &length) {
        if (!fd.isValid()) {
            fd.reset(::openat(files->dir.get(), name, O_RDONLY | O_CLOEXEC));
            if (!fd.isValid()) {
                return isShortOfDescriptors(errno) ? ReadStatus::NoDescriptor : ReadStatus::Ended;
            }
            hold = hold && limit.allows(fd.get());
        }
        length = preadText(fd.get(), buffer);
        if (!hold) {
            fd.reset();
        }
        // A live process always has text; an empty read from a held file
        // means that its process has ended.
        return length < 0 || (length == 0 && wasHeld) ? ReadStatus::Ended : ReadStatus::Read;
    };

    int length = 0;
    ReadStatus status = fetch(files->io, "io", length);
    if (status != ReadStatus::Read) {
        return status;
    }
    long long ioReadWriteBytes = data.ioReadWriteBytes();
    if (!StartUpImpactProcessDataReader::parseIOText(QLatin1String(buffer, length), ioReadWriteBytes)) {
        return ReadStatus::Ended;
    }

    status = fetch(files->stat, "stat", length);
    if (status != ReadStatus::Read) {
        return status;
    }
    data.setIOReadWriteBytes(ioReadWriteBytes);
    if (length == 0) {
        return ReadStatus::Read;
    }
    StatFields fields;
    if (!parseStat(QLatin1String(buffer, length), fields, true)) {
        return ReadStatus::Ended;
    }
    // Files opened afresh by id may belong to a process that took the id
    // after the one sampled before; held files cannot.
    if (!wasHeld && metrics.startTime() != 0 && fields.startTime != metrics.startTime()) {
        return ReadStatus::Ended;
    }
    metrics.setStartTime(fields.startTime);
    metrics.setParentPid(fields.parentPid);
    metrics.setChildTime(fields.childTime);
    data.setCPUTimeMilliseconds(StartUpImpactProcessDataReader::advanceProcessMetrics(metrics, fields.userTime, fields.sysTime));

    if (withChildren) {
        readThreadChildren(*files, fields.threadCount, hold, limit, fn);
    }
    if (hold && !wasHeld) {
        metrics.setProcessFiles(std::move(files));
    }
    return ReadStatus::Read;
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
    StatFields fields;
    if (!parseStat(text, fields, false)) {
        return false;
    }
    userTime = fields.userTime;
    sysTime = fields.sysTime;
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
    return collectChildPids(pid, recursive, [](qint64 id) {
        const UniqueFd dir(openProcDir(id));
        return dir.isValid() ? readChildrenTexts(dir.get()) : QVector<QByteArray>();
    });
}

QSet<qint64> StartUpImpactProcessDataReader::collectChildPids(qint64 pid, bool recursive, const std::function<QVector<QByteArray>(qint64)> &childrenTexts)
{
    QSet<qint64> result;
    // An explicit work list: a deep chain of processes must not exhaust the
    // stack of a pool thread, and an id already seen is never walked twice,
    // which also ends any loop that pid reuse could fake.
    QVector<qint64> pending {pid};
    while (!pending.isEmpty()) {
        const qint64 current = pending.takeLast();
        const QVector<QByteArray> texts = childrenTexts(current);
        for (const QByteArray &text : texts) {
            forEachChildPid(QLatin1String(text.constData(), text.size()), [&](qint64 id) {
                if (id == pid || result.contains(id)) {
                    return;
                }
                result.insert(id);
                if (recursive) {
                    pending.append(id);
                }
            });
        }
    }
    return result;
}

bool StartUpImpactProcessDataReader::readProcessData(qint64 pid, StartUpImpactProcessData &data, StartUpImpactProcessMetrics &metrics)
{
    HeldDescriptorLimit limit;
    return readProcess(pid, data, metrics, limit, false, [](qint64) {}) == ReadStatus::Read;
}

bool StartUpImpactProcessDataReader::isForeignProcess(qint64 pid)
{
    char path[64];
    struct stat st
    {
    };
    return ::lstat(procPath(path, pid, ""), &st) == 0 && st.st_uid != ownUid();
}

namespace {
unsigned int addClamped(unsigned int a, quint64 b)
{
    return static_cast<unsigned int>(std::min<quint64>(quint64(a) + b, std::numeric_limits<unsigned int>::max()));
}

/*
 * One sample of an application that runs in a cgroup of its own: the
 * kernel's CPU time of everything that ever ran in it. I/O comes from the
 * cgroup's io.stat where the io controller counts it, and otherwise from
 * /proc, for the processes in the cgroup now.
 */
bool readCgroupApplicationMetrics(const StartUpImpactCgroup &cgroup, StartUpImpactApplicationMetrics &metrics)
{
    StartUpImpactApplicationProperties properties = metrics.applicationProperties();
    StartUpImpactProcessData applicationData = properties.data();
    StartUpImpactCgroup::Sample sample;
    if (!cgroup.read(sample)) {
        // Removed: nothing more can have run in it; the last figures stand.
        metrics.setHashProcessMetrics({});
        return false;
    }
    // The kernel's figure only grows; taking the larger keeps a stored
    // figure from ever going down should a read be off.
    const quint64 cpuMilliseconds = sample.usageUsec / 1000 + (sample.usageUsec % 1000 >= 500 ? 1 : 0);
    applicationData.setCPUTimeMilliseconds(std::max(applicationData.cpuTimeMilliseconds(), addClamped(0, cpuMilliseconds)));

    if (sample.hasIO) {
        applicationData.setIOReadWriteBytes(std::max(applicationData.ioReadWriteBytes(), sample.ioBytes));
    } else {
        QHash<qint64, StartUpImpactProcessMetrics> table = metrics.hashProcessMetrics();
        QHash<qint64, StartUpImpactProcessMetrics> current;
        HeldDescriptorLimit limit;
        qint64 ioSum = 0;
        const QVector<qint64> pids = sample.populated ? cgroup.processIds() : QVector<qint64>();
        for (const qint64 id : pids) {
            StartUpImpactProcessData processData(0, 0, StartUpImpact::Unknown);
            StartUpImpactProcessMetrics processMetrics = table.value(id, StartUpImpactProcessMetrics(0, 0));
            if (readProcess(id, processData, processMetrics, limit, false, [](qint64) {}) == ReadStatus::Read) {
                ioSum = static_cast<qint64>(static_cast<quint64>(ioSum) + static_cast<quint64>(processData.ioReadWriteBytes()));
                current.insert(id, std::move(processMetrics));
            }
        }
        // As on /proc alone: the level of the processes alive now, kept
        // once none is left.
        if (!current.isEmpty()) {
            applicationData.setIOReadWriteBytes(ioSum);
        }
        metrics.setHashProcessMetrics(current);
    }
    properties.setData(applicationData);
    metrics.setApplicationProperties(properties);
    return sample.populated;
}
} // namespace

namespace {
/*
 * One sample of a process tree read from /proc: the table of tracked processes
 * going in, and what their reads add up to coming out.
 */
class TreeSample
{
public:
    explicit TreeSample(QHash<qint64, StartUpImpactProcessMetrics> table)
        : m_table(std::move(table))
    {
    }

    /*
     * Reads process @p id and, with @p withChildren, passes its children to
     * @p onChild. Only processes of our own user are read, and only through
     * them is the tree walked: another user's process, pid 1 above all, would
     * otherwise bring in everything below it.
     */
    template<typename Fn>
    ReadStatus sample(qint64 id, bool withChildren, Fn onChild)
    {
        StartUpImpactProcessData processData(0, 0, StartUpImpact::Unknown);
        auto entry = m_table.find(id);
        const bool known = entry != m_table.end();
        StartUpImpactProcessMetrics processMetrics = known ? *entry : StartUpImpactProcessMetrics(0, 0);
        const qint64 childTimeBefore = processMetrics.childTime();
        const ReadStatus status = readProcess(id, processData, processMetrics, m_limit, withChildren, onChild);
        switch (status) {
        case ReadStatus::Read: {
            // A child time that went down belongs to a reused id: it starts afresh.
            const qint64 reaped = processMetrics.childTime() > childTimeBefore ? processMetrics.childTime() - childTimeBefore : 0;
            m_increases.insert(id, Increase {processData.cpuTimeMilliseconds(), reaped});
            if (known) {
                *entry = std::move(processMetrics);
            } else {
                m_table.insert(id, std::move(processMetrics));
            }
            m_ioSum = static_cast<qint64>(static_cast<quint64>(m_ioSum) + static_cast<quint64>(processData.ioReadWriteBytes()));
            break;
        }
        case ReadStatus::Ended:
            if (known) {
                const StartUpImpactProcessMetrics &last = *entry;
                if (last.parentPid() > 0) {
                    m_endedChildTicks[last.parentPid()] +=
                        std::max<qint64>(0, last.userTime()) + std::max<qint64>(0, last.sysTime()) + std::max<qint64>(0, last.childTime());
                }
                m_table.erase(entry);
            }
            break;
        case ReadStatus::NoDescriptor:
            m_undecided = true;
            break;
        }
        return status;
    }

    /*
     * Reads every process of the tree below @p pid once; its children are
     * found from the thread count its stat file just gave, which spares
     * listing the task directory of single-threaded processes. @return
     * whether @p pid itself has ended.
     */
    bool walkTree(qint64 pid, QSet<qint64> &seen)
    {
        bool rootEnded = false;
        QVector<qint64> pending {pid};
        while (!pending.isEmpty()) {
            const qint64 current = pending.takeLast();
            const ReadStatus status = sample(current, true, [&](qint64 id) {
                if (!seen.contains(id)) {
                    seen.insert(id);
                    pending.append(id);
                }
            });
            if (current == pid && status == ReadStatus::Ended) {
                rootEnded = true;
            }
        }
        return rootEnded;
    }

    // Processes stay tracked after leaving the tree (re-parented orphans).
    void sampleLeftTree(const QSet<qint64> &seen)
    {
        const QList<qint64> tracked = m_table.keys();
        for (const qint64 id : tracked) {
            if (!seen.contains(id)) {
                sample(id, false, [](qint64) {});
            }
        }
    }

    /*
     * The largest CPU increase of a process, in milliseconds. A process's
     * increase is its own CPU time since the last sample plus that of the
     * children it reaped since, which the kernel adds to it at the reaping:
     * so the last moments of a child that ended between two samples are not
     * lost while its parent is tracked. What such a child was already seen to
     * use is taken off, once, so that nothing counts twice.
     */
    unsigned int largestCpuIncrease()
    {
        unsigned int largest = 0;
        for (auto it = m_increases.cbegin(); it != m_increases.cend(); ++it) {
            auto entry = m_table.find(it.key());
            qint64 reaped = it->reapedTicks;
            if (entry != m_table.end()) {
                qint64 credit = entry->reapedCredit() + m_endedChildTicks.value(it.key());
                const qint64 deducted = std::min(credit, reaped);
                reaped -= deducted;
                credit -= deducted;
                entry->setReapedCredit(credit);
            }
            const unsigned int increase = addClamped(it->own, static_cast<quint64>(reaped) * s_millisecondsPerTick);
            largest = std::max(largest, increase);
        }
        return largest;
    }

    const QHash<qint64, StartUpImpactProcessMetrics> &table() const
    {
        return m_table;
    }
    /// Whether process @p id was read in this sample.
    bool hasRead(qint64 id) const
    {
        return m_increases.contains(id);
    }
    /*
     * The CPU time of the processes read in this sample, each with what the
     * children it reaped used (fields 14 to 17), in clock ticks.
     */
    qint64 lifetimeTicks() const
    {
        quint64 ticks = 0;
        for (auto it = m_increases.cbegin(); it != m_increases.cend(); ++it) {
            const auto entry = m_table.constFind(it.key());
            if (entry != m_table.cend()) {
                ticks += quint64(std::max<qint64>(0, entry->userTime())) + quint64(std::max<qint64>(0, entry->sysTime())) +
                    quint64(std::max<qint64>(0, entry->childTime()));
            }
        }
        return static_cast<qint64>(std::min<quint64>(ticks, quint64(std::numeric_limits<qint64>::max())));
    }
    /// Forgets every process but those in @p ids, and closes their files.
    void keepOnly(const QSet<qint64> &ids)
    {
        for (auto it = m_table.begin(); it != m_table.end();) {
            it = ids.contains(it.key()) ? std::next(it) : m_table.erase(it);
        }
    }
    qint64 ioSum() const
    {
        return m_ioSum;
    }
    /// Whether a process could not be read for want of descriptors: it is
    /// neither counted nor dropped, but tried again at the next sample.
    bool isUndecided() const
    {
        return m_undecided;
    }

private:
    // Per process read: its own CPU increase (ms) and the increase of its
    // reaped children's time (ticks).
    struct Increase
    {
        unsigned int own = 0;
        qint64 reapedTicks = 0;
    };

    QHash<qint64, StartUpImpactProcessMetrics> m_table;
    HeldDescriptorLimit m_limit;
    qint64 m_ioSum = 0;
    QHash<qint64, Increase> m_increases;
    // Per parent: ticks of its tracked children that ended in this sample,
    // counted while they ran.
    QHash<qint64, qint64> m_endedChildTicks;
    bool m_undecided = false;
};
} // namespace

namespace {
/*
 * One sample of an application whose parent is the launcher's supervisor
 * @p supervisor: the tree below the supervisor, the supervisor included,
 * each process with the lifetime counters of the children it reaped. Every
 * process of the tree that ended was reaped inside it, at the latest by the
 * supervisor, so the sum is exact. A process reaped between two samples
 * moves its counters from its own file to its parent's; a parent is read
 * before its children, so within a sample such a move can only hide some,
 * never count it twice, and taking the larger of two samples keeps the
 * figures from going down.
 *
 * CPU comes from the cgroup when the application has one of its own, and
 * I/O from it where the io controller counts it.
 */
bool readSupervisedApplicationMetrics(const StartUpImpactSupervisor &supervisor, StartUpImpactApplicationMetrics &metrics)
{
    StartUpImpactApplicationProperties properties = metrics.applicationProperties();
    StartUpImpactProcessData applicationData = properties.data();
    const qint64 root = supervisor.pid();
    QHash<qint64, StartUpImpactProcessMetrics> table = metrics.hashProcessMetrics();
    if (!table.contains(root)) {
        // Bound to the process the analyzer took for the supervisor, not to its id.
        StartUpImpactProcessMetrics rootMetrics;
        rootMetrics.setStartTime(supervisor.startTime());
        table.insert(root, rootMetrics);
    }
    TreeSample sample(std::move(table));
    QSet<qint64> seen {root};
    const bool ended = sample.walkTree(root, seen);
    qint64 ioBytes = sample.ioSum();
    qint64 ticks = sample.lifetimeTicks();
    QHash<qint64, StartUpImpactProcessMetrics> kept;
    // No child left: nothing can join the tree any more. The counters read
    // before the (empty) children list may still miss a child reaped in
    // between; read after it, they are final.
    const bool childless = !ended && sample.hasRead(root) && seen.size() == 1;
    if (childless) {
        TreeSample last(sample.table());
        if (last.sample(root, false, [](qint64) {}) == ReadStatus::Read) {
            ioBytes = last.ioSum();
            ticks = last.lifetimeTicks();
        }
    } else {
        sample.keepOnly(seen);
        kept = sample.table();
    }
    // A supervisor that is gone took what it kept with it: the figures of
    // the last sample that found it stand.
    const std::shared_ptr<const StartUpImpactCgroup> cgroup = metrics.cgroup();
    if (!ended && sample.hasRead(root)) {
        applicationData.setIOReadWriteBytes(std::max(applicationData.ioReadWriteBytes(), ioBytes));
        if (!cgroup) {
            applicationData.setCPUTimeMilliseconds(std::max(applicationData.cpuTimeMilliseconds(), addClamped(0, quint64(ticks) * s_millisecondsPerTick)));
        }
    }
    if (cgroup) {
        StartUpImpactCgroup::Sample cgroupSample;
        if (cgroup->read(cgroupSample)) {
            const quint64 cpuMilliseconds = cgroupSample.usageUsec / 1000 + (cgroupSample.usageUsec % 1000 >= 500 ? 1 : 0);
            applicationData.setCPUTimeMilliseconds(std::max(applicationData.cpuTimeMilliseconds(), addClamped(0, cpuMilliseconds)));
            if (cgroupSample.hasIO) {
                applicationData.setIOReadWriteBytes(std::max(applicationData.ioReadWriteBytes(), cgroupSample.ioBytes));
            }
        }
    }
    properties.setData(applicationData);
    metrics.setApplicationProperties(properties);
    metrics.setHashProcessMetrics(kept);
    metrics.setRootProcessEnded(ended);
    return !ended && !childless;
}
} // namespace

bool StartUpImpactProcessDataReader::readApplicationMetrics(qint64 pid, StartUpImpactApplicationMetrics &metrics)
{
    if (const std::shared_ptr<const StartUpImpactSupervisor> supervisor = metrics.supervisor()) {
        return readSupervisedApplicationMetrics(*supervisor, metrics);
    }
    if (const std::shared_ptr<const StartUpImpactCgroup> cgroup = metrics.cgroup()) {
        return readCgroupApplicationMetrics(*cgroup, metrics);
    }

    StartUpImpactApplicationProperties properties = metrics.applicationProperties();
    StartUpImpactProcessData applicationData = properties.data();
    const unsigned int cpuTimeSoFar = applicationData.cpuTimeMilliseconds();
    TreeSample sample(metrics.hashProcessMetrics());

    // Once the first process has ended, its id may stand for any later
    // process, and the tree is no longer walked from it.
    QSet<qint64> seen {pid};
    const bool rootEnded = metrics.hasRootProcessEnded() || sample.walkTree(pid, seen);
    sample.sampleLeftTree(seen);
    const unsigned int largestCpuIncrease = sample.largestCpuIncrease();

    // A sample that finds nothing left keeps the I/O level last seen: the
    // counters of ended processes are gone, not zero.
    if (!sample.table().isEmpty()) {
        applicationData.setIOReadWriteBytes(sample.ioSum());
    }
    applicationData.setCPUTimeMilliseconds(addClamped(cpuTimeSoFar, largestCpuIncrease));
    properties.setData(applicationData);
    metrics.setApplicationProperties(properties);
    metrics.setHashProcessMetrics(sample.table());
    metrics.setRootProcessEnded(rootEnded);
    return !sample.table().isEmpty() || sample.isUndecided();
}
