/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactcategorycalculatordata.h"

// Stores the four values as given, with no sign or order check. The default arguments come from
// the standart constants, so a default-constructed object is the standard rule.
// StartUpImpactCategoryCalculatorSettings::loadData() only builds a custom object when medium is
// below high.
StartUpImpactCategoryCalculatorData::StartUpImpactCategoryCalculatorData(long long startMediumIOReadWriteBytes,
                                                                         unsigned int startMediumCpuTimeMilliseconds,
                                                                         long long startHighIOReadWriteBytes,
                                                                         unsigned int startHighCpuTimeMilliseconds)
    : m_startMediumIOReadWriteBytes(startMediumIOReadWriteBytes)
    , m_startMediumCpuTimeMilliseconds(startMediumCpuTimeMilliseconds)
    , m_startHighIOReadWriteBytes(startHighIOReadWriteBytes)
    , m_startHighCpuTimeMilliseconds(startHighCpuTimeMilliseconds)
{
}

long long StartUpImpactCategoryCalculatorData::startMediumIOReadWriteBytes() const
{
    return m_startMediumIOReadWriteBytes;
}

// fromValues() tests CPU time against this with <, so 249 ms can still be Low, while 250 ms
// cannot.
unsigned int StartUpImpactCategoryCalculatorData::startMediumCpuTimeMilliseconds() const
{
    return m_startMediumCpuTimeMilliseconds;
}

// fromValues() compares I/O with >= against this, so exactly 5242880 bytes under the standard rule
// is already High.
long long StartUpImpactCategoryCalculatorData::startHighIOReadWriteBytes() const
{
    return m_startHighIOReadWriteBytes;
}

unsigned int StartUpImpactCategoryCalculatorData::startHighCpuTimeMilliseconds() const
{
    return m_startHighCpuTimeMilliseconds;
}
