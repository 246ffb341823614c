#pragma once

#include <QtGlobal>

/**
 * What is remembered about one process between two samples: its CPU times
 * in clock ticks as last read from /proc/<pid>/stat. A process never sampled
 * is (0, 0).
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

private:
    qint64 m_userTime;
    qint64 m_sysTime;
};
