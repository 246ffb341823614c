/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "procdirhelper.h"

// Builds /proc paths for one process: its directory, its per-thread task directory, and a file
// within either; none is checked to exist.
QDir ProcDirHelper::getPidDir(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1").arg(pid));
}

QDir ProcDirHelper::getTaskDir(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/task").arg(pid));
}

QString ProcDirHelper::getProcessFilePath(const QDir &dir, const QString &fileName)
{
    return dir.filePath(fileName);
}
