/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTPROCESSMEANMETRICS_H
#define STARTUPIMPACTPROCESSMEANMETRICS_H

#include "mervish_export.h"

class StartUpImpactProcessData;

/**
 * Running average over the measurements of one application, one per session start.
 */
class MERVISH_EXPORT StartUpImpactProcessMeanMetrics
{
public:
    StartUpImpactProcessMeanMetrics(long long sumIOReadWriteBytes = 0,
                                    unsigned int countIOReadWriteBytes = 0,
                                    unsigned int sumCpuTimeMilliseconds = 0,
                                    unsigned int countCpuTimeMilliseconds = 0);
    StartUpImpactProcessMeanMetrics(const StartUpImpactProcessMeanMetrics &other);
    /// Leaves @p other all zero.
    StartUpImpactProcessMeanMetrics(StartUpImpactProcessMeanMetrics &&other) noexcept;
    virtual ~StartUpImpactProcessMeanMetrics();

    StartUpImpactProcessMeanMetrics &operator=(const StartUpImpactProcessMeanMetrics &other);
    /// Exchanges all fields with @p other.
    StartUpImpactProcessMeanMetrics &operator=(StartUpImpactProcessMeanMetrics &&other) noexcept;

    long long sumIOReadWriteBytes() const;
    void setSumIOReadWriteBytes(long long sumIOReadWriteBytes);

    unsigned int countIOReadWriteBytes() const;
    void setCountIOReadWriteBytes(unsigned int countIOReadWriteBytes);

    unsigned int sumCpuTimeMilliseconds() const;
    void setSumCpuTimeMilliseconds(unsigned int sumCpuTimeMilliseconds);

    unsigned int countCpuTimeMilliseconds() const;
    void setCountCpuTimeMilliseconds(unsigned int countCpuTimeMilliseconds);

    /// @return true when all four fields are zero.
    bool isNull() const;

    /**
     * Adds one measurement; a null measurement (see StartUpImpactProcessData::isNull)
     * is ignored. Both counts grow by one. The CPU sum and the counts wrap around at
     * 2^32; the I/O sum saturates at the limits of a signed 64-bit value.
     */
    void addProcessData(const StartUpImpactProcessData &data);

    /**
     * @return the mean I/O bytes, rounded to the nearest integer with halves going
     *         upwards (5/2 gives 3, -5/2 gives -2), or 0 when nothing was counted.
     *         Exact over the whole signed 64-bit range.
     */
    long long ioReadWriteBytes() const;

    /**
     * @return the mean CPU milliseconds, rounded like ioReadWriteBytes(), or 0 when
     *         nothing was counted. Never exceeds the CPU sum, so it always fits.
     */
    unsigned int cpuTimeMilliseconds() const;

private:
    void swap(StartUpImpactProcessMeanMetrics &other) noexcept;

    long long m_sumIOReadWriteBytes;
    unsigned int m_countIOReadWriteBytes;
    unsigned int m_sumCpuTimeMilliseconds;
    unsigned int m_countCpuTimeMilliseconds;
};

#endif
