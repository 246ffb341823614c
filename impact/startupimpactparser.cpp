/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactparser.h"
#include "startupimpactnumbers_p.h"

#include <QFileInfo>
#include <QSettings>

namespace {
// Used by fixAppName(); its size() of 8 is the number of characters that chopped() removes.
const QLatin1String desktopSuffix(".desktop");
}

// Delegates, so both constructors end with m_dir set the same way.
StartUpImpactParser::StartUpImpactParser()
    : StartUpImpactParser(standartDirPath())
{
}

// A path that does not exist is accepted; appNames() then lists nothing, and every load reads
// zeros.
StartUpImpactParser::StartUpImpactParser(const QString &dirPath)
    : m_dir(dirPath)
{
}

StartUpImpactParser::~StartUpImpactParser() = default;

QString StartUpImpactParser::standartDirPath()
{
    return QDir::homePath() + QLatin1String("/.cache/velt-admin-startup-impact");
}

QString StartUpImpactParser::analyzeInfoGroupName()
{
    return QStringLiteral("AnalyzeInfo");
}

QString StartUpImpactParser::ioReadWriteBytesParamName()
{
    return QStringLiteral("IOReadWriteBytes");
}

QString StartUpImpactParser::cpuTimeMillisecondsParamName()
{
    return QStringLiteral("CpuTimeMilliseconds");
}

QString StartUpImpactParser::categoryParamName()
{
    return QStringLiteral("Category");
}

QString StartUpImpactParser::analyzeMeanMetricsGroupName()
{
    return QStringLiteral("AnalyzeMeanMetrics");
}

QString StartUpImpactParser::sumIOReadWriteBytesParamName()
{
    return QStringLiteral("SumIOReadWriteBytes");
}

QString StartUpImpactParser::countIOReadWriteBytesParamName()
{
    return QStringLiteral("CountIOReadWriteBytes");
}

QString StartUpImpactParser::sumCpuTimeMillisecondsParamName()
{
    return QStringLiteral("SumCpuTimeMilliseconds");
}

QString StartUpImpactParser::countCpuTimeMillisecondsParamName()
{
    return QStringLiteral("CountCpuTimeMilliseconds");
}

// Only one suffix is removed: "a.desktop.desktop" becomes "a.desktop". "a.DESKTOP" is returned
// unchanged because the comparison is case-sensitive.
QString StartUpImpactParser::fixAppName(const QString &appName)
{
    if (appName.endsWith(desktopSuffix, Qt::CaseSensitive)) {
        return appName.chopped(desktopSuffix.size());
    }
    return appName;
}

StartUpImpact::Category StartUpImpactParser::readCategory(const QString &text)
{
    // The comparisons are exact, so "highimpact" or "HighImpact " with a trailing space reads as
    // Unknown.
    if (text == QLatin1String("HighImpact")) {
        return StartUpImpact::High;
    }
    if (text == QLatin1String("MediumImpact")) {
        return StartUpImpact::Medium;
    }
    if (text == QLatin1String("LowImpact")) {
        return StartUpImpact::Low;
    }
    return StartUpImpact::Unknown;
}

// For High, Medium and Low, readCategory(categoryText(c)) gives back c. "UnknowImpact" matches no
// case of readCategory() and falls to Unknown, so the round trip holds for all four values. An
// integer outside the enum also falls out of the switch to the Unknown text.
QString StartUpImpactParser::categoryText(StartUpImpact::Category category)
{
    switch (category) {
    case StartUpImpact::High:
        return QStringLiteral("HighImpact");
    case StartUpImpact::Medium:
        return QStringLiteral("MediumImpact");
    case StartUpImpact::Low:
        return QStringLiteral("LowImpact");
    case StartUpImpact::Unknown:
        break;
    }
    // The missing "n" is part of the stored format.
    return QStringLiteral("UnknowImpact");
}

// Despite the name, the result holds full paths joined from m_dir.path(), and loadAllProperties()
// passes them straight to loadProperties().
QStringList StartUpImpactParser::appNames() const
{
    QStringList paths;
    // QDir::Files takes links to files too; links to directories and dangling links drop out.
    const QStringList fileNames = m_dir.entryList(QDir::Files, QDir::Unsorted);
    paths.reserve(fileNames.size());
    for (const QString &fileName : fileNames) {
        paths.append(m_dir.path() + QLatin1Char('/') + fileName);
    }
    return paths;
}

QString StartUpImpactParser::filePath(const QString &appName) const
{
    // QDir::filePath keeps an absolute name as it is, which is how paths from appNames() come back.
    return m_dir.filePath(appName);
}

// The name is set before the file is opened, so even a failed read returns properties that carry
// the name.
StartUpImpactApplicationProperties StartUpImpactParser::loadProperties(const QString &appName) const
{
    StartUpImpactApplicationProperties properties;
    // When @p appName is a full path from appNames(), the stored name is that full path with any
    // trailing ".desktop" removed.
    properties.setAppName(fixAppName(appName));

    // For QSettings, a missing file is not an error: status() stays NoError and every value() is
    // invalid, so the helpers below turn them into zeros. Only a file QSettings cannot read or
    // parse takes the early return.
    const QSettings settings(filePath(properties.appName()), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return properties;
    }

    // Full keys such as "AnalyzeInfo/IOReadWriteBytes" are used instead of beginGroup(), which
    // cannot be called on the const settings.
    const QString group = analyzeInfoGroupName() + QLatin1Char('/');
    const long long ioReadWriteBytes = StartUpImpactNumbers::toSigned64(settings.value(group + ioReadWriteBytesParamName()));
    // A value above 32 bits reads as 0: CpuTimeMilliseconds=4294967296 gives 0 rather than a
    // wrapped number.
    const unsigned int cpuTimeMilliseconds = StartUpImpactNumbers::toUnsigned32(settings.value(group + cpuTimeMillisecondsParamName()));
    // The category is kept as stored and is not recalculated, so it can disagree with the I/O and
    // CPU values under the current thresholds.
    const StartUpImpact::Category category = readCategory(settings.value(group + categoryParamName()).toString());

    properties.setData(StartUpImpactProcessData(ioReadWriteBytes, cpuTimeMilliseconds, category));
    return properties;
}

QList<StartUpImpactApplicationProperties> StartUpImpactParser::loadAllProperties() const
{
    QList<StartUpImpactApplicationProperties> result;
    const QStringList paths = appNames();
    for (const QString &path : paths) {
        StartUpImpactApplicationProperties properties = loadProperties(path);
        // Records whose data reports null are dropped, so a missing or empty file does not produce
        // an entry. The kept ones are moved into the list instead of copied.
        if (!properties.data().isNull()) {
            result.append(std::move(properties));
        }
    }
    return result;
}

StartUpImpactProcessMeanMetrics StartUpImpactParser::loadMeanMetrics(const QString &appName) const
{
    // Uses the same file lookup and the same missing-file behaviour as loadProperties(), but no
    // name is returned, only the numbers.
    const QSettings settings(filePath(fixAppName(appName)), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return StartUpImpactProcessMeanMetrics();
    }

    const QString group = analyzeMeanMetricsGroupName() + QLatin1Char('/');
    // The order is: I/O sum read as signed 64-bit, then the I/O count, CPU sum and CPU count, each
    // read as unsigned 32-bit. A CPU sum above 4294967295 therefore reads as 0.
    return StartUpImpactProcessMeanMetrics(StartUpImpactNumbers::toSigned64(settings.value(group + sumIOReadWriteBytesParamName())),
                                           StartUpImpactNumbers::toUnsigned32(settings.value(group + countIOReadWriteBytesParamName())),
                                           StartUpImpactNumbers::toUnsigned32(settings.value(group + sumCpuTimeMillisecondsParamName())),
                                           StartUpImpactNumbers::toUnsigned32(settings.value(group + countCpuTimeMillisecondsParamName())));
}
