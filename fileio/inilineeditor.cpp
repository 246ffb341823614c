/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "inilineeditor.h"

namespace FileIO {
namespace {
// The blanks QByteArray::trimmed() takes off, which both line readers use.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The theme library's blanks and line breaks.
bool isThemeSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "Key[locale][$e]" without its "[$...]" options; the locale stays part of the key.
QByteArray withoutOptions(QByteArray key)
{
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

IniLineEditor::IniLineEditor(const QByteArray &text, Dialect dialect)
    : m_text(text)
    , m_dialect(dialect)
{
    scan();
    // Taken once: an edit that ends the first line must not change what later ones add.
    m_lineBreak = firstLineBreak();
}

QByteArray IniLineEditor::text() const
{
    return m_text;
}

void IniLineEditor::scan()
{
    m_lines.clear();
    if (m_dialect == Theme) {
        scanTheme();
    } else {
        scanLines();
    }
}

// Desktop entries and settings files are read line by line, a line ending at "\n".
void IniLineEditor::scanLines()
{
    int begin = 0;
    while (begin < m_text.size()) {
        const int newline = m_text.indexOf('\n', begin);
        if (newline < 0) {
            m_lines.append(lineAt(begin, m_text.size(), m_text.size()));
            break;
        }
        const int contentEnd = newline > begin && m_text.at(newline - 1) == '\r' ? newline - 1 : newline;
        m_lines.append(lineAt(begin, contentEnd, newline + 1));
        begin = newline + 1;
    }
}

IniLineEditor::Line IniLineEditor::lineAt(int begin, int contentEnd, int end) const
{
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;
    int first = begin;
    while (first < contentEnd && isBlank(m_text.at(first))) {
        ++first;
    }
    int last = contentEnd;
    while (last > first && isBlank(m_text.at(last - 1))) {
        --last;
    }
    if (first == last) {
        return line;
    }
    const QByteArray trimmed = m_text.mid(first, last - first);
    if (trimmed.startsWith('[')) {
        line.kind = Line::Header;
        const int close = trimmed.indexOf(']');
        if (m_dialect == DesktopEntry) {
            // "[Group][$i]" opens the group; "[Group][Sub]" is another (nested) group.
            const QByteArray rest = close > 0 ? trimmed.mid(close + 1).trimmed() : QByteArray();
            line.opensGroup = close > 0 && (rest.isEmpty() || rest.startsWith("[$"));
            line.name = close > 0 ? trimmed.mid(1, close - 1) : QByteArray();
        } else {
            line.opensGroup = true;
            line.name = close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1);
        }
        return line;
    }
    if (trimmed.startsWith('#') || (m_dialect == Settings && trimmed.startsWith(';'))) {
        line.kind = Line::Comment;
        return line;
    }
    const int equals = trimmed.indexOf('=');
    if (equals <= 0) {
        line.kind = Line::Other;
        return line;
    }
    line.kind = Line::Entry;
    line.name = trimmed.left(equals).trimmed();
    line.valueBegin = first + equals + 1;
    while (line.valueBegin < last && isBlank(m_text.at(line.valueBegin))) {
        ++line.valueBegin;
    }
    line.valueEnd = last;
    if (m_dialect == DesktopEntry) {
        line.name = withoutOptions(line.name);
        // A set key is written afresh, without the options a copy of it carried.
        line.replaceBegin = begin;
    } else {
        line.replaceBegin = first + equals + 1;
    }
    line.replaceEnd = contentEnd;
    return line;
}

/*
    The theme library's loader with its default options, step by step, so that what is
    found here is what it reads. Its whitespace skipping crosses line breaks, so a header
    name may start on a later line; blank lines leave no line behind.
*/
void IniLineEditor::scanTheme()
{
    const QByteArray &text = m_text;
    const int nul = text.indexOf('\0');
    const int end = nul < 0 ? text.size() : nul;
    const int bom = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int pos = bom;

    const auto skipToLineBreak = [&]() {
        while (pos < end && !isLineBreak(text.at(pos))) {
            ++pos;
        }
    };
    const auto startOfLine = [&](int at) {
        while (at > bom && !isLineBreak(text.at(at - 1))) {
            --at;
        }
        return at;
    };
    const auto finish = [&](Line line, Line::Kind kind) {
        line.kind = kind;
        line.contentEnd = pos;
        line.end = pos;
        if (pos < end) {
            line.end += text.at(pos) == '\r' && pos + 1 < end && text.at(pos + 1) == '\n' ? 2 : 1;
        }
        m_lines.append(line);
    };

    while (pos < end) {
        while (pos < end && isThemeSpace(text.at(pos))) {
            ++pos;
        }
        if (pos == end) {
            break;
        }
        Line line;
        line.begin = startOfLine(pos);

        if (text.at(pos) == ';' || text.at(pos) == '#') {
            skipToLineBreak();
            finish(line, Line::Comment);
            continue;
        }

        if (text.at(pos) == '[') {
            ++pos;
            while (pos < end && isThemeSpace(text.at(pos))) {
                ++pos;
            }
            const int nameBegin = pos;
            while (pos < end && text.at(pos) != ']' && !isLineBreak(text.at(pos))) {
                ++pos;
            }
            // An unclosed header gives the loader a name that runs into the next line, so
            // it names no group of ours.
            line.opensGroup = pos < end && text.at(pos) == ']';
            if (line.opensGroup) {
                int nameEnd = pos;
                while (nameEnd > nameBegin && isThemeSpace(text.at(nameEnd - 1))) {
                    --nameEnd;
                }
                line.name = text.mid(nameBegin, nameEnd - nameBegin);
                skipToLineBreak();
            }
            finish(line, Line::Header);
            continue;
        }

        const int keyBegin = pos;
        while (pos < end && text.at(pos) != '=' && !isLineBreak(text.at(pos))) {
            ++pos;
        }
        if (pos == end || text.at(pos) != '=' || pos == keyBegin) {
            // Ignored by the loader, but still a line of its section.
            skipToLineBreak();
            finish(line, Line::Other);
            continue;
        }
        int keyEnd = pos;
        while (keyEnd > keyBegin && isThemeSpace(text.at(keyEnd - 1))) {
            --keyEnd;
        }
        line.name = text.mid(keyBegin, keyEnd - keyBegin);
        ++pos;
        while (pos < end && !isLineBreak(text.at(pos)) && isThemeSpace(text.at(pos))) {
            ++pos;
        }
        line.valueBegin = pos;
        skipToLineBreak();
        line.valueEnd = pos;
        while (line.valueEnd > line.valueBegin && isThemeSpace(text.at(line.valueEnd - 1))) {
            --line.valueEnd;
        }
        line.replaceBegin = line.valueBegin;
        line.replaceEnd = line.valueEnd;
        finish(line, Line::Entry);
    }
}

bool IniLineEditor::sameName(const QByteArray &a, const QByteArray &b) const
{
    if (m_dialect != Theme) {
        return a == b;
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i)) != asciiLower(b.at(i))) {
            return false;
        }
    }
    return true;
}

bool IniLineEditor::hasGroup(const QByteArray &group) const
{
    for (const Line &line : m_lines) {
        if (line.kind == Line::Header && line.opensGroup && sameName(line.name, group)) {
            return true;
        }
    }
    return false;
}

QVector<int> IniLineEditor::entriesOf(const QByteArray &group, const QByteArray &key) const
{
    QVector<int> entries;
    bool inGroup = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Line::Header) {
            inGroup = line.opensGroup && sameName(line.name, group);
        } else if (inGroup && line.kind == Line::Entry && sameName(line.name, key)) {
            entries.append(i);
        }
    }
    return entries;
}

// The line a new key of @p group follows, or -1 when no header opens the group.
int IniLineEditor::anchorOf(const QByteArray &group) const
{
    int anchor = -1;
    bool inGroup = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Line::Header) {
            // A desktop entry's keys go to the first occurrence of its group.
            if (m_dialect == DesktopEntry && anchor >= 0) {
                break;
            }
            inGroup = line.opensGroup && sameName(line.name, group);
            if (inGroup) {
                anchor = i;
            }
            continue;
        }
        const bool counts = line.kind != Line::Blank && (line.kind != Line::Comment || m_dialect != Theme);
        if (inGroup && counts) {
            anchor = i;
        }
    }
    return anchor;
}

// The line break new lines get where no neighbour gives one: the text's first.
QByteArray IniLineEditor::firstLineBreak() const
{
    if (m_dialect != Theme) {
        const int newline = m_text.indexOf('\n');
        return newline > 0 && m_text.at(newline - 1) == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    }
    for (int i = 0; i < m_text.size(); ++i) {
        if (m_text.at(i) == '\n') {
            return QByteArrayLiteral("\n");
        }
        if (m_text.at(i) == '\r') {
            return i + 1 < m_text.size() && m_text.at(i + 1) == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
        }
    }
    return QByteArrayLiteral("\n");
}

bool IniLineEditor::hasKey(const QByteArray &group, const QByteArray &key) const
{
    return !entriesOf(group, key).isEmpty();
}

QByteArray IniLineEditor::value(const QByteArray &group, const QByteArray &key) const
{
    const QVector<int> entries = entriesOf(group, key);
    if (entries.isEmpty()) {
        return QByteArray();
    }
    const Line &line = m_lines.at(entries.constLast());
    QByteArray value = m_text.mid(line.valueBegin, line.valueEnd - line.valueBegin);
    if (m_dialect == Settings && value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

void IniLineEditor::setValue(const QByteArray &group, const QByteArray &key, const QByteArray &value)
{
    const QVector<int> entries = entriesOf(group, key);
    if (entries.isEmpty()) {
        addKey(group, key, value);
        scan();
        return;
    }
    // From the end, so that the offsets of the lines before stay valid.
    for (int n = entries.size() - 1; n >= 0; --n) {
        const Line &line = m_lines.at(entries.at(n));
        switch (m_dialect) {
        case DesktopEntry:
            // Later duplicates would win over the value set here.
            if (n > 0) {
                m_text.remove(line.begin, line.end - line.begin);
            } else {
                m_text.replace(line.replaceBegin, line.replaceEnd - line.replaceBegin, key + '=' + value);
            }
            break;
        case Settings:
            m_text.replace(line.replaceBegin, line.replaceEnd - line.replaceBegin, line.end == line.contentEnd ? value + m_lineBreak : value);
            break;
        case Theme:
            // Only the last duplicate counts.
            if (n == entries.size() - 1) {
                m_text.replace(line.replaceBegin, line.replaceEnd - line.replaceBegin, value);
            }
            break;
        }
    }
    scan();
}

void IniLineEditor::removeKey(const QByteArray &group, const QByteArray &key)
{
    const QVector<int> entries = entriesOf(group, key);
    for (int n = entries.size() - 1; n >= 0; --n) {
        const Line &line = m_lines.at(entries.at(n));
        m_text.remove(line.begin, line.end - line.begin);
    }
    scan();
}

void IniLineEditor::addKey(const QByteArray &group, const QByteArray &key, const QByteArray &value)
{
    const int anchor = anchorOf(group);
    if (anchor < 0) {
        addGroup(group, key, value);
        return;
    }
    const Line &line = m_lines.at(anchor);
    const QByteArray entry = key + '=' + value;
    if (line.end > line.contentEnd) {
        const QByteArray lineBreak = m_dialect == Theme ? m_text.mid(line.contentEnd, line.end - line.contentEnd) : m_lineBreak;
        m_text.insert(line.end, entry + lineBreak);
    } else {
        // A text without a final line break keeps lacking one, but for settings files.
        const QByteArray &lineBreak = m_lineBreak;
        m_text.insert(line.end, lineBreak + entry + (m_dialect == Settings ? lineBreak : QByteArray()));
    }
}

void IniLineEditor::addGroup(const QByteArray &group, const QByteArray &key, const QByteArray &value)
{
    const QByteArray &lineBreak = m_lineBreak;
    const QByteArray entry = '[' + group + ']' + lineBreak + key + '=' + value;
    switch (m_dialect) {
    case DesktopEntry:
        break;
    case Settings:
        if (!m_lines.isEmpty()) {
            const Line &last = m_lines.constLast();
            if (last.end == last.contentEnd) {
                m_text += lineBreak;
            }
            // A blank line parts the new group from the one before.
            if (last.kind != Line::Blank) {
                m_text += lineBreak;
            }
        }
        m_text += entry + lineBreak;
        break;
    case Theme:
        if (m_text.isEmpty() || isLineBreak(m_text.at(m_text.size() - 1))) {
            m_text += entry + lineBreak;
        } else {
            m_text += lineBreak + entry;
        }
        break;
    }
}
} // namespace FileIO
