/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include "startupimpactprocessmetrics.h"

#include <startupimpactapplicationproperties.h>
#include <startupimpactprocessdata.h>

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class StartUpImpactCgroup;
class StartUpImpactSupervisor;

/**
 * Everything known about one application under analysis: its name and
 * latest measurement, when its analysis started, and the processes of it
 * whose last read succeeded.
 */
class StartUpImpactApplicationMetrics
{
public:
    /// @p startAnalizeTime is a reading of the service's monotonic clock, in milliseconds.
    explicit StartUpImpactApplicationMetrics(const QString &appName = QString(), qint64 startAnalizeTime = 0);

    StartUpImpactApplicationProperties applicationProperties() const;
    void setApplicationProperties(const StartUpImpactApplicationProperties &properties);

    qint64 startAnalizeTime() const;
    void setStartAnalizeTime(qint64 startAnalizeTime);

    /// Replaces the measurement inside the application properties.
    void setProcessData(const StartUpImpactProcessData &data);

    /// The entry for @p pid, or (0, 0) when the process is not tracked.
    StartUpImpactProcessMetrics getProcessMetrics(qint64 pid) const;
    void setProcessMetrics(qint64 pid, const StartUpImpactProcessMetrics &metrics);
    void removeProcessMetrics(qint64 pid);
    /// The tracked process ids, in hash order.
    QList<qint64> getProcessMetricsPids() const;

    QHash<qint64, StartUpImpactProcessMetrics> hashProcessMetrics() const;
    void setHashProcessMetrics(const QHash<qint64, StartUpImpactProcessMetrics> &hash);

    /**
     * Whether the application's first process was found ended. Its id may
     * then be taken by any new process, so it is never looked up again.
     */
    bool hasRootProcessEnded() const;
    void setRootProcessEnded(bool ended);

    /**
     * The cgroup that holds the application and nothing else, when the
     * launcher made one (see StartUpImpactCgroup); null when the
     * application is measured by sampling /proc. Copies share it.
     */
    std::shared_ptr<const StartUpImpactCgroup> cgroup() const;
    void setCgroup(std::shared_ptr<const StartUpImpactCgroup> cgroup);

    /**
     * The supervisor the launcher left as the application's parent, when it
     * reported one (see StartUpImpactSupervisor); the application's tree is
     * then the supervisor's. Null otherwise. Copies share it.
     */
    std::shared_ptr<const StartUpImpactSupervisor> supervisor() const;
    void setSupervisor(std::shared_ptr<const StartUpImpactSupervisor> supervisor);

private:
    StartUpImpactApplicationProperties m_applicationProperties;
    qint64 m_startAnalizeTime;
    bool m_rootProcessEnded = false;
    QHash<qint64, StartUpImpactProcessMetrics> m_hashProcessMetrics;
    std::shared_ptr<const StartUpImpactCgroup> m_cgroup;
    std::shared_ptr<const StartUpImpactSupervisor> m_supervisor;
};
