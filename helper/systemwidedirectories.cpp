/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "systemwidedirectories.h"

#include <autostartdirectories.h>

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

QStringList SystemWideDirectories::paths()
{
    return AutostartDirectories::systemWidePaths();
}

QString SystemWideDirectories::resolvedPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
        return QString();
    }
    QString existing = path;
    QStringList missing;
    for (;;) {
        const QByteArray name = QFile::encodeName(existing);
        char buffer[PATH_MAX];
        if (::realpath(name.constData(), buffer)) {
            QString result = QFile::decodeName(buffer);
            for (const QString &part : qAsConst(missing)) {
                if (!result.endsWith(QLatin1Char('/'))) {
                    result += QLatin1Char('/');
                }
                result += part;
            }
            return result;
        }
        // Only a name that is really absent may be made later on. A dangling link would
        // be resolved by whoever creates its target, so it stays unresolved.
        struct stat info;
        if (errno != ENOENT || ::lstat(name.constData(), &info) == 0 || errno != ENOENT) {
            return QString();
        }
        while (existing.size() > 1 && existing.endsWith(QLatin1Char('/'))) {
            existing.chop(1);
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        const QString last = existing.mid(slash + 1);
        // The kernel refuses "missing/.." outright; a lexical guess could differ from
        // what a later open() reaches.
        if (last == QLatin1String(".") || last == QLatin1String("..")) {
            return QString();
        }
        missing.prepend(last);
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

QString SystemWideDirectories::resolvedDestination(const QString &destination)
{
    const QString resolved = resolvedPath(destination);
    if (resolved.isEmpty()) {
        return QString();
    }
    const QStringList allowed = paths();
    for (const QString &path : allowed) {
        if (resolvedPath(path) == resolved) {
            return resolved;
        }
    }
    return QString();
}
