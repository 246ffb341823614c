/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The helper's list of system-wide directories against every combination of the
    directory table, and path resolution on a small tree of directories and links.
*/
#include "systemwidedirectories.h"

#include <autostartdirectories.h>
#include <autostartrules.h>
#include <testfiles.h>

#include <QTemporaryDir>
#include <QTest>

// Checks the helper's list of system-wide directories against the directory table, and checks
// resolvedPath on a fresh temporary tree. That tree holds dir/sub, a regular file, a link to
// dir/sub and a link to a missing target. Each data row pairs a path with its expected result. The
// tree's root stands in for a placeholder, and an empty result means the path can't be resolved.
class SystemWideDirectoriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesDirectoryTable()
    {
        QStringList table;
        // Walks every int from the first to the last type and trigger value, turning each back
        // through the rules' conversions; combinations without a system-wide directory give an
        // empty path and are left out.
        for (int type = Autostart::DesktopFile; type <= Autostart::VeltDMFile; ++type) {
            for (int trigger = Autostart::BeforeSessionStartup; trigger <= Autostart::AfterShowLoginDialog; ++trigger) {
                const QString path =
                    AutostartDirectories::sourceDirPath(Autostart::SystemWide, AutostartRules::typeFromInt(type), AutostartRules::triggerFromInt(trigger));
                if (!path.isEmpty()) {
                    table << path;
                }
            }
        }
        QStringList helper = SystemWideDirectories::paths();
        // Sorting makes the comparison ignore order, but a duplicate on either side still makes
        // the lists differ.
        table.sort();
        helper.sort();
        QCOMPARE(helper, table);
    }

    void resolvedPath_data()
    {
        QTest::addColumn<QString>("path"); // "%ROOT%" is the test's directory
        QTest::addColumn<QString>("resolved"); // empty when it cannot be resolved

        QTest::newRow("directory") << "%ROOT%/dir"
                                   << "%ROOT%/dir";
        QTest::newRow("slashes and dots") << "%ROOT%//./dir/"
                                          << "%ROOT%/dir";
        QTest::newRow("up") << "%ROOT%/dir/sub/.."
                            << "%ROOT%/dir";
        QTest::newRow("link") << "%ROOT%/link"
                              << "%ROOT%/dir/sub";
        // The ".." applies to the link's target, dir/sub, so the result is dir and not the root.
        QTest::newRow("up from a link goes up from its target") << "%ROOT%/link/.."
                                                                << "%ROOT%/dir";
        QTest::newRow("missing at the end") << "%ROOT%/dir/new/newer/"
                                            << "%ROOT%/dir/new/newer";
        QTest::newRow("missing below a link") << "%ROOT%/link/new"
                                              << "%ROOT%/dir/sub/new";
        // This row and the following rows can't be resolved: ".." or "." after a missing
        // component, a dangling link, a path below a regular file, or a relative path.
        QTest::newRow("up from a missing directory") << "%ROOT%/dir/new/../sub"
                                                     << "";
        QTest::newRow("dot below a missing directory") << "%ROOT%/dir/new/."
                                                       << "";
        QTest::newRow("dangling link") << "%ROOT%/dangling"
                                       << "";
        QTest::newRow("below a dangling link") << "%ROOT%/dangling/new"
                                               << "";
        QTest::newRow("below a file") << "%ROOT%/file/new"
                                      << "";
        QTest::newRow("relative") << "dir"
                                  << "";
        QTest::newRow("root") << "/"
                              << "/";
    }

    void resolvedPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The canonical root is used because resolvedPath follows links, so expectations built on
        // a root reached through a link would not match.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(root + QStringLiteral("/dir/sub")));
        QVERIFY(TestFiles::write(root + QStringLiteral("/file"), "x"));
        QVERIFY(QFile::link(root + QStringLiteral("/dir/sub"), root + QStringLiteral("/link")));
        QVERIFY(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling")));

        // The "relative" and "root" rows have no placeholder and pass through unchanged.
        path.replace(QLatin1String("%ROOT%"), root);
        resolved.replace(QLatin1String("%ROOT%"), root);
        QCOMPARE(SystemWideDirectories::resolvedPath(path), resolved);
    }
};

QTEST_GUILESS_MAIN(SystemWideDirectoriesTest)

#include "systemwidedirectoriestest.moc"
