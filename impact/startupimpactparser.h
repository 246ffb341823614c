/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTPARSER_H
#define STARTUPIMPACTPARSER_H

#include "mervish_export.h"
#include "startupimpact.h"
#include "startupimpactapplicationproperties.h"
#include "startupimpactprocessmeanmetrics.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

/**
 * Reads the per-application result files that the analyzer service writes.
 *
 * Each file is an INI file (QSettings::IniFormat) named after the application, with
 * one trailing ".desktop" removed. Group analyzeInfoGroupName() holds the I/O bytes,
 * the CPU milliseconds and the category text; group analyzeMeanMetricsGroupName()
 * holds the sums and counts of the running average. Writers must use the name
 * functions below so that both sides share one spelling.
 *
 * The reader never fails and never creates, changes or locks a file: missing,
 * unreadable or malformed files and keys read as zeros and Unknown.
 */
class MERVISH_EXPORT StartUpImpactParser
{
public:
    /// Reads from standartDirPath().
    StartUpImpactParser();
    /// Reads from @p dirPath.
    explicit StartUpImpactParser(const QString &dirPath);
    virtual ~StartUpImpactParser();

    /// The home directory followed by "/.cache/velt-admin-startup-impact".
    static QString standartDirPath();

    static QString analyzeInfoGroupName();
    static QString ioReadWriteBytesParamName();
    static QString cpuTimeMillisecondsParamName();
    static QString categoryParamName();
    static QString analyzeMeanMetricsGroupName();
    static QString sumIOReadWriteBytesParamName();
    static QString countIOReadWriteBytesParamName();
    static QString sumCpuTimeMillisecondsParamName();
    static QString countCpuTimeMillisecondsParamName();

    /// @p appName without one trailing ".desktop" (case-sensitive), otherwise unchanged.
    static QString fixAppName(const QString &appName);

    /**
     * @return the category of "HighImpact", "MediumImpact" or "LowImpact", compared
     *         exactly; Unknown for any other text.
     */
    static StartUpImpact::Category readCategory(const QString &text);
    /// @return the stored text of @p category; "UnknowImpact" for Unknown and any other value.
    static QString categoryText(StartUpImpact::Category category);

    /**
     * @return the full paths of the result files: regular files and links to files,
     *         not hidden, not in subdirectories, in the order the file system lists
     *         them. Empty when the directory is missing.
     */
    QStringList appNames() const;

    /**
     * Reads the result of @p appName, either an application name or an absolute path
     * from appNames().
     *
     * @return the properties named fixAppName(@p appName); their data is (0, 0, Unknown)
     *         when the file is missing, unreadable or malformed. The stored category is
     *         returned as read.
     */
    StartUpImpactApplicationProperties loadProperties(const QString &appName) const;

    /// loadProperties() for every path of appNames(), in that order, leaving out null data.
    QList<StartUpImpactApplicationProperties> loadAllProperties() const;

    /// @return the stored sums and counts of @p appName, all zero when they cannot be read.
    StartUpImpactProcessMeanMetrics loadMeanMetrics(const QString &appName) const;

private:
    QString filePath(const QString &appName) const;

    QDir m_dir;
};

#endif
