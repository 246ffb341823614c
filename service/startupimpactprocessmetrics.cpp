/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactprocessmetrics.h"

// Only the two CPU times come from the arguments; start time, child time, parent id and reaped
// credit start at 0 from their member initializers, and no files are held.
StartUpImpactProcessMetrics::StartUpImpactProcessMetrics(qint64 userTime, qint64 sysTime)
    : m_userTime(userTime)
    , m_sysTime(sysTime)
{
}

// Destroying a copy gives up only its own share of the held files.
StartUpImpactProcessMetrics::~StartUpImpactProcessMetrics() = default;

qint64 StartUpImpactProcessMetrics::userTime() const
{
    return m_userTime;
}

void StartUpImpactProcessMetrics::setUserTime(qint64 userTime)
{
    m_userTime = userTime;
}

qint64 StartUpImpactProcessMetrics::sysTime() const
{
    return m_sysTime;
}

void StartUpImpactProcessMetrics::setSysTime(qint64 sysTime)
{
    m_sysTime = sysTime;
}

qint64 StartUpImpactProcessMetrics::startTime() const
{
    return m_startTime;
}

void StartUpImpactProcessMetrics::setStartTime(qint64 startTime)
{
    m_startTime = startTime;
}

qint64 StartUpImpactProcessMetrics::childTime() const
{
    return m_childTime;
}

void StartUpImpactProcessMetrics::setChildTime(qint64 childTime)
{
    m_childTime = childTime;
}

qint64 StartUpImpactProcessMetrics::parentPid() const
{
    return m_parentPid;
}

void StartUpImpactProcessMetrics::setParentPid(qint64 parentPid)
{
    m_parentPid = parentPid;
}

qint64 StartUpImpactProcessMetrics::reapedCredit() const
{
    return m_reapedCredit;
}

void StartUpImpactProcessMetrics::setReapedCredit(qint64 reapedCredit)
{
    m_reapedCredit = reapedCredit;
}

std::shared_ptr<StartUpImpactProcessFiles> StartUpImpactProcessMetrics::processFiles() const
{
    return m_processFiles;
}

void StartUpImpactProcessMetrics::setProcessFiles(std::shared_ptr<StartUpImpactProcessFiles> files)
{
    // Moving the pointer in saves a reference-count round trip. Passing null lets go of this
    // copy's hold, so the files close if no other copy still shares them.
    m_processFiles = std::move(files);
}
