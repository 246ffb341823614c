/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTCATEGORYCALCULATORSETTINGS_H
#define STARTUPIMPACTCATEGORYCALCULATORSETTINGS_H

#include "mervish_export.h"
#include "startupimpactcategorycalculatordata.h"

#include <QSettings>

/**
 * The administrator's thresholds of the category rule, in the system-wide INI file
 * "velt-admin-startup-impact/category_config.ini" of the system configuration
 * directory (QSettings::SystemScope), group mainGroupName().
 *
 * Check status() after loadData(): callers keep the standard thresholds when the file
 * cannot be read.
 */
class MERVISH_EXPORT StartUpImpactCategoryCalculatorSettings : public QSettings
{
    Q_OBJECT
public:
    /// Opens the file; data() holds the standard thresholds until loadData() runs.
    explicit StartUpImpactCategoryCalculatorSettings(QObject *parent = nullptr);
    ~StartUpImpactCategoryCalculatorSettings() override;

    /**
     * Reads the four thresholds; missing keys take the standard values, non-numeric
     * ones read as 0. Unless medium I/O < high I/O and medium CPU < high CPU, all four
     * are replaced by the standard thresholds.
     */
    void loadData();

    /// Writes the four current thresholds; the file is written on the next sync().
    void saveData();

    StartUpImpactCategoryCalculatorData data() const;
    void setData(const StartUpImpactCategoryCalculatorData &data);

    static QString mainGroupName();
    static QString startMediumIOReadWriteBytesParamName();
    static QString startMediumCpuTimeMillisecondsParamName();
    static QString startHighIOReadWriteBytesParamName();
    static QString startHighCpuTimeMillisecondsParamName();

    /// Enters mainGroupName(); leave it with endGroup().
    void beginMainGroup();

private:
    StartUpImpactCategoryCalculatorData m_data;
};

#endif
