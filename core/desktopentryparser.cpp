/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "desktopentryparser.h"

#include <KConfig>

namespace {
const QByteArray desktopGroupName = QByteArrayLiteral("Desktop Entry");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Without the surrounding white space, as a view into the caller's text when @p view is
// set: no allocation for lines that are only looked at.
QByteArray trimmed(const char *begin, const char *end, bool view = false)
{
    while (begin < end && isSpace(*begin)) {
        ++begin;
    }
    while (end > begin && isSpace(end[-1])) {
        --end;
    }
    const int size = static_cast<int>(end - begin);
    return view ? QByteArray::fromRawData(begin, size) : QByteArray(begin, size);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// KConfig's unescaping of keys, group names and values. "\;" and "\," stay escaped,
// for the list readers to split on.
QByteArray unescape(const QByteArray &text)
{
    if (!text.contains('\\')) {
        return text;
    }
    QByteArray result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            result += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            break; // KConfig drops a lone backslash at the end
        }
        const char next = text.at(++i);
        switch (next) {
        case 's':
            result += ' ';
            break;
        case 't':
            result += '\t';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        case ';':
        case ',':
            result += '\\';
            result += next;
            break;
        case 'x':
            // Two characters are taken either way; KConfig keeps an "x" for a bad pair.
            if (i + 2 < text.size() && hexDigit(text.at(i + 1)) >= 0 && hexDigit(text.at(i + 2)) >= 0) {
                result += static_cast<char>(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2)));
            } else {
                result += 'x';
            }
            i += 2;
            break;
        default:
            // An unknown escape leaves the backslash and drops the character.
            result += '\\';
        }
    }
    return result;
}
} // namespace

QByteArray DesktopEntryGroup::currentLocale()
{
    static const QByteArray locale = KConfig(QString(), KConfig::SimpleConfig).locale().toUtf8();
    return locale;
}

DesktopEntryGroup DesktopEntryGroup::parse(const QByteArray &text)
{
    DesktopEntryGroup group;
    const QByteArray locale = currentLocale();
    const int underscore = locale.indexOf('_');
    const QByteArray language = underscore < 0 ? locale : locale.left(underscore);

    bool inDesktopGroup = false;
    bool inSubgroup = false;
    const char *data = text.constData();
    const char *const end = data + text.size();
    while (data < end) {
        const char *lineEnd = static_cast<const char *>(memchr(data, '\n', static_cast<size_t>(end - data)));
        if (!lineEnd) {
            lineEnd = end;
        }
        // A view: everything kept from it below is copied out first.
        const QByteArray line = trimmed(data, lineEnd, true);
        data = lineEnd + 1;
        if (line.isEmpty() || line.at(0) == '#') {
            continue;
        }

        if (line.at(0) == '[') {
            // KConfig's options ("[$i]" and the like) change how later lines and files are
            // read; such rare files are left to KConfig itself.
            if (line.contains("[$")) {
                group.m_exact = false;
                return group;
            }
            // "[name][sub]..."; an unterminated header changes nothing.
            QByteArray name;
            int start = 1;
            int close = 0;
            bool valid = true;
            do {
                close = line.indexOf(']', start);
                if (close < 0) {
                    valid = false;
                    break;
                }
                if (!name.isEmpty()) {
                    name += '\x1d';
                }
                name += unescape(line.mid(start, close - start));
                start = close + 2;
            } while (start <= line.size() && line.at(close + 1) == '[');
            if (valid) {
                inDesktopGroup = name == desktopGroupName;
                // Entries of "[Desktop Entry][Sub]" make KConfig report the group as existing.
                inSubgroup = name.startsWith(desktopGroupName + '\x1d');
            }
            continue;
        }

        if (!inDesktopGroup && !inSubgroup) {
            continue;
        }
        const int equals = line.indexOf('=');
        QByteArray key = equals < 0 ? line : trimmed(line.constData(), line.constData() + equals);
        if (key.contains("[$")) {
            group.m_exact = false;
            return group;
        }
        if (equals < 0 || key.isEmpty()) {
            continue;
        }
        // "Key[locale]"; a key with two locales or an unclosed bracket is skipped.
        QByteArray keyLocale;
        const int open = key.indexOf('[');
        if (open >= 0) {
            const int close = key.indexOf(']', open);
            if (close != key.size() - 1 || key.indexOf('[', open + 1) >= 0) {
                continue;
            }
            keyLocale = key.mid(open + 1, close - open - 1);
            key.truncate(open);
        }
        key = unescape(key);
        QHash<QByteArray, QByteArray> *values = &group.m_values;
        if (open >= 0) {
            // "C" stands for American English, as it does for KConfig.
            if (keyLocale == locale || (keyLocale.startsWith('C') && locale == "en_US")) {
                values = &group.m_localeValues;
            } else if (keyLocale == language) {
                values = &group.m_languageValues;
            } else {
                continue;
            }
        }
        if (inSubgroup) {
            group.m_hasSubgroupEntries = true;
            continue;
        }
        // Which of two values of one key KConfig keeps depends on its cascade of entries;
        // the format forbids them, so such files are left to KConfig too.
        if (values->contains(key)) {
            group.m_exact = false;
            return group;
        }
        values->insert(key, unescape(trimmed(line.constData() + equals + 1, line.constData() + line.size())));
    }
    return group;
}

bool DesktopEntryGroup::isExact() const
{
    return m_exact;
}

const QByteArray *DesktopEntryGroup::find(const char *key) const
{
    // Like KConfig, every lookup prefers the reader's language.
    const QByteArray name = QByteArray::fromRawData(key, static_cast<int>(qstrlen(key)));
    for (const QHash<QByteArray, QByteArray> *values : {&m_localeValues, &m_languageValues, &m_values}) {
        const auto it = values->constFind(name);
        if (it != values->constEnd()) {
            return &it.value();
        }
    }
    return nullptr;
}

bool DesktopEntryGroup::exists() const
{
    return m_hasSubgroupEntries || !m_values.isEmpty() || !m_localeValues.isEmpty() || !m_languageValues.isEmpty();
}

bool DesktopEntryGroup::hasKey(const char *key) const
{
    return find(key);
}

QString DesktopEntryGroup::readEntry(const char *key, const QString &defaultValue) const
{
    const QByteArray *value = find(key);
    return value ? QString::fromUtf8(*value) : defaultValue;
}

bool DesktopEntryGroup::readEntry(const char *key, bool defaultValue) const
{
    const QByteArray *value = find(key);
    if (!value) {
        return defaultValue;
    }
    // Anything but the four negative words is true, an empty value included.
    const QByteArray lower = value->toLower();
    return lower != "false" && lower != "no" && lower != "off" && lower != "0";
}

QStringList DesktopEntryGroup::readXdgListEntry(const char *key) const
{
    const QByteArray *value = find(key);
    if (!value || value->isEmpty()) {
        return {};
    }
    const QString data = QString::fromUtf8(*value);
    QStringList list;
    QString element;
    bool quoted = false;
    for (const QChar c : data) {
        if (quoted) {
            element += c;
            quoted = false;
        } else if (c == QLatin1Char('\\')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            list.append(element);
            element.clear();
        } else {
            element += c;
        }
    }
    if (!element.isEmpty()) {
        list.append(element);
    }
    return list;
}
