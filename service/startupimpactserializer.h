#pragma once

#include <startupimpactapplicationproperties.h>
#include <startupimpactcategorycalculatordata.h>

#include <QDir>
#include <QString>

/**
 * Writes and deletes the per-application result files (INI files named after
 * the application, ".desktop" trimmed) in one result directory.
 */
class StartUpImpactSerializer
{
public:
    /// Uses StartUpImpactParser::standartDirPath(). Creates the directory and reads the thresholds.
    StartUpImpactSerializer();
    /// Uses @p dirPath. Creates the directory and reads the thresholds.
    explicit StartUpImpactSerializer(const QString &dirPath);
    virtual ~StartUpImpactSerializer();

    /// Creates the result directory with its parents; logs a critical message on failure.
    void mkDir();
    /// Takes the thresholds from the system-wide category settings when they can be read.
    void loadCategoryCalculatorData();

    /// The result directory joined with the trimmed @p appName; an absolute name is returned as is.
    QString filePathByAppName(const QString &appName) const;

    /// Deletes the application's file. True only if it existed and was deleted.
    bool removeApplicationProperties(const QString &appName);

    /**
     * Adds the measurement to the stored mean metrics (when used) and writes
     * the mean values and their category. True when the file was written
     * without error.
     */
    bool saveApplicationProperties(const StartUpImpactApplicationProperties &properties) const;

    void setUsedMeanMetrics(bool usedMeanMetrics);
    bool isUsedMeanMetrics() const;

    QDir dir() const;
    StartUpImpactCategoryCalculatorData categoryCalculatorData() const;

private:
    QDir m_dir;
    StartUpImpactCategoryCalculatorData m_categoryCalculatorData;
    bool m_usedMeanMetrics = true;
};
