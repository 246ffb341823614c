/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <startupimpactapplicationproperties.h>
#include <startupimpactcategorycalculatordata.h>

#include <QDir>
#include <QString>

/**
 * Writes and deletes the per-application result files (INI files named after
 * the application, ".desktop" trimmed) in one result directory.
 *
 * Only plain entries of the result directory are ever written or deleted, and
 * only while that directory belongs to the user the program runs as. The
 * directory itself may be reached through a link; an entry that is a link is
 * replaced or removed as a link, never followed.
 */
class StartUpImpactSerializer
{
public:
    /// What removing a result did.
    enum RemoveResult {
        Removed, ///< the entry existed and is gone
        NotFound, ///< there was no such entry
        RemoveFailed, ///< the entry exists but could not be deleted
        NotAResultFile, ///< the name does not stand for a file of the result directory: refused
        ForeignDirectory, ///< the result directory belongs to another user: refused
    };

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
     * Deletes the application's file, saying why not when it does not. A
     * relative name is trimmed like filePathByAppName(); an absolute name is
     * taken as it is and must lie directly in the result directory. A link is
     * removed itself, never its target; a directory is never removed.
     */
    RemoveResult tryRemoveApplicationProperties(const QString &appName);

    /**
     * Adds the measurement to the stored mean metrics (when used) and writes
     * the mean values and their category. The file is replaced at once by a
     * complete new one: lines of other keys stay as they were, and a link,
     * or anything else that is not a regular file, standing at its name is
     * replaced without being read or followed. True when the new file is in
     * place; on false the old file is unchanged and a critical message says why.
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
