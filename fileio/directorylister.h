/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Listing a folder: one pass of readdir() that reports its errors and never follows a
    link.
*/
#ifndef DIRECTORYLISTER_H
#define DIRECTORYLISTER_H

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QVector>

#include <functional>

namespace FileIO {
/** What a folder entry is itself; a link is a link, whatever it points to. */
enum class EntryType {
    Regular,
    Directory,
    Link,
    Other, ///< a FIFO, a socket or a device node
};

struct DirectoryEntry
{
    QByteArray name; ///< the name as the file system holds it, not necessarily UTF-8
    EntryType type = EntryType::Other;
};

enum class ListOption {
    IncludeHidden = 0x1, ///< names starting with "." too (never "." and "..")
    Sorted = 0x2, ///< by name, bytewise; otherwise in the order of the file system
};
Q_DECLARE_FLAGS(ListOptions, ListOption)

/**
 * Calls @p visit with the name and type of each entry of the folder open at @p dirFd, in
 * the order of the file system, without keeping them: the name is valid only during the
 * call. The rules are those of listDirectory() (Sorted has no effect).
 *
 * @return false, with errno set, when the folder cannot be read to its end.
 */
bool forEachEntry(int dirFd, ListOptions options, const std::function<void(const QByteArray &name, EntryType type)> &visit);

/**
 * Lists the folder open at @p dirFd, which is left as it was (the listing reads through
 * a descriptor of its own). Each entry's type is that of the entry itself; where the
 * file system does not tell it, it is looked up without following a link; an entry that
 * vanished meanwhile is left out, and one that cannot be looked up is listed as Other.
 *
 * @return false, with errno set, when the folder cannot be read to its end; @p entries
 * then holds what was read before the failure, which a caller must not take for the
 * whole folder.
 */
bool listDirectory(int dirFd, QVector<DirectoryEntry> *entries, ListOptions options = {});

/** The same for the folder at @p path; the path itself is followed as given. */
bool listDirectory(const QString &path, QVector<DirectoryEntry> *entries, ListOptions options = {});
} // namespace FileIO

Q_DECLARE_OPERATORS_FOR_FLAGS(FileIO::ListOptions)
// Moved, not copied, when a listing grows.
Q_DECLARE_TYPEINFO(FileIO::DirectoryEntry, Q_MOVABLE_TYPE);

#endif
