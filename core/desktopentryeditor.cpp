#include "desktopentryeditor.h"

#include "atomicfile.h"

#include <KDesktopFile>

#include <QVector>

#include <sys/stat.h>

namespace {
const QByteArray desktopGroupName = QByteArrayLiteral("Desktop Entry");

struct Line
{
    QByteArray content; // without the line end
    QByteArray end; // "\n", "\r\n", or empty for a last line without one
    bool inDesktopGroup = false;
    bool removed = false;
};

QVector<Line> splitLines(const QByteArray &text)
{
    QVector<Line> lines;
    int start = 0;
    while (start < text.size()) {
        const int newline = text.indexOf('\n', start);
        Line line;
        if (newline < 0) {
            line.content = text.mid(start);
            start = text.size();
        } else {
            line.content = text.mid(start, newline - start);
            line.end = QByteArrayLiteral("\n");
            if (line.content.endsWith('\r')) {
                line.content.chop(1);
                line.end = QByteArrayLiteral("\r\n");
            }
            start = newline + 1;
        }
        lines.append(line);
    }
    return lines;
}

// "[Desktop Entry]" and "[Desktop Entry][$i]" open the group; "[Desktop Entry][Sub]" is
// another (nested) group. Returns false for lines that are not group headers.
bool parseGroupHeader(const QByteArray &content, bool *isDesktopGroup)
{
    const QByteArray trimmed = content.trimmed();
    if (!trimmed.startsWith('[')) {
        return false;
    }
    const int close = trimmed.indexOf(']');
    const QByteArray name = close > 0 ? trimmed.mid(1, close - 1) : QByteArray();
    const QByteArray rest = close > 0 ? trimmed.mid(close + 1).trimmed() : QByteArray();
    *isDesktopGroup = close > 0 && name == desktopGroupName && (rest.isEmpty() || rest.startsWith("[$"));
    return true;
}

// The key of a "Key[locale][$e]=value" line without its "[$...]" options, so that a key
// carrying options is still found; the locale stays part of the key.
QByteArray keyOfLine(const QByteArray &content)
{
    const QByteArray trimmed = content.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith('[')) {
        return QByteArray();
    }
    const int equals = trimmed.indexOf('=');
    if (equals <= 0) {
        return QByteArray();
    }
    QByteArray key = trimmed.left(equals).trimmed();
    while (key.endsWith(']')) {
        const int open = key.lastIndexOf('[');
        if (open <= 0 || open + 1 >= key.size() || key.at(open + 1) != '$') {
            break;
        }
        key = key.left(open).trimmed();
    }
    return key;
}
} // namespace

DesktopEntryEditor::DesktopEntryEditor(const QString &path)
    : m_path(path)
{
    if (!AtomicFile::read(path, &m_text, &m_permissions) || m_text.contains('\0')) {
        return;
    }
    // Anything without the group header is no entry; KConfig need not parse (and
    // complain about) every line of a program or a text file to find that out.
    bool hasHeader = false;
    const QVector<Line> lines = splitLines(m_text);
    for (const Line &line : lines) {
        bool isDesktopGroup = false;
        if (parseGroupHeader(line.content, &isDesktopGroup) && isDesktopGroup) {
            hasHeader = true;
            break;
        }
    }
    if (!hasHeader) {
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
    QVector<Line> lines = splitLines(m_text);
    bool inDesktopGroup = false;
    int firstGroupHeader = -1;
    for (int i = 0; i < lines.size(); ++i) {
        bool isDesktopGroup = false;
        if (parseGroupHeader(lines.at(i).content, &isDesktopGroup)) {
            inDesktopGroup = isDesktopGroup;
            if (isDesktopGroup && firstGroupHeader < 0) {
                firstGroupHeader = i;
            }
        }
        lines[i].inDesktopGroup = inDesktopGroup;
    }
    if (firstGroupHeader < 0) {
        return m_text;
    }

    QList<QByteArray> appended;
    for (const Change &change : m_changes) {
        bool replaced = false;
        for (Line &line : lines) {
            if (!line.inDesktopGroup || line.removed || keyOfLine(line.content) != change.key) {
                continue;
            }
            if (change.remove || replaced) {
                line.removed = true;
            } else {
                line.content = change.key + '=' + change.value;
                replaced = true;
            }
        }
        if (!change.remove && !replaced) {
            appended.append(change.key + '=' + change.value);
        }
    }

    // New keys go after the last line of the first desktop entry group that is kept and
    // not blank, so the blank lines that separate the next group stay where they are.
    int insertAfter = firstGroupHeader;
    for (int i = firstGroupHeader + 1; i < lines.size() && lines.at(i).inDesktopGroup; ++i) {
        bool isDesktopGroup = false;
        if (parseGroupHeader(lines.at(i).content, &isDesktopGroup)) {
            break;
        }
        if (!lines.at(i).removed && !lines.at(i).content.trimmed().isEmpty()) {
            insertAfter = i;
        }
    }
    const QByteArray newline = lines.constFirst().end.isEmpty() ? QByteArrayLiteral("\n") : lines.constFirst().end;

    QByteArray text;
    text.reserve(m_text.size() + 64);
    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (!line.removed) {
            text += line.content;
            // A last line without a line end gets one when new keys follow it.
            text += (i == insertAfter && !appended.isEmpty() && line.end.isEmpty()) ? newline : line.end;
        }
        if (i == insertAfter) {
            for (int k = 0; k < appended.size(); ++k) {
                const bool lastOfFile = (i == lines.size() - 1) && lines.at(i).end.isEmpty() && k == appended.size() - 1;
                text += appended.at(k);
                if (!lastOfFile) {
                    text += newline;
                }
            }
        }
    }
    return text;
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
