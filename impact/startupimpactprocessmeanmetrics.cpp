/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactprocessmeanmetrics.h"

#include "startupimpactprocessdata.h"

#include <limits>
#include <utility>

namespace {
// Rounds sum / count to the nearest integer, halves upwards, i.e. floor(sum / count + 1/2).
// Integer arithmetic keeps this exact where a double quotient would lose the low bits
// (sums beyond 2^53) and cannot overflow: the result lies between floor and ceiling of
// the quotient, whose magnitude never exceeds that of the sum.
long long roundedMean(long long sum, unsigned int count)
{
    // The count is widened to a signed type and must not be zero, which both callers check first;
    // since it is at least 1, the overflow of the smallest value divided by -1 cannot arise.
    const long long divisor = count;
    long long quotient = sum / divisor;
    long long remainder = sum % divisor;
    // C++ division truncates toward zero, so a negative sum leaves a negative remainder, and this
    // step shifts to the floor quotient; for example -5 / 2 gives -2 remainder -1, corrected to -3
    // remainder 1.
    if (remainder < 0) {
        --quotient;
        remainder += divisor;
    }
    // remainder < divisor < 2^32, so doubling it stays far from overflow.
    if (2 * remainder >= divisor) {
        // Rounds up when the remainder is at least half the divisor: 5 / 2 is 2 remainder 1, and 2
        // >= 2 gives 3; the corrected -3 remainder 1 likewise becomes -2.
        ++quotient;
    }
    return quotient;
}
} // namespace

// Sums and counts are taken as given, so a running mean can continue from totals kept elsewhere.
StartUpImpactProcessMeanMetrics::StartUpImpactProcessMeanMetrics(long long sumIOReadWriteBytes,
                                                                 unsigned int countIOReadWriteBytes,
                                                                 unsigned int sumCpuTimeMilliseconds,
                                                                 unsigned int countCpuTimeMilliseconds)
    : m_sumIOReadWriteBytes(sumIOReadWriteBytes)
    , m_countIOReadWriteBytes(countIOReadWriteBytes)
    , m_sumCpuTimeMilliseconds(sumCpuTimeMilliseconds)
    , m_countCpuTimeMilliseconds(countCpuTimeMilliseconds)
{
}

StartUpImpactProcessMeanMetrics::StartUpImpactProcessMeanMetrics(const StartUpImpactProcessMeanMetrics &other) = default;

StartUpImpactProcessMeanMetrics::StartUpImpactProcessMeanMetrics(StartUpImpactProcessMeanMetrics &&other) noexcept
    : StartUpImpactProcessMeanMetrics()
{
    // Works like the move constructor of StartUpImpactProcessData: this object is zeroed by
    // delegation and then swapped.
    swap(other);
}

StartUpImpactProcessMeanMetrics::~StartUpImpactProcessMeanMetrics() = default;

StartUpImpactProcessMeanMetrics &StartUpImpactProcessMeanMetrics::operator=(const StartUpImpactProcessMeanMetrics &other) = default;

StartUpImpactProcessMeanMetrics &StartUpImpactProcessMeanMetrics::operator=(StartUpImpactProcessMeanMetrics &&other) noexcept
{
    // other receives this object's previous sums and counts.
    swap(other);
    return *this;
}

void StartUpImpactProcessMeanMetrics::swap(StartUpImpactProcessMeanMetrics &other) noexcept
{
    std::swap(m_sumIOReadWriteBytes, other.m_sumIOReadWriteBytes);
    std::swap(m_countIOReadWriteBytes, other.m_countIOReadWriteBytes);
    std::swap(m_sumCpuTimeMilliseconds, other.m_sumCpuTimeMilliseconds);
    std::swap(m_countCpuTimeMilliseconds, other.m_countCpuTimeMilliseconds);
}

long long StartUpImpactProcessMeanMetrics::sumIOReadWriteBytes() const
{
    return m_sumIOReadWriteBytes;
}

void StartUpImpactProcessMeanMetrics::setSumIOReadWriteBytes(long long sumIOReadWriteBytes)
{
    m_sumIOReadWriteBytes = sumIOReadWriteBytes;
}

unsigned int StartUpImpactProcessMeanMetrics::countIOReadWriteBytes() const
{
    return m_countIOReadWriteBytes;
}

void StartUpImpactProcessMeanMetrics::setCountIOReadWriteBytes(unsigned int countIOReadWriteBytes)
{
    m_countIOReadWriteBytes = countIOReadWriteBytes;
}

unsigned int StartUpImpactProcessMeanMetrics::sumCpuTimeMilliseconds() const
{
    return m_sumCpuTimeMilliseconds;
}

void StartUpImpactProcessMeanMetrics::setSumCpuTimeMilliseconds(unsigned int sumCpuTimeMilliseconds)
{
    m_sumCpuTimeMilliseconds = sumCpuTimeMilliseconds;
}

unsigned int StartUpImpactProcessMeanMetrics::countCpuTimeMilliseconds() const
{
    return m_countCpuTimeMilliseconds;
}

void StartUpImpactProcessMeanMetrics::setCountCpuTimeMilliseconds(unsigned int countCpuTimeMilliseconds)
{
    m_countCpuTimeMilliseconds = countCpuTimeMilliseconds;
}

bool StartUpImpactProcessMeanMetrics::isNull() const
{
    return m_sumIOReadWriteBytes == 0 && m_countIOReadWriteBytes == 0 && m_sumCpuTimeMilliseconds == 0 && m_countCpuTimeMilliseconds == 0;
}

void StartUpImpactProcessMeanMetrics::addProcessData(const StartUpImpactProcessData &data)
{
    // Only a fully null measurement is skipped, and zeros with a known category still count; for
    // example 300 bytes over 2 starts, plus such a zero measurement, gives a mean of 100.
    if (data.isNull()) {
        return;
    }
    // Signed overflow would be undefined; a saturated sum keeps the mean on the right side.
    if (__builtin_add_overflow(m_sumIOReadWriteBytes, data.ioReadWriteBytes(), &m_sumIOReadWriteBytes)) {
        // Overflow is only possible when the added value has the same sign as the sum, so that
        // sign picks the limit; a positive addend pins the sum at the maximum.
        m_sumIOReadWriteBytes = data.ioReadWriteBytes() > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    }
    // Both counts rise together here, so they can differ only through the setters or the
    // constructor.
    ++m_countIOReadWriteBytes;
    m_sumCpuTimeMilliseconds += data.cpuTimeMilliseconds();
    ++m_countCpuTimeMilliseconds;
}

long long StartUpImpactProcessMeanMetrics::ioReadWriteBytes() const
{
    // Guards roundedMean against a zero divisor.
    if (m_countIOReadWriteBytes == 0) {
        return 0;
    }
    return roundedMean(m_sumIOReadWriteBytes, m_countIOReadWriteBytes);
}

unsigned int StartUpImpactProcessMeanMetrics::cpuTimeMilliseconds() const
{
    if (m_countCpuTimeMilliseconds == 0) {
        return 0;
    }
    // The unsigned sum widens to a non-negative value, so the negative branch of roundedMean never
    // runs here.
    return static_cast<unsigned int>(roundedMean(m_sumCpuTimeMilliseconds, m_countCpuTimeMilliseconds));
}
