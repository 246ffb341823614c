/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Small trees of files, folders, links and FIFOs for the tests of the copier and the
    helper, written and read back in one text form.
*/
#ifndef TESTTREE_H
#define TESTTREE_H

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace TestTree {
/**
 * Builds a tree below @p root from entries "dir/", "file=content", "link->target" and
 * "fifo|", making missing folders on the way. When @p testRoot is given, "%ROOT%" in a
 * link target stands for it. False at the first entry that cannot be made.
 */
inline bool build(const QString &root, const QStringList &entries, const QString &testRoot = QString())
{
    if (!QDir().mkpath(root)) {
        return false;
    }
    for (const QString &entry : entries) {
        const int arrow = entry.indexOf(QLatin1String("->"));
        const int equals = entry.indexOf(QLatin1Char('='));
        bool ok;
        if (entry.endsWith(QLatin1Char('|'))) {
            const QString fifo = root + QLatin1Char('/') + entry.chopped(1);
            ok = QDir().mkpath(QFileInfo(fifo).path()) && ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0;
        } else if (arrow > 0) {
            const QString link = root + QLatin1Char('/') + entry.left(arrow);
            QString target = entry.mid(arrow + 2);
            if (!testRoot.isEmpty()) {
                target.replace(QLatin1String("%ROOT%"), testRoot);
            }
            ok = QDir().mkpath(QFileInfo(link).path()) && QFile::link(target, link);
        } else if (equals > 0) {
            ok = TestFiles::write(root + QLatin1Char('/') + entry.left(equals), entry.mid(equals + 1).toUtf8());
        } else {
            ok = QDir().mkpath(root + QLatin1Char('/') + entry);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

namespace Detail {
inline void collect(const QString &root, const QString &testRoot, const QString &prefix, QStringList *result)
{
    const QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = root + QLatin1Char('/') + name;
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            QString text = QFile::decodeName(QByteArray(target, size < 0 ? 0 : int(size)));
            if (!testRoot.isEmpty()) {
                text.replace(testRoot, QLatin1String("%ROOT%"));
            }
            *result << prefix + name + QLatin1String("->") + text;
        } else if (S_ISFIFO(info.st_mode)) {
            *result << prefix + name + QLatin1Char('|');
        } else if (S_ISDIR(info.st_mode)) {
            *result << prefix + name + QLatin1Char('/');
            collect(path, testRoot, prefix + name + QLatin1Char('/'), result);
        } else {
            *result << prefix + name + QLatin1Char('=') + QString::fromUtf8(TestFiles::read(path));
        }
    }
}
} // namespace Detail

/**
 * Everything below @p root, hidden entries included, in the form build() takes: the
 * entries of each folder by name, a folder followed by what it holds. Links are shown and
 * never entered, FIFOs never opened. When @p testRoot is given, it is spelled "%ROOT%" in
 * link targets.
 */
inline QStringList snapshot(const QString &root, const QString &testRoot = QString())
{
    QStringList result;
    Detail::collect(root, testRoot, QString(), &result);
    return result;
}
} // namespace TestTree

#endif
