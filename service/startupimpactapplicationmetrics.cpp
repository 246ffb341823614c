/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactapplicationmetrics.h"

#include "startupimpactcgroup.h"
#include "startupimpactsupervisor.h"

// A new entry starts with an empty measurement, an empty process table and the root not ended. Its
// cgroup and supervisor are null, which means /proc sampling until either is set.
StartUpImpactApplicationMetrics::StartUpImpactApplicationMetrics(const QString &appName, qint64 startAnalizeTime)
    : m_applicationProperties(appName, StartUpImpactProcessData())
    , m_startAnalizeTime(startAnalizeTime)
{
}

StartUpImpactApplicationProperties StartUpImpactApplicationMetrics::applicationProperties() const
{
    return m_applicationProperties;
}

// This replaces the name and the measurement together; setProcessData() replaces only the
// measurement and keeps the name.
void StartUpImpactApplicationMetrics::setApplicationProperties(const StartUpImpactApplicationProperties &properties)
{
    m_applicationProperties = properties;
}

qint64 StartUpImpactApplicationMetrics::startAnalizeTime() const
{
    return m_startAnalizeTime;
}

void StartUpImpactApplicationMetrics::setStartAnalizeTime(qint64 startAnalizeTime)
{
    m_startAnalizeTime = startAnalizeTime;
}

void StartUpImpactApplicationMetrics::setProcessData(const StartUpImpactProcessData &data)
{
    m_applicationProperties.setData(data);
}

// An untracked pid yields a fresh (0, 0) entry that is not inserted, so a lookup never grows the
// table; only getProcessMetricsPids() tells a zero entry from a missing one.
StartUpImpactProcessMetrics StartUpImpactApplicationMetrics::getProcessMetrics(qint64 pid) const
{
    return m_hashProcessMetrics.value(pid, StartUpImpactProcessMetrics(0, 0));
}

// An existing entry for the same pid is overwritten, so one pid never has two entries.
void StartUpImpactApplicationMetrics::setProcessMetrics(qint64 pid, const StartUpImpactProcessMetrics &metrics)
{
    m_hashProcessMetrics.insert(pid, metrics);
}

// Removing a pid that is not tracked leaves the table unchanged.
void StartUpImpactApplicationMetrics::removeProcessMetrics(qint64 pid)
{
    m_hashProcessMetrics.remove(pid);
}

QList<qint64> StartUpImpactApplicationMetrics::getProcessMetricsPids() const
{
    return m_hashProcessMetrics.keys();
}

QHash<qint64, StartUpImpactProcessMetrics> StartUpImpactApplicationMetrics::hashProcessMetrics() const
{
    return m_hashProcessMetrics;
}

// The whole table is replaced at once; any pid missing from @p hash stops being tracked.
void StartUpImpactApplicationMetrics::setHashProcessMetrics(const QHash<qint64, StartUpImpactProcessMetrics> &hash)
{
    m_hashProcessMetrics = hash;
}

bool StartUpImpactApplicationMetrics::hasRootProcessEnded() const
{
    return m_rootProcessEnded;
}

void StartUpImpactApplicationMetrics::setRootProcessEnded(bool ended)
{
    m_rootProcessEnded = ended;
}

std::shared_ptr<const StartUpImpactCgroup> StartUpImpactApplicationMetrics::cgroup() const
{
    return m_cgroup;
}

// The pointer is moved in, so this object shares ownership with the caller's other copies.
void StartUpImpactApplicationMetrics::setCgroup(std::shared_ptr<const StartUpImpactCgroup> cgroup)
{
    m_cgroup = std::move(cgroup);
}

std::shared_ptr<const StartUpImpactSupervisor> StartUpImpactApplicationMetrics::supervisor() const
{
    return m_supervisor;
}

void StartUpImpactApplicationMetrics::setSupervisor(std::shared_ptr<const StartUpImpactSupervisor> supervisor)
{
    m_supervisor = std::move(supervisor);
}
