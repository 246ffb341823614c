/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Replacing a folder entry in one step: the new content is written whole beside it,
    every step checked, and renamed over it. A failure leaves the old entry byte for
    byte. A link at the name is replaced or refused, never written through.
*/
#ifndef ATOMICREPLACE_H
#define ATOMICREPLACE_H

#include <QByteArray>
#include <QString>

#include "uniquefd.h"

#include <sys/types.h>

namespace FileIO {
struct WriteOptions
{
    /** The new file's mode bits (the low 12). */
    uint permissions = 0644;
    /** Whether the content reaches the disk before the rename, so that it survives a crash. */
    bool sync = true;
    /** Whether a link at the name makes the write fail (ELOOP) instead of being replaced. */
    bool refuseLink = false;
    /** Run as root: whether the new file takes the owner and group of the entry it replaces. */
    bool keepOwner = false;
    /** Whether anything at the name makes the write fail (EEXIST) instead of being replaced. */
    bool createOnly = false;
    /**
     * Whether the new file keeps the mode every new file gets, 0666 less the umask, in
     * place of @ref permissions.
     */
    bool umaskPermissions = false;
    /**
     * The owner and the group the new file is given where they differ from those it was
     * created with; -1 leaves either as it is. Anybody may give a file to a group of their
     * own; everything else needs root, or the write fails (EPERM).
     */
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};

/**
 * A new, empty, hidden file beside an entry of a folder, removed again unless it is
 * committed over the entry. Its name starts with a dot, so listings skip it should a
 * crash leave it behind.
 */
class TemporaryFile
{
public:
    /**
     * Creates the file in @p dirFd beside @p name with @p mode (less the umask); isOpen()
     * tells whether that worked. Until commit() sets the final mode, nobody but the owner
     * should read what is written, hence the default.
     */
    TemporaryFile(int dirFd, const QByteArray &name, mode_t mode = 0600);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const;
    /** The descriptor to write the content to. */
    int fd() const;

    /**
     * Sets the mode (and owner), syncs and closes the file as @p options say, then puts
     * it in place of the entry. @return false, with errno set, on any failure; the old
     * entry is then as it was and the temporary file gone.
     */
    bool commit(const WriteOptions &options);

private:
    int m_dirFd;
    QByteArray m_name;
    QByteArray m_temporaryName;
    UniqueFd m_fd;
    bool m_committed = false;
};

/**
 * Replaces the entry @p name of the folder @p dirFd (AT_FDCWD, or an absolute name)
 * with a regular file holding @p data. A directory at the name fails with EISDIR.
 * @return false, with errno set, on any failure, leaving the old entry byte for byte.
 */
bool replaceFile(int dirFd, const QByteArray &name, const QByteArray &data, const WriteOptions &options);

/** The same for @p path. */
bool replaceFile(const QString &path, const QByteArray &data, const WriteOptions &options);

/**
 * Replaces the entry @p name of @p dirFd (AT_FDCWD, or an absolute name) with a symbolic
 * link holding @p target, in one step. A directory at the name fails with EISDIR.
 */
bool replaceWithLink(int dirFd, const QByteArray &name, const QByteArray &target);

/**
 * Writes all of @p data to @p fd from its current offset, retrying short writes.
 * @return false on any failure, with errno set (ENOSPC when the disk takes no byte).
 */
bool writeAll(int fd, const QByteArray &data);
} // namespace FileIO

#endif
