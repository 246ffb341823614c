/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "directorylister.h"
#include "uniquefd.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace FileIO {
namespace {
EntryType typeOfMode(mode_t mode)
{
    if (S_ISREG(mode)) {
        return EntryType::Regular;
    }
    if (S_ISDIR(mode)) {
        return EntryType::Directory;
    }
    return S_ISLNK(mode) ? EntryType::Link : EntryType::Other;
}
} // namespace

bool forEachEntry(int dirFd, ListOptions options, const std::function<void(const QByteArray &name, EntryType type)> &visit)
{
    // fdopendir() takes the descriptor over, and a dup() would share the caller's read
    // position, so the stream gets a descriptor of its own.
    UniqueFd own(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.isValid()) {
        return false;
    }
    const UniqueDir dir(::fdopendir(own.get()));
    if (!dir.isValid()) {
        return false;
    }
    own.release();

    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            // The end of the folder and a failure look alike but for errno.
            error = errno;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        if (name[0] == '.' && !options.testFlag(ListOption::IncludeHidden)) {
            continue;
        }
        EntryType type = EntryType::Other;
        switch (entry->d_type) {
        case DT_REG:
            type = EntryType::Regular;
            break;
        case DT_DIR:
            type = EntryType::Directory;
            break;
        case DT_LNK:
            type = EntryType::Link;
            break;
        case DT_UNKNOWN: {
            struct stat info;
            if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                type = typeOfMode(info.st_mode);
            } else if (errno == ENOENT) {
                // Gone since readdir() saw it.
                continue;
            }
            // Otherwise seen, though of no known kind: callers keep what they cannot tell.
            break;
        }
        default:
            break;
        }
        // The name stays in the stream's buffer for the call: no copy unless kept.
        visit(QByteArray::fromRawData(name, int(std::strlen(name))), type);
    }
    errno = error;
    return error == 0;
}

bool listDirectory(int dirFd, QVector<DirectoryEntry> *entries, ListOptions options)
{
    const bool complete = forEachEntry(dirFd, options, [entries](const QByteArray &name, EntryType type) {
        entries->append(DirectoryEntry {QByteArray(name.constData(), name.size()), type});
    });
    const int error = errno;
    if (options.testFlag(ListOption::Sorted)) {
        std::sort(entries->begin(), entries->end(), [](const DirectoryEntry &a, const DirectoryEntry &b) {
            return a.name < b.name;
        });
    }
    errno = error;
    return complete;
}

bool listDirectory(const QString &path, QVector<DirectoryEntry> *entries, ListOptions options)
{
    const UniqueFd dir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) {
        return false;
    }
    return listDirectory(dir.get(), entries, options);
}
} // namespace FileIO
