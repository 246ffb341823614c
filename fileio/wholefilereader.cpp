/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "wholefilereader.h"
#include "uniquefd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FileIO {
namespace {
// One loop for read() and pread(): @p readAt reads at a position of the content.
template<typename ReadAt>
bool readLoop(qint64 sizeHint, qint64 maxSize, QByteArray *data, ReadAt readAt)
{
    // One byte more than the size fstat() gave shows the end in one read.
    data->resize(static_cast<int>(qBound<qint64>(0, sizeHint, maxSize)) + 1);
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
        const ssize_t got = readAt(data->data() + total, static_cast<size_t>(data->size() - total), total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            data->clear();
            errno = error;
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
} // namespace

bool readAll(int fd, qint64 sizeHint, qint64 maxSize, QByteArray *data)
{
    return readLoop(sizeHint, maxSize, data, [fd](char *buffer, size_t size, qint64) {
        return ::read(fd, buffer, size);
    });
}

bool preadAll(int fd, qint64 offset, qint64 sizeHint, qint64 maxSize, QByteArray *data)
{
    return readLoop(sizeHint, maxSize, data, [fd, offset](char *buffer, size_t size, qint64 done) {
        return ::pread(fd, buffer, size, static_cast<off_t>(offset + done));
    });
}

qint64 preadOnce(int fd, qint64 offset, char *buffer, qint64 size)
{
    ssize_t got;
    do {
        got = ::pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool readWholeFile(int dirFd, const QByteArray &name, QByteArray *data, const ReadOptions &options, struct stat *info)
{
    // Opening a device can act on it, so look first. O_NONBLOCK covers an entry swapped
    // between the look and the open (a FIFO must not wait for a writer), and fstat()
    // then tells what was opened.
    struct stat status;
    if (::fstatat(dirFd, name.constData(), &status, options.followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISLNK(status.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.followLinks ? 0 : O_NOFOLLOW);
    const UniqueFd fd(::openat(dirFd, name.constData(), flags));
    if (!fd.isValid()) {
        return false;
    }
    if (::fstat(fd.get(), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (status.st_size > options.maxSize) {
        errno = EFBIG;
        return false;
    }
    QByteArray content;
    if (!readAll(fd.get(), status.st_size, options.maxSize, &content)) {
        return false;
    }
    *data = content;
    if (info) {
        *info = status;
    }
    return true;
}

bool readWholeFile(const QString &path, QByteArray *data, const ReadOptions &options, struct stat *info)
{
    return readWholeFile(AT_FDCWD, QFile::encodeName(path), data, options, info);
}
} // namespace FileIO
