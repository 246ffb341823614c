/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A fast reader of the "Desktop Entry" group of a desktop file's text.
*/
#ifndef DESKTOPENTRYPARSER_H
#define DESKTOPENTRYPARSER_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

/**
 * The "Desktop Entry" group of one desktop file, parsed from its text in one pass with
 * KConfig's reading rules: the same keys, values, escapes, localized names, booleans and
 * lists as KDesktopFile reports, without its per-file path lookups. Listing and starting
 * read hundreds of entries per session start, where KDesktopFile alone costs ten times
 * the file system's own work.
 *
 * Values are kept raw (unescaped as KConfig does while parsing) until asked for.
 */
class DesktopEntryGroup
{
public:
    /** Parses @p text, a whole desktop file. */
    static DesktopEntryGroup parse(const QByteArray &text);

    /**
     * False when the text uses KConfig's own options ("[$i]", "[$d]", "[$e]"), which
     * change how the file is read, or gives one key of the group twice, which the
     * format forbids; read such a file with KDesktopFile instead. The other queries are
     * then meaningless.
     */
    bool isExact() const;

    /** Whether the text has a "Desktop Entry" group with at least one entry. */
    bool exists() const;
    bool hasKey(const char *key) const;

    /** The value in the reader's language, as KConfig picks it, else the plain one. */
    QString readEntry(const char *key, const QString &defaultValue = QString()) const;
    bool readEntry(const char *key, bool defaultValue) const;
    QStringList readXdgListEntry(const char *key) const;

    /** The language tag localized values are picked for, KConfig's own. */
    static QByteArray currentLocale();

private:
    const QByteArray *find(const char *key) const;

    QHash<QByteArray, QByteArray> m_values;
    // Localized values of the reader's language: exact locale, then language only.
    QHash<QByteArray, QByteArray> m_localeValues;
    QHash<QByteArray, QByteArray> m_languageValues;
    bool m_hasSubgroupEntries = false;
    bool m_exact = true;
};

#endif
