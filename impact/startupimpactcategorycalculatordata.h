/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTCATEGORYCALCULATORDATA_H
#define STARTUPIMPACTCATEGORYCALCULATORDATA_H

#include "mervish_export.h"

/**
 * The four thresholds of the category rule. Each threshold value itself already
 * belongs to the higher category. Nothing checks that medium lies below high.
 *
 * Constructed without arguments it holds the standard thresholds: 512 KiB and
 * 250 ms for medium, 5 MiB and 1500 ms for high.
 */
class MERVISH_EXPORT StartUpImpactCategoryCalculatorData
{
public:
    static constexpr long long standartStartMediumIOReadWriteBytes = 524288;
    static constexpr unsigned int standartStartMediumCpuTimeMilliseconds = 250;
    static constexpr long long standartStartHighIOReadWriteBytes = 5242880;
    static constexpr unsigned int standartStartHighCpuTimeMilliseconds = 1500;

    StartUpImpactCategoryCalculatorData(long long startMediumIOReadWriteBytes = standartStartMediumIOReadWriteBytes,
                                        unsigned int startMediumCpuTimeMilliseconds = standartStartMediumCpuTimeMilliseconds,
                                        long long startHighIOReadWriteBytes = standartStartHighIOReadWriteBytes,
                                        unsigned int startHighCpuTimeMilliseconds = standartStartHighCpuTimeMilliseconds);
    StartUpImpactCategoryCalculatorData(const StartUpImpactCategoryCalculatorData &other) = default;
    StartUpImpactCategoryCalculatorData(StartUpImpactCategoryCalculatorData &&other) noexcept = default;
    ~StartUpImpactCategoryCalculatorData() = default;

    StartUpImpactCategoryCalculatorData &operator=(const StartUpImpactCategoryCalculatorData &other) = default;
    StartUpImpactCategoryCalculatorData &operator=(StartUpImpactCategoryCalculatorData &&other) noexcept = default;

    /// Bytes from which I/O counts as medium.
    long long startMediumIOReadWriteBytes() const;
    /// Milliseconds from which CPU time counts as medium.
    unsigned int startMediumCpuTimeMilliseconds() const;
    /// Bytes from which I/O counts as high.
    long long startHighIOReadWriteBytes() const;
    /// Milliseconds from which CPU time counts as high.
    unsigned int startHighCpuTimeMilliseconds() const;

private:
    long long m_startMediumIOReadWriteBytes;
    unsigned int m_startMediumCpuTimeMilliseconds;
    long long m_startHighIOReadWriteBytes;
    unsigned int m_startHighCpuTimeMilliseconds;
};

#endif
