/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "changeshelper.h"

#include <atomicreplace.h>
#include <directorylister.h>
#include <uniquefd.h>

#include <QDir>
#include <QFile>
#include <QPair>
#include <QVector>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The trees are walked through directory descriptors, and every destination entry is
// reached with *at() calls that do not follow links, so that a link in the destination,
// even one swapped in during the run, can never carry a write or a deletion elsewhere.
// The helper runs this as root.

namespace {
using Identity = QPair<dev_t, ino_t>;

QString entryPath(const QString &base, const QByteArray &name)
{
    return base + QLatin1Char('/') + QFile::decodeName(name);
}

Identity identityOf(const struct stat &info)
{
    return qMakePair(info.st_dev, info.st_ino);
}

struct Listing
{
    QVector<QByteArray> files; ///< regular files
    QVector<QByteArray> links; ///< symbolic links, whatever they point to
    QVector<QByteArray> dirs; ///< real directories, never links to them
};

// The entries that take part in mirroring. Hidden names are left out, and so is anything
// that is neither a file, a link nor a directory: a FIFO, a socket or a device is never
// opened, copied or deleted.
bool list(int dirFd, Listing *listing)
{
    QVector<FileIO::DirectoryEntry> entries;
    if (!FileIO::listDirectory(dirFd, &entries)) {
        return false;
    }
    for (const FileIO::DirectoryEntry &entry : qAsConst(entries)) {
        switch (entry.type) {
        case FileIO::EntryType::Directory:
            listing->dirs.append(entry.name);
            break;
        case FileIO::EntryType::Regular:
            listing->files.append(entry.name);
            break;
        case FileIO::EntryType::Link:
            listing->links.append(entry.name);
            break;
        case FileIO::EntryType::Other:
            break;
        }
    }
    return true;
}

// Whether this process may read the regular file @p name: the one thing that tells an
// entry the working copy saw from one it could not have seen.
bool isReadable(int dirFd, const QByteArray &name)
{
    const UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return fd.isValid() || errno == ELOOP;
}

enum class Removal {
    Removed,
    Kept, ///< something in it could not be read, or is to be kept; it stays
    Failed,
};

struct Context
{
    const QSet<QString> *keptPaths;
    const QSet<QString> *seenPaths; ///< null when every entry counts as seen
    bool sync;
    ChangesHelper::Modes modes;
    QSet<QString> *mirroredPaths; ///< null when nobody asked

    void mirrored(const QString &destBase, const Listing &sourceEntries) const
    {
        if (!mirroredPaths) {
            return;
        }
        for (const QVector<QByteArray> *names : {&sourceEntries.files, &sourceEntries.links, &sourceEntries.dirs}) {
            for (const QByteArray &name : *names) {
                mirroredPaths->insert(entryPath(destBase, name));
            }
        }
    }

    // Whether the entry at @p path must stay as it is, whatever the source lacks.
    bool isProtected(const QString &path) const
    {
        return keptPaths->contains(path) || (seenPaths && !seenPaths->contains(path));
    }
};

// Removes the entry @p name of @p parentFd at @p path; a directory with everything in
// it. Links are removed as links, at every depth, and never entered. What cannot be read
// or is to be kept stays, with the folders that hold it.
Removal removeEntry(int parentFd, const QByteArray &name, const QString &path, const Context &context)
{
    if (context.isProtected(path)) {
        return Removal::Kept;
    }
    struct stat info;
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Removal::Removed : Removal::Failed;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            return Removal::Kept;
        }
        if (S_ISREG(info.st_mode) && !isReadable(parentFd, name)) {
            return Removal::Kept;
        }
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT ? Removal::Removed : Removal::Failed;
    }
    // O_NOFOLLOW: should a link take the directory's place meanwhile, this fails
    // instead of descending into the link's target.
    const UniqueFd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    QVector<FileIO::DirectoryEntry> children;
    if (!dir.isValid() || !FileIO::listDirectory(dir.get(), &children, FileIO::ListOption::IncludeHidden)) {
        return errno == EACCES ? Removal::Kept : Removal::Failed;
    }
    bool kept = false;
    for (const FileIO::DirectoryEntry &child : qAsConst(children)) {
        switch (removeEntry(dir.get(), child.name, entryPath(path, child.name), context)) {
        case Removal::Removed:
            break;
        case Removal::Kept:
            kept = true;
            break;
        case Removal::Failed:
            return Removal::Failed;
        }
    }
    if (kept) {
        return Removal::Kept;
    }
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 ? Removal::Removed : Removal::Failed;
}

bool copyContent(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t written = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (written == 0) {
                return false;
            }
            done += written;
        }
    }
}

enum class CopyResult {
    Done,
    CopyFailed,
    ReplaceFailed,
};

mode_t newFileMode(mode_t sourceMode, ChangesHelper::Modes modes)
{
    if (modes == ChangesHelper::Modes::SystemOwned) {
        return (sourceMode & 0111) ? 0755 : 0644;
    }
    return sourceMode & 0777;
}

// What a failure to make the new entry means for the old one: a directory that takes no
// new entry would not have let the old one go either.
CopyResult creationFailure(bool hadOld, int error)
{
    const bool refused = error == EACCES || error == EPERM || error == EROFS;
    return hadOld && refused ? CopyResult::ReplaceFailed : CopyResult::CopyFailed;
}

// The destination entry @p name may be replaced: it is no directory, and no file that
// this process could not read, which the working copy could not have seen.
bool mayReplace(int destFd, const QByteArray &name, bool *hadOld)
{
    struct stat old;
    *hadOld = ::fstatat(destFd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*hadOld) {
        return true;
    }
    if (S_ISDIR(old.st_mode)) {
        return false;
    }
    return !S_ISREG(old.st_mode) || isReadable(destFd, name);
}

// What a failure to put the new entry in place means for the old one.
CopyResult placementFailure(bool hadOld, int error)
{
    const bool refused = error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EISDIR;
    return hadOld && refused ? CopyResult::ReplaceFailed : CopyResult::CopyFailed;
}

CopyResult copyFile(int sourceDirFd, int destDirFd, const QByteArray &name, const Context &context)
{
    bool hadOld = false;
    if (!mayReplace(destDirFd, name, &hadOld)) {
        return CopyResult::ReplaceFailed;
    }
    FileIO::TemporaryFile out(destDirFd, name);
    if (!out.isOpen()) {
        return creationFailure(hadOld, errno);
    }
    // The source is a regular file in the listing; O_NOFOLLOW and O_NONBLOCK keep a link
    // or a FIFO swapped in since then from being followed or from blocking the run.
    const UniqueFd in(::openat(sourceDirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!in.isValid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || !copyContent(in.get(), out.fd())) {
        return CopyResult::CopyFailed;
    }
    FileIO::WriteOptions options;
    options.permissions = newFileMode(info.st_mode, context.modes);
    options.sync = context.sync;
    // The rename replaces the entry itself, so a link there is replaced, not written through.
    return out.commit(options) ? CopyResult::Done : placementFailure(hadOld, errno);
}

// A link is copied as the same link text: it is never followed, so a link to a folder
// cannot fan the copy out, and a linked script still starts what it points to.
CopyResult copyLink(int sourceDirFd, int destDirFd, const QByteArray &name)
{
    bool hadOld = false;
    if (!mayReplace(destDirFd, name, &hadOld)) {
        return CopyResult::ReplaceFailed;
    }
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(sourceDirFd, name.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size()) {
        return CopyResult::CopyFailed;
    }
    target.truncate(int(length));
    return FileIO::replaceWithLink(destDirFd, name, target) ? CopyResult::Done : creationFailure(hadOld, errno);
}

// The real directory @p name in @p parentFd, made when missing; a link there is replaced
// by a directory, so the mirror never writes into the link's target.
UniqueFd openDestinationDirectory(int parentFd, const QByteArray &name, ChangesHelper::Modes modes)
{
    struct stat info;
    const bool exists = ::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode) && ::unlinkat(parentFd, name.constData(), 0) != 0) {
        return UniqueFd();
    }
    const bool made = !exists || S_ISLNK(info.st_mode);
    const mode_t mode = modes == ChangesHelper::Modes::SystemOwned ? 0755 : 0777;
    if (made && ::mkdirat(parentFd, name.constData(), mode) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    UniqueFd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The umask of whoever started a privileged run must not decide who may list a
    // folder that every session reads.
    if (dir.isValid() && made && modes == ChangesHelper::Modes::SystemOwned && ::fchmod(dir.get(), 0755) != 0) {
        return UniqueFd();
    }
    return dir;
}

QString entryBase(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

// Files and links whose name the source no longer has.
CopyChangesError removeMissing(int sourceFd, int destFd, const QString &destBase, const Listing &destEntries, const Context &context)
{
    struct stat info;
    for (const QVector<QByteArray> *names : {&destEntries.files, &destEntries.links}) {
        for (const QByteArray &name : *names) {
            if (::fstatat(sourceFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
                continue;
            }
            if (removeEntry(destFd, name, entryPath(destBase, name), context) != Removal::Failed) {
                continue;
            }
            // A link to a folder was a folder to whoever listed it.
            const bool folder = names == &destEntries.links && ::fstatat(destFd, name.constData(), &info, 0) == 0 && S_ISDIR(info.st_mode);
            return folder ? CopyChangesError::makeRemoveDirError(entryPath(destBase, name)) : CopyChangesError::makeRemoveFileError(entryPath(destBase, name));
        }
    }
    return CopyChangesError();
}

// Step 3: destination folders the source no longer has as folders.
CopyChangesError removeMissingFolders(int sourceFd, int destFd, const QString &destBase, const Listing &destEntries, const Context &context)
{
    struct stat info;
    for (const QByteArray &name : qAsConst(destEntries.dirs)) {
        if (::fstatat(sourceFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (removeEntry(destFd, name, entryPath(destBase, name), context) == Removal::Failed) {
            return CopyChangesError::makeRemoveDirError(entryPath(destBase, name));
        }
    }
    return CopyChangesError();
}

// Step 4: the source's files and links, filtered by @p changedFilePaths when it is not empty.
CopyChangesError copyEntries(int sourceFd,
                             int destFd,
                             const QString &sourceBase,
                             const QString &destBase,
                             const Listing &sourceEntries,
                             const QSet<QString> &changedFilePaths,
                             const Context &context)
{
    for (const QVector<QByteArray> *names : {&sourceEntries.files, &sourceEntries.links}) {
        for (const QByteArray &name : *names) {
            const QString sourceFile = entryPath(sourceBase, name);
            const QString destFile = entryPath(destBase, name);
            if (!changedFilePaths.isEmpty() && !changedFilePaths.contains(sourceFile)) {
                continue;
            }
            struct stat old;
            const bool exists = ::fstatat(destFd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
            if (context.keptPaths->contains(destFile) || (exists && context.isProtected(destFile))) {
                return CopyChangesError::makeRemoveFileError(destFile);
            }
            const CopyResult result = names == &sourceEntries.links ? copyLink(sourceFd, destFd, name) : copyFile(sourceFd, destFd, name, context);
            switch (result) {
            case CopyResult::Done:
                break;
            case CopyResult::CopyFailed:
                return CopyChangesError::makeCopyFileError(sourceFile, destFile);
            case CopyResult::ReplaceFailed:
                return CopyChangesError::makeRemoveFileError(destFile);
            }
        }
    }
    return CopyChangesError();
}

// @p path holds the source and destination directories from the top down to this level.
CopyChangesError mirror(int sourceFd,
                        int destFd,
                        const QString &source,
                        const QString &dest,
                        const QSet<QString> &changedFilePaths,
                        QVector<Identity> *path,
                        const Context &context)
{
    const QString sourceBase = entryBase(source);
    const QString destBase = entryBase(dest);
    Listing sourceEntries;
    if (!list(sourceFd, &sourceEntries)) {
        return CopyChangesError::makeSourceDirNotExistError(source);
    }
    // One listing serves the removal steps: the copies in between only replace entries
    // that the source has, which those steps keep anyway.
    Listing destEntries;
    if (!list(destFd, &destEntries)) {
        return CopyChangesError::makeCreateDirError(dest);
    }

    // Folders go first, so that a file or link can take the place of one.
    CopyChangesError error = removeMissingFolders(sourceFd, destFd, destBase, destEntries, context);
    if (error.type() == CopyChangesError::NoError) {
        error = copyEntries(sourceFd, destFd, sourceBase, destBase, sourceEntries, changedFilePaths, context);
    }
    if (error.type() != CopyChangesError::NoError) {
        return error;
    }
    error = removeMissing(sourceFd, destFd, destBase, destEntries, context);
    if (error.type() != CopyChangesError::NoError) {
        return error;
    }
    context.mirrored(destBase, sourceEntries);

    struct stat info;
    for (const QByteArray &name : qAsConst(sourceEntries.dirs)) {
        const QString sourceDir = entryPath(sourceBase, name);
        const QString destDir = entryPath(destBase, name);
        if (context.keptPaths->contains(destDir)) {
            continue;
        }
        const UniqueFd sourceSub(::openat(sourceFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Links are never entered, but a bind mount can still lead back up the source or
        // into the destination, which would copy the mirror into itself.
        if (!sourceSub.isValid() || ::fstat(sourceSub.get(), &info) != 0 || path->contains(identityOf(info))) {
            return CopyChangesError::makeSourceDirNotExistError(sourceDir);
        }
        const Identity sourceIdentity = identityOf(info);
        const UniqueFd destSub = openDestinationDirectory(destFd, name, context.modes);
        if (!destSub.isValid() || ::fstat(destSub.get(), &info) != 0) {
            return CopyChangesError::makeCreateDirError(destDir);
        }
        path->append(sourceIdentity);
        path->append(identityOf(info));
        error = mirror(sourceSub.get(), destSub.get(), sourceDir, destDir, QSet<QString>(), path, context);
        path->resize(path->size() - 2);
        if (error.type() != CopyChangesError::NoError) {
            return error;
        }
    }
    return CopyChangesError();
}
} // namespace

ChangesHelper::ChangesHelper() = default;

ChangesHelper::~ChangesHelper() = default;

CopyChangesError ChangesHelper::copy(const QString &source, const QString &dest, const QSet<QString> &changedFilePaths)
{
    return copy(source, dest, changedFilePaths, Options());
}

CopyChangesError ChangesHelper::copy(const QString &source, const QString &dest, const QSet<QString> &changedFilePaths, const Options &options)
{
    struct stat info;
    const QByteArray sourceName = QFile::encodeName(source);
    if (::stat(sourceName.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return CopyChangesError::makeSourceDirNotExistError(source);
    }
    const UniqueFd sourceFd(::open(sourceName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceFd.isValid() || ::fstat(sourceFd.get(), &info) != 0) {
        return CopyChangesError::makeSourceDirNotExistError(source);
    }
    QVector<Identity> path {identityOf(info)};

    if (dest.isEmpty() || !QDir().mkpath(dest)) {
        return CopyChangesError::makeCreateDirError(dest);
    }
    const UniqueFd destFd(::open(QFile::encodeName(dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destFd.isValid() || ::fstat(destFd.get(), &info) != 0) {
        return CopyChangesError::makeCreateDirError(dest);
    }
    path.append(identityOf(info));
    return mirror(sourceFd.get(),
                  destFd.get(),
                  source,
                  dest,
                  changedFilePaths,
                  &path,
                  Context {&options.keptPaths,
                           options.onlySeen ? &options.seenPaths : nullptr,
                           options.durability == Durability::Synced,
                           options.modes,
                           options.mirroredPaths});
}

CopyChangesError ChangesHelper::copy(const QString &source, const QString &dest, const QStringList &changedFilePaths)
{
    return copy(source, dest, QSet<QString>(changedFilePaths.cbegin(), changedFilePaths.cend()));
}
