/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Paths of the Linux process file system used by the analyzer.
*/
#pragma once

#include <QDir>
#include <QString>

class ProcDirHelper
{
public:
    /// "/proc/<pid>", the pid in decimal.
    static QDir getPidDir(qint64 pid);
    /// "/proc/<pid>/task", one subdirectory per thread of the process.
    static QDir getTaskDir(qint64 pid);
    /// @p fileName joined to the path of @p dir with exactly one separator.
    static QString getProcessFilePath(const QDir &dir, const QString &fileName);
};
