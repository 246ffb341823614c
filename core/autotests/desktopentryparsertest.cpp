/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The fast desktop-entry reader must read every file exactly as KDesktopFile does: the
    listing and the settings page would otherwise disagree with the editing rules, which
    read through KConfig. Compared on hand-picked files and on random ones.
*/
#include "desktopentryparser.h"

#include <testfiles.h>

#include <KConfigGroup>
#include <KDesktopFile>

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
// These are the keys compared between the two readers. Each file's readings cover all of them,
// whether or not the file has them.
const char *const keys[] = {"Name",
                            "Exec",
                            "Type",
                            "TryExec",
                            "Hidden",
                            "X-VELT-Force-Hidden",
                            "X-GNOME-Autostart-enabled",
                            "OnlyShowIn",
                            "NotShowIn",
                            "X-KDE-autostart-phase",
                            "X-KDE-autostart-after",
                            "Keywords",
                            "Comment"};

// Every reading the autostart rules make, as text, so a difference shows in the message.
QStringList readingsOf(const KConfigGroup &group)
{
    // Reads each boolean with both defaults, false and true. A value that neither reader takes as
    // a boolean then shows up as two different results instead of hiding behind one default.
    QStringList readings {QStringLiteral("exists=%1").arg(group.exists())};
    for (const char *key : keys) {
        readings << QStringLiteral("%1: has=%2 text=[%3] bool=%4/%5 list=[%6]")
                        .arg(QLatin1String(key))
                        .arg(group.hasKey(key))
                        .arg(group.readEntry(key, QStringLiteral("<none>")))
                        .arg(group.readEntry(key, false))
                        .arg(group.readEntry(key, true))
                        .arg(group.readXdgListEntry(key).join(QLatin1Char('|')));
    }
    return readings;
}

// Builds exactly the same text as the KConfigGroup overload, so QCOMPARE of the two lists points
// at the first key on which the readers disagree.
QStringList readingsOf(const DesktopEntryGroup &group)
{
    QStringList readings {QStringLiteral("exists=%1").arg(group.exists())};
    for (const char *key : keys) {
        readings << QStringLiteral("%1: has=%2 text=[%3] bool=%4/%5 list=[%6]")
                        .arg(QLatin1String(key))
                        .arg(group.hasKey(key))
                        .arg(group.readEntry(key, QStringLiteral("<none>")))
                        .arg(group.readEntry(key, false))
                        .arg(group.readEntry(key, true))
                        .arg(group.readXdgListEntry(key).join(QLatin1Char('|')));
    }
    return readings;
}

// Pieces of real and broken desktop files, for random files.
const QByteArrayList pieces {
    "[Desktop Entry]",
    "[Desktop Entry][Sub]",
    "[Desktop\\sEntry]",
    "[Desktop Action new]",
    "[Broken",
    "",
    "   ",
    "# comment",
    "  # indented comment",
    "Name=Foo",
    "Name = Spaced ",
    "Name[de]=Fuu",
    "Name[de_DE]=Fuu DE",
    "Name[C]=See",
    "Name[en_US]=Yankee",
    "Name[fr]=Fou",
    "Exec=sh -c \"echo \\\"hi\\\"; sleep 1\"",
    "Exec[de]=localized exec",
    "Type=Application",
    "Hidden=true",
    "Hidden=false",
    "Hidden=",
    "Hidden=No",
    "Hidden=OFF",
    "Hidden=0",
    "Hidden=maybe",
    "X-VELT-Force-Hidden=",
    "X-VELT-Force-Hidden=true",
    "X-GNOME-Autostart-enabled=false",
    "OnlyShowIn=KDE;",
    "OnlyShowIn=KDE;GNOME;",
    "OnlyShowIn=a\\;b;c",
    "OnlyShowIn=;;x;",
    "OnlyShowIn=trailing\\",
    "NotShowIn=Velt;",
    "NotShowIn=\\\\;x;",
    "X-KDE-autostart-phase=2",
    "X-KDE-autostart-after=\\sleading\\tand\\x41\\xZZ\\q",
    "Keywords=foo\\;bar;baz;",
    "Keywords[de]=eins;zwei;",
    "Comment=C:\\Program Files\\a\\ b.png",
    "Comment=\xc3\x9c"
    "nic\xc3\xb6"
    "de",
    "=no key",
    "no equals sign",
    "Key[a][b]=two locales",
    "Key[unterminated=value",
    "Name\\s2=escaped key",
    "Comment=\r",
    "Comment=\\x4",
    "Comment=\\x4G tail",
    "Comment=end\\x",
    "Comment=end\\",
};

QByteArray randomFile(QRandomGenerator &random)
{
    QByteArray text;
    // bounded's upper end is exclusive, so a file has from 1 to 13 lines, each drawn from pieces.
    const int lines = random.bounded(1, 14);
    for (int i = 0; i < lines; ++i) {
        text += pieces.at(random.bounded(pieces.size()));
        // About one line in six ends with CRLF, so files often mix both line ends.
        text += random.bounded(6) == 0 ? "\r\n" : "\n";
    }
    if (random.bounded(4) == 0) {
        // In one file of four, the last byte is dropped. After "\n" this leaves no final line end;
        // after "\r\n" it leaves a bare "\r".
        text.chop(1);
    }
    return text;
}
} // namespace

class DesktopEntryParserTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // KDesktopFile reads from disk while parse takes bytes, so the text is written out first. Only
    // a file that parse marks exact is compared.
    void compare(const QByteArray &text)
    {
        const QString path = m_dir.path() + QStringLiteral("/entry.desktop");
        QVERIFY(TestFiles::write(path, text));
        const KDesktopFile file(path);
        const DesktopEntryGroup group = DesktopEntryGroup::parse(text);
        QVERIFY(group.isExact());
        QCOMPARE(readingsOf(group), readingsOf(file.desktopGroup()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Localized values depend on the locale, so the run logs which one both readers resolve
        // against.
        qInfo("localized values are read for \"%s\"", DesktopEntryGroup::currentLocale().constData());
        // KConfig reports every broken line it skips; this test feeds it many on purpose.
        QLoggingCategory::setFilterRules(QStringLiteral("kf.config.core.warning=false"));
    }

    void sameAsKConfig_data()
    {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nName=Foo\nExec=foo\n");
        QTest::newRow("empty group") << QByteArray("[Desktop Entry]\n");
        QTest::newRow("other group only") << QByteArray("[Desktop Action a]\nName=A\n");
        QTest::newRow("entries before any group") << QByteArray("Name=Outside\n[Desktop Entry]\nType=Application\n");
        QTest::newRow("group given twice") << QByteArray("[Desktop Entry]\nName=A\n[Other]\nName=B\n[Desktop Entry]\nExec=C\n");
        QTest::newRow("localized names") << QByteArray("[Desktop Entry]\nName[de]=Fuu\nName=Foo\nName[de_DE]=Fuu DE\nName[C]=See\n");
        QTest::newRow("CRLF and spaces") << QByteArray("[Desktop Entry]\r\n  Name = Foo Bar  \r\nHidden = true\r\n");
        // Covers known escapes, a hex escape and the unknown escape "\q", plus "\;" and "\\;"
        // inside a list.
        QTest::newRow("escapes") << QByteArray("[Desktop Entry]\nName=\\sa\\tb\\nc\\\\d\\x41\\q\nKeywords=a\\;b;c\\\\;d;\n");
        QTest::newRow("boolean words") << QByteArray("[Desktop Entry]\nHidden=YES\nX-VELT-Force-Hidden=\nX-GNOME-Autostart-enabled=Off\n");
    }

    void sameAsKConfig()
    {
        QFETCH(QByteArray, text);
        compare(text);
    }

    // KConfig's options are left to KConfig; a value may still hold the characters.
    void optionsAreLeftToKConfig_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("exact");

        // Exact is false wherever KConfig options or duplicate keys decide the result. Such files
        // are left to KConfig rather than read by the fast reader.
        QTest::newRow("immutable key") << QByteArray("[Desktop Entry]\nHidden[$i]=true\n") << false;
        QTest::newRow("immutable group") << QByteArray("[Desktop Entry][$i]\nHidden=true\n") << false;
        QTest::newRow("immutable file") << QByteArray("[$i]\n[Desktop Entry]\nHidden=true\n") << false;
        QTest::newRow("deleted key") << QByteArray("[Desktop Entry]\nHidden=true\nHidden[$d]\n") << false;
        // "[$x]" inside a value is just text, so this file stays exact.
        QTest::newRow("in a value") << QByteArray("[Desktop Entry]\nExec=sh -c 'echo [$x]'\n") << true;
        QTest::newRow("key given twice") << QByteArray("[Desktop Entry]\nHidden=true\nHidden=false\n") << false;
        QTest::newRow("key given twice in two copies of the group") << QByteArray("[Desktop Entry]\nName=A\n[Desktop Entry]\nName=C\n") << false;
        // Localized variants of one key are separate keys, not duplicates.
        QTest::newRow("one value per language") << QByteArray("[Desktop Entry]\nName=A\nName[de]=B\nName[fr]=C\n") << true;
    }

    void optionsAreLeftToKConfig()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, exact);
        QCOMPARE(DesktopEntryGroup::parse(text).isExact(), exact);
    }

    void sameAsKConfigOnRandomFiles()
    {
        int exact = 0;
        // The seed is random on each run and is printed on failure, so a failing file can be made
        // again.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int i = 0; i < 3000; ++i) {
            const QByteArray text = randomFile(random);
            if (!DesktopEntryGroup::parse(text).isExact()) {
                continue;
            }
            ++exact;
            compare(text);
            // A failing check inside compare returns only from compare, so the loop asks whether
            // the test has failed, logs the file with its CRs made visible, and stops.
            if (QTest::currentTestFailed()) {
                qWarning("seed %u, file %d:\n%s", seed, i, QByteArray(text).replace('\r', "<CR>").constData());
                return;
            }
        }
        // The comparison must not dwindle to the files the reader leaves to KConfig.
        QVERIFY2(exact > 1000, qPrintable(QString::number(exact)));
    }
};

QTEST_GUILESS_MAIN(DesktopEntryParserTest)

#include "desktopentryparsertest.moc"
