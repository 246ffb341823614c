/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTAPPLICATIONPROPERTIES_H
#define STARTUPIMPACTAPPLICATIONPROPERTIES_H

#include "mervish_export.h"
#include "startupimpactprocessdata.h"

#include <QString>

/**
 * The stored result of one application: its name and its measurement.
 */
class MERVISH_EXPORT StartUpImpactApplicationProperties
{
public:
    /// A null name and the data (0, 0, Unknown).
    StartUpImpactApplicationProperties();
    StartUpImpactApplicationProperties(const QString &appName, const StartUpImpactProcessData &data);
    StartUpImpactApplicationProperties(const StartUpImpactApplicationProperties &other);
    /// Leaves @p other with a null name and null data.
    StartUpImpactApplicationProperties(StartUpImpactApplicationProperties &&other) noexcept;
    virtual ~StartUpImpactApplicationProperties();

    StartUpImpactApplicationProperties &operator=(const StartUpImpactApplicationProperties &other);
    /// Exchanges the name and the data with @p other.
    StartUpImpactApplicationProperties &operator=(StartUpImpactApplicationProperties &&other) noexcept;

    QString appName() const;
    void setAppName(const QString &appName);

    StartUpImpactProcessData data() const;
    void setData(const StartUpImpactProcessData &data);

private:
    void swap(StartUpImpactApplicationProperties &other) noexcept;

    QString m_appName;
    StartUpImpactProcessData m_data;
};

#endif
