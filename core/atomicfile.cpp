#include "atomicfile.h"
#include "uniquefd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void setError(QString *errorString, const QString &what, int error)
{
    if (errorString) {
        *errorString = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
}
} // namespace

namespace AtomicFile {
bool writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}
} // namespace AtomicFile

namespace {
using AtomicFile::writeAll;

// A complete, synced, unlinked-on-failure file beside the destination. The name starts
// with a dot, so listings of the directory skip it while it exists.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QString &destination)
    {
        const QFileInfo info(destination);
        m_path = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_kept) {
            ::unlink(m_path.constData());
        }
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const
    {
        return m_fd >= 0;
    }

    // Writes, sets the mode and owner, syncs and closes; errno tells the failure.
    bool fill(const QByteArray &data, uint permissions, const struct stat *owner)
    {
        if (!writeAll(m_fd, data) || ::fchmod(m_fd, permissions & 07777) != 0) {
            return false;
        }
        if (owner && ::geteuid() == 0 && ::fchown(m_fd, owner->st_uid, owner->st_gid) != 0) {
            return false;
        }
        if (::fsync(m_fd) != 0) {
            return false;
        }
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    const char *path() const
    {
        return m_path.constData();
    }

    void keep()
    {
        m_kept = true;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_kept = false;
};
} // namespace

namespace AtomicFile {
bool replace(const QString &path, const QByteArray &data, uint permissions, QString *errorString)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat old;
    const bool hadOld = ::lstat(target.constData(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) {
        setError(errorString, path, EISDIR);
        return false;
    }
    TemporaryFile file(path);
    if (!file.isOpen()) {
        setError(errorString, path, errno);
        return false;
    }
    if (!file.fill(data, permissions, hadOld ? &old : nullptr)) {
        setError(errorString, path, errno);
        return false;
    }
    // rename() replaces the directory entry itself, so a link at the path is replaced,
    // never written through.
    if (::rename(file.path(), target.constData()) != 0) {
        setError(errorString, path, errno);
        return false;
    }
    file.keep();
    return true;
}

bool create(const QString &path, const QByteArray &data, uint permissions, QString *errorString)
{
    const QByteArray target = QFile::encodeName(path);
    TemporaryFile file(path);
    if (!file.isOpen()) {
        setError(errorString, path, errno);
        return false;
    }
    if (!file.fill(data, permissions, nullptr)) {
        setError(errorString, path, errno);
        return false;
    }
    // link() never replaces an existing entry, so a file that appeared meanwhile is kept.
    if (::link(file.path(), target.constData()) != 0) {
        setError(errorString, path, errno);
        return false;
    }
    return true;
}

bool readAll(int fd, qint64 sizeHint, qint64 maxSize, QByteArray *data)
{
    // Read into the caller's array, so that a scan reusing one array does not allocate
    // per file; one byte more than the size fstat() gave shows the end in one read.
    data->resize(static_cast<int>(qMin(sizeHint, maxSize)) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == data->size()) {
            // The file is larger than the hint, or grew since.
            if (data->size() > maxSize) {
                data->clear();
                errno = EFBIG;
                return false;
            }
            data->resize(static_cast<int>(qMin<qint64>(maxSize + 1, data->size() + 4096)));
        }
        const ssize_t got = ::read(fd, data->data() + total, static_cast<size_t>(data->size() - total));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            data->clear();
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    data->resize(static_cast<int>(total));
    return true;
}

bool read(const QString &path, QByteArray *data, uint *permissions, qint64 maxSize)
{
    // Opening a device can act on it, and opening a FIFO waits for a writer: look first.
    // O_NONBLOCK covers an entry swapped between the look and the open, and fstat()
    // then tells what was opened.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::stat(encoded.constData(), &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (info.st_size > maxSize) {
        errno = EFBIG;
        return false;
    }
    QByteArray content;
    if (!readAll(fd.get(), info.st_size, maxSize, &content)) {
        return false;
    }
    *data = content;
    if (permissions) {
        *permissions = info.st_mode & 07777;
    }
    return true;
}

bool addReadPermissionForAll(const QString &path)
{
    // Opened without following a link, and changed through the descriptor, so a link
    // swapped in after the check cannot redirect the change.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        return true;
    }
    struct stat info;
    // A second link may be the only name of a private file elsewhere, and a file of
    // somebody else is not ours to open up.
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IRGRP | S_IROTH)) != (S_IRGRP | S_IROTH)) {
        // fchmod() does not take an O_PATH descriptor; its /proc name reaches the same inode.
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd.get());
        return ::chmod(procPath, (info.st_mode & 07777) | S_IRGRP | S_IROTH) == 0;
    }
    return true;
}
} // namespace AtomicFile
