/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Walks a folder tree through descriptors, never through a link, for the helper's
    checks of a working copy and of a real folder.
*/
#ifndef FOLDERWALKER_H
#define FOLDERWALKER_H

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class FolderWalker
{
public:
    /** One entry met on the walk. */
    struct Entry
    {
        int folderFd = -1; ///< the open folder that holds the entry, valid during the call only
        QByteArray name;
        QString path; ///< the top path as given, without a trailing "/", then "/" and the relative path
        int depth = 0; ///< 1 for the entries of the top folder
        struct stat info = {}; ///< lstat() of the entry; all zero when statError is set
        int statError = 0; ///< errno of a failed lstat(), else 0
    };

    /** What the walk does after an entry. */
    enum class Step {
        Next, ///< go on with the next entry
        Enter, ///< walk this real folder, then go on
        Stop, ///< end the whole walk now
    };

    virtual ~FolderWalker();

    /**
     * Opens the folder @p path (a link there is followed: it is the caller's choice) and
     * calls visit() for each entry below it, depth first, in no particular order. Entered
     * folders are opened without following a link, so a link is only ever seen as a link.
     * Names starting with "." are passed only when the walker was made with hidden names.
     *
     * @return false, with errno in @p error, when @p path itself cannot be opened or
     *         listed; true when the walk ended, or a visitor stopped it (isStopped()).
     */
    bool walk(const QString &path, int *error);

    /** Whether the last walk() was ended by a visitor's Step::Stop. */
    bool isStopped() const;

protected:
    explicit FolderWalker(bool withHidden);

    /** An entry. Step::Enter is heeded for real folders only. */
    virtual Step visit(const Entry &entry) = 0;

    /** A folder visit() asked to enter that cannot be opened or listed; errno in @p error. */
    virtual Step unlistable(const Entry &entry, int error) = 0;

private:
    FolderWalker(const FolderWalker &) = delete;
    FolderWalker &operator=(const FolderWalker &) = delete;

    // False when the walk has to end: stopped, or @p fd could not be listed (errno in @p error).
    bool walkFolder(int fd, const QString &path, int depth, int *error);

    bool m_withHidden;
    bool m_stopped = false;
};

#endif
