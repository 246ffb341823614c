/*
    One reading of both desktop-file autostart directories.
*/
#ifndef XDGAUTOSTARTSCAN_H
#define XDGAUTOSTARTSCAN_H

#include <QString>
#include <QVector>

/**
 * What the session makes of one application name, across both scopes: a personal file
 * shadows the system-wide file of the same name unless that carries the administrator's
 * lock. The same answers as AutostartModel::getEntryByAppName() and findXdgAppFilePath().
 */
struct XdgAutostartEntry
{
    QString appName; ///< file name without ".desktop"
    QString displayName; ///< "Name" of the file that wins
    bool enabled = false; ///< whether the session starts it
    bool notDeactivatable = false; ///< the system-wide file carries "X-VELT-Force-Hidden"
    QString systemPath; ///< the system-wide file of the name, or empty
    QString personalPath; ///< the personal file of the name, or empty
    /** The file a start uses: the locked system file, else the personal one, else the system one. */
    QString startPath() const;
};

/**
 * Reads the personal and the system-wide desktop-file directory once: one listing each,
 * and each file opened, read and parsed once. Files found are made readable for
 * everybody as the reading rules ask, from what the reading already learnt; links are
 * never changed.
 */
class XdgAutostartScan
{
public:
    /** Scans the real directories of both scopes. */
    XdgAutostartScan();
    /** Scans the given directories (for tests and benchmarks). */
    XdgAutostartScan(const QString &personalDir, const QString &systemDir);

    /** Every application name of both scopes, sorted, without duplicates. */
    const QVector<XdgAutostartEntry> &entries() const;

private:
    QVector<XdgAutostartEntry> m_entries;
};

#endif
