/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    The INI line editor in each dialect: what an edit changes, and that nothing else does.
*/
#include "inilineeditor.h"

#include <QTest>

using FileIO::IniLineEditor;

// Registered as a metatype so that QTest::addColumn and QFETCH can carry the dialect enum as a
// column of row data.
Q_DECLARE_METATYPE(IniLineEditor::Dialect)

class IniLineEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edit_data();
    void edit();
    void value_data();
    void value();
};

// Each row gives one edit and the exact bytes expected afterwards, so any stray change to
// untouched lines, spacing or line breaks fails the comparison.
void IniLineEditorTest::edit_data()
{
    QTest::addColumn<IniLineEditor::Dialect>("dialect");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    const IniLineEditor::Dialect desktop = IniLineEditor::DesktopEntry;
    const QByteArray entry = "Desktop Entry";
    // In the desktop dialect, lineAt sets replaceBegin to the line's start and withoutOptions
    // drops "[$e]", so "  Exec[$e] = old" matches "Exec" and is rewritten whole as "Exec=new".
    QTest::newRow("desktop: replace drops options, keeps comments")
        << desktop << QByteArray("# head\n[Desktop Entry]\n# note\nName=A\n  Exec[$e] = old\n") << entry << QByteArray("Exec") << false << QByteArray("new")
        << QByteArray("# head\n[Desktop Entry]\n# note\nName=A\nExec=new\n");
    // setValue walks the matches from the end, removing each one after the first and rewriting
    // only the first, so no later copy can override the new value.
    QTest::newRow("desktop: later duplicates dropped")
        << desktop << QByteArray("[Desktop Entry]\nHidden=false\nName=A\nHidden=true\n") << entry << QByteArray("Hidden") << false << QByteArray("true")
        << QByteArray("[Desktop Entry]\nHidden=true\nName=A\n");
    // Blank lines never anchor, but desktop comments do, so anchorOf stops at "# last"; the next
    // header ends the search and "Hidden=true" goes before the blank line.
    QTest::newRow("desktop: add before the blank lines of the next group")
        << desktop << QByteArray("[Desktop Entry]\nName=A\n# last\n\n[Desktop Action x]\nName=B\n") << entry << QByteArray("Hidden") << false
        << QByteArray("true") << QByteArray("[Desktop Entry]\nName=A\n# last\nHidden=true\n\n[Desktop Action x]\nName=B\n");
    // Once an anchor exists, anchorOf breaks at the next header, so the key joins the first
    // "[Desktop Entry]" and the second is left alone.
    QTest::newRow("desktop: add to the first of two groups")
        << desktop << QByteArray("[Desktop Entry]\nName=A\n[Other]\nX=1\n[Desktop Entry]\nType=App\n") << entry << QByteArray("Hidden") << false
        << QByteArray("true") << QByteArray("[Desktop Entry]\nName=A\nHidden=true\n[Other]\nX=1\n[Desktop Entry]\nType=App\n");
    // removeKey drops every matching line up to its end, including the "\r\n" of the first and the
    // "[$e]" copy.
    QTest::newRow("desktop: delete every copy") << desktop << QByteArray("[Desktop Entry]\nHidden=true\r\nName=A\nHidden[$e]=false\nExec=a\n") << entry
                                                << QByteArray("Hidden") << true << QByteArray() << QByteArray("[Desktop Entry]\nName=A\nExec=a\n");
    // Outside the theme dialect sameName is a plain byte comparison, so "[desktop entry]" opens
    // nothing, "name" differs from "Name", and the key is added as new.
    QTest::newRow("desktop: names compare exactly") << desktop << QByteArray("[desktop entry]\nName=a\n[Desktop Entry]\nname=a\n") << entry
                                                    << QByteArray("Name") << false << QByteArray("c")
                                                    << QByteArray("[desktop entry]\nName=a\n[Desktop Entry]\nname=a\nName=c\n");
    // "[Sub]" after the name does not start with "[$", so that header opens no group and "Name=B"
    // is not a match.
    QTest::newRow("desktop: a nested group is another group")
        << desktop << QByteArray("[Desktop Entry]\nName=A\n[Desktop Entry][Sub]\nName=B\n") << entry << QByteArray("Name") << false << QByteArray("C")
        << QByteArray("[Desktop Entry]\nName=C\n[Desktop Entry][Sub]\nName=B\n");
    // addGroup does nothing for desktop entries, so the text stays byte for byte the same.
    QTest::newRow("desktop: missing group is not added")
        << desktop << QByteArray("[Other]\nName=b\n") << entry << QByteArray("Name") << false << QByteArray("c") << QByteArray("[Other]\nName=b\n");
    // m_lineBreak is "\r\n" because the first "\n" has a '\r' before it, and the added line takes
    // that break.
    QTest::newRow("desktop: CRLF") << desktop << QByteArray("[Desktop Entry]\r\nName=A\r\n") << entry << QByteArray("Hidden") << false << QByteArray("true")
                                   << QByteArray("[Desktop Entry]\r\nName=A\r\nHidden=true\r\n");
    // The anchor line has no break, so one is put before the entry and none after it.
    QTest::newRow("desktop: no final line break") << desktop << QByteArray("[Desktop Entry]\nName=A") << entry << QByteArray("Hidden") << false
                                                  << QByteArray("true") << QByteArray("[Desktop Entry]\nName=A\nHidden=true");

    const IniLineEditor::Dialect settings = IniLineEditor::Settings;
    const QByteArray info = "Info";
    // Settings replace from just after '=' to contentEnd, so the space before "1" and the trailing
    // blank both go: "key = 1 " becomes "key =2".
    QTest::newRow("settings: replace after the =") << settings << QByteArray("[Info]\nkey = 1 \n; c\n") << info << QByteArray("key") << false << QByteArray("2")
                                                   << QByteArray("[Info]\nkey =2\n; c\n");
    // Every match in every "[Info]" section is rewritten, while "[Other]" is untouched.
    QTest::newRow("settings: every duplicate written") << settings << QByteArray("[Info]\nk=1\n[Other]\nk=9\n[Info]\nk=2\n") << info << QByteArray("k") << false
                                                       << QByteArray("3") << QByteArray("[Info]\nk=3\n[Other]\nk=9\n[Info]\nk=3\n");
    // In settings a comment is an anchor, so "k=5" follows "# c" and the blank line before
    // "[Next]" stays in place.
    QTest::newRow("settings: add after the comment ending the group") << settings << QByteArray("[Info]\na=1\n# c\n\n[Next]\nb=2\n") << info << QByteArray("k")
                                                                      << false << QByteArray("5") << QByteArray("[Info]\na=1\n# c\nk=5\n\n[Next]\nb=2\n");
    QTest::newRow("settings: delete") << settings << QByteArray("[Info]\na=1\nk=2\n") << info << QByteArray("k") << true << QByteArray()
                                      << QByteArray("[Info]\na=1\n");
    // The last line "b=2" has no break, so addGroup first ends it, adds a blank line because that
    // last line is not blank, then writes the group and key, each ending in "\n".
    QTest::newRow("settings: missing group after a blank line")
        << settings << QByteArray("[Other]\nb=2") << info << QByteArray("k") << false << QByteArray("5") << QByteArray("[Other]\nb=2\n\n[Info]\nk=5\n");
    // The text already ends with a blank line, so addGroup adds no further separator before
    // "[Info]".
    QTest::newRow("settings: names compare exactly") << settings << QByteArray("[info]\nk=1\n\n") << info << QByteArray("k") << false << QByteArray("2")
                                                     << QByteArray("[info]\nk=1\n\n[Info]\nk=2\n");
    QTest::newRow("settings: CRLF") << settings << QByteArray("[Info]\r\na=1\r\n") << info << QByteArray("k") << false << QByteArray("5")
                                    << QByteArray("[Info]\r\na=1\r\nk=5\r\n");
    // The matched line had no break, so the Settings branch appends m_lineBreak after the value.
    QTest::newRow("settings: no final line break gains one")
        << settings << QByteArray("[Info]\nk=1") << info << QByteArray("k") << false << QByteArray("2") << QByteArray("[Info]\nk=2\n");

    const IniLineEditor::Dialect theme = IniLineEditor::Theme;
    const QByteArray variables = "Variables";
    // Theme entries replace only the trimmed value span, so the indent and the blanks around '='
    // and after the value are kept.
    QTest::newRow("theme: only the value changes") << theme << QByteArray("[Variables]\n  Key \t=   false  \n") << variables << QByteArray("Key") << false
                                                   << QByteArray("true") << QByteArray("[Variables]\n  Key \t=   true  \n");
    // Theme names compare ASCII case-insensitively, so both sections and both keys match, and only
    // the last match is rewritten.
    QTest::newRow("theme: any case, merged sections, the last duplicate")
        << theme << QByteArray("[Variables]\nkey=1\n[Panel]\nx=1\n[VARIABLES]\nKEY=2\n") << variables << QByteArray("Key") << false << QByteArray("3")
        << QByteArray("[Variables]\nkey=1\n[Panel]\nx=1\n[VARIABLES]\nKEY=3\n");
    // Theme comments never anchor, so the key goes after "a=1", taking that line's own break.
    QTest::newRow("theme: add before a closing comment") << theme << QByteArray("[Variables]\na=1\n; end\n") << variables << QByteArray("Key") << false
                                                         << QByteArray("true") << QByteArray("[Variables]\na=1\nKey=true\n; end\n");
    QTest::newRow("theme: delete") << theme << QByteArray("# t\n[Variables]\nKEY=1\na=2\n") << variables << QByteArray("Key") << true << QByteArray()
                                   << QByteArray("# t\n[Variables]\na=2\n");
    // The text lacks a final break, so the theme branch of addGroup puts the break before the new
    // group and none after it.
    QTest::newRow("theme: missing group, no final line break") << theme << QByteArray("[Colors]\na=1\n; end") << variables << QByteArray("Key") << false
                                                               << QByteArray("true") << QByteArray("[Colors]\na=1\n; end\n[Variables]\nKey=true");
    // firstLineBreak finds a lone '\r' first, so lines here end in "\r" and the added line reuses
    // it.
    QTest::newRow("theme: CR line breaks") << theme << QByteArray("[Variables]\rWallpaper=sea.png\r") << variables << QByteArray("Key") << false
                                           << QByteArray("true") << QByteArray("[Variables]\rWallpaper=sea.png\rKey=true\r");
    QTest::newRow("theme: CRLF") << theme << QByteArray("[Variables]\r\na=1\r\n\r\n[Panel]\r\n") << variables << QByteArray("Key") << false
                                 << QByteArray("true") << QByteArray("[Variables]\r\na=1\r\nKey=true\r\n\r\n[Panel]\r\n");
    // scanTheme starts after the three signature bytes, and startOfLine never goes back past them,
    // so the signature survives.
    QTest::newRow("theme: UTF-8 signature") << theme << QByteArray("\xEF\xBB\xBF[Variables]\nKey=0\n") << variables << QByteArray("Key") << false
                                            << QByteArray("1") << QByteArray("\xEF\xBB\xBF[Variables]\nKey=1\n");
    // The header stops at the line break without ']', so opensGroup is false and a new
    // "[Variables]" group is appended.
    QTest::newRow("theme: an unclosed header names no group") << theme << QByteArray("[Variables\nKey=false\n") << variables << QByteArray("Key") << false
                                                              << QByteArray("true") << QByteArray("[Variables\nKey=false\n[Variables]\nKey=true\n");
    // Skipping blanks after '[' crosses the line break, so the header's name is "Variables" read
    // from the next line.
    QTest::newRow("theme: a header name on the next line")
        << theme << QByteArray("[\nVariables]\nKey=0\n") << variables << QByteArray("Key") << false << QByteArray("1") << QByteArray("[\nVariables]\nKey=1\n");
    // An explicit length keeps the NUL and the bytes after it; scanTheme stops at the NUL (index
    // 9), so only "[Colors]" is seen and a group is appended: 28 + 18 bytes = 46.
    QTest::newRow("theme: nothing after a NUL byte counts")
        << theme << QByteArray("[Colors]\n\0[Variables]\nKey=1\n", 28) << variables << QByteArray("Key") << false << QByteArray("2")
        << QByteArray("[Colors]\n\0[Variables]\nKey=1\n[Variables]\nKey=2\n", 46);
}

void IniLineEditorTest::edit()
{
    QFETCH(IniLineEditor::Dialect, dialect);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, key);
    QFETCH(bool, remove);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    // A fresh editor per row; the constructor scans the text and fixes m_lineBreak before the
    // single edit.
    IniLineEditor editor(before, dialect);
    if (remove) {
        editor.removeKey(group, key);
    } else {
        editor.setValue(group, key, value);
    }
    QCOMPARE(editor.text(), after);
}

void IniLineEditorTest::value_data()
{
    QTest::addColumn<IniLineEditor::Dialect>("dialect");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("value");

    // value takes the last match across both "[G]" sections; isBlank covers '\r', so " 2 \r" comes
    // back as "2".
    QTest::newRow("settings: the last, trimmed") << IniLineEditor::Settings << QByteArray("[G]\nk=1\n[H]\nk=9\n[G]\n k = 2 \r\n") << QByteArray("2");
    // Only the Settings dialect strips a pair of enclosing double quotes.
    QTest::newRow("settings: without its quotes") << IniLineEditor::Settings << QByteArray("[G]\nk=\"a b\"\n") << QByteArray("a b");
    QTest::newRow("settings: ; starts a comment") << IniLineEditor::Settings << QByteArray("[G]\nk=1\n;k=2\n") << QByteArray("1");
    // Without ';' comments, ";k=2" is an entry named ";k", which does not match "k".
    QTest::newRow("desktop: ; starts no comment") << IniLineEditor::DesktopEntry << QByteArray("[G]\n;k=2\nk=1\n") << QByteArray("1");
    QTest::newRow("desktop: options are no part of the key") << IniLineEditor::DesktopEntry << QByteArray("[G]\nk[$e]=1\n") << QByteArray("1");
    // Case-insensitive names make "[g]" and "K" match, and the theme dialect keeps the quotes.
    QTest::newRow("theme: any case, quotes kept") << IniLineEditor::Theme << QByteArray("[g]\nK=\"1\"\n") << QByteArray("\"1\"");
    // With no match, value returns an empty QByteArray.
    QTest::newRow("missing key") << IniLineEditor::Theme << QByteArray("[G]\nj=1\n") << QByteArray();
}

void IniLineEditorTest::value()
{
    QFETCH(IniLineEditor::Dialect, dialect);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);

    // Every row is read with group "G" and key "k".
    QCOMPARE(IniLineEditor(text, dialect).value("G", "k"), value);
}

QTEST_GUILESS_MAIN(IniLineEditorTest)

#include "inilineeditortest.moc"
