#include "startupimpactserializer.h"

#include <startupimpactcategorycalculator.h>
#include <startupimpactcategorycalculatorsettings.h>
#include <startupimpactparser.h>
#include <startupimpactprocessmeanmetrics.h>

#include <QFile>
#include <QSettings>

StartUpImpactSerializer::StartUpImpactSerializer()
    : StartUpImpactSerializer(StartUpImpactParser::standartDirPath())
{
}

StartUpImpactSerializer::StartUpImpactSerializer(const QString &dirPath)
    : m_dir(dirPath)
    , m_categoryCalculatorData() // the standard thresholds until the settings say otherwise
{
    mkDir();
    loadCategoryCalculatorData();
}

StartUpImpactSerializer::~StartUpImpactSerializer() = default;

void StartUpImpactSerializer::mkDir()
{
    if (!m_dir.mkpath(QStringLiteral("."))) {
        qCritical("Failed to create folders by path: \"%s\"!", qPrintable(m_dir.path()));
    }
}

void StartUpImpactSerializer::loadCategoryCalculatorData()
{
    StartUpImpactCategoryCalculatorSettings settings(nullptr);
    if (settings.status() == QSettings::NoError) {
        settings.loadData();
        m_categoryCalculatorData = settings.data();
    }
}

QString StartUpImpactSerializer::filePathByAppName(const QString &appName) const
{
    return m_dir.filePath(StartUpImpactParser::fixAppName(appName));
}

bool StartUpImpactSerializer::removeApplicationProperties(const QString &appName)
{
    QFile file(filePathByAppName(appName));
    return file.exists() && file.remove();
}

bool StartUpImpactSerializer::saveApplicationProperties(const StartUpImpactApplicationProperties &properties) const
{
    QSettings settings(filePathByAppName(properties.appName()), QSettings::IniFormat);
    const StartUpImpactProcessData data = properties.data();

    long long ioReadWriteBytes = data.ioReadWriteBytes();
    unsigned int cpuTimeMilliseconds = data.cpuTimeMilliseconds();

    if (m_usedMeanMetrics) {
        settings.beginGroup(StartUpImpactParser::analyzeMeanMetricsGroupName());
        StartUpImpactProcessMeanMetrics meanMetrics(settings.value(StartUpImpactParser::sumIOReadWriteBytesParamName(), 0).toLongLong(),
                                                    settings.value(StartUpImpactParser::countIOReadWriteBytesParamName(), 0).toUInt(),
                                                    settings.value(StartUpImpactParser::sumCpuTimeMillisecondsParamName(), 0).toUInt(),
                                                    settings.value(StartUpImpactParser::countCpuTimeMillisecondsParamName(), 0).toUInt());
        meanMetrics.addProcessData(data);
        settings.setValue(StartUpImpactParser::sumIOReadWriteBytesParamName(), meanMetrics.sumIOReadWriteBytes());
        settings.setValue(StartUpImpactParser::countIOReadWriteBytesParamName(), meanMetrics.countIOReadWriteBytes());
        settings.setValue(StartUpImpactParser::sumCpuTimeMillisecondsParamName(), meanMetrics.sumCpuTimeMilliseconds());
        settings.setValue(StartUpImpactParser::countCpuTimeMillisecondsParamName(), meanMetrics.countCpuTimeMilliseconds());
        settings.endGroup();
        ioReadWriteBytes = meanMetrics.ioReadWriteBytes();
        cpuTimeMilliseconds = meanMetrics.cpuTimeMilliseconds();
    }

    const StartUpImpact::Category category = StartUpImpactCategoryCalculator::fromValues(ioReadWriteBytes, cpuTimeMilliseconds, m_categoryCalculatorData);
    settings.beginGroup(StartUpImpactParser::analyzeInfoGroupName());
    settings.setValue(StartUpImpactParser::ioReadWriteBytesParamName(), ioReadWriteBytes);
    settings.setValue(StartUpImpactParser::cpuTimeMillisecondsParamName(), cpuTimeMilliseconds);
    settings.setValue(StartUpImpactParser::categoryParamName(), StartUpImpactParser::categoryText(category));
    settings.endGroup();

    settings.sync();
    return settings.status() == QSettings::NoError;
}

void StartUpImpactSerializer::setUsedMeanMetrics(bool usedMeanMetrics)
{
    m_usedMeanMetrics = usedMeanMetrics;
}

bool StartUpImpactSerializer::isUsedMeanMetrics() const
{
    return m_usedMeanMetrics;
}

QDir StartUpImpactSerializer::dir() const
{
    return m_dir;
}

StartUpImpactCategoryCalculatorData StartUpImpactSerializer::categoryCalculatorData() const
{
    return m_categoryCalculatorData;
}
