/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "desktopentryeditor.h"

#include "atomicfile.h"
#include "inilineeditor.h"

#include <KDesktopFile>

#include <sys/stat.h>

namespace {
const QByteArray desktopGroupName = QByteArrayLiteral("Desktop Entry");
} // namespace

DesktopEntryEditor::DesktopEntryEditor(const QString &path)
    : m_path(path)
{
    if (!AtomicFile::read(path, &m_text, &m_permissions) || m_text.contains('\0')) {
        return;
    }
    // Anything without the group header is no entry; KConfig need not parse (and
    // complain about) every line of a program or a text file to find that out.
    if (!FileIO::IniLineEditor(m_text, FileIO::IniLineEditor::DesktopEntry).hasGroup(desktopGroupName)) {
        return;
    }
    m_fastGroup = DesktopEntryGroup::parse(m_text);
    if (m_fastGroup.isExact()) {
        m_valid = m_fastGroup.exists();
        return;
    }
    m_file = std::make_unique<KDesktopFile>(path);
    m_group = m_file->desktopGroup();
    m_valid = m_group.exists();
}

DesktopEntryEditor::~DesktopEntryEditor() = default;

bool DesktopEntryEditor::isValid() const
{
    return m_valid;
}

bool DesktopEntryEditor::hasKey(const char *key) const
{
    return m_file ? m_group.hasKey(key) : m_fastGroup.hasKey(key);
}

bool DesktopEntryEditor::readEntry(const char *key, bool defaultValue) const
{
    return m_file ? m_group.readEntry(key, defaultValue) : m_fastGroup.readEntry(key, defaultValue);
}

QStringList DesktopEntryEditor::readXdgListEntry(const char *key) const
{
    return m_file ? m_group.readXdgListEntry(key) : m_fastGroup.readXdgListEntry(key);
}

void DesktopEntryEditor::writeEntry(const QString &key, bool value)
{
    setLine(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), false);
}

void DesktopEntryEditor::writeEntry(const QString &key, int value)
{
    setLine(key, QByteArray::number(value), false);
}

void DesktopEntryEditor::writeEntry(const QString &key, const QString &value)
{
    setLine(key, escapeValue(value), false);
}

void DesktopEntryEditor::writeXdgListEntry(const QString &key, const QStringList &values)
{
    setLine(key, escapeList(values), false);
}

void DesktopEntryEditor::deleteEntry(const QString &key)
{
    setLine(key, QByteArray(), true);
}

void DesktopEntryEditor::setLine(const QString &key, const QByteArray &value, bool remove)
{
    const QByteArray name = key.toUtf8();
    for (Change &change : m_changes) {
        if (change.key == name) {
            change.value = value;
            change.remove = remove;
            return;
        }
    }
    m_changes.append({name, value, remove});
}

bool DesktopEntryEditor::hasChanges() const
{
    return !m_changes.isEmpty();
}

QByteArray DesktopEntryEditor::escapeValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            // Readers trim the value, so spaces at either end must be spelled out.
            escaped += (i == 0 || i == utf8.size() - 1) ? QByteArrayLiteral("\\s") : QByteArrayLiteral(" ");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray DesktopEntryEditor::escapeList(const QStringList &values)
{
    // An empty list is an empty value: a lone ";" would hold one empty element.
    QByteArray list;
    for (const QString &value : values) {
        list += escapeValue(value).replace(';', "\\;");
        list += ';';
    }
    return list;
}

QByteArray DesktopEntryEditor::editedText() const
{
    // Lines are dropped and replaced first, and only then are new keys added, in the
    // order they were set: a new key goes after the group's last line that remains.
    FileIO::IniLineEditor editor(m_text, FileIO::IniLineEditor::DesktopEntry);
    QList<const Change *> added;
    for (const Change &change : m_changes) {
        if (change.remove) {
            editor.removeKey(desktopGroupName, change.key);
        } else if (editor.hasKey(desktopGroupName, change.key)) {
            editor.setValue(desktopGroupName, change.key, change.value);
        } else {
            added.append(&change);
        }
    }
    for (const Change *change : qAsConst(added)) {
        editor.setValue(desktopGroupName, change->key, change->value);
    }
    return editor.text();
}

bool DesktopEntryEditor::commit(QString *errorString)
{
    if (!m_valid) {
        if (errorString) {
            *errorString = m_path + QStringLiteral(": not a readable desktop entry");
        }
        return false;
    }
    if (m_changes.isEmpty()) {
        return true;
    }
    // Text the fast reader takes whole has no "[$i]", so only KConfig's reading can find a lock.
    for (const Change &change : qAsConst(m_changes)) {
        if (m_file && (m_group.isImmutable() || m_group.isEntryImmutable(change.key.constData()))) {
            if (errorString) {
                *errorString = m_path + QStringLiteral(": \"%1\" is marked immutable").arg(QString::fromUtf8(change.key));
            }
            return false;
        }
    }
    const QByteArray text = editedText();
    if (text == m_text) {
        return true;
    }
    // The edited file is a new file, so giving it read permission for everybody opens up
    // nothing but the entry itself; readers of the session expect entries to be readable.
    return AtomicFile::replace(m_path, text, (m_permissions & 0777) | S_IRUSR | S_IRGRP | S_IROTH, errorString);
}
