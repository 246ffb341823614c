#include "startupimpactcategorycalculatorsettings.h"

StartUpImpactCategoryCalculatorSettings::StartUpImpactCategoryCalculatorSettings(QObject *parent)
    : QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("velt-admin-startup-impact"), QStringLiteral("category_config"), parent)
{
}

StartUpImpactCategoryCalculatorSettings::~StartUpImpactCategoryCalculatorSettings() = default;

void StartUpImpactCategoryCalculatorSettings::loadData()
{
    const StartUpImpactCategoryCalculatorData standard;

    beginMainGroup();
    const long long startMediumIOReadWriteBytes = value(startMediumIOReadWriteBytesParamName(), standard.startMediumIOReadWriteBytes()).toLongLong();
    const unsigned int startMediumCpuTimeMilliseconds = value(startMediumCpuTimeMillisecondsParamName(), standard.startMediumCpuTimeMilliseconds()).toUInt();
    const long long startHighIOReadWriteBytes = value(startHighIOReadWriteBytesParamName(), standard.startHighIOReadWriteBytes()).toLongLong();
    const unsigned int startHighCpuTimeMilliseconds = value(startHighCpuTimeMillisecondsParamName(), standard.startHighCpuTimeMilliseconds()).toUInt();
    endGroup();

    // Half a custom rule mixed with the standard one would be neither; take all or nothing.
    if (startMediumIOReadWriteBytes < startHighIOReadWriteBytes && startMediumCpuTimeMilliseconds < startHighCpuTimeMilliseconds) {
        m_data = StartUpImpactCategoryCalculatorData(
            startMediumIOReadWriteBytes, startMediumCpuTimeMilliseconds, startHighIOReadWriteBytes, startHighCpuTimeMilliseconds);
    } else {
        m_data = standard;
    }
}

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

void StartUpImpactCategoryCalculatorSettings::setData(const StartUpImpactCategoryCalculatorData &data)
{
    m_data = data;
}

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

void StartUpImpactCategoryCalculatorSettings::beginMainGroup()
{
    beginGroup(mainGroupName());
}
