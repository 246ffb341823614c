/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Editing keys of a desktop entry without disturbing the rest of the file.
*/
#ifndef DESKTOPENTRYEDITOR_H
#define DESKTOPENTRYEDITOR_H

#include "desktopentryparser.h"

#include <KConfigGroup>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class KDesktopFile;

/**
 * One edit of the "Desktop Entry" group of a file: values are read with KConfig's rules
 * from the text read once (KConfig itself reads the file only for what the fast reader
 * leaves to it), the changes are collected, and commit() applies them to the file's own text and replaces
 * the file once, atomically.
 *
 * Only the lines of the changed keys change: a changed key's line is replaced where it
 * stood (later duplicates of it are dropped, since they would win), a deleted key's lines
 * are dropped, and a new key is added at the end of the group. Every other byte stays,
 * including comments, escapes, other groups and the line endings.
 *
 * The file is read through a symbolic link, but never written through one: the link is
 * replaced by the edited file. Only regular files up to AtomicFile::desktopEntrySizeLimit
 * are read; anything else makes the editor invalid.
 */
class DesktopEntryEditor
{
public:
    explicit DesktopEntryEditor(const QString &path);
    ~DesktopEntryEditor();
    DesktopEntryEditor(const DesktopEntryEditor &) = delete;
    DesktopEntryEditor &operator=(const DesktopEntryEditor &) = delete;

    /** Whether the file is a readable regular file with a "Desktop Entry" group. */
    bool isValid() const;

    /** Values of the group as it is on disk, read as KConfig reads them; changes made
     *  here are not visible in them. */
    bool hasKey(const char *key) const;
    bool readEntry(const char *key, bool defaultValue) const;
    QStringList readXdgListEntry(const char *key) const;

    void writeEntry(const QString &key, bool value);
    void writeEntry(const QString &key, int value);
    void writeEntry(const QString &key, const QString &value);
    /** Writes a list in the Desktop Entry list syntax: each value followed by ";". */
    void writeXdgListEntry(const QString &key, const QStringList &values);
    void deleteEntry(const QString &key);

    /** Whether commit() has anything to write. */
    bool hasChanges() const;

    /**
     * Writes the changes. Fails, leaving the file as it was, when the entry is not valid,
     * when a changed key or the group is marked immutable ("[$i]"), or when any step of
     * the write fails. Without changes nothing is written and the result is true for a
     * valid entry. The edited file keeps the old file's permission bits and gains read
     * permission for everybody.
     */
    bool commit(QString *errorString = nullptr);

    /** The file's text with the changes applied; what commit() writes. */
    QByteArray editedText() const;

    /** Desktop Entry escaping of one string value, and of a list. */
    static QByteArray escapeValue(const QString &value);
    static QByteArray escapeList(const QStringList &values);

private:
    void setLine(const QString &key, const QByteArray &value, bool remove);

    QString m_path;
    QByteArray m_text;
    uint m_permissions = 0;
    DesktopEntryGroup m_fastGroup;
    // Only for text the fast reader leaves to KConfig.
    std::unique_ptr<KDesktopFile> m_file;
    KConfigGroup m_group;
    bool m_valid = false;
    struct Change
    {
        QByteArray key;
        QByteArray value;
        bool remove = false;
    };
    QList<Change> m_changes;
};

#endif
