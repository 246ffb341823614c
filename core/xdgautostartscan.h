/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    One reading of both desktop-file autostart directories.
*/
#ifndef XDGAUTOSTARTSCAN_H
#define XDGAUTOSTARTSCAN_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct StartDecision;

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

/** A file (or a folder, with an empty name) of an autostart folder that could not be used. */
struct XdgSkippedFile
{
    enum Reason {
        NotRegularFile, ///< a FIFO, socket, device or folder, or a link to one; never opened
        TooLarge, ///< beyond AtomicFile::desktopEntrySizeLimit
        Unreadable, ///< opening or reading failed; see error
        UnusableName, ///< the name's bytes are no text of the system's encoding
    };
    QString dirPath;
    QByteArray fileName; ///< the name's own bytes; empty when the folder itself failed
    Reason reason = Unreadable;
    int error = 0; ///< errno, for Unreadable
    /** The path for messages, every byte that is no printable text spelled "\xNN". */
    QString displayPath() const;
};

/**
 * Whether the listing shows a file of this name: hidden files (the atomic writers' own
 * temporary files among them) and backup copies (".desktop." inside the name) are no
 * applications.
 */
bool isListedXdgFileName(const QString &fileName);

/** @p text with control characters and backslashes escaped, so that it stays one line. */
QString escapedForListing(const QString &text);

/**
 * The bytes of a file name as one line of text: valid UTF-8 as it is (escaped as
 * escapedForListing() does), every other byte, control characters and backslashes
 * spelled "\xNN".
 */
QString printableFileName(const QByteArray &name);

/**
 * Reads the personal and the system-wide desktop-file directory once: one listing each,
 * and each file looked at, opened, read and parsed once. Only regular files are opened;
 * reading changes no file and no mode. What cannot be used is collected for the caller
 * to report.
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

    /**
     * Files of listed names that are in no entry, or in one only as unreadable: special
     * files, files beyond the size limit, unreadable files and names the system's
     * encoding cannot carry; system-wide ones first, each folder sorted by name.
     */
    const QVector<XdgSkippedFile> &skippedFiles() const;

    /**
     * One line "[*] Name [appName]" per entry ("[ ]" when disabled), escaped with
     * escapedForListing().
     */
    QStringList statusLines() const;

    /**
     * Why each entry does or does not start, in the order of entries(): the one rule
     * that the listing's marks, the start list and every explanation follow. Looks up
     * the programs the entries run.
     */
    QVector<StartDecision> startDecisions() const;

    /**
     * The files the session would start now: the deciding file of every entry whose
     * decision starts. Entries that are enabled but that the launcher cannot start are
     * named on standard error with the launcher's code ("<name> is invalid due to <code>").
     */
    QStringList startPaths() const;

private:
    struct Files;
    QVector<XdgAutostartEntry> m_entries;
    QVector<XdgSkippedFile> m_skipped;
    std::shared_ptr<const QVector<Files>> m_files; ///< what each entry's files say, in the order of m_entries
};

#endif
