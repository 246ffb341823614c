/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactcategorycalculatorsettings.h"
#include "startupimpactnumbers_p.h"

// The IniFormat, SystemScope, organisation and application name together determine the file that
// is read. m_data is default-constructed, so it holds the standard thresholds until loadData() is
// called.
StartUpImpactCategoryCalculatorSettings::StartUpImpactCategoryCalculatorSettings(QObject *parent)
    : QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("velt-admin-startup-impact"), QStringLiteral("category_config"), parent)
{
}

StartUpImpactCategoryCalculatorSettings::~StartUpImpactCategoryCalculatorSettings() = default;

void StartUpImpactCategoryCalculatorSettings::loadData()
{
    // This serves twice: as the fallback for each missing key and as the whole rule when the
    // values read are not ordered.
    const StartUpImpactCategoryCalculatorData standard;

    beginMainGroup();
    // The default only applies when the key is absent. A key that is present but not numeric reads
    // as 0: startMediumCpuTimeMilliseconds=abc gives 0, which passes the order check against 1500.
    // Every measured record then becomes at least Medium, because an unsigned CPU time is never
    // below 0.
    const long long startMediumIOReadWriteBytes =
        StartUpImpactNumbers::toSigned64(value(startMediumIOReadWriteBytesParamName(), standard.startMediumIOReadWriteBytes()));
    const unsigned int startMediumCpuTimeMilliseconds =
        StartUpImpactNumbers::toUnsigned32(value(startMediumCpuTimeMillisecondsParamName(), standard.startMediumCpuTimeMilliseconds()));
    const long long startHighIOReadWriteBytes =
        StartUpImpactNumbers::toSigned64(value(startHighIOReadWriteBytesParamName(), standard.startHighIOReadWriteBytes()));
    const unsigned int startHighCpuTimeMilliseconds =
        StartUpImpactNumbers::toUnsigned32(value(startHighCpuTimeMillisecondsParamName(), standard.startHighCpuTimeMilliseconds()));
    // Closes the group opened by beginMainGroup(); without it, later keys on this object would be
    // looked up under CategoryCalculatorSettings.
    endGroup();

    // Half a custom rule mixed with the standard one would be neither; take all or nothing.
    if (startMediumIOReadWriteBytes < startHighIOReadWriteBytes && startMediumCpuTimeMilliseconds < startHighCpuTimeMilliseconds) {
        m_data = StartUpImpactCategoryCalculatorData(
            startMediumIOReadWriteBytes, startMediumCpuTimeMilliseconds, startHighIOReadWriteBytes, startHighCpuTimeMilliseconds);
    } else {
        m_data = standard;
    }
}

// Nothing is validated here: a rule with medium at or above high is written, but the next
// loadData() replaces it with the standard thresholds.
void StartUpImpactCategoryCalculatorSettings::saveData()
{
    beginMainGroup();
    setValue(startMediumIOReadWriteBytesParamName(), m_data.startMediumIOReadWriteBytes());
    setValue(startMediumCpuTimeMillisecondsParamName(), m_data.startMediumCpuTimeMilliseconds());
    setValue(startHighIOReadWriteBytesParamName(), m_data.startHighIOReadWriteBytes());
    setValue(startHighCpuTimeMillisecondsParamName(), m_data.startHighCpuTimeMilliseconds());
    endGroup();
}

StartUpImpactCategoryCalculatorData StartUpImpactCategoryCalculatorSettings::data() const
{
    return m_data;
}

// Only changes the copy in memory; the file is unchanged until saveData() and a sync.
void StartUpImpactCategoryCalculatorSettings::setData(const StartUpImpactCategoryCalculatorData &data)
{
    m_data = data;
}

// loadData() and saveData() share these names, so in the INI file the keys appear under the
// section [CategoryCalculatorSettings].
QString StartUpImpactCategoryCalculatorSettings::mainGroupName()
{
    return QStringLiteral("CategoryCalculatorSettings");
}

QString StartUpImpactCategoryCalculatorSettings::startMediumIOReadWriteBytesParamName()
{
    return QStringLiteral("startMediumIOReadWriteBytes");
}

QString StartUpImpactCategoryCalculatorSettings::startMediumCpuTimeMillisecondsParamName()
{
    return QStringLiteral("startMediumCpuTimeMilliseconds");
}

QString StartUpImpactCategoryCalculatorSettings::startHighIOReadWriteBytesParamName()
{
    return QStringLiteral("startHighIOReadWriteBytes");
}

QString StartUpImpactCategoryCalculatorSettings::startHighCpuTimeMillisecondsParamName()
{
    return QStringLiteral("startHighCpuTimeMilliseconds");
}

// The current group belongs to this QSettings object; each call needs a matching endGroup() before
// the next one, or the groups would nest.
void StartUpImpactCategoryCalculatorSettings::beginMainGroup()
{
    beginGroup(mainGroupName());
}
