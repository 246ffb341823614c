/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Reading a file whole: bounded, never blocking on a FIFO, never through a link unless
    asked.
*/
#ifndef WHOLEFILEREADER_H
#define WHOLEFILEREADER_H

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace FileIO {
struct ReadOptions
{
    /** Files larger than this are refused (EFBIG) before a byte is read. */
    qint64 maxSize = 16 * 1024 * 1024;
    /** Whether a link at the name is read through; without it a link fails with ELOOP. */
    bool followLinks = false;
};

/**
 * Reads the regular file @p name in the folder @p dirFd (AT_FDCWD for the current one,
 * or an absolute @p name) whole. Anything but a regular file fails with EINVAL before it
 * is opened, so a device is never opened; the open does not block, so a FIFO swapped in
 * meanwhile cannot hang the reader either.
 *
 * @p data receives the content, @p info when given the file's status.
 * @return false, with errno set and @p data untouched, on any failure.
 */
bool readWholeFile(int dirFd, const QByteArray &name, QByteArray *data, const ReadOptions &options = {}, struct stat *info = nullptr);

/** The same for @p path. */
bool readWholeFile(const QString &path, QByteArray *data, const ReadOptions &options = {}, struct stat *info = nullptr);

/**
 * Reads the open file @p fd from its current offset to its end. @p sizeHint is the size
 * fstat() gave; the file may still turn out larger or smaller.
 *
 * @p data keeps its storage, so a caller reading many files into one array does not
 * allocate for each. @return false, with @p data emptied and errno set (EFBIG when the
 * file holds more than @p maxSize bytes), on a read error.
 */
bool readAll(int fd, qint64 sizeHint, qint64 maxSize, QByteArray *data);

/**
 * The same with pread() from @p offset, leaving the descriptor's own offset alone: for
 * files held open and read again and again, such as those of /proc and of a cgroup.
 */
bool preadAll(int fd, qint64 offset, qint64 sizeHint, qint64 maxSize, QByteArray *data);
/**
 * Reads at most @p size bytes from @p offset with one pread(), retried only when a signal
 * interrupts it. For files of /proc, which make their whole text anew on each read from
 * offset 0 and so give one consistent snapshot in one read; a sampler reading thousands
 * of them does not pay a second call to see their end.
 * @return the number of bytes read, or -1 with errno set.
 */
qint64 preadOnce(int fd, qint64 offset, char *buffer, qint64 size);
} // namespace FileIO

#endif
