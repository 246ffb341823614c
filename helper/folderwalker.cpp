/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "folderwalker.h"

#include <directorylister.h>
#include <uniquefd.h>

#include <QFile>
#include <QVector>

#include <cerrno>
#include <fcntl.h>

// The flag is kept for the whole walk, so every level is listed with or without hidden names
// alike.
FolderWalker::FolderWalker(bool withHidden)
    : m_withHidden(withHidden)
{
}

FolderWalker::~FolderWalker() = default;

bool FolderWalker::isStopped() const
{
    return m_stopped;
}

bool FolderWalker::walk(const QString &path, int *error)
{
    // Cleared first so that isStopped() reports on this walk only; walkFolder() sets it when a
    // visitor returns Stop.
    m_stopped = false;
    // The top folder is opened following a link. O_DIRECTORY makes a non-folder fail here with its
    // errno. UniqueFd closes the descriptor when walk() returns.
    const UniqueFd top(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isValid()) {
        *error = errno;
        return false;
    }
    // One trailing "/" is dropped so that children read "/etc/x" and not "/etc//x"; a lone "/" is
    // kept as it is.
    const QString base = path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.left(path.size() - 1) : path;
    int listError = 0;
    // Failures of nested folders go to unlistable() and never reach this point, so a false result
    // without m_stopped can only come from listing the top folder. A false result with m_stopped
    // is a visitor's Stop, which walk() reports as true.
    if (!walkFolder(top.get(), base, 1, &listError) && !m_stopped) {
        *error = listError;
        return false;
    }
    return true;
}

// Recurses once per entered folder, so depth grows by one per level and the top folder's entries
// have depth 1. The caller owns fd, and fd stays open for the whole call.
bool FolderWalker::walkFolder(int fd, const QString &path, int depth, int *error)
{
    // Listed whole before any visitor runs, so the walk holds one descriptor per level.
    QVector<FileIO::DirectoryEntry> listing;
    if (!FileIO::listDirectory(fd, &listing, m_withHidden ? FileIO::ListOptions(FileIO::ListOption::IncludeHidden) : FileIO::ListOptions())) {
        *error = errno;
        return false;
    }
    for (const FileIO::DirectoryEntry &listed : qAsConst(listing)) {
        const QByteArray &name = listed.name;
        Entry entry;
        // Visitors can act relative to this descriptor, which avoids resolving entry.path again;
        // it is closed once the level is done.
        entry.folderFd = fd;
        entry.name = name;
        entry.path = path + QLatin1Char('/') + QFile::decodeName(name);
        entry.depth = depth;
        // AT_SYMLINK_NOFOLLOW describes a link itself. On failure, info is zeroed so that S_ISDIR
        // is false and the entry is never entered.
        if (::fstatat(fd, name.constData(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.statError = errno;
            entry.info = {};
        }
        Step step = visit(entry);
        // Enter is honoured only for an entry that lstat saw as a real folder; for a link, a file
        // or a failed stat it acts as Next.
        if (step == Step::Enter && entry.statError == 0 && S_ISDIR(entry.info.st_mode)) {
            // O_NOFOLLOW: a link that took the folder's place meanwhile is not entered.
            const UniqueFd sub(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // subError holds the errno of the failed openat, or else the recursive call fills it
            // in when the subfolder cannot be listed.
            int subError = sub.isValid() ? 0 : errno;
            // A Stop deeper down unwinds at once, skipping unlistable(); sub is closed by its
            // destructor on the way out.
            if (sub.isValid() && !walkFolder(sub.get(), entry.path, depth + 1, &subError) && m_stopped) {
                return false;
            }
            // The step returned by unlistable() is then handled like a visit() step, so it can end
            // the walk. For example, EACCES from openat gives unlistable(entry, EACCES).
            step = subError != 0 ? unlistable(entry, subError) : Step::Next;
        }
        // A Stop from either visit() or unlistable() is recorded before returning, so each
        // enclosing level sees m_stopped and returns too.
        if (step == Step::Stop) {
            m_stopped = true;
            return false;
        }
    }
    return true;
}
