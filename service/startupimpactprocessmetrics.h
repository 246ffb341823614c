/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <QtGlobal>

#include <memory>

class StartUpImpactProcessFiles;

/**
 * What is remembered about one process between two samples: its CPU times
 * in clock ticks as last read from /proc/<pid>/stat, the tick at which it
 * started, and the /proc files of it that the reader keeps open. A process
 * never sampled is (0, 0) with nothing held.
 *
 * Copies share the held files; they are closed when the last copy goes.
 */
class StartUpImpactProcessMetrics
{
public:
    StartUpImpactProcessMetrics(qint64 userTime = 0, qint64 sysTime = 0);
    virtual ~StartUpImpactProcessMetrics();

    StartUpImpactProcessMetrics(const StartUpImpactProcessMetrics &other) = default;
    StartUpImpactProcessMetrics(StartUpImpactProcessMetrics &&other) noexcept = default;
    StartUpImpactProcessMetrics &operator=(const StartUpImpactProcessMetrics &other) = default;
    StartUpImpactProcessMetrics &operator=(StartUpImpactProcessMetrics &&other) noexcept = default;

    /// User-mode CPU time, clock ticks.
    qint64 userTime() const;
    void setUserTime(qint64 userTime);
    /// Kernel-mode CPU time, clock ticks.
    qint64 sysTime() const;
    void setSysTime(qint64 sysTime);

    /**
     * Clock ticks after boot at which the process started (field 22 of its
     * stat file), or 0 while unknown. Tells the process apart from a later
     * one that reuses its id.
     */
    qint64 startTime() const;
    void setStartTime(qint64 startTime);

    /**
     * CPU time of the children the process has reaped, with theirs (fields
     * 16 and 17 of its stat file added), in clock ticks, at the previous
     * sample.
     */
    qint64 childTime() const;
    void setChildTime(qint64 childTime);

    /// The parent process id at the previous sample (field 4), or 0 while unknown.
    qint64 parentPid() const;
    void setParentPid(qint64 parentPid);

    /**
     * Clock ticks of ended children of this process that were already
     * counted while they ran, and that will show up again in its child
     * time once it has reaped them.
     */
    qint64 reapedCredit() const;
    void setReapedCredit(qint64 reapedCredit);

    /// The process's /proc files the reader keeps open between samples; null when none are.
    std::shared_ptr<StartUpImpactProcessFiles> processFiles() const;
    void setProcessFiles(std::shared_ptr<StartUpImpactProcessFiles> files);

private:
    qint64 m_userTime;
    qint64 m_sysTime;
    qint64 m_startTime = 0;
    qint64 m_childTime = 0;
    qint64 m_parentPid = 0;
    qint64 m_reapedCredit = 0;
    std::shared_ptr<StartUpImpactProcessFiles> m_processFiles;
};
