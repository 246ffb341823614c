/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactcgroup.h"
#include "uniquefd.h"
#include "wholefilereader.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// The accounting files of a cgroup fit in one page; cgroup.procs and mountinfo
// may take a few more.
constexpr qint64 s_sizeHint = 4096;
// Only a bound against a file that never ends: a cgroup's process list stays far below it.
constexpr qint64 s_maxText = 64 * 1024 * 1024;
const QLatin1String s_namePrefix("app-velt-");
const QLatin1String s_nameSuffix(".scope");

// The whole text of an open file, read from offset 0: kernfs and /proc make
// the text anew for a read at the start. False on a read error.
bool preadAll(int fd, QByteArray &text)
{
    return FileIO::preadAll(fd, 0, s_sizeHint, s_maxText, &text);
}

bool readAllAt(int dirFd, const char *name, QByteArray &text)
{
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    return fd.isValid() && preadAll(fd.get(), text);
}

QLatin1String latin1(const QByteArray &text)
{
    return QLatin1String(text.constData(), text.size());
}

bool parseNumber(const char *begin, const char *end, quint64 &value)
{
    if (begin == end) {
        return false;
    }
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Calls @p fn with each line of @p text, without its line feed.
template<typename Fn>
void forEachLine(QLatin1String text, Fn fn)
{
    const char *line = text.data();
    const char *const end = line + text.size();
    while (line < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', end - line));
        if (!lineEnd) {
            lineEnd = end;
        }
        fn(line, lineEnd);
        line = lineEnd + 1;
    }
}

// "/proc/<pid>" (or "/proc/self"), as a handle for *at() calls; reading
// through it fails once the process has ended, even if its id is reused.
UniqueFd openProcDir(qint64 pid)
{
    char path[48] = "/proc/self";
    if (pid > 0) {
        char *end = std::to_chars(path + 6, path + sizeof(path) - 1, pid).ptr;
        *end = '\0';
    }
    return UniqueFd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool isCgroup2(int fd)
{
    struct statfs fs
    {
    };
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == CGROUP2_SUPER_MAGIC;
}

// The cgroup v2 path of the process behind @p procDir, checked to be a plain
// absolute path: one outside our cgroup namespace shows as "/../..".
bool cgroupPathOf(int procDir, QByteArray &path)
{
    QByteArray text;
    if (!readAllAt(procDir, "cgroup", text) || !StartUpImpactCgroup::parseProcCgroupText(latin1(text), path)) {
        return false;
    }
    if (!path.startsWith('/') || path.contains('\0')) {
        return false;
    }
    const QList<QByteArray> parts = path.split('/');
    for (int i = 1; i < parts.size(); ++i) {
        if (parts.at(i) == "." || parts.at(i) == ".." || (parts.at(i).isEmpty() && i != parts.size() - 1)) {
            return false;
        }
    }
    return true;
}

// Opens the directory of cgroup @p path on the first cgroup2 mount that
// shows it, into @p dir and @p dirPath.
bool openCgroupDirectory(const QByteArray &path, UniqueFd &dir, QByteArray &dirPath)
{
    QByteArray mountinfo;
    if (!readAllAt(AT_FDCWD, "/proc/self/mountinfo", mountinfo)) {
        return false;
    }
    const QVector<StartUpImpactCgroup::Mount> mounts = StartUpImpactCgroup::parseCgroup2Mounts(latin1(mountinfo));
    for (const StartUpImpactCgroup::Mount &mount : mounts) {
        QByteArray relative;
        if (mount.root == "/") {
            relative = path;
        } else if (path == mount.root) {
            relative = "/";
        } else if (path.startsWith(mount.root + '/')) {
            relative = path.mid(mount.root.size());
        } else {
            continue;
        }
        QByteArray candidate = mount.mountPoint;
        if (candidate.endsWith('/')) {
            candidate.chop(1);
        }
        candidate += relative == "/" ? QByteArray() : relative;
        if (candidate.isEmpty()) {
            candidate = "/";
        }
        UniqueFd fd(::open(candidate.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A directory mounted over the cgroup file system is no cgroup.
        if (fd.isValid() && isCgroup2(fd.get())) {
            dir = std::move(fd);
            dirPath = candidate;
            return true;
        }
    }
    return false;
}
} // namespace

class StartUpImpactCgroup::Files
{
public:
    QString path;
    UniqueFd events; ///< cgroup.events
    UniqueFd procs; ///< cgroup.procs
    UniqueFd cpuStat; ///< cpu.stat
    UniqueFd ioStat; ///< io.stat, when the io controller is enabled for the cgroup
};

StartUpImpactCgroup::StartUpImpactCgroup(std::unique_ptr<Files> files)
    : m_files(std::move(files))
{
}

StartUpImpactCgroup::~StartUpImpactCgroup() = default;

bool StartUpImpactCgroup::isLauncherCgroupName(QLatin1String name)
{
    return name.size() > s_namePrefix.size() + s_nameSuffix.size() && name.startsWith(s_namePrefix) && name.endsWith(s_nameSuffix);
}

QByteArray StartUpImpactCgroup::launcherCgroupName(const QByteArray &label)
{
    return QByteArray(s_namePrefix.data(), s_namePrefix.size()) + label + QByteArray(s_nameSuffix.data(), s_nameSuffix.size());
}

QString StartUpImpactCgroup::cgroupDirectory(qint64 pid, QByteArray *cgroupPath)
{
    const UniqueFd procDir = openProcDir(pid);
    QByteArray path;
    UniqueFd dir;
    QByteArray dirPath;
    if (!procDir.isValid() || !cgroupPathOf(procDir.get(), path) || !openCgroupDirectory(path, dir, dirPath)) {
        return QString();
    }
    if (cgroupPath) {
        if (path.endsWith('/')) {
            path.chop(1);
        }
        *cgroupPath = path;
    }
    return QFile::decodeName(dirPath);
}

std::shared_ptr<StartUpImpactCgroup> StartUpImpactCgroup::forApplication(qint64 pid)
{
    if (pid <= 0) {
        return nullptr;
    }
    const uid_t ownUid = ::geteuid();
    const UniqueFd procDir = openProcDir(pid);
    struct stat st
    {
    };
    if (!procDir.isValid() || ::fstat(procDir.get(), &st) != 0 || st.st_uid != ownUid) {
        return nullptr;
    }
    QByteArray path;
    if (!cgroupPathOf(procDir.get(), path)) {
        return nullptr;
    }
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!isLauncherCgroupName(latin1(name))) {
        return nullptr;
    }

    auto files = std::make_unique<Files>();
    UniqueFd dirFd;
    QByteArray dirPath;
    if (!openCgroupDirectory(path, dirFd, dirPath)) {
        return nullptr;
    }
    files->path = QFile::decodeName(dirPath);
    const int dir = dirFd.get();
    if (::fstat(dir, &st) != 0 || st.st_uid != ownUid) {
        return nullptr;
    }

    // A leaf that holds the reported process and nothing else.
    QByteArray text;
    qint64 descendants = -1;
    if (!readAllAt(dir, "cgroup.stat", text) || !parseKeyedValue(latin1(text), QLatin1String("nr_descendants"), descendants) || descendants != 0) {
        return nullptr;
    }
    files->procs = UniqueFd(::openat(dir, "cgroup.procs", O_RDONLY | O_CLOEXEC));
    if (!files->procs.isValid() || !preadAll(files->procs.get(), text) || text.trimmed() != QByteArray::number(pid)) {
        return nullptr;
    }

    files->events = UniqueFd(::openat(dir, "cgroup.events", O_RDONLY | O_CLOEXEC));
    files->cpuStat = UniqueFd(::openat(dir, "cpu.stat", O_RDONLY | O_CLOEXEC));
    if (!files->events.isValid() || !files->cpuStat.isValid()) {
        return nullptr;
    }
    // io.stat exists only where the io controller is enabled for the cgroup.
    files->ioStat = UniqueFd(::openat(dir, "io.stat", O_RDONLY | O_CLOEXEC));

    std::shared_ptr<StartUpImpactCgroup> cgroup(new StartUpImpactCgroup(std::move(files)));
    Sample sample;
    if (!cgroup->read(sample)) {
        return nullptr;
    }
    // Still the process that was reported, not a newcomer under its id.
    if (!readAllAt(procDir.get(), "stat", text) || text.isEmpty()) {
        return nullptr;
    }
    return cgroup;
}

bool StartUpImpactCgroup::read(Sample &sample) const
{
    QByteArray text;
    qint64 populated = 0;
    if (!preadAll(m_files->events.get(), text) || !parseKeyedValue(latin1(text), QLatin1String("populated"), populated)) {
        return false;
    }
    if (!preadAll(m_files->cpuStat.get(), text) || !parseCpuStatUsage(latin1(text), sample.usageUsec)) {
        return false;
    }
    sample.populated = populated != 0;
    sample.hasIO = m_files->ioStat.isValid() && preadAll(m_files->ioStat.get(), text);
    sample.ioBytes = sample.hasIO ? parseIOStatBytes(latin1(text)) : 0;
    return true;
}

QVector<qint64> StartUpImpactCgroup::processIds() const
{
    QVector<qint64> pids;
    QByteArray text;
    if (!preadAll(m_files->procs.get(), text)) {
        return pids;
    }
    forEachLine(latin1(text), [&pids](const char *begin, const char *end) {
        quint64 pid = 0;
        if (parseNumber(begin, end, pid) && pid > 0 && pid <= quint64(std::numeric_limits<qint64>::max())) {
            pids.append(static_cast<qint64>(pid));
        }
    });
    return pids;
}

QString StartUpImpactCgroup::path() const
{
    return m_files->path;
}

bool StartUpImpactCgroup::parseProcCgroupText(QLatin1String text, QByteArray &path)
{
    bool found = false;
    forEachLine(text, [&](const char *begin, const char *end) {
        if (!found && end - begin >= 3 && std::memcmp(begin, "0::", 3) == 0) {
            path = QByteArray(begin + 3, static_cast<int>(end - begin - 3));
            found = true;
        }
    });
    return found;
}

QVector<StartUpImpactCgroup::Mount> StartUpImpactCgroup::parseCgroup2Mounts(QLatin1String mountinfo)
{
    // Fields are separated by blanks; blanks, tabs, line feeds and
    // backslashes inside a path are written as octal escapes.
    auto unescape = [](const QByteArray &field) {
        QByteArray result;
        result.reserve(field.size());
        for (int i = 0; i < field.size(); ++i) {
            if (field.at(i) == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '3' && field.at(i + 2) >= '0' &&
                field.at(i + 2) <= '7' && field.at(i + 3) >= '0' && field.at(i + 3) <= '7') {
                result.append(static_cast<char>((field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0')));
                i += 3;
            } else {
                result.append(field.at(i));
            }
        }
        return result;
    };

    QVector<Mount> mounts;
    forEachLine(mountinfo, [&](const char *begin, const char *end) {
        const QList<QByteArray> fields = QByteArray(begin, static_cast<int>(end - begin)).split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const int separator = fields.indexOf("-");
        if (separator < 6 || separator + 1 >= fields.size() || fields.at(separator + 1) != "cgroup2") {
            return;
        }
        mounts.append(Mount {unescape(fields.at(3)), unescape(fields.at(4))});
    });
    return mounts;
}

bool StartUpImpactCgroup::parseCpuStatUsage(QLatin1String text, quint64 &usageUsec)
{
    qint64 value = -1;
    if (!parseKeyedValue(text, QLatin1String("usage_usec"), value) || value < 0) {
        return false;
    }
    usageUsec = static_cast<quint64>(value);
    return true;
}

qint64 StartUpImpactCgroup::parseIOStatBytes(QLatin1String text)
{
    // "<major>:<minor> rbytes=N wbytes=N rios=N wios=N dbytes=N dios=N", one line per device.
    quint64 sum = 0;
    forEachLine(text, [&sum](const char *begin, const char *end) {
        const char *field = begin;
        while (field < end) {
            const char *fieldEnd = static_cast<const char *>(std::memchr(field, ' ', end - field));
            if (!fieldEnd) {
                fieldEnd = end;
            }
            const int length = static_cast<int>(fieldEnd - field);
            quint64 value = 0;
            if (length > 7 && (std::memcmp(field, "rbytes=", 7) == 0 || std::memcmp(field, "wbytes=", 7) == 0) && parseNumber(field + 7, fieldEnd, value)) {
                sum += value;
            }
            field = fieldEnd + 1;
        }
    });
    return static_cast<qint64>(std::min<quint64>(sum, quint64(std::numeric_limits<qint64>::max())));
}

bool StartUpImpactCgroup::parseKeyedValue(QLatin1String text, QLatin1String key, qint64 &value)
{
    bool found = false;
    forEachLine(text, [&](const char *begin, const char *end) {
        const int length = static_cast<int>(end - begin);
        if (found || length <= key.size() || std::memcmp(begin, key.data(), key.size()) != 0 || begin[key.size()] != ' ') {
            return;
        }
        quint64 number = 0;
        if (parseNumber(begin + key.size() + 1, end, number) && number <= quint64(std::numeric_limits<qint64>::max())) {
            value = static_cast<qint64>(number);
            found = true;
        }
    });
    return found;
}
