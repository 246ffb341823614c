/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactcategorycalculator.h"

#include "startupimpactprocessdata.h"

StartUpImpactCategoryCalculator::StartUpImpactCategoryCalculator() = default;

StartUpImpactCategoryCalculator::~StartUpImpactCategoryCalculator() = default;

StartUpImpact::Category
StartUpImpactCategoryCalculator::fromValues(long long ioReadWriteBytes, unsigned int cpuTimeMilliseconds, const StartUpImpactCategoryCalculatorData &data)
{
    // This test comes before the threshold checks so that an empty record stays Unknown even under
    // a custom rule whose high thresholds are 0, where 0 >= 0 would otherwise give High.
    if (ioReadWriteBytes <= 0 && cpuTimeMilliseconds == 0) {
        return StartUpImpact::Unknown;
    }
    // One value alone is enough: under the standard rule, 6291456 bytes of I/O with 10 ms of CPU
    // gives High because 6291456 >= 5242880.
    if (ioReadWriteBytes >= data.startHighIOReadWriteBytes() || cpuTimeMilliseconds >= data.startHighCpuTimeMilliseconds()) {
        return StartUpImpact::High;
    }
    // Both values must be below medium: 100000 bytes with 300 ms gives Medium, since 300 >= 250.
    if (ioReadWriteBytes < data.startMediumIOReadWriteBytes() && cpuTimeMilliseconds < data.startMediumCpuTimeMilliseconds()) {
        return StartUpImpact::Low;
    }
    return StartUpImpact::Medium;
}

StartUpImpact::Category StartUpImpactCategoryCalculator::fromData(const StartUpImpactProcessData &processData, const StartUpImpactCategoryCalculatorData &data)
{
    return fromValues(processData.ioReadWriteBytes(), processData.cpuTimeMilliseconds(), data);
}

StartUpImpact::Category StartUpImpactCategoryCalculator::standart(const StartUpImpactProcessData &processData)
{
    return fromData(processData, StartUpImpactCategoryCalculatorData());
}
