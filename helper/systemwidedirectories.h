/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The only directories the privileged helper may write: the real system-wide autostart
    directories of the directory table, which the helper shares with the model.
*/
#ifndef SYSTEMWIDEDIRECTORIES_H
#define SYSTEMWIDEDIRECTORIES_H

#include <QString>
#include <QStringList>

class SystemWideDirectories
{
public:
    /** The system-wide directories of the directory table, absolute, as the table spells them. */
    static QStringList paths();

    /**
     * @p path as the kernel would resolve it: ".", ".." and symbolic links followed, no
     * trailing "/". Components missing at the end are appended as they are, so that a
     * directory still to be made resolves too.
     * @return an empty string for a relative path, a dangling link, a component that is
     *         not a directory, and "." or ".." below a missing directory.
     */
    static QString resolvedPath(const QString &path);

    /**
     * @return the resolved path of @p destination when it is one of paths() (compared
     *         resolved on both sides), otherwise an empty string.
     */
    static QString resolvedDestination(const QString &destination);
};

#endif
