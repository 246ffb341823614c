/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactprocessdata.h"

#include <utility>

// The defaults give 0 bytes, 0 ms and Unknown, which is exactly the state isNull() reports as
// null.
StartUpImpactProcessData::StartUpImpactProcessData(long long ioReadWriteBytes, unsigned int cpuTimeMilliseconds, StartUpImpact::Category category)
    : m_ioReadWriteBytes(ioReadWriteBytes)
    , m_cpuTimeMilliseconds(cpuTimeMilliseconds)
    , m_category(category)
{
}

StartUpImpactProcessData::StartUpImpactProcessData(const StartUpImpactProcessData &other) = default;

// Delegating to the default constructor first gives this object the null values, which the swap
// below then hands to other.
StartUpImpactProcessData::StartUpImpactProcessData(StartUpImpactProcessData &&other) noexcept
    : StartUpImpactProcessData()
{
    swap(other);
}

StartUpImpactProcessData::~StartUpImpactProcessData() = default;

StartUpImpactProcessData &StartUpImpactProcessData::operator=(const StartUpImpactProcessData &other) = default;

// A plain swap, so other receives this object's previous values rather than null ones, and moving
// an object onto itself leaves it unchanged.
StartUpImpactProcessData &StartUpImpactProcessData::operator=(StartUpImpactProcessData &&other) noexcept
{
    swap(other);
    return *this;
}

// Exchanges the fields one by one; std::swap on these scalar and enum fields cannot throw, which
// lets both moves be noexcept.
void StartUpImpactProcessData::swap(StartUpImpactProcessData &other) noexcept
{
    std::swap(m_ioReadWriteBytes, other.m_ioReadWriteBytes);
    std::swap(m_cpuTimeMilliseconds, other.m_cpuTimeMilliseconds);
    std::swap(m_category, other.m_category);
}

long long StartUpImpactProcessData::ioReadWriteBytes() const
{
    return m_ioReadWriteBytes;
}

void StartUpImpactProcessData::setIOReadWriteBytes(long long ioReadWriteBytes)
{
    m_ioReadWriteBytes = ioReadWriteBytes;
}

unsigned int StartUpImpactProcessData::cpuTimeMilliseconds() const
{
    return m_cpuTimeMilliseconds;
}

void StartUpImpactProcessData::setCPUTimeMilliseconds(unsigned int cpuTimeMilliseconds)
{
    m_cpuTimeMilliseconds = cpuTimeMilliseconds;
}

StartUpImpact::Category StartUpImpactProcessData::category() const
{
    return m_category;
}

void StartUpImpactProcessData::setCategory(StartUpImpact::Category category)
{
    m_category = category;
}

bool StartUpImpactProcessData::isNull() const
{
    // Compares against the default-constructed values, so a default-constructed or moved-from
    // object reports null.
    return m_ioReadWriteBytes == 0 && m_cpuTimeMilliseconds == 0 && m_category == StartUpImpact::Unknown;
}
