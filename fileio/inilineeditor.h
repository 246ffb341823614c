/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Editing an INI text line by line: only the bytes of the keys set or removed change,
    every other byte (comments, other groups, spacing, line endings, a missing final line
    break) stays as it was.
*/
#ifndef INILINEEDITOR_H
#define INILINEEDITOR_H

#include <QByteArray>
#include <QVector>

namespace FileIO {
/**
 * One text of INI lines and the edits made to it. Which lines are group headers, keys
 * and comments, how names compare and where a new key goes follow the reader the text is
 * written for, given as its dialect, so that an edit changes what that reader sees and
 * nothing else.
 */
class IniLineEditor
{
public:
    enum Dialect {
        /**
         * Desktop entries: names compare exactly; "[Group][$i]" opens the group and
         * "[Group][Sub]" another one; "Key[$e]" is the key "Key"; "#" starts a comment.
         * A set key replaces the whole line of its first occurrence, and later duplicates,
         * which would win, are dropped. A new key goes after the last line of the group's
         * first occurrence that is not blank; a missing group is not added.
         */
        DesktopEntry,
        /**
         * As the Qt settings reader takes an INI file: names compare exactly, ";" and "#"
         * start comments, a value in double quotes reads without them. Every duplicate
         * of a set key takes the new value after its "=", a new key goes after the last
         * line of the group that is not blank, and a missing group is appended after a
         * blank line. A line that gains content also gains a line break.
         */
        Settings,
        /**
         * As the INI library of the theme files loads them: names compare without regard
         * to ASCII case, sections of the same name merge, the last duplicate of a key
         * wins, a UTF-8 signature is skipped and a NUL byte ends the text. Lines break at
         * "\r", "\n" or "\r\n"; an unclosed header names no group, and a header's name
         * may start on a later line. Only the value itself of a set key changes. A new key
         * goes after the last line of the group that holds neither a comment nor only
         * blanks, with the line break of that line; a missing group is appended.
         */
        Theme,
    };

    IniLineEditor(const QByteArray &text, Dialect dialect);

    /** The text with every edit made so far. */
    QByteArray text() const;

    /** Whether the text has a header that opens @p group. */
    bool hasGroup(const QByteArray &group) const;

    /** Whether @p key has a line in @p group. */
    bool hasKey(const QByteArray &group, const QByteArray &key) const;

    /**
     * The value of @p key in @p group as the dialect's reader takes it (the last of
     * duplicates), without surrounding blanks and unescaped in no other way; empty when
     * the key is missing.
     */
    QByteArray value(const QByteArray &group, const QByteArray &key) const;

    /**
     * Gives @p key in @p group the raw @p value, which must hold no line break. A missing
     * key is added after the group's last line as it is now, and a missing group where
     * the dialect adds one.
     */
    void setValue(const QByteArray &group, const QByteArray &key, const QByteArray &value);

    /** Drops every line of @p key in @p group, with its line break. */
    void removeKey(const QByteArray &group, const QByteArray &key);

private:
    struct Line
    {
        enum Kind { Blank, Comment, Header, Entry, Other };
        Kind kind = Blank;
        int begin = 0; ///< where the line starts
        int contentEnd = 0; ///< where its line break starts
        int end = 0; ///< after its line break; contentEnd for a last line without one
        QByteArray name; ///< of the group a header opens, or of an entry's key
        bool opensGroup = false; ///< for a header: whether it names a group at all
        int valueBegin = 0; ///< an entry's value as read, without surrounding blanks
        int valueEnd = 0;
        int replaceBegin = 0; ///< the bytes a new value takes the place of
        int replaceEnd = 0;
    };

    void scan();
    void scanLines();
    void scanTheme();
    Line lineAt(int begin, int contentEnd, int end) const;
    bool sameName(const QByteArray &a, const QByteArray &b) const;
    QVector<int> entriesOf(const QByteArray &group, const QByteArray &key) const;
    int anchorOf(const QByteArray &group) const;
    QByteArray firstLineBreak() const;
    void addKey(const QByteArray &group, const QByteArray &key, const QByteArray &value);
    void addGroup(const QByteArray &group, const QByteArray &key, const QByteArray &value);

    QByteArray m_text;
    Dialect m_dialect;
    QByteArray m_lineBreak; ///< what new lines end with where no neighbour tells
    QVector<Line> m_lines;
};
} // namespace FileIO

#endif
