/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The instance side of AutostartModel: the folder table, the working copy, loading,
    and the row interface.
*/
#include "autostartmodel.h"
#include "atomicfile.h"
#include "autostartmodel_p.h"
#include "changeshelper.h"
#include "desktopentryeditor.h"
#include <atomicreplace.h>
#include <directorylister.h>
#include <uniquefd.h>
#include <wholefilereader.h>

#include <startupimpactcategorycalculator.h>
#include <startupimpactcategorycalculatorsettings.h>

#include <KConfigGroup>
#include <KIO/CopyJob>
#include <KIO/DeleteJob>
#include <KIO/Global>
#include <KJobWidgets>
#include <KService>
#include <KShell>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;

namespace {
// Only regular files, or links to them, whose names end in this suffix (case-sensitive) are read
// as desktop entries. Entries added by hand get their names from it too.
const QString desktopSuffix = QStringLiteral(".desktop");

// All file jobs run to their end before the model goes on, in the model's window.
bool runJob(KJob *job, QWidget *window)
{
    // Without a window the job still runs. It is just tied to no window.
    if (window) {
        KJobWidgets::setWindow(job, window);
    }
    // exec() runs a nested event loop until the job ends. It returns true only on success, so
    // callers see the job's final outcome before they touch any model state.
    return job->exec();
}

// The job may rename the destination on a conflict; its final place is what counts.
QUrl runCopyJob(KIO::CopyJob *job, const QUrl &destination, QWidget *window)
{
    // Never ask the user whether to overwrite or rename: an existing destination makes the
    // job fail, and the model reports that. A question here would also come from outside
    // the page's own dialogs.
    job->setUiDelegate(nullptr);
    job->setUiDelegateExtension(nullptr);
    // The renamed signal, if emitted, overwrites this value. Without it, the requested destination
    // is the final one.
    QUrl result = destination;
    QObject::connect(job, &KIO::CopyJob::renamed, job, [&result](KIO::Job *, const QUrl &, const QUrl &to) {
        result = to;
    });
    // An empty URL is how every caller tells that the job failed.
    return runJob(job, window) ? result : QUrl();
}

// One listed entry, classified by what it finally is: a link to a folder counts as a folder, and
// also keeps isLink.
struct DirEntry
{
    QString name;
    bool isDirectory = false; ///< a folder, or a link to one
    bool isFile = false; ///< a regular file, or a link to one
    bool isLink = false;
};

// One listing, hidden entries left out. The type from the listing saves a stat() for
// everything but links. Sorted by name ignoring case, as QDir sorts.
std::vector<DirEntry> listDirectory(const QString &dirPath)
{
    std::vector<DirEntry> entries;
    const QByteArray encoded = QFile::encodeName(dirPath);
    // UniqueFd closes the descriptor when it goes out of scope. An invalid one means the folder
    // could not be opened, and the result is then empty.
    const UniqueFd dir(::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVector<FileIO::DirectoryEntry> listed;
    // What a failing listing gave is still shown; the working copy, which is what is
    // listed here, records what it could not take.
    if (dir.isValid()) {
        FileIO::listDirectory(dir.get(), &listed);
    }
    for (const FileIO::DirectoryEntry &entry : qAsConst(listed)) {
        DirEntry shown;
        shown.name = QFile::decodeName(entry.name);
        shown.isLink = entry.type == FileIO::EntryType::Link;
        shown.isDirectory = entry.type == FileIO::EntryType::Directory;
        shown.isFile = entry.type == FileIO::EntryType::Regular;
        struct stat info;
        // A link is classified by its target: fstatat with flags 0 follows it. A dangling link
        // leaves both flags false and is dropped below.
        if (shown.isLink && ::fstatat(dir.get(), entry.name.constData(), &info, 0) == 0) {
            shown.isDirectory = S_ISDIR(info.st_mode);
            shown.isFile = S_ISREG(info.st_mode);
        }
        // Only folders and regular files are kept. Sockets, FIFOs, devices and dangling links
        // never reach the model.
        if (shown.isDirectory || shown.isFile) {
            entries.push_back(std::move(shown));
        }
    }
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        // The case-insensitive comparison decides first, and the exact comparison breaks ties, so
        // the order is total. Example: "b", "a", "A" sort to "A", "a", "b".
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return entries;
}

// Copies the regular file @p name of @p dirFd with its permission bits to the new file
// @p destination; never replaces one. On failure errno says why, and nothing is left.
bool copyFile(int dirFd, const QByteArray &name, const QString &destination)
{
    // O_NONBLOCK: a FIFO swapped in since the listing must not block the page.
    const UniqueFd in(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!in.isValid() || ::fstat(in.get(), &info) != 0) {
        return false;
    }
    // A regular file only. Anything else is refused with EINVAL, before any destination exists.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray to = QFile::encodeName(destination);
    // O_EXCL fails on an existing destination, so no file is ever replaced. O_NOFOLLOW refuses a
    // link in its place.
    UniqueFd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777));
    if (!out.isValid()) {
        return false;
    }
    bool ok = true;
    // The copy is driven by the size fstat reported.
    off_t left = info.st_size;
    while (left > 0) {
        const ssize_t sent = ::sendfile(out.get(), in.get(), nullptr, static_cast<size_t>(left));
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the source ended before that size, for example because it shrank
        // since fstat. The copy then fails rather than leaving a short file.
        if (sent <= 0) {
            ok = false;
            break;
        }
        left -= sent;
    }
    // The permission bits of the source, whatever the umask took away.
    ok = ok && ::fchmod(out.get(), info.st_mode & 0777) == 0;
    // close() runs even after an earlier failure, so the descriptor is always released. Its
    // failure counts too, since written data may be reported lost only there.
    ok = out.close() && ok;
    if (!ok) {
        // unlink() may overwrite errno, so the first reason is saved and put back for the caller.
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
    }
    return ok;
}

// The nftw callback. remove() deletes files, links and empty folders. A nonzero return stops the
// walk.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// Removes a folder with everything in it, never following a link (FTW_PHYS).
void removeTree(const QString &path)
{
    ::nftw(QFile::encodeName(path).constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

// A script is no desktop entry: the icon of its file type stands for it.
QString scriptIconName(const QString &path)
{
    return KIO::iconNameForUrl(QUrl::fromLocalFile(path));
}

// The path must be a folder, links followed, and writable by this process. A missing path gives
// false.
bool isDirectoryWritable(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}
} // namespace

// Folder table

bool autostartEntryTypeLessThan(EntryType a, EntryType b)
{
    // Between two different types, VeltDMFile comes first and the others keep their numeric order.
    // So the result is login-manager entries, then desktop files, then scripts.
    return a == VeltDMFile || (a < b && b != VeltDMFile);
}

// Settings from the impact calculator are taken only when both opening and loading them succeed.
// Otherwise calculatorData keeps its default.
AutostartModelPrivate::AutostartModelPrivate(Scope scope, EditMode editMode, QWidget *parentWidget)
    : parentWidget(parentWidget)
    , editMode(editMode)
    , scope(scope)
{
    updateTemporaryDir();
    StartUpImpactCategoryCalculatorSettings settings;
    if (settings.status() == QSettings::NoError) {
        settings.loadData();
        if (settings.status() == QSettings::NoError) {
            calculatorData = settings.data();
        }
    }
}

// QTemporaryDir replaces XXXXXX with a unique suffix. Creation can still fail, and callers check
// isValid() for that.
std::unique_ptr<QTemporaryDir> AutostartModelPrivate::createTemporaryDir()
{
    return std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velt-admin-autostart-XXXXXX"));
}

AutostartModelPrivate::~AutostartModelPrivate()
{
    // Leaves no working copy behind when the model goes away.
    removeTemporaryDir();
}

void AutostartModelPrivate::removeTemporaryDir()
{
    // Removed here rather than by QTemporaryDir, whose removal costs a stat per entry.
    if (temporaryDir && temporaryDir->isValid()) {
        removeTree(temporaryDir->path());
    }
    // Reset in every case, so an invalid QTemporaryDir does not linger either.
    temporaryDir.reset();
}

void AutostartModelPrivate::updateTemporaryDir()
{
    // An existing working copy is kept. Leaving temporary mode drops it and its content.
    if (editMode == TemporaryEditMode) {
        if (!temporaryDir) {
            temporaryDir = createTemporaryDir();
        }
    } else {
        removeTemporaryDir();
    }
}

void AutostartModelPrivate::resetTemporaryDir()
{
    // Unlike updateTemporaryDir, this always starts from a new, empty folder in temporary mode.
    removeTemporaryDir();
    if (editMode == TemporaryEditMode) {
        temporaryDir = createTemporaryDir();
    }
}

AutostartModel::AutostartModel(Scope scope, EditMode editMode, QWidget *parent)
    : QAbstractListModel(parent)
{
    // The table is built last, because it needs d and, in temporary mode, d's working copy.
    init(scope, editMode, parent);
    updateCurrentScopeDirPaths();
}

AutostartModel::AutostartModel(Scope scope, EntryType type, EditMode editMode, QWidget *parent)
    : QAbstractListModel(parent)
{
    init(scope, editMode, parent);
    // Only the folders of this one type enter the table.
    updateCurrentScopeAndTypeDirPaths(type);
}

AutostartModel::~AutostartModel() = default;

void AutostartModel::init(Scope scope, EditMode editMode, QWidget *parent)
{
    // A new private part, with its working copy made according to editMode.
    d = std::make_unique<AutostartModelPrivate>(scope, editMode, parent);
    d->changedFilePaths.clear();
    d->impactParser = std::make_unique<StartUpImpactParser>();
}

Scope AutostartModel::scope() const
{
    return d->scope;
}

EditMode AutostartModel::editMode() const
{
    return d->editMode;
}

QString AutostartModel::dirPath(EntryType type, EntryTrigger trigger) const
{
    // Empty when the type or the trigger has no folder in the table.
    return d->dirPaths.value(type).value(trigger);
}

QStringList AutostartModel::dirPaths() const
{
    // The order follows the hash of types and triggers, so it is not fixed.
    QStringList paths;
    for (const auto &triggers : qAsConst(d->dirPaths)) {
        for (const QString &path : triggers) {
            paths.append(path);
        }
    }
    return paths;
}

QList<EntryType> AutostartModel::supportedTypes() const
{
    QList<EntryType> types;
    // The keys of dirPaths are exactly the types that got at least one existing folder from
    // checkDirPath.
    for (auto it = d->dirPaths.constBegin(); it != d->dirPaths.constEnd(); ++it) {
        types.append(typeFromInt(it.key()));
    }
    std::sort(types.begin(), types.end(), autostartEntryTypeLessThan);
    return types;
}

QList<EntryType> AutostartModel::writableSupportedTypes() const
{
    QList<EntryType> types;
    for (auto it = d->dirPaths.constBegin(); it != d->dirPaths.constEnd(); ++it) {
        const EntryType type = typeFromInt(it.key());
        const QList<EntryTrigger> triggers = supportedTriggers(type);
        // A type counts as writable when at least one of its folders is. The triggers come from
        // the table's own supportedTriggers, which checks that each folder exists.
        if (std::any_of(triggers.begin(), triggers.end(), [&](EntryTrigger trigger) {
                return isDirectoryWritable(dirPath(type, trigger));
            })) {
            types.append(type);
        }
    }
    std::sort(types.begin(), types.end(), autostartEntryTypeLessThan);
    return types;
}

QList<EntryTrigger> AutostartModel::supportedTriggers(EntryType type) const
{
    QList<EntryTrigger> triggers;
    const QHash<int, QString> paths = d->dirPaths.value(type);
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        // Each call checks again that the folder exists, so a folder removed since the table was
        // built drops out. The order follows the hash.
        if (QFileInfo(it.value()).isDir()) {
            triggers.append(triggerFromInt(it.key()));
        }
    }
    return triggers;
}

QList<EntryTrigger> AutostartModel::writableSupportedTriggers(EntryType type) const
{
    // Triggers whose folder this process cannot write to are removed. addDesktopItem picks its
    // trigger from what is left.
    QList<EntryTrigger> triggers = supportedTriggers(type);
    triggers.erase(std::remove_if(triggers.begin(),
                                  triggers.end(),
                                  [&](EntryTrigger trigger) {
                                      return !isDirectoryWritable(dirPath(type, trigger));
                                  }),
                   triggers.end());
    return triggers;
}

void AutostartModel::checkDirPath(Scope scope, EntryType type, EntryTrigger trigger)
{
    const QString path = sourceDirPath(scope, type, trigger);
    // Only a folder that exists on disk enters the table. A missing folder makes its combination
    // unsupported for this model.
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        d->dirPaths[type][trigger] = path;
    }
}

// The table is rebuilt from scratch for every type. The change list is cleared because its paths
// point into the old working copy, which resetTemporaryDir then replaces. All of this happens
// inside the reset signals.
void AutostartModel::updateCurrentScopeDirPaths()
{
    beginResetModel();
    d->dirPaths.clear();
    d->changedFilePaths.clear();
    for (const EntryType type : {DesktopFile, ScriptFile, VeltDMFile}) {
        const QList<EntryTrigger> triggers = statSupportedTriggers(type);
        for (const EntryTrigger trigger : triggers) {
            checkDirPath(d->scope, type, trigger);
        }
    }
    resetTemporaryDir();
    endResetModel();
}

void AutostartModel::updateCurrentScopeAndTypeDirPaths(EntryType type)
{
    beginResetModel();
    d->dirPaths.clear();
    // Unlike updateCurrentScopeDirPaths, changedFilePaths is left as it is here.
    const QList<EntryTrigger> triggers = statSupportedTriggers(type);
    for (const EntryTrigger trigger : triggers) {
        checkDirPath(d->scope, type, trigger);
    }
    resetTemporaryDir();
    endResetModel();
}

// Working copy

void AutostartModel::resetTemporaryDir()
{
    // In direct mode, dirPaths keeps the real folders and there is nothing to copy.
    if (d->editMode == DirectEditMode) {
        return;
    }
    d->resetTemporaryDir();
    d->uncopiedEntries.clear();
    d->seenPaths.clear();
    for (auto type = d->dirPaths.begin(); type != d->dirPaths.end(); ++type) {
        for (auto trigger = type->begin(); trigger != type->end(); ++trigger) {
            // The real folder is derived again from the table, because *trigger may already hold a
            // copy path from an earlier reset.
            const QString realDir = sourceDirPath(d->scope, typeFromInt(type.key()), triggerFromInt(trigger.key()));
            *trigger = getDestTemporaryPath(d->temporaryDir->path(), realDir);
            // Without a working copy nothing was seen, and the page says so.
            if (!d->temporaryDir->isValid()) {
                // With no working copy at all, each folder is recorded with EIO as its reason.
                d->uncopiedEntries.append(UncopiedEntry {realDir, UncopiedEntry::Folder, EIO});
                continue;
            }
            // A folder that cannot be copied at all still gets its place in the copy, and
            // is recorded, so that copyChanges() leaves the real one alone.
            if (!recursiveCopyDirectory(realDir, *trigger, &d->uncopiedEntries, &d->seenPaths)) {
                // errno still holds the reason the real folder could not be opened or examined.
                d->uncopiedEntries.append(UncopiedEntry {realDir, UncopiedEntry::Folder, errno});
                // Holds the folder's place in the copy. It stays empty, so copyChanges() skips
                // that real folder, because it is recorded above.
                QDir().mkpath(*trigger);
                qCritical("%s: Failed to copy directory \"%s\" to temporary directory \"%s\"!",
                          "AutostartModel",
                          realDir.toLocal8Bit().constData(),
                          trigger->toLocal8Bit().constData());
            }
        }
    }
    // Records from all folders are ordered by path, so the entries of one folder come together.
    std::sort(d->uncopiedEntries.begin(), d->uncopiedEntries.end(), [](const UncopiedEntry &a, const UncopiedEntry &b) {
        return a.path < b.path;
    });
}

namespace {
using Identity = QPair<dev_t, ino_t>;
using UncopiedEntries = QVector<AutostartModel::UncopiedEntry>;

void recordUncopied(UncopiedEntries *uncopied, const QString &path, AutostartModel::UncopiedEntry::Kind kind, int error)
{
    AutostartModel::UncopiedEntry entry;
    entry.path = path;
    entry.kind = kind;
    entry.error = error;
    uncopied->append(entry);
}

// Copies what it can of the open real folder @p dirFd (at @p source) into the new folder
// @p destination, and records in @p uncopied what it cannot, so that nothing the copy
// lacks is taken for removed. Links stay links to the same (absolute) target and are
// never entered: a linked script still shows what it starts, and edits replace a link in
// the copy and never write through it. Anything but files, links and folders is never
// opened. Hidden entries are left out.
struct CopyRecord
{
    UncopiedEntries *uncopied;
    QSet<QString> *seen; ///< the real paths of what was copied; may be null
    // The device and inode of each folder on the current descent path, root first. A folder found
    // again here would loop.
    QVector<Identity> ancestors;

    // Also records folders, even if part of their content failed. A name seen here later tells a
    // real removal from a failed copy.
    void copied(const QString &path)
    {
        if (seen) {
            seen->insert(path);
        }
    }
};

void copyFolder(int dirFd, const QString &source, const QString &destination, CopyRecord *record)
{
    using Entry = AutostartModel::UncopiedEntry;
    UncopiedEntries *uncopied = record->uncopied;
    // mkpath also creates the parents. If it fails, nothing below this folder is tried.
    if (!QDir().mkpath(destination)) {
        recordUncopied(uncopied, source, Entry::Folder, errno);
        return;
    }
    QVector<FileIO::DirectoryEntry> entries;
    if (!FileIO::listDirectory(dirFd, &entries)) {
        // What was listed before the failure is copied still, and the folder is kept whole.
        recordUncopied(uncopied, source, Entry::Folder, errno);
    }
    for (const FileIO::DirectoryEntry &entry : qAsConst(entries)) {
        const QByteArray &name = entry.name;
        const QString from = source + QLatin1Char('/') + QFile::decodeName(name);
        const QString to = destination + QLatin1Char('/') + QFile::decodeName(name);
        struct stat info;
        if (entry.type == FileIO::EntryType::Regular) {
            // The file is opened through dirFd by its name, so the path is not resolved again.
            if (copyFile(dirFd, name, to)) {
                record->copied(from);
            } else {
                recordUncopied(uncopied, from, Entry::File, errno);
            }
        } else if (entry.type == FileIO::EntryType::Link) {
            // A target that fills the whole buffer may have been cut off, because readlinkat does
            // not say so. It is recorded as ENAMETOOLONG instead.
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(dirFd, name.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size()) {
                recordUncopied(uncopied, from, Entry::File, length < 0 ? errno : ENAMETOOLONG);
                continue;
            }
            target.truncate(int(length));
            // Relative to the real folder, which the copy is not.
            if (!target.startsWith('/')) {
                // Example: in /home/u/.config/autostart-scripts, a link run.sh pointing to
                // ../bin/run.sh becomes a link to /home/u/.config/autostart-scripts/../bin/run.sh.
                // It then resolves the same from inside the copy.
                target = QFile::encodeName(source) + '/' + target;
            }
            if (::symlink(target.constData(), QFile::encodeName(to).constData()) == 0) {
                record->copied(from);
            } else {
                recordUncopied(uncopied, from, Entry::File, errno);
            }
        } else if (entry.type == FileIO::EntryType::Directory) {
            // With O_NOFOLLOW, a link swapped in since the listing fails to open instead of being
            // entered.
            const UniqueFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.isValid() || ::fstat(sub.get(), &info) != 0) {
                recordUncopied(uncopied, from, Entry::Folder, errno);
                continue;
            }
            // Links are not entered, but a bind mount can still lead back up the tree.
            const Identity identity = qMakePair(info.st_dev, info.st_ino);
            if (record->ancestors.contains(identity)) {
                recordUncopied(uncopied, from, Entry::Folder, ELOOP);
                continue;
            }
            // Pushed before the descent and popped after it, so ancestors always names exactly the
            // current path.
            record->ancestors.append(identity);
            // Seen as a folder; what in it could not be copied is still kept by name.
            record->copied(from);
            copyFolder(sub.get(), from, to, record);
            record->ancestors.removeLast();
        } else {
            // Error 0: nothing failed. This kind of entry is simply never copied.
            recordUncopied(uncopied, from, Entry::Special, 0);
        }
    }
}
} // namespace

bool AutostartModel::recursiveCopyDirectory(const QString &source, const QString &destination)
{
    UncopiedEntries uncopied;
    // True only when the root opened and every entry below it was copied.
    return recursiveCopyDirectory(source, destination, &uncopied) && uncopied.isEmpty();
}

// Returns false only when the root cannot be opened or examined. Failures below the root go into
// uncopied. The root's own identity seeds ancestors, so a bind mount leading back to it is caught.
bool AutostartModel::recursiveCopyDirectory(const QString &source, const QString &destination, QVector<UncopiedEntry> *uncopied, QSet<QString> *copied)
{
    const UniqueFd dir(::open(QFile::encodeName(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!dir.isValid() || ::fstat(dir.get(), &info) != 0) {
        return false;
    }
    CopyRecord record {uncopied, copied, {qMakePair(info.st_dev, info.st_ino)}};
    copyFolder(dir.get(), source, destination, &record);
    return true;
}

QVector<AutostartModel::UncopiedEntry> AutostartModel::uncopiedEntries() const
{
    return d->uncopiedEntries;
}

QString AutostartModel::getOriginalAbsolutePath(const QString &path) const
{
    if (d->temporaryDir) {
        // Example: with root /tmp/velt-admin-autostart-ab12cd, the path
        // /tmp/velt-admin-autostart-ab12cd/etc/xdg/autostart gives /etc/xdg/autostart. A path
        // outside the root is returned as it is.
        const QString root = QDir(d->temporaryDir->path()).absolutePath();
        if (path.startsWith(root)) {
            return path.mid(root.size());
        }
    }
    return path;
}

QString AutostartModel::getDestTemporaryPath(const QString &temporaryRoot, const QString &path)
{
    // The path is expected to be absolute, so its leading slash separates it from the root. This
    // is the inverse of getOriginalAbsolutePath.
    return QDir(temporaryRoot).absolutePath() + path;
}

void AutostartModel::insertChangedFilePath(const QString &path)
{
    d->changedFilePaths.insert(path);
}

void AutostartModel::removeChangedFilePath(const QString &path)
{
    d->changedFilePaths.remove(path);
}

void AutostartModel::resetChangedFilePaths()
{
    d->changedFilePaths.clear();
}

QSet<QString> AutostartModel::getChangedFilePaths() const
{
    return d->changedFilePaths;
}

bool AutostartModel::copyChanges()
{
    // Cleared first, so a failure that sets no error does not report a stale one.
    d->lastCopyError = CopyChangesError();
    if (d->editMode == DirectEditMode) {
        // Direct mode edits the real folders already, so there is nothing to copy.
        return false;
    }
    // What the real folders hold of the working copy afterwards: seen by the next apply.
    QSet<QString> mirrored;
    for (const auto &triggers : qAsConst(d->dirPaths)) {
        for (const QString &path : triggers) {
            const QString realDir = getOriginalAbsolutePath(path);
            // Only a record for exactly this folder counts. Records of entries inside it leave the
            // folder treated as whole.
            const bool copiedWhole = std::none_of(d->uncopiedEntries.cbegin(), d->uncopiedEntries.cend(), [&](const UncopiedEntry &entry) {
                return entry.path == realDir;
            });
            // A folder the copy could not take at all is no folder the user emptied. A
            // change made in its empty copy cannot be applied, and must not vanish.
            if (!copiedWhole) {
                const QString prefix = path + QLatin1Char('/');
                for (const QString &changed : qAsConst(d->changedFilePaths)) {
                    if (changed.startsWith(prefix)) {
                        qCritical("%s: Cannot apply \"%s\": its folder \"%s\" could not be read!",
                                  "AutostartModel",
                                  QFile::encodeName(getOriginalAbsolutePath(changed)).constData(),
                                  QFile::encodeName(realDir).constData());
                        // Stops before any later folder is applied. changedFilePaths and seenPaths
                        // stay as they were, and lastCopyError stays empty.
                        return false;
                    }
                }
                continue;
            }
            ChangesHelper::Options options;
            options.onlySeen = true;
            // Goes with the paths seen when the copy was taken. The helper adds to mirrored what
            // the real folder holds after the copy.
            options.seenPaths = d->seenPaths;
            options.mirroredPaths = &mirrored;
            const CopyChangesError error = ChangesHelper::copy(path, realDir, d->changedFilePaths, options);
            if (error.type() != CopyChangesError::NoError) {
                CopyChangesError::printError(error);
                d->lastCopyError = error;
                return false;
            }
        }
    }
    // Reached only when every folder succeeded. Only then are the changes dropped, and the seen
    // set becomes what was mirrored.
    d->changedFilePaths.clear();
    d->seenPaths = mirrored;
    return true;
}

CopyChangesError AutostartModel::lastCopyError() const
{
    return d->lastCopyError;
}

QSet<QString> AutostartModel::seenPaths() const
{
    return d->seenPaths;
}

namespace {
// The real path of every entry below the working-copy folder @p copy of @p real.
void collectCopied(const QString &copy, const QString &real, QSet<QString> *seen)
{
    // A copy folder that cannot be listed adds nothing.
    QVector<FileIO::DirectoryEntry> entries;
    FileIO::listDirectory(copy, &entries);
    for (const FileIO::DirectoryEntry &entry : qAsConst(entries)) {
        const QString name = QFile::decodeName(entry.name);
        seen->insert(real + QLatin1Char('/') + name);
        // Only real folders are entered. A link to a folder is recorded by name but not followed.
        if (entry.type == FileIO::EntryType::Directory) {
            collectCopied(copy + QLatin1Char('/') + name, real + QLatin1Char('/') + name, seen);
        }
    }
}
} // namespace

void AutostartModel::markChangesApplied()
{
    // Copies nothing itself. It only records that the real folders now match the working copy,
    // rebuilding seenPaths from the copy's tree.
    d->changedFilePaths.clear();
    // The real folders now hold what the working copy holds, and what was kept.
    QSet<QString> seen;
    for (const auto &triggers : qAsConst(d->dirPaths)) {
        for (const QString &path : triggers) {
            collectCopied(path, getOriginalAbsolutePath(path), &seen);
        }
    }
    d->seenPaths = seen;
}

// Loading

namespace {
// Whether the program of a command is installed: the first word, split as a shell would,
// found as an executable file (an absolute path as it is, else in the search path).
class CommandTest
{
public:
    // Example: the command "env FOO=1 app" gives "env" as the program. A null item, which
    // loadDesktopItem gives for scripts, counts as not installed.
    bool hasExecutableCommand(const AutostartModelItem *item)
    {
        if (!item) {
            return false;
        }
        const QStringList words = KShell::splitArgs(item->command);
        // An empty command, or one whose first word is an empty quoted string, has no program.
        if (words.isEmpty() || words.constFirst().isEmpty()) {
            return false;
        }
        const QString program = words.constFirst();
        // Results are cached both ways, so a missing program is also looked up only once per
        // CommandTest.
        const auto known = m_found.constFind(program);
        if (known != m_found.constEnd()) {
            return *known;
        }
        bool found = false;
        if (QDir::isAbsolutePath(program)) {
            const QFileInfo info(program);
            found = info.isFile() && info.isExecutable();
        } else {
            // A bare name is searched in PATH. A relative path with a slash goes through the same
            // search.
            found = !QStandardPaths::findExecutable(program).isEmpty();
        }
        m_found.insert(program, found);
        return found;
    }

private:
    // Many entries start the same few programs; each is looked up once per load.
    QHash<QString, bool> m_found;
};
} // namespace

// The caller owns the returned item. It is null for any type other than DesktopFile and
// VeltDMFile.
AutostartModelItem *AutostartModel::loadDesktopItem(const QString &path, EntryType type, EntryTrigger trigger) const
{
    if (type == DesktopFile) {
        auto item = std::make_unique<AutostartModelXdgDesktopItem>();
        item->type = type;
        item->trigger = trigger;
        item->filePath = path;
        // A file without a desktop entry group reads as disabled and locked.
        item->notDeactivatable = true;
        loadDesktopEntries(path,
                           d->scope,
                           DesktopFile,
                           &item->name,
                           &item->command,
                           &item->enabled,
                           &item->onlyInPlasma,
                           &item->phase,
                           &item->appAfterName,
                           &item->onlyShowIn,
                           &item->notShowIn,
                           &item->notDeactivatable,
                           &item->iconName);
        // Impact data is looked up by the file's name alone, not by its folder.
        item->impactData = impactData(QFileInfo(path).fileName());
        return item.release();
    }
    if (type == VeltDMFile) {
        auto item = std::make_unique<AutostartModelDesktopItem>();
        item->type = type;
        item->trigger = trigger;
        item->filePath = path;
        // Login-manager entries have none of the XDG fields, so those outputs are passed as null.
        loadDesktopEntries(
            path, d->scope, VeltDMFile, &item->name, &item->command, &item->enabled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &item->iconName);
        return item.release();
    }
    return nullptr;
}

StartUpImpactProcessData AutostartModel::impactData(const QString &fileName) const
{
    StartUpImpactProcessData data;
    // While loading, only the applications that have a result file are looked up.
    if (!d->knownResults || d->knownResults->contains(StartUpImpactParser::fixAppName(fileName))) {
        data = d->impactParser->loadProperties(fileName).data();
    }
    // The category is computed even when nothing was loaded, from empty data.
    data.setCategory(StartUpImpactCategoryCalculator::fromData(data, d->calculatorData));
    return data;
}

void AutostartModel::appendItem(AutostartModelItem *item)
{
    // The new row is the size before the push, which keeps rowByFilePath in step with items.
    d->rowByFilePath.insert(item->filePath, static_cast<int>(d->items.size()));
    d->items.emplace_back(item);
}

namespace {
void scanDesktopDir(
    AutostartModel *model, const QString &dirPath, EntryType type, EntryTrigger trigger, const std::function<void(AutostartModelItem *)> &append)
{
    // One cache per folder scan. A program used in several folders is looked up once in each.
    CommandTest commandTest;
    const std::vector<DirEntry> entries = listDirectory(dirPath);
    for (const DirEntry &entry : entries) {
        if (!entry.isFile || !entry.name.endsWith(desktopSuffix)) {
            continue;
        }
        std::unique_ptr<AutostartModelItem> item(model->loadDesktopItem(dirPath + QLatin1Char('/') + entry.name, type, trigger));
        // An entry whose program cannot be found is not shown. unique_ptr deletes it.
        if (commandTest.hasExecutableCommand(item.get())) {
            append(item.release());
        }
    }
}
} // namespace

void AutostartModel::scanXdgDir(const QString &dirPath, EntryType type, EntryTrigger trigger)
{
    // The XDG folder is created if it is missing. Script and login-manager folders are only
    // scanned when they exist.
    QDir().mkpath(dirPath);
    scanDesktopDir(this, dirPath, type, trigger, [this](AutostartModelItem *item) {
        appendItem(item);
    });
}

void AutostartModel::scanVeltDMDir(const QString &dirPath, EntryType type, EntryTrigger trigger)
{
    if (!QFileInfo(dirPath).isDir()) {
        return;
    }
    scanDesktopDir(this, dirPath, type, trigger, [this](AutostartModelItem *item) {
        appendItem(item);
    });
}

void AutostartModel::scanPlasmaScriptDir(const QString &dirPath, EntryType type, EntryTrigger trigger)
{
    if (!QFileInfo(dirPath).isDir()) {
        return;
    }
    const std::vector<DirEntry> entries = listDirectory(dirPath);
    for (const DirEntry &entry : entries) {
        if (!entry.isFile) {
            continue;
        }
        auto *item = new AutostartModelItem;
        item->type = type;
        item->trigger = trigger;
        item->name = entry.name;
        item->filePath = dirPath + QLatin1Char('/') + entry.name;
        // For a link, the command shows its absolute target. For a plain script it stays empty.
        item->command = entry.isLink ? QFileInfo(item->filePath).symLinkTarget() : QString();
        appendItem(item);
    }
}

void AutostartModel::load()
{
    beginResetModel();
    // Runs first, so dirPaths names the fresh working copy before anything is scanned from it.
    resetTemporaryDir();
    d->items.clear();
    d->rowByFilePath.clear();
    d->changedFilePaths.clear();
    d->detachedLinks.clear();
    // Hidden is included, so result files whose names start with a dot count too.
    const QStringList results = QDir(StartUpImpactParser::standartDirPath()).entryList(QDir::Files | QDir::Hidden);
    d->knownResults = QSet<QString>(results.begin(), results.end());
    for (auto type = d->dirPaths.constBegin(); type != d->dirPaths.constEnd(); ++type) {
        for (auto trigger = type->constBegin(); trigger != type->constEnd(); ++trigger) {
            switch (typeFromInt(type.key())) {
            case ScriptFile:
                scanPlasmaScriptDir(trigger.value(), ScriptFile, triggerFromInt(trigger.key()));
                break;
            case VeltDMFile:
                scanVeltDMDir(trigger.value(), VeltDMFile, triggerFromInt(trigger.key()));
                break;
            case DesktopFile:
                scanXdgDir(trigger.value(), DesktopFile, triggerFromInt(trigger.key()));
                break;
            }
        }
    }
    // Reset after the scan, so later impactData calls look up every name again.
    d->knownResults.reset();
    endResetModel();
}

void AutostartModel::clear()
{
    beginResetModel();
    // Like load() without the scan. In temporary mode a fresh working copy is still made.
    resetTemporaryDir();
    d->items.clear();
    d->rowByFilePath.clear();
    d->changedFilePaths.clear();
    d->detachedLinks.clear();
    endResetModel();
}

int AutostartModel::row(const QString &filePath) const
{
    // -1 when no row has this path.
    return d->rowByFilePath.value(filePath, -1);
}

QStringList AutostartModel::randomSortedFilePaths() const
{
    // The keys come in hash order, not by row or name.
    return d->rowByFilePath.keys();
}

// Rows

int AutostartModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no valid parent has children.
    return parent.isValid() ? 0 : static_cast<int>(d->items.size());
}

QVariant AutostartModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of other models and rows that are out of range. setData, removeItem,
    // reloadItem, detachLink and endEdit make the same check.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return QVariant();
    }
    AutostartModelItem *item = d->items.at(static_cast<size_t>(index.row())).get();
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case CommandRole:
        return item->command;
    case TypeRole:
        return static_cast<int>(item->type);
    case TriggerRole:
        return static_cast<int>(item->trigger);
    case FilePathRole:
        return item->filePath;
    case Qt::DecorationRole: {
        // A script's type may take a look at its content: done when the icon is first
        // asked for, not for every script a load lists.
        if (item->type == ScriptFile && item->iconName.isEmpty()) {
            // The icon name is stored on the item, so it is found once. data() is const, but the
            // item is not.
            item->iconName = scriptIconName(item->filePath);
        }
        const QIcon icon = QIcon::fromTheme(item->iconName);
        // A theme without the named icon gives a null icon, so "unknown" stands in.
        return icon.isNull() ? QIcon::fromTheme(QStringLiteral("unknown")) : icon;
    }
    default:
        break;
    }
    // EnableRole exists only for desktop items. Scripts give an invalid QVariant for it and for
    // every XDG role below.
    const auto *desktopItem = dynamic_cast<const AutostartModelDesktopItem *>(item);
    if (desktopItem && role == EnableRole) {
        return desktopItem->enabled;
    }
    const auto *xdgItem = dynamic_cast<const AutostartModelXdgDesktopItem *>(item);
    if (!xdgItem) {
        return QVariant();
    }
    switch (role) {
    case OnlyInPlasmaRole:
        return xdgItem->onlyInPlasma;
    case PhaseRole:
        return static_cast<int>(xdgItem->phase);
    case AppAfterNameRole:
        return xdgItem->appAfterName;
    case OnlyShowInRole:
        return xdgItem->onlyShowIn;
    case NotShowInRole:
        return xdgItem->notShowIn;
    case NotDeactivatableRole:
        return xdgItem->notDeactivatable;
    case StartUpImpactRole:
        return QVariant::fromValue(xdgItem->impactData);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AutostartModel::roleNames() const
{
    // Keeps the base names, such as display and decoration, and adds the model's own.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(CommandRole, QByteArrayLiteral("command"));
    names.insert(EnableRole, QByteArrayLiteral("enable"));
    names.insert(TypeRole, QByteArrayLiteral("type"));
    names.insert(TriggerRole, QByteArrayLiteral("trigger"));
    names.insert(FilePathRole, QByteArrayLiteral("filePath"));
    names.insert(OnlyInPlasmaRole, QByteArrayLiteral("onlyInPlasma"));
    names.insert(PhaseRole, QByteArrayLiteral("phase"));
    names.insert(AppAfterNameRole, QByteArrayLiteral("appAfterName"));
    names.insert(OnlyShowInRole, QByteArrayLiteral("onlyShowIn"));
    names.insert(NotShowInRole, QByteArrayLiteral("notShowIn"));
    return names;
}

namespace {
const QString hiddenKey = QStringLiteral("Hidden");
const QString forceHiddenKey = QStringLiteral("X-VELT-Force-Hidden");

// Writes the edit; only then may the item take the new values. The edited file is then
// made readable for everybody, as every entry the model reads is.
bool commitEdit(DesktopEntryEditor &editor, const QString &path)
{
    // If the commit fails, the caller returns before touching the item, so the item keeps matching
    // the file.
    if (!editor.commit()) {
        return false;
    }
    ensureDesktopFileReadable(path);
    return true;
}

bool applyEnableRule(AutostartModelDesktopItem *item, bool enable)
{
    // An unchanged value gives false. setData then emits nothing and marks nothing changed.
    if (item->enabled == enable) {
        return false;
    }
    DesktopEntryEditor editor(item->filePath);
    auto *xdgItem = dynamic_cast<AutostartModelXdgDesktopItem *>(item);
    QStringList onlyShowIn;
    QStringList notShowIn;
    if (xdgItem) {
        // Fills onlyShowIn and notShowIn with the values written, for the item to take after the
        // commit.
        applyXdgEnable(editor, enable, &onlyShowIn, &notShowIn);
        if (xdgItem->notDeactivatable) {
            // A locked entry also carries X-VELT-Force-Hidden, which follows the new state.
            editor.writeEntry(forceHiddenKey, !enable);
        }
    } else if (enable && editor.hasKey(hiddenKey.toLatin1().constData())) {
        editor.deleteEntry(hiddenKey);
    } else {
        editor.writeEntry(hiddenKey, !enable);
    }
    if (!commitEdit(editor, item->filePath)) {
        return false;
    }
    item->enabled = enable;
    if (xdgItem) {
        xdgItem->onlyShowIn = onlyShowIn;
        xdgItem->notShowIn = notShowIn;
    }
    return true;
}

bool applyOnlyInPlasmaRule(AutostartModelXdgDesktopItem *item, bool onlyInPlasma)
{
    if (item->onlyInPlasma == onlyInPlasma) {
        return false;
    }
    DesktopEntryEditor editor(item->filePath);
    QStringList onlyShowIn = editor.readXdgListEntry("OnlyShowIn");
    const QString kde = QStringLiteral("KDE");
    if (onlyShowIn.contains(kde) && !onlyInPlasma) {
        onlyShowIn.removeAll(kde);
    } else if (!onlyShowIn.contains(kde) && onlyInPlasma) {
        // Example: OnlyShowIn=GNOME with onlyInPlasma true becomes GNOME;KDE. Other desktops
        // listed are kept.
        onlyShowIn.append(kde);
    }
    // The list is written back even when its content did not change.
    editor.writeXdgListEntry(QStringLiteral("OnlyShowIn"), onlyShowIn);
    if (!commitEdit(editor, item->filePath)) {
        return false;
    }
    item->onlyInPlasma = onlyInPlasma;
    item->onlyShowIn = onlyShowIn;
    return true;
}

bool applyPhaseRule(AutostartModelXdgDesktopItem *item, EntryPhase phase)
{
    if (item->phase == phase) {
        return false;
    }
    DesktopEntryEditor editor(item->filePath);
    // SecondPhase is written as 2 and FirstPhase as 1. On reading, anything but 2 is the first
    // phase.
    editor.writeEntry(QStringLiteral("X-KDE-autostart-phase"), phase == SecondPhase ? 2 : 1);
    if (!commitEdit(editor, item->filePath)) {
        return false;
    }
    item->phase = phase;
    return true;
}

bool applyAppAfterNameRule(AutostartModelXdgDesktopItem *item, const QString &appAfterName)
{
    if (item->appAfterName == appAfterName) {
        return false;
    }
    DesktopEntryEditor editor(item->filePath);
    if (appAfterName.isEmpty()) {
        // An empty name removes the key rather than writing an empty value.
        editor.deleteEntry(QStringLiteral("X-KDE-autostart-after"));
    } else {
        editor.writeEntry(QStringLiteral("X-KDE-autostart-after"), appAfterName);
    }
    if (!commitEdit(editor, item->filePath)) {
        return false;
    }
    item->appAfterName = appAfterName;
    return true;
}

bool applyNotDeactivatableRule(AutostartModelXdgDesktopItem *item, bool notDeactivatable)
{
    if (item->notDeactivatable == notDeactivatable) {
        return false;
    }
    DesktopEntryEditor editor(item->filePath);
    if (notDeactivatable) {
        // The entry keeps its state, now held by the lock.
        editor.writeEntry(forceHiddenKey, !item->enabled);
    } else {
        editor.deleteEntry(forceHiddenKey);
    }
    if (!commitEdit(editor, item->filePath)) {
        return false;
    }
    item->notDeactivatable = notDeactivatable;
    return true;
}
} // namespace

bool AutostartModel::moveToTrigger(AutostartModelItem *item, EntryTrigger trigger)
{
    // Desktop files never move, since Startup is their only trigger. The target trigger must have
    // an existing folder for this type.
    if (item->type == DesktopFile || item->trigger == trigger || !supportedTriggers(item->type).contains(trigger)) {
        return false;
    }
    const QString newDir = dirPath(item->type, trigger);
    if (newDir.isEmpty()) {
        return false;
    }
    // The path relative to the old folder keeps any subfolders. Example: env/sub/a.sh moved to
    // Logout becomes shutdown/sub/a.sh.
    const QString relative = QDir(dirPath(item->type, item->trigger)).relativeFilePath(item->filePath);
    const QUrl destination = QUrl::fromLocalFile(newDir + QLatin1Char('/') + relative);
    KIO::CopyJob *job = KIO::moveAs(QUrl::fromLocalFile(item->filePath), destination, KIO::HideProgressInfo);
    // The entry keeps its row even when the job had to pick another name.
    const QUrl moved = runCopyJob(job, destination, d->parentWidget);
    if (moved.isEmpty()) {
        return false;
    }
    // The row stays the same, so only the key in rowByFilePath changes. No rows move.
    const int itemRow = d->rowByFilePath.take(item->filePath);
    item->trigger = trigger;
    item->filePath = moved.toLocalFile();
    d->rowByFilePath.insert(item->filePath, itemRow);
    return true;
}

bool AutostartModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return false;
    }
    AutostartModelItem *item = d->items.at(static_cast<size_t>(index.row())).get();
    auto *desktopItem = dynamic_cast<AutostartModelDesktopItem *>(item);
    auto *xdgItem = dynamic_cast<AutostartModelXdgDesktopItem *>(item);
    bool done = false;
    switch (role) {
    case Qt::EditRole:
        // The name and the command change in memory only. Nothing is written to the file here, but
        // the path is still marked changed below.
        done = value.toString() != item->name;
        if (done) {
            item->name = value.toString();
        }
        break;
    case CommandRole:
        done = value.toString() != item->command;
        if (done) {
            item->command = value.toString();
        }
        break;
    case EnableRole:
        // False for scripts, which are not desktop items.
        done = desktopItem && applyEnableRule(desktopItem, value.toBool());
        break;
    case TriggerRole:
        // The value's integer goes through triggerFromInt.
        done = moveToTrigger(item, triggerFromInt(value.toInt()));
        break;
    case OnlyInPlasmaRole:
        done = xdgItem && applyOnlyInPlasmaRule(xdgItem, value.toBool());
        break;
    case PhaseRole:
        done = xdgItem && applyPhaseRule(xdgItem, phaseFromInt(value.toInt()));
        break;
    case AppAfterNameRole:
        done = xdgItem && applyAppAfterNameRule(xdgItem, value.toString());
        break;
    case NotDeactivatableRole:
        done = xdgItem && applyNotDeactivatableRule(xdgItem, value.toBool());
        break;
    default:
        break;
    }
    if (!done) {
        return false;
    }
    // The path after the change. For a trigger move, that is the new place.
    insertChangedFilePath(item->filePath);
    // A new name also changes what DisplayRole returns, so both roles are announced.
    Q_EMIT dataChanged(index, index, role == Qt::EditRole ? QVector<int> {Qt::EditRole, Qt::DisplayRole} : QVector<int> {role});
    return true;
}

bool AutostartModel::addDesktopItem(const QExplicitlySharedDataPointer<KService> &service, EntryType type, EntryTrigger trigger)
{
    if (!service || (type != DesktopFile && type != VeltDMFile)) {
        return false;
    }
    // If the requested trigger is not writable, the first writable one is used. Example: a
    // login-manager entry asking for AfterShowLoginDialog, where only the preload folder is
    // writable, goes to BeforeShowLoginDialog.
    const QList<EntryTrigger> writable = writableSupportedTriggers(type);
    if (!writable.contains(trigger)) {
        if (writable.isEmpty()) {
            return false;
        }
        trigger = writable.constFirst();
    }
    const QString dir = dirPath(type, trigger);
    QString destination;
    // An installed application has both an entry name and an entry path. Anything else is treated
    // as a program picked by hand.
    if (!service->desktopEntryName().isEmpty() && !service->entryPath().isEmpty()) {
        // An installed application: its own entry, byte for byte.
        destination = dir + QLatin1Char('/') + service->desktopEntryName() + desktopSuffix;
        QString source = service->entryPath();
        if (QDir::isRelativePath(source)) {
            // A relative entry path is looked up among the application folders. If it is not
            // found, the result is empty and the read below fails.
            source = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, source);
        }
        QByteArray content;
        uint permissions = 0;
        // An existing destination is refused and never overwritten. The source's access bits get
        // 0644 added: a 0600 source gives 0644, a 0755 source stays 0755.
        if (QFileInfo::exists(destination) || !AtomicFile::read(source, &content, &permissions) ||
            !AtomicFile::create(destination, content, (permissions & 0777) | 0644)) {
            return false;
        }
    } else {
        // A program chosen by hand: a new entry that starts it.
        destination = dir + QLatin1Char('/') + service->name() + desktopSuffix;
        // Without an Exec value, the entry path stands for the program.
        const QString exec = service->exec().isEmpty() ? service->entryPath() : service->exec();
        const QFileInfo program(exec);
        // The whole string is checked as one path, so it must name an existing executable file.
        if (QFileInfo::exists(destination) || !program.isFile() || !program.isExecutable()) {
            return false;
        }
        // Name and Exec are escaped for the desktop entry format. Terminal follows the service.
        const QByteArray content = "[Desktop Entry]\nName=" + DesktopEntryEditor::escapeValue(service->name()) +
            "\nExec=" + DesktopEntryEditor::escapeValue(exec) + "\nIcon=system-run\nPath=\nTerminal=" + (service->terminal() ? "true" : "false") +
            "\nType=Application\n";
        if (!AtomicFile::create(destination, content, 0644)) {
            return false;
        }
    }
    // Both ways create the entry readable for everybody, as the model keeps every entry.

    std::unique_ptr<AutostartModelDesktopItem> item;
    if (type == DesktopFile) {
        auto xdgItem = std::make_unique<AutostartModelXdgDesktopItem>();
        // Only XDG entries carry impact data.
        xdgItem->impactData = impactData(QFileInfo(destination).fileName());
        item = std::move(xdgItem);
    } else {
        item = std::make_unique<AutostartModelDesktopItem>();
    }
    item->type = type;
    item->trigger = trigger;
    item->name = service->name();
    item->command = service->exec();
    item->filePath = destination;
    item->enabled = true;
    // What the new file says: the installed entry's own icon, or the one written above.
    item->iconName = service->entryPath().isEmpty() || service->desktopEntryName().isEmpty() ? QStringLiteral("system-run") : service->icon();

    const int newRow = rowCount();
    // The row is added only after the file exists, so a failed creation changes nothing in the
    // model.
    beginInsertRows(QModelIndex(), newRow, newRow);
    appendItem(item.release());
    endInsertRows();
    insertChangedFilePath(destination);
    return true;
}

bool AutostartModel::addXdgItem(const QExplicitlySharedDataPointer<KService> &service)
{
    return addDesktopItem(service, DesktopFile, Startup);
}

bool AutostartModel::addVeltDMItem(const QExplicitlySharedDataPointer<KService> &service)
{
    return addDesktopItem(service, VeltDMFile, AfterShowLoginDialog);
}

bool AutostartModel::addPlasmaScriptItem(const QUrl &script, bool createSymlink)
{
    // The model's own supportedTriggers: only triggers whose script folder exists.
    const QList<EntryTrigger> triggers = supportedTriggers(ScriptFile);
    if (triggers.isEmpty()) {
        return false;
    }
    // Startup is preferred. Otherwise the first existing trigger, in hash order, is used.
    const EntryTrigger trigger = triggers.contains(Startup) ? Startup : triggers.constFirst();
    // The new file keeps the script's file name. An existing file there makes the job fail,
    // because runCopyJob allows no question.
    const QUrl destination = QUrl::fromLocalFile(dirPath(ScriptFile, trigger) + QLatin1Char('/') + script.fileName());
    KIO::CopyJob *job = createSymlink ? KIO::linkAs(script, destination, KIO::HideProgressInfo) : KIO::copyAs(script, destination, KIO::HideProgressInfo);
    const QUrl added = runCopyJob(job, destination, d->parentWidget);
    if (added.isEmpty()) {
        return false;
    }
    auto *item = new AutostartModelItem;
    item->type = ScriptFile;
    item->trigger = trigger;
    item->filePath = added.toLocalFile();
    item->name = QFileInfo(item->filePath).fileName();
    // A linked script shows its target as the command, just as loading shows a link.
    item->command = createSymlink ? script.toLocalFile() : QString();

    const int newRow = rowCount();
    beginInsertRows(QModelIndex(), newRow, newRow);
    appendItem(item);
    endInsertRows();
    insertChangedFilePath(item->filePath);
    return true;
}

bool AutostartModel::removeItem(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return false;
    }
    const int itemRow = index.row();
    const QString path = d->items.at(static_cast<size_t>(itemRow))->filePath;
    // A link is deleted as a link; what it points to stays.
    if (!runJob(KIO::del(QUrl::fromLocalFile(path), KIO::HideProgressInfo), nullptr)) {
        return false;
    }
    beginRemoveRows(QModelIndex(), itemRow, itemRow);
    d->rowByFilePath.remove(path);
    removeChangedFilePath(path);
    d->items.erase(d->items.begin() + itemRow);
    // The rows after the removed one move up by one, so their entries in the map are updated.
    // Example: removing row 2 of 5 maps the old rows 3 and 4 to 2 and 3.
    for (size_t i = static_cast<size_t>(itemRow); i < d->items.size(); ++i) {
        d->rowByFilePath.insert(d->items.at(i)->filePath, static_cast<int>(i));
    }
    endRemoveRows();
    return true;
}

bool AutostartModel::reloadItem(const QModelIndex &index, const QString &filePath)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return false;
    }
    const size_t itemRow = static_cast<size_t>(index.row());
    const AutostartModelItem *old = d->items.at(itemRow).get();
    // The file is read again at filePath, which may differ from the old path, with the old type
    // and trigger. A script gives a null item and so false.
    std::unique_ptr<AutostartModelItem> fresh(loadDesktopItem(filePath, old->type, old->trigger));
    // The row is replaced only when its program is still found. Otherwise the old item stays and
    // false is returned.
    if (!CommandTest().hasExecutableCommand(fresh.get())) {
        return false;
    }
    d->rowByFilePath.remove(old->filePath);
    d->rowByFilePath.insert(fresh->filePath, index.row());
    // Assigning deletes the old item, so old must not be used after this line.
    d->items.at(itemRow) = std::move(fresh);
    Q_EMIT dataChanged(index, index, {CommandRole, EnableRole, FilePathRole, OnlyInPlasmaRole});
    return true;
}

// Before an edit, this turns a link into a regular file with its target's content, so editing
// never writes through to the target. It returns the path, or an empty string on failure. A plain
// file is returned unchanged and leaves no record.
QString AutostartModel::detachLink(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return QString();
    }
    const QString path = d->items.at(static_cast<size_t>(index.row()))->filePath;
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    // lstat looks at the entry itself, not at what it points to.
    if (::lstat(name.constData(), &status) != 0) {
        return QString();
    }
    if (!S_ISLNK(status.st_mode)) {
        return path;
    }
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(name.constData(), target.data(), static_cast<size_t>(target.size()));
    if (size <= 0 || size >= target.size()) {
        return QString();
    }
    target.truncate(static_cast<int>(size));
    FileIO::ReadOptions readOptions;
    readOptions.followLinks = true;
    // The read is capped at the desktop entry size limit.
    readOptions.maxSize = AtomicFile::desktopEntrySizeLimit;
    QByteArray content;
    struct stat linked;
    // The target's content is read by following the link. linked receives the target's status,
    // which gives the permission bits.
    if (!FileIO::readWholeFile(path, &content, readOptions, &linked)) {
        return QString();
    }
    FileIO::WriteOptions writeOptions;
    // The access bits only: a set-id bit of the target has no business on the copy.
    writeOptions.permissions = linked.st_mode & 0777;
    if (!FileIO::replaceFile(path, content, writeOptions)) {
        return QString();
    }
    // The old target is kept, so endEdit can turn the entry back into the link if the edit is
    // dropped.
    d->detachedLinks.insert(path, target);
    return path;
}

bool AutostartModel::endEdit(const QModelIndex &index, bool accepted)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) {
        return false;
    }
    const QString path = d->items.at(static_cast<size_t>(index.row()))->filePath;
    // take() removes the record in both cases, so a later endEdit for the same path restores
    // nothing.
    const QByteArray linkTarget = d->detachedLinks.take(path);
    if (accepted) {
        const bool reloaded = reloadItem(index, path);
        // Marked changed even when the reload fails, since the file was written by the edit.
        insertChangedFilePath(path);
        return reloaded;
    }
    // Not detached by detachLink, so there is no link to restore.
    if (linkTarget.isEmpty()) {
        return true;
    }
    // Nothing was edited: the entry goes back to being the link it was. The new link is
    // made beside it, so the folder is named by a descriptor and the entry by its name.
    const QFileInfo info(path);
    const UniqueFd dir(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The link is made through the folder's descriptor and the entry's bare name.
    if (!dir.isValid() || !FileIO::replaceWithLink(dir.get(), QFile::encodeName(info.fileName()), linkTarget)) {
        qWarning("%s: Failed to restore the link \"%s\"!", "AutostartModule", QFile::encodeName(path).constData());
        return false;
    }
    return true;
}
