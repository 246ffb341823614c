/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTNUMBERS_P_H
#define STARTUPIMPACTNUMBERS_P_H

#include <QVariant>

#include <limits>

namespace StartUpImpactNumbers {
/// @return @p value as a signed 64-bit number; 0 when it is missing, not a number or out of range.
inline long long toSigned64(const QVariant &value)
{
    // QString::toLongLong already refuses what does not fit.
    return value.toLongLong();
}

/// @return @p value as an unsigned 32-bit number; 0 when it is missing, not a number or out of range.
inline unsigned int toUnsigned32(const QVariant &value)
{
    // QVariant::toUInt() converts through 64 bits and truncates, so 4294967296 would read as 0
    // and 4294967297 as 1 with no error.
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok && number <= std::numeric_limits<unsigned int>::max() ? static_cast<unsigned int>(number) : 0U;
}
} // namespace StartUpImpactNumbers

#endif
