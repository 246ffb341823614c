/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The desktop stand-ins: session name, directories and the suitability check.
*/
#include <veltcore.h>
#include <veltuidesktopentry.h>

#include <testfiles.h>

#include <QTemporaryDir>
#include <QTest>

// Tests the session-name and directory lookups of the core library and the start checks of desktop
// entries, with HOME redirected to a temporary directory so that nothing touches the real user's
// files.
class VeltPlatformTest : public QObject
{
    Q_OBJECT

private:
    // Serves as HOME for every test function; it is removed when the test object is destroyed.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The user configuration directory falls back to HOME, so paths() can predict it as this
        // directory plus "/.config/velt".
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }

    void sessionName_data()
    {
        QTest::addColumn<QByteArray>("desktops");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("unset") << QByteArray() << false << QByteArray();
        // An empty but set variable must also give a null pointer, the same as an unset one.
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("one") << QByteArray("Velt") << true << QByteArray("Velt");
        QTest::newRow("several") << QByteArray("Velt:KDE") << true << QByteArray("Velt");
        // Only the text before the first colon is taken, so ":KDE" gives an empty name and thus
        // null, not "KDE".
        QTest::newRow("empty first") << QByteArray(":KDE") << true << QByteArray();
    }

    void sessionName()
    {
        QFETCH(QByteArray, desktops);
        QFETCH(bool, set);
        QFETCH(QByteArray, name);
        if (set) {
            qputenv("XDG_CURRENT_DESKTOP", desktops);
        } else {
            qunsetenv("XDG_CURRENT_DESKTOP");
        }
        const char *session = veltSessionName();
        QCOMPARE(QByteArray(session), name);
        // QByteArray built from a null pointer is empty, so the comparison above cannot tell null
        // from empty; this line checks that null comes back exactly when no name is expected.
        QCOMPARE(session == nullptr, name.isEmpty());
    }

    void paths()
    {
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(QString::fromStdString(veltGetPath(VeltUserConfigDir)), m_dir.path() + QStringLiteral("/.config/velt"));
        qputenv("XDG_CONFIG_HOME", "relative/config");
        // A relative XDG_CONFIG_HOME is ignored, so the result is the same as with the variable
        // unset.
        QCOMPARE(QString::fromStdString(veltGetPath(VeltUserConfigDir)), m_dir.path() + QStringLiteral("/.config/velt"));
        qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
        QCOMPARE(veltGetPath(VeltUserConfigDir), std::string("/elsewhere/config/velt"));
        QCOMPARE(veltGetPath(VeltDataDir), std::string("/usr/share/velt"));
        QVERIFY(veltGetPath(VeltSystemConfigDir).empty());
        // 42 lies outside the kinds 0 to 3 and must give an empty path rather than reading past
        // the table.
        QVERIFY(veltGetPath(static_cast<VeltDir>(42)).empty());
    }

    void suitability_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<int>("error");

        // Common start of most rows: a valid application group without Exec, to which each row
        // appends its own lines.
        const QByteArray app = "[Desktop Entry]\nType=Application\nName=A\n";
        QTest::newRow("startable") << app + "Exec=true --flag %U\n" << true << false << 0;
        QTest::newRow("absolute program") << app + "Exec=/bin/sh -c 'exit 0'\n" << true << false << 0;
        QTest::newRow("hidden") << app + "Exec=true\nHidden=true\n" << true << true << 0;
        QTest::newRow("autostart switched off") << app + "Exec=true\nX-GNOME-Autostart-enabled=false\n" << true << true << 0;
        QTest::newRow("other session only") << app + "Exec=true\nOnlyShowIn=GNOME;\n" << true << true << 0;
        // OnlyShowIn is compared without regard to case, so "velt" matches the session "Velt".
        QTest::newRow("this session, other case") << app + "Exec=true\nOnlyShowIn=velt;\n" << true << false << 0;
        // KDE is the second element of the "Velt:KDE" set in suitability(); every element counts
        // as a session this process runs in.
        QTest::newRow("second desktop of the session") << app + "Exec=true\nOnlyShowIn=KDE;\n" << true << false << 0;
        QTest::newRow("excluded here") << app + "Exec=true\nNotShowIn=Velt;\n" << true << true << 0;
        QTest::newRow("no group") << QByteArray("[Other]\nExec=true\n") << false << false << 1;
        // The type check comes before the Exec check, so a Link without Exec reports 2, not 3.
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=file:///\n") << true << false << 2;
        QTest::newRow("no exec") << app << true << false << 3;
        QTest::newRow("blank exec") << app + "Exec=  \n" << true << false << 3;
        QTest::newRow("unbalanced quote") << app + "Exec=true 'oops\n" << true << false << 4;
        // The pipe is shell syntax, which the argument splitter refuses, giving 4.
        QTest::newRow("shell syntax") << app + "Exec=true | cat\n" << true << false << 4;
        // TryExec is checked before the Exec program, so "true" being installed does not help
        // here.
        QTest::newRow("try exec missing") << app + "Exec=true\nTryExec=velt-no-such-program\n" << true << false << 5;
        QTest::newRow("program missing") << app + "Exec=velt-no-such-program\n" << true << false << 6;
        // "$DIR" is replaced in suitability() by the temporary directory; the path contains a
        // slash, so it is checked as a file that must be executable instead of being searched in
        // PATH.
        QTest::newRow("program not executable") << app + "Exec=$DIR/plain-file\n" << true << false << 6;
    }

    void suitability()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QFETCH(bool, skipped);
        QFETCH(int, error);

        // A fixed session list keeps the OnlyShowIn and NotShowIn rows independent of the
        // environment the tests run in.
        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        QVERIFY(TestFiles::write(m_dir.path() + QStringLiteral("/plain-file"), "not a program\n"));
        const QString path = m_dir.path() + QStringLiteral("/entry.desktop");
        QVERIFY(TestFiles::write(path, content.replace("$DIR", m_dir.path().toLocal8Bit())));
        VeltUIDesktopEntry entry(path);
        QCOMPARE(entry.load(), loads);
        // isSuitable writes the code whenever the pointer is not null, so every row's expected
        // code is really produced by the call.
        SuitableError code = SuitableNoError;
        QCOMPARE(entry.isSuitable(&code), skipped);
        QCOMPARE(static_cast<int>(code), error);
    }

    void missingFileDoesNotLoad()
    {
        // The file is never created, so load fails and the entry stays unloaded.
        VeltUIDesktopEntry entry(m_dir.path() + QStringLiteral("/missing.desktop"));
        QVERIFY(!entry.load());
        SuitableError code = SuitableNoError;
        QVERIFY(!entry.isSuitable(&code));
        QCOMPARE(code, SuitableInvalidFile);
    }
};

QTEST_GUILESS_MAIN(VeltPlatformTest)

#include "veltplatformtest.moc"
