/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QtGlobal>

#include <memory>

/**
 * The supervisor that the launcher leaves as the parent of an application it
 * started with analysis on (the program velt-open-supervisor), and which the
 * launcher reports in place of the application.
 *
 * Every process of the application's tree that ends is reaped by the
 * supervisor, so its /proc counters hold what those processes used: its
 * "io" file their disk I/O (with its own, which is next to nothing), its
 * stat file their CPU time in fields 16 and 17. The tree's total at any
 * moment is the sum over the supervisor and the tree's live processes, each
 * with what it reaped. Once the supervisor has no child left, its counters
 * are final; it then waits until it is dismissed or its own limit passes.
 *
 * Objects are immutable and may be used from any thread.
 */
class StartUpImpactSupervisor
{
public:
    ~StartUpImpactSupervisor();
    StartUpImpactSupervisor(const StartUpImpactSupervisor &) = delete;
    StartUpImpactSupervisor &operator=(const StartUpImpactSupervisor &) = delete;

    /**
     * The supervisor that process @p pid is: a process of the user we run
     * as whose command name is the supervisor's. It is held by a process
     * handle from here on, so that a later process with its id is never
     * taken for it. Null when @p pid is no supervisor or is gone.
     */
    static std::shared_ptr<StartUpImpactSupervisor> forProcess(qint64 pid);

    qint64 pid() const;

    /// Clock ticks after boot at which the supervisor started (field 22 of its stat file).
    qint64 startTime() const;

    /// Its one child (the application held back before it runs); -1 when it has none or several.
    qint64 onlyChild() const;

    /// Tells the supervisor to leave now. False when it is gone already.
    bool dismiss() const;

    /// The command name the kernel shows for the supervisor: its file name cut to 15 bytes.
    static QLatin1String commandName();

    /**
     * The command name (field 2, without its parentheses) and the start time
     * (field 22) of a /proc/<pid>/stat text; false when either is missing.
     */
    static bool parseStatText(QLatin1String text, QByteArray &name, qint64 &startTime);

private:
    StartUpImpactSupervisor(qint64 pid, int handle, qint64 startTime);
    const qint64 m_pid;
    const int m_handle; ///< pidfd
    const qint64 m_startTime;
};
