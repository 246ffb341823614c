/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "atomicfile.h"
#include "atomicreplace.h"
#include "uniquefd.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool failWith(QString *errorString, const QString &path)
{
    if (errorString) {
        *errorString = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    return false;
}
} // namespace

namespace AtomicFile {
bool replace(const QString &path, const QByteArray &data, uint permissions, QString *errorString)
{
    FileIO::WriteOptions options;
    options.permissions = permissions;
    options.keepOwner = true;
    return FileIO::replaceFile(path, data, options) || failWith(errorString, path);
}

bool create(const QString &path, const QByteArray &data, uint permissions, QString *errorString)
{
    FileIO::WriteOptions options;
    options.permissions = permissions;
    options.createOnly = true;
    return FileIO::replaceFile(path, data, options) || failWith(errorString, path);
}

bool read(const QString &path, QByteArray *data, uint *permissions, qint64 maxSize)
{
    FileIO::ReadOptions options;
    options.maxSize = maxSize;
    options.followLinks = true;
    struct stat info;
    if (!FileIO::readWholeFile(path, data, options, &info)) {
        return false;
    }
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
