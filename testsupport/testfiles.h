/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Small file helpers for tests.
*/
#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace TestFiles {
/** Writes @p content to @p path, creating missing parent directories. */
inline bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

/** The file's bytes, or a null array when it cannot be read. */
inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** Empties a directory without removing it (it may be a mount point). */
inline void clear(const QString &path)
{
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

// Mounts only make sense inside the sandbox's private mount namespace, where even the
// superuser cannot write below a read-only mount and nothing reaches the machine.

/** Makes @p path a read-only bind mount of itself. */
inline bool mountReadOnly(const QString &path)
{
    return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}) == 0 &&
        QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path}) == 0;
}

/** Mounts a scratch file system of @p kibibytes over @p path. */
inline bool mountTmpfs(const QString &path, int kibibytes)
{
    return QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-t"),
                              QStringLiteral("tmpfs"),
                              QStringLiteral("-o"),
                              QStringLiteral("size=%1k").arg(kibibytes),
                              QStringLiteral("tmpfs"),
                              path}) == 0;
}

inline bool unmount(const QString &path)
{
    return QProcess::execute(QStringLiteral("umount"), {path}) == 0;
}

/** Fills the file system of @p directory until no byte is left, with a file named ".filler". */
inline bool fillFileSystem(const QString &directory)
{
    QFile filler(directory + QStringLiteral("/.filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray block(512, 'x');
    while (filler.write(block) == block.size()) { }
    while (filler.write("x", 1) == 1) { }
    return true;
}
} // namespace TestFiles

#endif
