#include "changeshelper.h"
#include "uniquefd.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QRandomGenerator>
#include <QVector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The trees are walked through directory descriptors, and every destination entry is
// reached with *at() calls that do not follow links, so that a link in the destination,
// even one swapped in during the run, can never carry a write or a deletion elsewhere.
// The helper runs this as root.

namespace {
using Identity = QPair<dev_t, ino_t>;

Identity identityOf(const struct stat &info)
{
    return qMakePair(info.st_dev, info.st_ino);
}

// Every name in the directory but "." and "..", with the kind readdir() reports.
bool readNames(int dirFd, QVector<QPair<QByteArray, unsigned char>> *names)
{
    // A descriptor of its own: fdopendir() takes it over, and a dup() would share the
    // read position with the caller's descriptor.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0) {
            names->append(qMakePair(QByteArray(entry->d_name), entry->d_type));
        }
    }
    ::closedir(dir);
    return error == 0;
}

struct Listing
{
    QVector<QByteArray> files; ///< regular files and links to them
    QVector<QByteArray> dirs; ///< directories and links to them
};

// The entries that take part in mirroring: hidden names and dangling links are left out.
bool list(int dirFd, Listing *listing)
{
    QVector<QPair<QByteArray, unsigned char>> names;
    if (!readNames(dirFd, &names)) {
        return false;
    }
    for (const auto &name : qAsConst(names)) {
        if (name.first.startsWith('.')) {
            continue;
        }
        unsigned char kind = name.second;
        if (kind != DT_DIR && kind != DT_REG) {
            struct stat info;
            if (::fstatat(dirFd, name.first.constData(), &info, 0) != 0) {
                continue;
            }
            kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (kind == DT_DIR) {
            listing->dirs.append(name.first);
        } else if (kind == DT_REG) {
            listing->files.append(name.first);
        }
    }
    return true;
}

// Removes the entry @p name of @p parentFd; a directory with everything in it. Links are
// removed as links, at every depth, and never entered.
bool removeEntry(int parentFd, const QByteArray &name)
{
    struct stat info;
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
    }
    // O_NOFOLLOW: should a link take the directory's place meanwhile, this fails
    // instead of descending into the link's target.
    const UniqueFd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isValid()) {
        return false;
    }
    QVector<QPair<QByteArray, unsigned char>> names;
    if (!readNames(dir.get(), &names)) {
        return false;
    }
    for (const auto &child : qAsConst(names)) {
        if (!removeEntry(dir.get(), child.first)) {
            return false;
        }
    }
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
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

// A new empty file beside @p name. The name starts with a dot, so listings skip it
// should it ever be left behind. On failure, @p error receives errno.
UniqueFd createTemporary(int dirFd, const QByteArray &name, QByteArray *temporaryName, int *error)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Room for the dot and the suffix within the 255 bytes a name may have.
    const QByteArray stem = '.' + name.left(200) + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = stem;
        for (int i = 0; i < 8; ++i) {
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        }
        const int fd = ::openat(dirFd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *temporaryName = candidate;
            return UniqueFd(fd);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    *error = errno;
    return UniqueFd();
}

enum class CopyResult {
    Done,
    CopyFailed,
    ReplaceFailed,
};

CopyResult copyFile(int sourceDirFd, int destDirFd, const QByteArray &name, bool sync)
{
    struct stat old;
    const bool hadOld = ::fstatat(destDirFd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) {
        return CopyResult::ReplaceFailed;
    }

    QByteArray temporaryName;
    int error = 0;
    UniqueFd out = createTemporary(destDirFd, name, &temporaryName, &error);
    if (!out.isValid()) {
        // A directory that takes no new entry would not have let the old one go either.
        const bool refused = error == EACCES || error == EPERM || error == EROFS;
        return hadOld && refused ? CopyResult::ReplaceFailed : CopyResult::CopyFailed;
    }

    CopyResult result = CopyResult::CopyFailed;
    // Reading follows a link in the source: the copy takes what it points to.
    const UniqueFd in(::openat(sourceDirFd, name.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (in.isValid() && ::fstat(in.get(), &info) == 0 && S_ISREG(info.st_mode) && copyContent(in.get(), out.get()) &&
        ::fchmod(out.get(), info.st_mode & 0777) == 0 && (!sync || ::fsync(out.get()) == 0) && out.close()) {
        // rename() replaces the entry itself, so a link there is replaced, not written through.
        if (::renameat(destDirFd, temporaryName.constData(), destDirFd, name.constData()) == 0) {
            return CopyResult::Done;
        }
        result = hadOld ? CopyResult::ReplaceFailed : CopyResult::CopyFailed;
    }
    ::unlinkat(destDirFd, temporaryName.constData(), 0);
    return result;
}

// The real directory @p name in @p parentFd, made when missing; a link there is replaced
// by a directory, so the mirror never writes into the link's target.
UniqueFd openDestinationDirectory(int parentFd, const QByteArray &name)
{
    struct stat info;
    const bool exists = ::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode) && ::unlinkat(parentFd, name.constData(), 0) != 0) {
        return UniqueFd();
    }
    if ((!exists || S_ISLNK(info.st_mode)) && ::mkdirat(parentFd, name.constData(), 0777) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    return UniqueFd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

QString entryBase(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

QString entryPath(const QString &base, const QByteArray &name)
{
    return base + QLatin1Char('/') + QFile::decodeName(name);
}

// @p path holds the source and destination directories from the top down to this level.
CopyChangesError
mirror(int sourceFd, int destFd, const QString &source, const QString &dest, const QSet<QString> &changedFilePaths, QVector<Identity> *path, bool sync)
{
    const QString sourceBase = entryBase(source);
    const QString destBase = entryBase(dest);
    Listing sourceEntries;
    if (!list(sourceFd, &sourceEntries)) {
        return CopyChangesError::makeSourceDirNotExistError(source);
    }
    // One listing serves the removal steps: the copies in between only replace files
    // that the source has, which those steps keep anyway.
    Listing destEntries;
    if (!list(destFd, &destEntries)) {
        return CopyChangesError::makeCreateDirError(dest);
    }

    struct stat info;
    for (const QByteArray &name : qAsConst(destEntries.dirs)) {
        if (::fstatat(sourceFd, name.constData(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (!removeEntry(destFd, name)) {
            return CopyChangesError::makeRemoveDirError(entryPath(destBase, name));
        }
    }

    for (const QByteArray &name : qAsConst(sourceEntries.files)) {
        const QString sourceFile = entryPath(sourceBase, name);
        if (!changedFilePaths.isEmpty() && !changedFilePaths.contains(sourceFile)) {
            continue;
        }
        switch (copyFile(sourceFd, destFd, name, sync)) {
        case CopyResult::Done:
            break;
        case CopyResult::CopyFailed:
            return CopyChangesError::makeCopyFileError(sourceFile, entryPath(destBase, name));
        case CopyResult::ReplaceFailed:
            return CopyChangesError::makeRemoveFileError(entryPath(destBase, name));
        }
    }

    for (const QByteArray &name : qAsConst(destEntries.files)) {
        if (::fstatat(sourceFd, name.constData(), &info, 0) == 0) {
            continue;
        }
        if (::unlinkat(destFd, name.constData(), 0) != 0 && errno != ENOENT) {
            return CopyChangesError::makeRemoveFileError(entryPath(destBase, name));
        }
    }

    for (const QByteArray &name : qAsConst(sourceEntries.dirs)) {
        const QString sourceDir = entryPath(sourceBase, name);
        const UniqueFd sourceSub(::openat(sourceFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A source link back to a directory on the way down would never end, and one
        // into the destination would copy the mirror into itself.
        if (!sourceSub.isValid() || ::fstat(sourceSub.get(), &info) != 0 || path->contains(identityOf(info))) {
            return CopyChangesError::makeSourceDirNotExistError(sourceDir);
        }
        const Identity sourceIdentity = identityOf(info);
        const QString destDir = entryPath(destBase, name);
        const UniqueFd destSub = openDestinationDirectory(destFd, name);
        if (!destSub.isValid() || ::fstat(destSub.get(), &info) != 0) {
            return CopyChangesError::makeCreateDirError(destDir);
        }
        path->append(sourceIdentity);
        path->append(identityOf(info));
        const CopyChangesError error = mirror(sourceSub.get(), destSub.get(), sourceDir, destDir, QSet<QString>(), path, sync);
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
    return mirror(sourceFd.get(), destFd.get(), source, dest, changedFilePaths, &path, options.durability == Durability::Synced);
}

CopyChangesError ChangesHelper::copy(const QString &source, const QString &dest, const QStringList &changedFilePaths)
{
    return copy(source, dest, QSet<QString>(changedFilePaths.cbegin(), changedFilePaths.cend()));
}
