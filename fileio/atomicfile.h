/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    The path-based face of the file layer for the autostart code: replacing, creating and
    reading desktop entries and scripts by path, with a message on failure. Nothing is
    lost and nothing is written through a symbolic link. Qt Core and POSIX only: the
    privileged helper links this too.
*/
#ifndef ATOMICFILE_H
#define ATOMICFILE_H

#include "wholefilereader.h"

#include <QByteArray>
#include <QString>

namespace AtomicFile {
/**
 * The largest desktop entry or script that any program of the project reads, edits or
 * starts. Real entries, with every translation, stay far below; a larger file is
 * refused with a message, by every reader and writer alike.
 */
constexpr qint64 desktopEntrySizeLimit = 1024 * 1024;

/**
 * Replaces the directory entry @p path with a regular file holding @p data, in one
 * rename. The data goes to a new file in the same directory first, every write is
 * checked and flushed to the disk, and only then does the rename happen; on any failure
 * the old entry stays byte for byte and the new file is removed.
 *
 * A symbolic link at @p path is replaced by the new file; its target is never written.
 * The new file gets @p permissions (the low 12 mode bits) and, when the process runs as
 * root, the owner and group of the file it replaces (not those of a link).
 *
 * @return false on any failure; @p errorString, when given, then says why.
 */
bool replace(const QString &path, const QByteArray &data, uint permissions, QString *errorString = nullptr);

/**
 * Creates @p path with @p data, atomically: either the complete file appears or nothing
 * does. Fails when anything (a file, a link, a directory) already exists at @p path.
 */
bool create(const QString &path, const QByteArray &data, uint permissions, QString *errorString = nullptr);

/**
 * Reads the whole file at @p path (following links: reading is what the caller asked
 * for). Anything but a regular file is refused before it is opened, so a FIFO or a
 * device is never opened. Fails for files larger than @p maxSize.
 * @p permissions, when given, receives the file's low 12 mode bits.
 *
 * @return false on any failure, with errno set: EFBIG for a file beyond @p maxSize,
 *         EINVAL for something that is no regular file.
 */
bool read(const QString &path, QByteArray *data, uint *permissions = nullptr, qint64 maxSize = desktopEntrySizeLimit);

/**
 * Adds the read permission for group and others to the regular file @p path where it is
 * missing, and only when that file has a single link and belongs to the effective user:
 * a second name of a file, a symbolic link, a file of somebody else or anything that is
 * no regular file is left alone.
 *
 * @return false only when a permission change was needed and failed.
 */
bool addReadPermissionForAll(const QString &path);
} // namespace AtomicFile

#endif
