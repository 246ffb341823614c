/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "applychecks.h"

#include "folderwalker.h"

#include <uniquefd.h>

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Symbolic links followed on one path before the kernel gives up with ELOOP.
constexpr int maximumLinksFollowed = 40;

bool isRootOnly(const struct stat &info)
{
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString readLink(int folderFd, const QByteArray &name)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(folderFd, name.constData(), buffer, sizeof buffer);
    // A text that fills the buffer may have been cut.
    if (size <= 0 || size_t(size) >= sizeof buffer) {
        return QString();
    }
    return QFile::decodeName(QByteArray(buffer, int(size)));
}

// Whether the running thread may list the folder @p name of @p folderFd and look up the
// names in it. A folder that can be read but not searched still lists its names, but
// nothing in it can be opened, and where the file system gives no entry types a lister
// cannot even tell what they are. The lookup of "." is checked like any other.
// @return 0, or the errno of the step that failed.
int listAndSearchError(int folderFd, const char *name, int flags)
{
    const UniqueFd folder(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
    if (!folder.isValid()) {
        return errno;
    }
    const UniqueFd self(::openat(folder.get(), ".", O_PATH | O_CLOEXEC));
    return self.isValid() ? 0 : errno;
}

// Whether @p path is one of @p paths or lies below one of them.
bool isAtOrBelow(QString path, const QSet<QString> &paths)
{
    for (;;) {
        if (paths.contains(path)) {
            return true;
        }
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return false;
        }
        path.truncate(slash);
    }
}

class SizeWalker : public FolderWalker
{
public:
    explicit SizeWalker(const QDeadlineTimer &deadline)
        : FolderWalker(false)
        , m_deadline(deadline)
    {
    }

    ApplyChecks::Verdict verdict = ApplyChecks::Verdict::Passed;

protected:
    Step visit(const Entry &entry) override
    {
        if (m_deadline.hasExpired()) {
            verdict = ApplyChecks::Verdict::TimedOut;
            return Step::Stop;
        }
        if (S_ISREG(entry.info.st_mode)) {
            m_bytes += entry.info.st_size;
        }
        if (++m_entries > ApplyChecks::maximumEntries || m_bytes > ApplyChecks::maximumBytes || entry.depth > ApplyChecks::maximumDepth) {
            verdict = ApplyChecks::Verdict::TooLarge;
            return Step::Stop;
        }
        return Step::Enter;
    }

    Step unlistable(const Entry &, int) override
    {
        return Step::Next;
    }

private:
    const QDeadlineTimer &m_deadline;
    int m_entries = 0;
    qint64 m_bytes = 0;
};

class UnreadableWalker : public FolderWalker
{
public:
    UnreadableWalker(const QDeadlineTimer &deadline, QSet<QString> *kept)
        : FolderWalker(true)
        , m_deadline(deadline)
        , m_kept(kept)
    {
    }

    ApplyChecks::Verdict verdict = ApplyChecks::Verdict::Passed;

protected:
    Step visit(const Entry &entry) override
    {
        if (m_deadline.hasExpired()) {
            verdict = ApplyChecks::Verdict::TimedOut;
            return Step::Stop;
        }
        if (++m_entries > ApplyChecks::maximumEntries || entry.depth > ApplyChecks::maximumDepth) {
            verdict = ApplyChecks::Verdict::TooLarge;
            return Step::Stop;
        }
        if (entry.statError != 0) {
            m_kept->insert(entry.path);
            return Step::Next;
        }
        const mode_t type = entry.info.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            if (listAndSearchError(entry.folderFd, entry.name.constData(), O_NOFOLLOW) == 0) {
                return Step::Enter;
            }
            m_kept->insert(entry.path);
            return Step::Next;
        }
        // The caller reads a link's text whatever it points to, and the working copy
        // takes links as links.
        if (type == S_IFLNK) {
            return Step::Next;
        }
        if (!canOpen(entry, type)) {
            m_kept->insert(entry.path);
        }
        return Step::Next;
    }

    Step unlistable(const Entry &entry, int) override
    {
        m_kept->insert(entry.path);
        return Step::Next;
    }

private:
    // Only regular files are ever opened: opening a FIFO could block, and opening a
    // device can act on it. O_NONBLOCK still guards against a FIFO swapped in meanwhile.
    static bool canOpen(const Entry &entry, mode_t type)
    {
        if (type != S_IFREG) {
            return false;
        }
        const UniqueFd fd(::openat(entry.folderFd, entry.name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        return fd.isValid();
    }

    const QDeadlineTimer &m_deadline;
    QSet<QString> *m_kept;
    int m_entries = 0;
};

class CopyWalker : public FolderWalker
{
public:
    CopyWalker(const QString &copy,
               const QString &destination,
               const QSet<QString> &changedCopyPaths,
               const QSet<QString> &keptPaths,
               const QDeadlineTimer &deadline,
               ApplyChecks::CopyRefusal *refusal)
        : FolderWalker(false)
        , m_copy(copy.endsWith(QLatin1Char('/')) ? copy.left(copy.size() - 1) : copy)
        , m_destination(destination)
        , m_changedCopyPaths(changedCopyPaths)
        , m_keptPaths(keptPaths)
        , m_deadline(deadline)
        , m_refusal(refusal)
    {
    }

    ApplyChecks::Verdict verdict = ApplyChecks::Verdict::Passed;

protected:
    Step visit(const Entry &entry) override
    {
        if (m_deadline.hasExpired()) {
            verdict = ApplyChecks::Verdict::TimedOut;
            return Step::Stop;
        }
        const bool isFolder = S_ISDIR(entry.info.st_mode);
        // The mirror copies every folder, and at the top level only the files and links
        // the changed files name.
        if (!isFolder && entry.depth == 1 && !m_changedCopyPaths.isEmpty() && !m_changedCopyPaths.contains(entry.path)) {
            return Step::Next;
        }
        const QString destinationPath = m_destination + entry.path.mid(m_copy.size());
        if (isAtOrBelow(destinationPath, m_keptPaths)) {
            return refuse(destinationPath, QString(), ApplyChecks::CopyRefusal::Unreadable);
        }
        if (isFolder) {
            return Step::Enter;
        }
        if (!S_ISLNK(entry.info.st_mode)) {
            return Step::Next;
        }
        const QString text = readLink(entry.folderFd, entry.name);
        const ApplyChecks::Target target =
            text.isEmpty() ? ApplyChecks::Target::Missing : ApplyChecks::linkTarget(destinationPath.left(destinationPath.lastIndexOf(QLatin1Char('/'))), text);
        switch (target) {
        case ApplyChecks::Target::RootOnly:
            return Step::Next;
        case ApplyChecks::Target::Changeable:
            return refuse(destinationPath, text, ApplyChecks::CopyRefusal::ChangeableTarget);
        case ApplyChecks::Target::Missing:
            return refuse(destinationPath, text, ApplyChecks::CopyRefusal::MissingTarget);
        case ApplyChecks::Target::Special:
            return refuse(destinationPath, text, ApplyChecks::CopyRefusal::SpecialTarget);
        }
        return Step::Stop;
    }

    Step unlistable(const Entry &, int) override
    {
        verdict = ApplyChecks::Verdict::Unlistable;
        return Step::Stop;
    }

private:
    Step refuse(const QString &path, const QString &target, ApplyChecks::CopyRefusal::Reason reason)
    {
        m_refusal->path = path;
        m_refusal->target = target;
        m_refusal->reason = reason;
        verdict = ApplyChecks::Verdict::Refused;
        return Step::Stop;
    }

    const QString m_copy;
    const QString m_destination;
    const QSet<QString> &m_changedCopyPaths;
    const QSet<QString> &m_keptPaths;
    const QDeadlineTimer &m_deadline;
    ApplyChecks::CopyRefusal *m_refusal;
};
} // namespace

ApplyChecks::Verdict ApplyChecks::measure(const QString &folder, const QDeadlineTimer &deadline)
{
    SizeWalker walker(deadline);
    int error = 0;
    if (!walker.walk(folder, &error)) {
        return Verdict::Unlistable;
    }
    return walker.verdict;
}

ApplyChecks::Verdict ApplyChecks::collectUnreadable(const QString &folder, const QDeadlineTimer &deadline, QSet<QString> *kept)
{
    if (const int error = listAndSearchError(AT_FDCWD, QFile::encodeName(folder).constData(), 0)) {
        // A folder still to be made holds nothing to keep.
        return error == ENOENT ? Verdict::Passed : Verdict::Unlistable;
    }
    UnreadableWalker walker(deadline, kept);
    int error = 0;
    if (!walker.walk(folder, &error)) {
        return Verdict::Unlistable;
    }
    return walker.verdict;
}

bool ApplyChecks::listTopLevel(const QString &folder, QSet<QString> *entries)
{
    class TopWalker : public FolderWalker
    {
    public:
        explicit TopWalker(QSet<QString> *entries)
            : FolderWalker(true)
            , m_entries(entries)
        {
        }
        bool isTooLarge = false;

    protected:
        Step visit(const Entry &entry) override
        {
            m_entries->insert(entry.path);
            isTooLarge = m_entries->size() > maximumEntries;
            return isTooLarge ? Step::Stop : Step::Next;
        }
        Step unlistable(const Entry &, int) override
        {
            return Step::Next;
        }

    private:
        QSet<QString> *m_entries;
    };

    TopWalker walker(entries);
    int error = 0;
    if (!walker.walk(folder, &error)) {
        return error == ENOENT;
    }
    return !walker.isTooLarge;
}

ApplyChecks::Verdict ApplyChecks::checkCopy(const QString &copy,
                                            const QString &destination,
                                            const QSet<QString> &changedCopyPaths,
                                            const QSet<QString> &keptPaths,
                                            const QDeadlineTimer &deadline,
                                            CopyRefusal *refusal)
{
    CopyWalker walker(copy, destination, changedCopyPaths, keptPaths, deadline, refusal);
    int error = 0;
    if (!walker.walk(copy, &error)) {
        return Verdict::Unlistable;
    }
    return walker.verdict;
}

ApplyChecks::Target ApplyChecks::linkTarget(const QString &linkFolder, const QString &text)
{
    QStringList pending;
    // The leading components of pending that spell the link's own folder.
    int ownFolder = 0;
    if (!text.startsWith(QLatin1Char('/'))) {
        pending = linkFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        ownFolder = pending.size();
    }
    pending += text.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    struct stat info;
    if (::lstat("/", &info) != 0 || !isRootOnly(info)) {
        return Target::Changeable;
    }
    QString current; // empty for "/"
    int made = 0; // trailing folders of current that do not exist yet
    int linksFollowed = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        const bool inOwnFolder = ownFolder > 0;
        if (inOwnFolder) {
            --ownFolder;
        }
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // current never holds a link, so its parent is the real one.
            current.truncate(qMax(0, current.lastIndexOf(QLatin1Char('/'))));
            made = qMax(0, made - 1);
            continue;
        }
        const QString next = current + QLatin1Char('/') + part;
        const QByteArray nextName = QFile::encodeName(next);
        if (made > 0 || ::lstat(nextName.constData(), &info) != 0 || (inOwnFolder && !S_ISDIR(info.st_mode))) {
            if (!inOwnFolder) {
                return Target::Missing;
            }
            // The mirror makes this folder of the link's own path, as root.
            current = next;
            ++made;
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++linksFollowed > maximumLinksFollowed) {
                return Target::Missing;
            }
            const QString target = readLink(AT_FDCWD, nextName);
            if (target.isEmpty()) {
                return Target::Missing;
            }
            if (target.startsWith(QLatin1Char('/'))) {
                current.clear();
            }
            pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (!isRootOnly(info)) {
            return Target::Changeable;
        }
        if (!S_ISDIR(info.st_mode) && !pending.isEmpty()) {
            return Target::Missing;
        }
        current = next;
    }
    // Whatever reads the folder later expects entries and scripts, and opening a FIFO
    // would block it, a device act on it.
    if (::lstat(current.isEmpty() ? "/" : QFile::encodeName(current).constData(), &info) != 0) {
        return Target::Missing;
    }
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? Target::RootOnly : Target::Special;
}
