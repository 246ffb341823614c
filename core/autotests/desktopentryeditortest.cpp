/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Edits of desktop entries: only the edited keys' lines change, the file is replaced in
    one step or not at all, and a link is replaced instead of written through. Runs in a
    private mount namespace, where it mounts full and read-only file systems.
*/
#include "desktopentryeditor.h"
#include "atomicfile.h"

#include <testfiles.h>

#include <KDesktopFile>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Applies edits written as "set:Key=text", "bool:Key=true", "list:Key=a|b", "del:Key".
void applyEdits(DesktopEntryEditor &editor, const QStringList &edits)
{
    // Parses each edit as kind, key and value: "kind" is everything before the first colon, and
    // the key runs up to the first equals sign after it. The value keeps everything after that
    // sign, including further equals signs and leading or trailing spaces, so
    // "set:X-KDE-autostart-after= a\\b\tc " keeps its blanks.
    for (const QString &edit : edits) {
        const int colon = edit.indexOf(QLatin1Char(':'));
        const QString kind = edit.left(colon);
        const QString rest = edit.mid(colon + 1);
        const int equals = rest.indexOf(QLatin1Char('='));
        // With no equals sign, as in "del:Hidden", indexOf gives -1, so the whole rest is the key;
        // the value then becomes the whole rest too, but a delete never reads it.
        const QString key = equals < 0 ? rest : rest.left(equals);
        const QString value = rest.mid(equals + 1);
        if (kind == QLatin1String("set")) {
            editor.writeEntry(key, value);
        } else if (kind == QLatin1String("bool")) {
            editor.writeEntry(key, value == QLatin1String("true"));
        } else if (kind == QLatin1String("int")) {
            editor.writeEntry(key, value.toInt());
        } else if (kind == QLatin1String("list")) {
            // Empty parts are skipped, so "list:OnlyShowIn=" passes an empty list rather than a
            // list of one empty string.
            editor.writeXdgListEntry(key, value.split(QLatin1Char('|'), Qt::SkipEmptyParts));
        } else {
            editor.deleteEntry(key);
        }
    }
}

bool validates(const QString &path)
{
    // Passes only when the validator exits with 0; if the program cannot be started or crashes,
    // execute returns a negative value, so this also counts as a failure.
    return QProcess::execute(QStringLiteral("desktop-file-validate"), {QStringLiteral("--no-hints"), path}) == 0;
}

// Uses lstat, so for a symbolic link it reports the link's own mode, not its target's.
uint modeOf(const QString &path)
{
    struct stat info;
    // Keeps only the permission and special bits. The 0xffff returned on failure is above 07777,
    // so a failed lstat can never equal an expected mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

// The leading comment, four keys and 200 localized Name lines of about 50 bytes each give roughly
// 10 KB. Writing a new copy of it therefore needs space that the full and read-only tests deny.
const QByteArray bigEntry = [] {
    QByteArray text = "# Written by hand; keep these notes.\n[Desktop Entry]\nType=Application\nName=Big\nExec=big\n";
    for (int i = 0; i < 200; ++i) {
        text += "Name[x" + QByteArray::number(i) + "]=A translated name that takes some room " + QByteArray::number(i) + "\n";
    }
    return text;
}();
} // namespace

// Most tests go through the file at path() inside one temporary directory. init() empties that
// directory before each test function and each data row.
class DesktopEntryEditorTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path() const
    {
        return m_dir.path() + QStringLiteral("/entry.desktop");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase stops the whole run, so without the sandbox no test mounts
        // anything.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "mounts file systems: run it through ctest, which starts it in a private mount namespace");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty(), "desktop-file-validate (desktop-file-utils) is needed");
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        TestFiles::clear(m_dir.path());
    }

    // Each row gives the exact bytes before, the edits in applyEdits' notation, and the exact
    // bytes expected after commit.
    void edit_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QByteArray>("after");

        // Holds a comment and a localized Name line, so the rows also check that untouched lines
        // come through byte for byte.
        const QByteArray head = "# comment\n[Desktop Entry]\nType=Application\nName=Foo\nName[de]=Fuu\nExec=foo\n";
        const QByteArray action = "\n[Desktop Action new]\nName=New\nExec=foo --new\n";
        const QStringList hide {QStringLiteral("bool:Hidden=true")};

        QTest::newRow("replaced where it stands") << head + "Hidden=false\nIcon=foo\n" + action << hide << head + "Hidden=true\nIcon=foo\n" + action;
        // The new key goes after Exec=foo, the last key line of [Desktop Entry], and before the
        // blank line that separates the action group.
        QTest::newRow("added at the end of the group, before the blank line") << head + action << hide << head + "Hidden=true\n" + action;
        QTest::newRow("added at the end of the file") << head << hide << head + "Hidden=true\n";
        // The editor adds a line end before the new key but does not add one after it, so the file
        // still ends without one.
        QTest::newRow("no line end at the end of the file") << QByteArray("[Desktop Entry]\nType=Application\nName=Foo\nExec=foo") << hide
                                                            << QByteArray("[Desktop Entry]\nType=Application\nName=Foo\nExec=foo\nHidden=true");
        QTest::newRow("CRLF line ends kept and used")
            << QByteArray("[Desktop Entry]\r\nType=Application\r\nName=Foo\r\nExec=foo\r\nHidden=false\r\n")
            << QStringList {QStringLiteral("bool:Hidden=true"), QStringLiteral("int:X-KDE-autostart-phase=2")}
            << QByteArray("[Desktop Entry]\r\nType=Application\r\nName=Foo\r\nExec=foo\r\nHidden=true\r\nX-KDE-autostart-phase=2\r\n");
        // Both copies of [Desktop Entry] lose the key, while the same key in [Other] stays.
        QTest::newRow("deleted from every copy of the group")
            << QByteArray("[Desktop Entry]\nHidden=true\nName=A\n[Other]\nHidden=true\n[Desktop Entry]\nHidden=true\n")
            << QStringList {QStringLiteral("del:Hidden")} << QByteArray("[Desktop Entry]\nName=A\n[Other]\nHidden=true\n[Desktop Entry]\n");
        QTest::newRow("later duplicates dropped, since they would win")
            << QByteArray("[Desktop Entry]\nHidden=false\nName=A\nHidden=false\n") << hide << QByteArray("[Desktop Entry]\nHidden=true\nName=A\n");
        // "[$e]" marks options on the same key, so that line is the one replaced, and it is
        // written back without the options.
        QTest::newRow("key with options is the key") << QByteArray("[Desktop Entry]\nName=A\nHidden[$e]=false\n") << hide
                                                     << QByteArray("[Desktop Entry]\nName=A\nHidden=true\n");
        QTest::newRow("localized key is another key") << QByteArray("[Desktop Entry]\nName=A\nHidden[de]=false\n") << hide
                                                      << QByteArray("[Desktop Entry]\nName=A\nHidden[de]=false\nHidden=true\n");
        QTest::newRow("nested group is another group") << QByteArray("[Desktop Entry]\nName=A\n[Desktop Entry][Sub]\nHidden=false\n") << hide
                                                       << QByteArray("[Desktop Entry]\nName=A\nHidden=true\n[Desktop Entry][Sub]\nHidden=false\n");
        // The last line is a comment with no line end, so the expected result adds "\n" before the
        // new key.
        const QByteArray escapes = "[Desktop Entry]\nType=Application\nName=Foo\nExec=sh -c \"echo \\\"hi\\\"; sleep 1\"\nKeywords=foo\\;bar;baz;\n"
                                   "Path=C:\\Program Files\nIcon=a\\ b.png\n  Comment = spaced  \n#tail comment";
        QTest::newRow("escapes and spacing of other lines kept") << escapes << hide << escapes + "\nHidden=true";
        // "KDE|a;b" splits into "KDE" and "a;b". The semicolon inside an item is written as "\;",
        // and each item ends with ";".
        QTest::newRow("list syntax") << head << QStringList {QStringLiteral("list:Keywords=KDE|a;b")} << head + "Keywords=KDE;a\\;b;\n";
        QTest::newRow("empty list is an empty value") << head + "OnlyShowIn=KDE;\n"
                                                      << QStringList {QStringLiteral("list:OnlyShowIn=")} << head + "OnlyShowIn=\n";
        // Leading and trailing spaces become "\s", the backslash doubles and the tab becomes "\t".
        // The space inside the value is left as it is.
        QTest::newRow("string escapes") << head << QStringList {QStringLiteral("set:X-KDE-autostart-after= a\\b\tc ")}
                                        << head + "X-KDE-autostart-after=\\sa\\\\b\\tc\\s\n";
        QTest::newRow("setting what is there changes nothing") << head + "Hidden=true\n" << hide << head + "Hidden=true\n";
    }

    void edit()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, after);

        QVERIFY(TestFiles::write(path(), before));
        // Some rows start from files the validator rejects, so the result only has to validate
        // when the input did.
        const bool validBefore = validates(path());
        DesktopEntryEditor editor(path());
        QVERIFY(editor.isValid());
        applyEdits(editor, edits);
        QVERIFY(editor.commit());
        QCOMPARE(TestFiles::read(path()), after);
        if (validBefore) {
            QVERIFY(validates(path()));
        }
    }

    // What the editor writes reads back as the same values.
    void valuesReadBack()
    {
        QVERIFY(TestFiles::write(path(), "[Desktop Entry]\nType=Application\nName=Foo\nExec=foo\n"));
        const QString text = QStringLiteral(" lead\\back\nline\ttab trail ");
        const QStringList list {QStringLiteral("KDE"), QStringLiteral("semi;colon"), QStringLiteral("with space"), QStringLiteral("Ünïcode")};
        {
            DesktopEntryEditor editor(path());
            editor.writeEntry(QStringLiteral("X-Text"), text);
            editor.writeXdgListEntry(QStringLiteral("X-List"), list);
            editor.writeEntry(QStringLiteral("X-Number"), 2);
            editor.writeEntry(QStringLiteral("X-Flag"), true);
            QVERIFY(editor.commit());
        }
        // KDesktopFile is a separate reader, so this checks what is on disk, not the editor's own
        // view of it.
        const KDesktopFile file(path());
        const KConfigGroup group = file.desktopGroup();
        QCOMPARE(group.readEntry("X-Text", QString()), text);
        QCOMPARE(group.readXdgListEntry("X-List"), list);
        QCOMPARE(group.readEntry("X-Number", 0), 2);
        QCOMPARE(group.readEntry("X-Flag", false), true);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("before");

        QTest::newRow("immutable key") << QByteArray("[Desktop Entry]\nName=A\nHidden[$i]=false\n");
        QTest::newRow("immutable group") << QByteArray("[Desktop Entry][$i]\nName=A\n");
        QTest::newRow("immutable file") << QByteArray("[$i]\n[Desktop Entry]\nName=A\n");
        QTest::newRow("no desktop entry group") << QByteArray("[Something]\nName=A\n");
        // The literal is split so the hex escape ends before the next letter, which would
        // otherwise be read as another hex digit.
        QTest::newRow("not an entry at all") << QByteArray("\x7f"
                                                           "ELF\x02\x01\x01");
        // A single long line pushes the file just past desktopEntrySizeLimit.
        QTest::newRow("beyond the size limit") << QByteArray("[Desktop Entry]\nName=A\nX-Line=" + QByteArray(AtomicFile::desktopEntrySizeLimit, 'a') + "\n");
    }

    // The same edit on every row must fail, give a non-empty error and leave the file's bytes
    // unchanged.
    void refusals()
    {
        QFETCH(QByteArray, before);
        QVERIFY(TestFiles::write(path(), before));
        DesktopEntryEditor editor(path());
        editor.writeEntry(QStringLiteral("Hidden"), true);
        QString error;
        QVERIFY(!editor.commit(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(TestFiles::read(path()), before);
    }

    void fullDiskKeepsTheFile()
    {
        const QString disk = m_dir.path() + QStringLiteral("/disk");
        QVERIFY(QDir().mkpath(disk));
        // Mounts a small tmpfs over the directory so that filling it affects no other file system.
        QVERIFY(TestFiles::mountTmpfs(disk, 64));
        const QString file = disk + QStringLiteral("/big.desktop");
        QVERIFY(TestFiles::write(file, bigEntry));
        QVERIFY(TestFiles::fillFileSystem(disk));

        DesktopEntryEditor editor(file);
        editor.writeEntry(QStringLiteral("Hidden"), true);
        const bool committed = editor.commit();
        // The contents and the listing are taken before unmounting, because afterwards the
        // directory shows only what lies under the mount.
        const QByteArray after = TestFiles::read(file);
        const QStringList rest = QDir(disk).entryList(QDir::Files | QDir::Hidden);
        // The unmount comes before the checks, so a failing check, which returns at once, cannot
        // leave the mount in place.
        QVERIFY(TestFiles::unmount(disk));
        QVERIFY(!committed);
        QCOMPARE(after, bigEntry);
        // Only the filler and the entry may remain, so a commit that fails for lack of space must
        // leave no partly written file behind.
        QCOMPARE(rest, (QStringList {QStringLiteral(".filler"), QStringLiteral("big.desktop")}));
    }

    void readOnlyDirectoryKeepsTheFile()
    {
        QVERIFY(TestFiles::write(path(), bigEntry));
        QVERIFY(TestFiles::mountReadOnly(m_dir.path()));
        DesktopEntryEditor editor(path());
        editor.writeEntry(QStringLiteral("Hidden"), true);
        const bool committed = editor.commit();
        // As in the full-disk test, the unmount happens before any check can return early and
        // leave the test directory read-only.
        QVERIFY(TestFiles::unmount(m_dir.path()));
        QVERIFY(!committed);
        QCOMPARE(TestFiles::read(path()), bigEntry);
    }

    // The link is replaced by the edited entry; what it pointed to keeps content and mode.
    void linkIsReplacedNotWrittenThrough()
    {
        QTemporaryDir outside;
        const QString target = outside.path() + QStringLiteral("/system.desktop");
        const QByteArray original = "[Desktop Entry]\nType=Application\nName=Sys\nExec=sys\n";
        QVERIFY(TestFiles::write(target, original));
        // Mode 0600 on the target lets the later checks see whether any chmod went through the
        // link.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(target, path()));

        // Making entries readable never reaches through the link either.
        QVERIFY(AtomicFile::addReadPermissionForAll(path()));
        QCOMPARE(modeOf(target), 0600u);

        DesktopEntryEditor editor(path());
        editor.writeEntry(QStringLiteral("Hidden"), true);
        // Commit succeeds because it replaces the link in the directory, even though the target
        // lies elsewhere.
        QVERIFY(editor.commit());
        QVERIFY(!QFileInfo(path()).isSymLink());
        QCOMPARE(TestFiles::read(path()), original + "Hidden=true\n");
        QCOMPARE(TestFiles::read(target), original);
        QCOMPARE(modeOf(target), 0600u);
    }

    void readPermissionAddedToRegularFilesOnly()
    {
        QVERIFY(TestFiles::write(path(), "x"));
        QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(AtomicFile::addReadPermissionForAll(path()));
        // 0600 becomes 0644: read permission is added for group and others, and nothing else
        // changes.
        QCOMPARE(modeOf(path()), 0644u);

        // A second name may be the only way to a private file elsewhere.
        const QString privateFile = m_dir.path() + QStringLiteral("/private");
        const QString secondName = m_dir.path() + QStringLiteral("/second.desktop");
        QVERIFY(TestFiles::write(privateFile, "secret"));
        QVERIFY(QFile::setPermissions(privateFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(::link(QFile::encodeName(privateFile).constData(), QFile::encodeName(secondName).constData()), 0);
        // The call still reports success for a file with a second hard link, but it leaves that
        // file's mode alone.
        QVERIFY(AtomicFile::addReadPermissionForAll(secondName));
        QCOMPARE(modeOf(privateFile), 0600u);

        const QString fifo = m_dir.path() + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A FIFO is skipped the same way: the call returns true and the mode stays 0600.
        QVERIFY(AtomicFile::addReadPermissionForAll(fifo));
        QCOMPARE(modeOf(fifo), 0600u);
    }

    // Neither the reader nor the editor opens a FIFO (which would wait for a writer), and
    // both refuse what is beyond the size limit.
    void readRefusesSpecialAndLargeFiles()
    {
        const QString fifo = m_dir.path() + QStringLiteral("/fifo.desktop");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QByteArray data = "kept";
        errno = 0;
        // Opening a FIFO for reading would block until a writer appears. This read has to return
        // false at once, with EINVAL and with the output buffer untouched.
        QVERIFY(!AtomicFile::read(fifo, &data));
        QCOMPARE(errno, EINVAL);
        QCOMPARE(data, QByteArray("kept"));
        QVERIFY(!DesktopEntryEditor(fifo).isValid());

        QVERIFY(TestFiles::write(path(), "[Desktop Entry]\nName=A\nX-Line=" + QByteArray(AtomicFile::desktopEntrySizeLimit, 'a') + "\n"));
        errno = 0;
        // Over the limit, the read fails with EFBIG, and the editor built on the same file reports
        // itself invalid.
        QVERIFY(!AtomicFile::read(path(), &data));
        QCOMPARE(errno, EFBIG);
        QVERIFY(!DesktopEntryEditor(path()).isValid());
        // A file of exactly desktopEntrySizeLimit bytes is still read, so the limit includes its
        // own value.
        const QByteArray limit(AtomicFile::desktopEntrySizeLimit, 'a');
        QVERIFY(TestFiles::write(path(), limit));
        QVERIFY(AtomicFile::read(path(), &data));
        QCOMPARE(data, limit);
    }

    void createNeverReplaces()
    {
        QVERIFY(AtomicFile::create(path(), "new", 0644));
        QCOMPARE(TestFiles::read(path()), QByteArray("new"));
        // A second create on an existing name fails and keeps the first contents.
        QVERIFY(!AtomicFile::create(path(), "other", 0644));
        QCOMPARE(TestFiles::read(path()), QByteArray("new"));

        const QString dangling = m_dir.path() + QStringLiteral("/dangling.desktop");
        const QString target = m_dir.path() + QStringLiteral("/target");
        QVERIFY(QFile::link(target, dangling));
        // A dangling link counts as an existing name. Create must neither follow it nor bring its
        // target into being.
        QVERIFY(!AtomicFile::create(dangling, "through", 0644));
        QVERIFY(!QFile::exists(target));
        // Lists every dot-named entry, broken links and special files included, to show that a
        // refused create leaves no hidden temporary file.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
};

QTEST_GUILESS_MAIN(DesktopEntryEditorTest)

#include "desktopentryeditortest.moc"
