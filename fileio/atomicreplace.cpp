/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "atomicreplace.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIO {
namespace {
// A random hidden name beside @p name, short enough for the 255 bytes a name may have.
QByteArray temporaryNameFor(const QByteArray &name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray candidate = '.' + name.left(200) + '.';
    for (int i = 0; i < 8; ++i) {
        candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    }
    return candidate;
}

// Gives @p fd to @p owner and @p group where they differ from its own; -1 keeps either.
// Only what differs is changed: a set-group-ID folder often gives the group already, and
// a user who is no root can change nothing else.
bool giveAway(int fd, uid_t owner, gid_t group)
{
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) {
        return true;
    }
    struct stat created;
    if (::fstat(fd, &created) != 0) {
        return false;
    }
    const bool ownerDiffers = owner != static_cast<uid_t>(-1) && owner != created.st_uid;
    const bool groupDiffers = group != static_cast<gid_t>(-1) && group != created.st_gid;
    if (!ownerDiffers && !groupDiffers) {
        return true;
    }
    return ::fchown(fd, ownerDiffers ? owner : static_cast<uid_t>(-1), groupDiffers ? group : static_cast<gid_t>(-1)) == 0;
}

// The folder and the last name of an entry given as a path or as a name in a folder.
// O_PATH: creating and renaming in a folder needs write and search rights, not read.
void splitPath(const QByteArray &path, int *dirFd, QByteArray *name, UniqueFd *own)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0) {
        *name = path;
        return;
    }
    own->reset(::openat(*dirFd, slash == 0 ? "/" : path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    *dirFd = own->get();
    *name = path.mid(slash + 1);
}
} // namespace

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

TemporaryFile::TemporaryFile(int dirFd, const QByteArray &name, mode_t mode)
    : m_dirFd(dirFd)
    , m_name(name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = temporaryNameFor(name);
        m_fd.reset(::openat(dirFd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (m_fd.isValid()) {
            m_temporaryName = candidate;
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

TemporaryFile::~TemporaryFile()
{
    if (!m_temporaryName.isEmpty() && !m_committed) {
        const int error = errno;
        ::unlinkat(m_dirFd, m_temporaryName.constData(), 0);
        errno = error;
    }
}

bool TemporaryFile::isOpen() const
{
    return m_fd.isValid();
}

int TemporaryFile::fd() const
{
    return m_fd.get();
}

bool TemporaryFile::commit(const WriteOptions &options)
{
    if (!m_fd.isValid()) {
        return false;
    }
    struct stat old;
    const bool hadOld = ::fstatat(m_dirFd, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOld && options.createOnly) {
        errno = EEXIST;
        return false;
    }
    if (hadOld && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (hadOld && S_ISLNK(old.st_mode) && options.refuseLink) {
        errno = ELOOP;
        return false;
    }
    if (!options.umaskPermissions && ::fchmod(m_fd.get(), options.permissions & 07777) != 0) {
        return false;
    }
    if (hadOld && options.keepOwner && ::geteuid() == 0 && !S_ISLNK(old.st_mode) && ::fchown(m_fd.get(), old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (!giveAway(m_fd.get(), options.owner, options.group)) {
        return false;
    }
    // A failing close() can be the first sign of a failed write.
    if ((options.sync && ::fsync(m_fd.get()) != 0) || !m_fd.close()) {
        return false;
    }
    // link() never replaces an entry, so one that appeared meanwhile is kept; rename()
    // replaces the entry itself, so a link at the name is replaced, never written through.
    const bool placed = options.createOnly ? ::linkat(m_dirFd, m_temporaryName.constData(), m_dirFd, m_name.constData(), 0) == 0
                                           : ::renameat(m_dirFd, m_temporaryName.constData(), m_dirFd, m_name.constData()) == 0;
    if (!placed) {
        return false;
    }
    // After link() the temporary name still exists and goes with the destructor.
    m_committed = !options.createOnly;
    return true;
}

bool replaceFile(int dirFd, const QByteArray &name, const QByteArray &data, const WriteOptions &options)
{
    UniqueFd own;
    QByteArray last;
    splitPath(name, &dirFd, &last, &own);
    if (dirFd < 0 && dirFd != AT_FDCWD) {
        return false;
    }
    TemporaryFile file(dirFd, last, options.umaskPermissions ? 0666 : 0600);
    return file.isOpen() && writeAll(file.fd(), data) && file.commit(options);
}

bool replaceFile(const QString &path, const QByteArray &data, const WriteOptions &options)
{
    return replaceFile(AT_FDCWD, QFile::encodeName(path), data, options);
}

bool replaceWithLink(int dirFd, const QByteArray &path, const QByteArray &target)
{
    UniqueFd own;
    QByteArray name;
    splitPath(path, &dirFd, &name, &own);
    if (dirFd < 0 && dirFd != AT_FDCWD) {
        return false;
    }
    struct stat old;
    if (::fstatat(dirFd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporaryName = temporaryNameFor(name);
        if (::symlinkat(target.constData(), dirFd, temporaryName.constData()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (::renameat(dirFd, temporaryName.constData(), dirFd, name.constData()) == 0) {
            return true;
        }
        const int error = errno;
        ::unlinkat(dirFd, temporaryName.constData(), 0);
        errno = error;
        return false;
    }
    return false;
}
} // namespace FileIO
