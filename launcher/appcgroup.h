/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Gives a started application a cgroup (version 2) of its own, so that
    everything it starts, short-lived or detached, is accounted to it.
*/
#ifndef APPCGROUP_H
#define APPCGROUP_H

#include <QString>
#include <QStringList>

namespace AppCgroup {
/**
 * The cgroup name for the application of desktop file @p desktopFileName:
 * "app-velt-<escaped name>-<random>.scope", the name escaped the way unit
 * names are (every byte outside [A-Za-z0-9:_.] as "\xNN") and cut so that
 * the whole name stays within 255 bytes.
 */
QString cgroupName(const QString &desktopFileName);

/**
 * Moves process @p pid, which must not run yet, into a new cgroup named by
 * cgroupName(): under a systemd user manager on the session bus as a
 * transient scope, otherwise below our own cgroup when that is a writable,
 * delegated cgroup v2 (not the root of the hierarchy, and, on a machine run
 * by systemd, marked as delegated). Empty cgroups that earlier starts made
 * there and that have been left for a while are removed. Returns the path
 * of the new cgroup relative to its hierarchy, or an empty string when the
 * process stays where it is; nothing is reported, since a missing cgroup
 * only costs exact accounting.
 */
QString place(qint64 pid, const QString &desktopFileName);
} // namespace AppCgroup

#endif
