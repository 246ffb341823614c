/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTPROCESSDATA_H
#define STARTUPIMPACTPROCESSDATA_H

#include "mervish_export.h"
#include "startupimpact.h"

#include <QMetaType>

/**
 * One measurement: the totals of an application, or of one of its processes.
 */
class MERVISH_EXPORT StartUpImpactProcessData
{
public:
    /**
     * @param ioReadWriteBytes bytes read and written together
     * @param cpuTimeMilliseconds CPU time in milliseconds
     */
    StartUpImpactProcessData(long long ioReadWriteBytes = 0, unsigned int cpuTimeMilliseconds = 0, StartUpImpact::Category category = StartUpImpact::Unknown);
    StartUpImpactProcessData(const StartUpImpactProcessData &other);
    /// Leaves @p other null.
    StartUpImpactProcessData(StartUpImpactProcessData &&other) noexcept;
    virtual ~StartUpImpactProcessData();

    StartUpImpactProcessData &operator=(const StartUpImpactProcessData &other);
    /// Exchanges all fields with @p other.
    StartUpImpactProcessData &operator=(StartUpImpactProcessData &&other) noexcept;

    long long ioReadWriteBytes() const;
    void setIOReadWriteBytes(long long ioReadWriteBytes);

    unsigned int cpuTimeMilliseconds() const;
    void setCPUTimeMilliseconds(unsigned int cpuTimeMilliseconds);

    StartUpImpact::Category category() const;
    void setCategory(StartUpImpact::Category category);

    /**
     * @return true when nothing was measured: I/O 0, CPU 0 and category Unknown.
     *         A measurement of zeros that carries a category is not null.
     */
    bool isNull() const;

private:
    void swap(StartUpImpactProcessData &other) noexcept;

    long long m_ioReadWriteBytes;
    unsigned int m_cpuTimeMilliseconds;
    StartUpImpact::Category m_category;
};

Q_DECLARE_METATYPE(StartUpImpactProcessData)

#endif
