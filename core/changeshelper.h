/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Brings a real autostart directory into line with its working copy. Qt Core and POSIX
    only: the privileged helper links this and runs it as root.
*/
#ifndef CHANGESHELPER_H
#define CHANGESHELPER_H

#include "copychangeserror.h"

#include <QSet>
#include <QString>
#include <QStringList>

class ChangesHelper
{
public:
    ChangesHelper();
    ~ChangesHelper();

    /**
     * Mirrors the directory @p source onto @p dest and returns NoError, or the first
     * failure, which ends the whole run (what was done before it stays done). Writes no
     * log output.
     *
     * Entry paths are the directory path as given, without one trailing "/", then "/"
     * and the name. Names starting with "." are never copied, replaced or deleted, in
     * either tree, except inside a destination subdirectory that is removed whole.
     * Entries are regular files, symbolic links and directories; anything else (a FIFO,
     * a socket, a device node) is never opened, copied or deleted.
     *
     * In order, for each directory level:
     *  1. @p source must be a directory that can be listed, else SourceDirNotExistError
     *     with @p source (nothing is created). Deeper down, a source subdirectory that
     *     cannot be listed, or that leads back to one of its own ancestors through a
     *     mount, gives the same type with its path.
     *  2. @p dest is made with its missing parents (CreateDirError with @p dest).
     *  3. Destination subdirectories whose source entry is not a directory are removed
     *     (RemoveDirError with the destination path).
     *  4. Source files and links are copied; at the top level only those whose entry
     *     path is in @p changedFilePaths, unless that set is empty. Those in
     *     subdirectories are always copied.
     *  5. Destination files and links whose name the source no longer has are deleted
     *     (RemoveFileError with the destination path; RemoveDirError for a link to a
     *     folder).
     *  6. Each source subdirectory is mirrored in the same way, with no filter.
     *
     * Only what was seen is deleted or replaced. A destination file that this process
     * cannot read, a folder it cannot list, everything in Options::keptPaths and, with
     * Options::onlySeen, everything not in Options::seenPaths stay as they are, with the
     * folders that hold them: the working copy could not have taken them, so their
     * absence from it is no wish of the user. Copying a source entry over one of them
     * fails with RemoveFileError.
     *
     * A copy never disturbs the old destination entry until the new one is complete: the
     * content goes to a hidden temporary file in the destination directory, which is
     * renamed over the entry; a failure removes the temporary file and leaves the old
     * entry byte for byte. The new file has the source's permission bits (rwx for user,
     * group and others; set-id and sticky bits are dropped), or those of Modes::SystemOwned,
     * and belongs to the caller. Which failure is which:
     *  - RemoveFileError (destination path): the destination entry exists and cannot be
     *    replaced: it is a real directory or a file this process cannot read, the
     *    directory refuses a new entry (EACCES, EPERM, EROFS), or the final rename fails.
     *  - CopyFileError (source, destination path): everything else, that is the source
     *    cannot be opened or read or is no regular file, writing or syncing the content
     *    fails (a full disk), or any step fails while no destination entry exists.
     *
     * Symbolic links: @p source and @p dest themselves are followed, as given by the
     * caller. Inside the trees no link is ever followed. A source link arrives as a link
     * with the same text, whatever it points to, so a linked script stays linked and a
     * link to a folder cannot fan the copy out. In the destination a link is replaced or
     * removed as the link itself, a link where the source has a subdirectory is replaced
     * by a real directory, and removing a subdirectory never descends into links.
     */
    static CopyChangesError copy(const QString &source, const QString &dest, const QSet<QString> &changedFilePaths);

    /** Whether each copied file reaches the disk before it replaces the old entry. */
    enum class Durability {
        Synced, ///< what the copies above do: the new content survives a crash
        Unsynced, ///< for a throwaway copy that nothing reads after a crash
    };

    /** Which permission bits a new file or folder gets. */
    enum class Modes {
        FromSource, ///< the source file's rwx bits for user, group and others
        /**
         * For folders every user's session reads, written by root: 0755 for a file with
         * any execute bit, 0644 for any other file, 0755 for a new folder. Nothing is
         * ever writable by group or others, and no set-id or sticky bit is set.
         */
        SystemOwned,
    };

    struct Options
    {
        Durability durability = Durability::Synced;
        Modes modes = Modes::FromSource;
        /**
         * Destination paths (spelled as entry paths are) that are never deleted,
         * replaced or removed, with everything below them: what the working copy could
         * not take, or what the caller could not read.
         */
        QSet<QString> keptPaths;
        /**
         * With onlySeen, a destination entry is deleted, removed or replaced only when
         * its path is in seenPaths: what the working copy took, and so what the user
         * saw. An entry that appeared in the real folder since then stays.
         */
        bool onlySeen = false;
        QSet<QString> seenPaths;
        /**
         * When given, receives the destination path of every file, link and folder the
         * source has: what the destination holds of the source once the run succeeded.
         */
        QSet<QString> *mirroredPaths = nullptr;
    };

    /** The same, with @p options. */
    static CopyChangesError copy(const QString &source, const QString &dest, const QSet<QString> &changedFilePaths, const Options &options);

    /** The same with a list; duplicates do not matter. */
    static CopyChangesError copy(const QString &source, const QString &dest, const QStringList &changedFilePaths);
};

#endif
