/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The change copier on small directory trees, and the error values it returns. Runs in a
    private mount namespace, where it mounts read-only and full file systems over fixtures.
*/
#include "changeshelper.h"

#include <ordinaryuser.h>
#include <testfiles.h>
#include <testtree.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Drives ChangesHelper::copy, which mirrors a source directory into a destination, over small
// trees built per test in a fresh temporary directory, and checks both the resulting tree and the
// CopyChangesError it returns. Trees are written and read back as sorted text lists through
// TestTree, so each case compares the destination before and after as plain lists, and pathsOf
// rewrites error paths the same way with %ROOT%. Tests that need an unwritable or full destination
// mount over it through TestFiles and must unmount before any check can return early, and one test
// reruns itself as an ordinary user. The last tests check CopyChangesError on its own: its paths,
// its printed message and its shared payload, which is why the type is registered here for use as
// a table column.
Q_DECLARE_METATYPE(CopyChangesError)

namespace {
// Lists of plain ASCII text, for the test tables.
QStringList strings(std::initializer_list<const char *> items)
{
    // Wraps each C string with fromUtf8; an empty brace list gives an empty QStringList, which the
    // tables use both for "no entries" and for "no changed files".
    QStringList result;
    for (const char *item : items) {
        result << QString::fromUtf8(item);
    }
    return result;
}

// Uses lstat so a link's own mode is read, not its target's, and keeps only the permission, set-id
// and sticky bits (07777). A failed lstat gives 0xffff, which no masked mode can equal, so a
// missing file fails the comparison instead of passing as 0.
uint modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

// Filled by captureMessage while errorValues has it installed as the Qt message handler; it is
// global across rows, so errorValues clears it before each use.
QList<QPair<QtMsgType, QString>> capturedMessages;

// Records only the type and text, the two things errorValues compares; the context is ignored.
void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(qMakePair(type, message));
}
} // namespace

class ChangesHelperTest : public QObject
{
    Q_OBJECT

private:
    // Recreated by init for every test function and data row, so each case starts from an empty
    // tree; replacing the pointer destroys the previous QTemporaryDir, which removes its
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Joins with '/' and does no cleaning, so an empty relative gives the root followed by a
    // slash.
    QString path(const QString &relative) const
    {
        return m_dir->path() + QLatin1Char('/') + relative;
    }

    // Sorted so that comparisons do not depend on the order in which TestTree lists entries; the
    // test root is passed as it is to TestTree::build, matching the %ROOT% form that link targets
    // take in the tables.
    QStringList snapshotOf(const QString &relative) const
    {
        QStringList entries = TestTree::snapshot(path(relative), m_dir->path());
        entries.sort();
        return entries;
    }

    // The paths an error carries, with the test's directory as "%ROOT%".
    QStringList pathsOf(const CopyChangesError &error) const
    {
        QStringList paths;
        // The order is fixed as directory, source file, destination file, file, and null accessors
        // are skipped. A copy failure therefore yields exactly two entries, source then
        // destination (e.g. %ROOT%/src/a, %ROOT%/dest/a), while every other error type in the
        // tables yields one.
        for (const QString &path : {error.dirPath(), error.sourceFilePath(), error.destFilePath(), error.filePath()}) {
            if (!path.isNull()) {
                paths << QString(path).replace(m_dir->path(), QLatin1String("%ROOT%"));
            }
        }
        return paths;
    }

    // Turns names relative to src into absolute source paths, the form copy expects for its
    // changed set; the set also merges any duplicate names.
    QSet<QString> changedPaths(const QStringList &names) const
    {
        QSet<QString> paths;
        for (const QString &name : names) {
            paths.insert(path(QStringLiteral("src/") + name));
        }
        return paths;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails at once outside the sandbox instead of mounting over fixtures in the caller's own
        // mount namespace.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "mounts file systems: run it through ctest, which starts it in a private mount namespace");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Each row gives a source tree, the destination relative to the test root, an existing
    // destination tree (empty means none is built), the changed names relative to src, whether
    // both arguments get a trailing slash, and the expected sorted destination. Entries read as
    // name=content for files, name/ for directories, name->target for links and name| for FIFOs.
    void mirrors_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("dest");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QStringList>("expected");

        // With no changed names, every source file is copied, as all rows with an empty changed
        // list show; the missing destination and its missing parents are created.
        QTest::newRow("everything into a deep missing destination")
            << strings({"a.desktop=A", "sub/b.desktop=B", "sub/deeper/c=C", "sub/empty/"}) << "missing/deeper/dest" << strings({}) << strings({}) << false
            << strings({"a.desktop=A", "sub/", "sub/b.desktop=B", "sub/deeper/", "sub/deeper/c=C", "sub/empty/"});
        // Even an empty source leaves an existing, empty destination, which the isDir check in
        // mirrors proves.
        QTest::newRow("empty source into a missing destination") << strings({}) << "missing/deeper/dest" << strings({}) << strings({}) << false << strings({});
        // The changed list filters only top-level files. a is listed twice and copied once; b
        // stays B1 although the source has B2; yet sub/c becomes C2 without being listed, because
        // subdirectories are mirrored whole.
        QTest::newRow("only changed files at the top level") << strings({"a=A2", "b=B2", "sub/c=C2"}) << "dest" << strings({"a=A1", "b=B1", "sub/c=C1"})
                                                             << strings({"a", "a"}) << false << strings({"a=A2", "b=B1", "sub/", "sub/c=C2"});
        // The changed names carry no slash while both directory arguments do, so matching them
        // must not depend on the trailing slash.
        QTest::newRow("trailing slashes are not part of entry paths")
            << strings({"a=A2", "b=B2"}) << "dest" << strings({"a=A1", "b=B1"}) << strings({"a"}) << true << strings({"a=A2", "b=B1"});
        // The listed b is created although the destination has none, while the unlisted a is not
        // created.
        QTest::newRow("a changed file the destination lacks")
            << strings({"a=A", "b=B"}) << "dest" << strings({}) << strings({"b"}) << false << strings({"b=B"});
        // gone, sub/gone and the whole old tree, its hidden file included, are removed; a hidden
        // name is spared only where its parent stays.
        QTest::newRow("deletions at every level whatever is changed")
            << strings({"a=A", "sub/x=X"}) << "dest" << strings({"a=A", "gone=G", "sub/x=X", "sub/gone=G", "old/deep/f=F", "old/.hidden=H"}) << strings({"a"})
            << false << strings({"a=A", "sub/", "sub/x=X"});
        // Hidden source entries are not copied and hidden destination entries stay at every level,
        // while the empty sub directory is still created.
        QTest::newRow("hidden entries are neither copied nor deleted")
            << strings({".s=S", ".sdir/f=F", "a=A", "sub/"}) << "dest" << strings({".d=D", ".ddir/f=F", "sub/.h=H"}) << strings({}) << false
            << strings({".d=D", ".ddir/", ".ddir/f=F", "a=A", "sub/", "sub/.h=H"});
        // The destination's directory x and its content give way to the source's file x.
        QTest::newRow("a directory where the source has a file")
            << strings({"x=X"}) << "dest" << strings({"x/inner=I"}) << strings({}) << false << strings({"x=X"});
        // Links are copied as links, never entered: neither a loop nor a link into the
        // mirror itself can make the copy fan out or never end.
        QTest::newRow("a source link to its own ancestor")
            << strings({"sub/f=F", "sub/loop->.."}) << "dest" << strings({}) << strings({}) << false << strings({"sub/", "sub/f=F", "sub/loop->.."});
        // The link points back at the destination being written, which would recurse if it were
        // followed.
        QTest::newRow("a source link into the destination")
            << strings({"a=A", "mirror->%ROOT%/dest"}) << "dest" << strings({}) << strings({}) << false << strings({"a=A", "mirror->%ROOT%/dest"});
        // Both names are listed, so old's target changes from /bin/true to /bin/false and new is
        // created.
        QTest::newRow("a changed link and an unchanged one at the top level")
            << strings({"new->/usr/bin/true", "old->/bin/false"}) << "dest" << strings({"old->/bin/true"}) << strings({"new", "old"}) << false
            << strings({"new->/usr/bin/true", "old->/bin/false"});
        // As with a file, the directory x and its content give way to the link x.
        QTest::newRow("a link where the destination has a directory")
            << strings({"x->elsewhere"}) << "dest" << strings({"x/inner=I"}) << strings({}) << false << strings({"x->elsewhere"});
        // dangling is created and gone removed although neither target exists, so the entry itself
        // decides, not its target.
        QTest::newRow("a dangling link is copied and deleted like any entry")
            << strings({"dangling->missing"}) << "dest" << strings({"gone->missing"}) << strings({}) << false << strings({"dangling->missing"});
        // A FIFO is never opened: reading one would wait for a writer for ever.
        QTest::newRow("FIFOs are neither copied nor deleted") << strings({"a=A", "pipe|", "sub/pipe|"}) << "dest" << strings({"dpipe|", "sub/dpipe|"})
                                                              << strings({}) << false << strings({"a=A", "dpipe|", "sub/", "sub/dpipe|"});
    }

    void mirrors()
    {
        QFETCH(QStringList, source);
        QFETCH(QString, destination);
        QFETCH(QStringList, dest);
        QFETCH(QStringList, changed);
        QFETCH(bool, trailingSlash);
        QFETCH(QStringList, expected);

        // src is always built, even for an empty source, so the source argument exists.
        QVERIFY(TestTree::build(path(QStringLiteral("src")), source, m_dir->path()));
        // An empty dest list leaves the destination missing, which rows rely on to test its
        // creation.
        if (!dest.isEmpty()) {
            QVERIFY(TestTree::build(path(destination), dest, m_dir->path()));
        }
        // Taken before the copy so the last check can prove that the source was not touched.
        const QStringList sourceBefore = snapshotOf(QStringLiteral("src"));
        const QString slash = trailingSlash ? QStringLiteral("/") : QString();
        QStringList changedList;
        // Changed names are built from the unslashed source root, so they stay the same whether or
        // not the arguments carry a slash.
        for (const QString &name : changed) {
            changedList << path(QStringLiteral("src/") + name);
        }

        const CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")) + slash, path(destination) + slash, changedList);
        QCOMPARE(error.type(), CopyChangesError::NoError);
        // Checked apart from the snapshot, since an empty expected list would also match a missing
        // destination.
        QVERIFY(QFileInfo(path(destination)).isDir());
        QCOMPARE(snapshotOf(destination), expected);
        QCOMPARE(snapshotOf(QStringLiteral("src")), sourceBefore);
    }

    // The replaced file takes the source's permission bits, minus set-id bits: 04755 gives 0755.
    void keepsPermissionBits_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("expected");

        QTest::newRow("rw-r--r--") << 0644u << 0644u;
        QTest::newRow("rw-------") << 0600u << 0600u;
        QTest::newRow("rwxr-xr-x") << 0755u << 0755u;
        QTest::newRow("r--------") << 0400u << 0400u;
        // The helper writes as root: a set-id bit from the working copy must not survive.
        QTest::newRow("set-user-id dropped") << 04755u << 0755u;
    }

    void keepsPermissionBits()
    {
        QFETCH(uint, mode);
        QFETCH(uint, expected);

        QVERIFY(TestTree::build(path(QStringLiteral("src")), {QStringLiteral("a.desktop=new")}, m_dir->path()));
        QVERIFY(TestTree::build(path(QStringLiteral("dest")), {QStringLiteral("a.desktop=the old content")}, m_dir->path()));
        // dest/a.desktop is made 0666 first so the result shows the source's mode and not the old
        // file's; for example, source 0400 must give 0400, not 0666.
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("src/a.desktop"))).constData(), mode), 0);
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("dest/a.desktop"))).constData(), 0666), 0);

        const CopyChangesError error =
            ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), changedPaths({QStringLiteral("a.desktop")}));
        QCOMPARE(error.type(), CopyChangesError::NoError);
        QCOMPARE(snapshotOf(QStringLiteral("dest")), QStringList {QStringLiteral("a.desktop=new")});
        QCOMPARE(modeOf(path(QStringLiteral("dest/a.desktop"))), expected);
    }

    // Links in the destination are replaced or removed themselves; nothing they point to
    // is written, deleted or entered. Links in the source arrive as the same links.
    void linksInTheDestinationAreNotFollowed()
    {
        // A tree outside both src and dest, which the destination's links point into; it must come
        // out exactly as built.
        const QStringList outside {QStringLiteral("inner/deep=D"), QStringLiteral("keep=K"), QStringLiteral("target.desktop=T")};
        QVERIFY(TestTree::build(path(QStringLiteral("outside")), outside, m_dir->path()));
        QVERIFY(TestTree::build(path(QStringLiteral("src")),
                                {QStringLiteral("file.desktop=new"),
                                 QStringLiteral("kept.desktop=not marked"),
                                 QStringLiteral("fromlink.desktop->%ROOT%/outside/target.desktop"),
                                 QStringLiteral("sub/keep=mirrored")},
                                m_dir->path()));
        // gone and stale.desktop are links with no source entry and go; sub is a link where the
        // source has a directory and becomes a real one; file.desktop is marked changed and
        // becomes a file; kept.desktop is unmarked and stays a link; old holds only links and goes
        // whole.
        QVERIFY(TestTree::build(path(QStringLiteral("dest")),
                                {QStringLiteral("gone->%ROOT%/outside"),
                                 QStringLiteral("sub->%ROOT%/outside"),
                                 QStringLiteral("file.desktop->%ROOT%/outside/target.desktop"),
                                 QStringLiteral("kept.desktop->%ROOT%/outside/target.desktop"),
                                 QStringLiteral("stale.desktop->%ROOT%/outside/target.desktop"),
                                 QStringLiteral("old/escape->%ROOT%/outside"),
                                 QStringLiteral("old/inner/escape->%ROOT%/outside/inner"),
                                 QStringLiteral("old/inner/file->%ROOT%/outside/keep")},
                                m_dir->path()));
        // Set to 0600 so that any chmod made through a replaced or copied link would show in the
        // final mode check.
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("outside/target.desktop"))).constData(), 0600), 0);

        const CopyChangesError error = ChangesHelper::copy(
            path(QStringLiteral("src")), path(QStringLiteral("dest")), changedPaths({QStringLiteral("file.desktop"), QStringLiteral("fromlink.desktop")}));
        QCOMPARE(error.type(), CopyChangesError::NoError);
        QCOMPARE(snapshotOf(QStringLiteral("dest")),
                 (QStringList {QStringLiteral("file.desktop=new"),
                               QStringLiteral("fromlink.desktop->%ROOT%/outside/target.desktop"),
                               QStringLiteral("kept.desktop->%ROOT%/outside/target.desktop"),
                               QStringLiteral("sub/"),
                               QStringLiteral("sub/keep=mirrored")}));
        // outside.mid(1) drops inner/deep=D, which is then listed after its directory entry inner/
        // to match the sorted order that snapshotOf returns.
        QCOMPARE(snapshotOf(QStringLiteral("outside")), (QStringList {QStringLiteral("inner/"), QStringLiteral("inner/deep=D")} << outside.mid(1)));
        QCOMPARE(modeOf(path(QStringLiteral("outside/target.desktop"))), 0600u);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("dest");
        QTest::addColumn<QString>("sourceArgument");
        QTest::addColumn<QString>("destArgument");
        // type is the integer value of CopyChangesError::ErrorType as errorValues maps it: 1 for a
        // missing source, 2 for a folder that could not be created. The source and destination
        // arguments are relative to the test root and need not match the built trees.
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("missing source") << strings({}) << strings({}) << "missing"
                                        << "deep/dest" << 1 << strings({"%ROOT%/missing"}) << strings({});
        // A file given as the source counts as a missing source directory, and as with a missing
        // one, no destination is created.
        QTest::newRow("source is a file") << strings({"f=F"}) << strings({}) << "src/f"
                                          << "dest" << 1 << strings({"%ROOT%/src/f"}) << strings({});
        QTest::newRow("destination is a file") << strings({"a=A"}) << strings({"f=F"}) << "src"
                                               << "dest/f" << 2 << strings({"%ROOT%/dest/f"}) << strings({"f=F"});
        // d is a file in the destination where the source has a directory, so creating dest/d
        // fails and the file d stays. Yet gone is already deleted and a already copied: steps done
        // before the failure are not undone.
        QTest::newRow("a file where the source has a directory") << strings({"d/f=F", "a=A"}) << strings({"d=D", "gone=G"}) << "src"
                                                                 << "dest" << 2 << strings({"%ROOT%/dest/d"}) << strings({"a=A", "d=D"});
    }

    void errors()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, dest);
        QFETCH(QString, sourceArgument);
        QFETCH(QString, destArgument);
        QFETCH(int, type);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);

        QVERIFY(TestTree::build(path(QStringLiteral("src")), source, m_dir->path()));
        if (!dest.isEmpty()) {
            QVERIFY(TestTree::build(path(QStringLiteral("dest")), dest, m_dir->path()));
        }
        // An empty changed set, so every source file is due to be copied.
        const CopyChangesError error = ChangesHelper::copy(path(sourceArgument), path(destArgument), QSet<QString>());
        QCOMPARE(int(error.type()), type);
        QCOMPARE(pathsOf(error), paths);
        // Both rows with a type-1 error and no destination tree check that not even the
        // destination argument was created; every other row compares the destination tree.
        if (type == CopyChangesError::SourceDirNotExistError && dest.isEmpty() && expected.isEmpty()) {
            QVERIFY(!QFileInfo::exists(path(destArgument)));
        } else {
            QCOMPARE(snapshotOf(QStringLiteral("dest")), expected);
        }
    }

    // Root ignores permission bits, so a read-only mount stands for a destination that
    // cannot be written. Nothing in it may change.
    void readOnlyDestination_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("dest");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("paths");

        // Replacing or deleting an entry fails as a file removal (5); creating a file fails as a
        // copy (4) with both paths; creating a directory fails as 2; removing a directory, or a
        // link to one, fails as 3 on the entry's own path.
        QTest::newRow("replace of an existing file") << strings({"a=new"}) << strings({"a=old"}) << 5 << strings({"%ROOT%/dest/a"});
        // The link's target outside/keep must still hold K, which the outside snapshot checks.
        QTest::newRow("replace of a link") << strings({"a=new"}) << strings({"a->%ROOT%/outside/keep"}) << 5 << strings({"%ROOT%/dest/a"});
        QTest::newRow("a new file") << strings({"a=new"}) << strings({}) << 4 << strings({"%ROOT%/src/a", "%ROOT%/dest/a"});
        QTest::newRow("deletion of a file") << strings({}) << strings({"gone=G"}) << 5 << strings({"%ROOT%/dest/gone"});
        QTest::newRow("removal of a subdirectory") << strings({}) << strings({"old/f=F"}) << 3 << strings({"%ROOT%/dest/old"});
        // Type 3 is reported for the link itself, and the outside snapshot shows its target
        // directory was neither entered nor emptied.
        QTest::newRow("removal of a link to a directory") << strings({}) << strings({"old->%ROOT%/outside"}) << 3 << strings({"%ROOT%/dest/old"});
        QTest::newRow("a new subdirectory") << strings({"sub/f=F"}) << strings({}) << 2 << strings({"%ROOT%/dest/sub"});
    }

    void readOnlyDestination()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, dest);
        QFETCH(int, type);
        QFETCH(QStringList, paths);

        const QStringList outside {QStringLiteral("keep=K")};
        QVERIFY(TestTree::build(path(QStringLiteral("outside")), outside, m_dir->path()));
        QVERIFY(TestTree::build(path(QStringLiteral("src")), source, m_dir->path()));
        QVERIFY(TestTree::build(path(QStringLiteral("dest")), dest, m_dir->path()));
        const QStringList before = snapshotOf(QStringLiteral("dest"));

        // The mount is undone straight after the copy and before any check, because a failed
        // QCOMPARE returns from the function and would leave the mount in place for the later
        // rows.
        QVERIFY(TestFiles::mountReadOnly(path(QStringLiteral("dest"))));
        const CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), QSet<QString>());
        QVERIFY(TestFiles::unmount(path(QStringLiteral("dest"))));

        QCOMPARE(int(error.type()), type);
        QCOMPARE(pathsOf(error), paths);
        // Nothing in the read-only destination changed, and nothing in outside was reached through
        // a link.
        QCOMPARE(snapshotOf(QStringLiteral("dest")), before);
        QCOMPARE(snapshotOf(QStringLiteral("outside")), outside);
    }

    // A copy that fails half way leaves the old file byte for byte, no temporary file, and
    // nothing of the later steps done.
    void failedCopyKeepsTheOldFile()
    {
        const QByteArray old = "[Desktop Entry]\nName=Old\n";
        const QString disk = path(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(disk));
        // A small tmpfs over dest, so writing into it can run out of space.
        QVERIFY(TestFiles::mountTmpfs(disk, 64));
        // Results are kept in filled instead of being verified at once, so that a failure cannot
        // return before the unmount below. The expected listing shows a .filler entry next to the
        // two files.
        const bool filled = TestFiles::write(disk + QStringLiteral("/a.desktop"), old) && TestFiles::write(disk + QStringLiteral("/stale.desktop"), "S") &&
            TestFiles::fillFileSystem(disk);
        QVERIFY(
            TestTree::build(path(QStringLiteral("src")), {QStringLiteral("a.desktop=[Desktop Entry]\nName=New\n"), QStringLiteral("sub/f=F")}, m_dir->path()));

        // With an empty changed set a.desktop is due for replacement, and there is no room left to
        // write the new content.
        const CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")), disk, QSet<QString>());
        // Listed and read while still mounted; after the unmount the directory beneath the mount
        // would be seen instead.
        const QStringList names = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        const QByteArray after = TestFiles::read(disk + QStringLiteral("/a.desktop"));
        QVERIFY(TestFiles::unmount(disk));

        QVERIFY(filled);
        QCOMPARE(error.type(), CopyChangesError::CopyFileError);
        QCOMPARE(pathsOf(error), (QStringList {QStringLiteral("%ROOT%/src/a.desktop"), QStringLiteral("%ROOT%/dest/a.desktop")}));
        QCOMPARE(after, old);
        // No temporary file remains, stale.desktop was not deleted and sub was not created, so the
        // copy stopped at the failed file.
        QCOMPARE(names, (QStringList {QStringLiteral(".filler"), QStringLiteral("a.desktop"), QStringLiteral("stale.desktop")}));
    }

    // What the working copy could not read it could not copy, so its absence from the
    // source says nothing about the user's wish: it stays, byte for byte. Run as an
    // ordinary user, since root reads everything.
    void keepsWhatCannotBeRead_data()
    {
        QTest::addColumn<QStringList>("dest");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QStringList>("expected");

        // The working copy holds a.desktop and an edited m.desktop; z.desktop was removed.
        const QStringList around = strings({"a.desktop=A", "m.desktop=M", "z.desktop=Z"});
        const QStringList after = strings({"a.desktop=A", "m.desktop=M edited"});
        // z.desktop is readable and missing from the source, so it goes, while the unreadable
        // b.desktop stays.
        QTest::newRow("an unreadable file") << (around + strings({"b.desktop=secret"})) << strings({"b.desktop"}) << (after + strings({"b.desktop=secret"}));
        QTest::newRow("an unreadable folder") << (around + strings({"c/inner.desktop=I", "c/deeper/x=X"})) << strings({"c"})
                                              << (after + strings({"c/", "c/inner.desktop=I", "c/deeper/", "c/deeper/x=X"}));
        // d/open is readable and missing from the source, so it goes; the unreadable d/shut stays,
        // and d with it.
        QTest::newRow("an unreadable file in a folder the source lacks")
            << (around + strings({"d/open=O", "d/shut=S"})) << strings({"d/shut"}) << (after + strings({"d/", "d/shut=S"}));
        // A FIFO in the destination is kept even though nothing is made unreadable.
        QTest::newRow("a FIFO") << (around + strings({"f|"})) << strings({}) << (after + strings({"f|"}));
        QTest::newRow("all of them") << (around + strings({"b.desktop=secret", "c/inner.desktop=I", "d/shut=S", "f|"})) << strings({"b.desktop", "c", "d/shut"})
                                     << (after + strings({"b.desktop=secret", "c/", "c/inner.desktop=I", "d/", "d/shut=S", "f|"}));
    }

    void keepsWhatCannotBeRead()
    {
        QFETCH(QStringList, dest);
        QFETCH(QStringList, unreadable);
        QFETCH(QStringList, expected);

        // As root: build the fixture, give it to the ordinary user, clear every permission bit on
        // the listed entries, then rerun this same row as that user with the fixture path in
        // VELT_FIXTURE. Afterwards root can snapshot the result, because it reads past the zero
        // modes.
        if (OrdinaryUser::isRoot()) {
            QVERIFY(TestTree::build(path(QStringLiteral("src")), strings({"a.desktop=A", "m.desktop=M edited"}), m_dir->path()));
            QVERIFY(TestTree::build(path(QStringLiteral("dest")), dest, m_dir->path()));
            QVERIFY(OrdinaryUser::handOver(m_dir->path()));
            for (const QString &name : unreadable) {
                QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("dest/") + name)).constData(), 0), 0);
            }
            QVERIFY(OrdinaryUser::rerunCurrentTest({QStringLiteral("VELT_FIXTURE=") + m_dir->path()}));
            // The rows are built by concatenation and are not sorted, while snapshotOf returns
            // sorted entries.
            expected.sort();
            QCOMPARE(snapshotOf(QStringLiteral("dest")), expected);
            return;
        }
        // Rerun branch: only the copy and its error are checked here; the tree is compared by the
        // root run once the rerun ends.
        const QString fixture = qEnvironmentVariable("VELT_FIXTURE");
        QVERIFY(!fixture.isEmpty());
        const CopyChangesError error = ChangesHelper::copy(fixture + QStringLiteral("/src"), fixture + QStringLiteral("/dest"), QSet<QString>());
        QCOMPARE(error.type(), CopyChangesError::NoError);
    }

    // What the caller names as kept is neither deleted nor replaced, even by root.
    void keptPaths()
    {
        QVERIFY(TestTree::build(path(QStringLiteral("src")), {QStringLiteral("a=A2")}, m_dir->path()));
        const QStringList dest = strings({"a=A1", "kept=K", "old/f=F", "sub/kept=K", "sub/gone=G"});
        QVERIFY(TestTree::build(path(QStringLiteral("dest")), dest, m_dir->path()));
        ChangesHelper::Options options;
        // Absolute destination paths; a kept directory keeps its whole content, as old/f shows.
        options.keptPaths = {path(QStringLiteral("dest/kept")), path(QStringLiteral("dest/old")), path(QStringLiteral("dest/sub/kept"))};

        // a is replaced and sub/gone deleted, while kept, old with its content and sub/kept stay
        // untouched.
        CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), QSet<QString>(), options);
        QCOMPARE(error.type(), CopyChangesError::NoError);
        QCOMPARE(snapshotOf(QStringLiteral("dest")), strings({"a=A2", "kept=K", "old/", "old/f=F", "sub/", "sub/kept=K"}));

        // A new entry in the working copy by the name of a kept one fails; it replaces nothing.
        QVERIFY(TestTree::build(path(QStringLiteral("src")), {QStringLiteral("kept=new")}, m_dir->path()));
        // kept is now marked changed, so copy must replace dest/kept; it fails with
        // RemoveFileError on that path instead.
        error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), changedPaths({QStringLiteral("kept")}), options);
        QCOMPARE(error.type(), CopyChangesError::RemoveFileError);
        QCOMPARE(pathsOf(error), strings({"%ROOT%/dest/kept"}));
        QCOMPARE(TestFiles::read(path(QStringLiteral("dest/kept"))), QByteArray("K"));
    }

    // Only what the working copy took may go: entries that appeared in the real folder
    // since are neither deleted nor replaced.
    void onlySeen()
    {
        QVERIFY(TestTree::build(path(QStringLiteral("src")), {QStringLiteral("a=A2"), QStringLiteral("late=mine")}, m_dir->path()));
        QVERIFY(TestTree::build(
            path(QStringLiteral("dest")), strings({"a=A1", "removed=R", "late=L", "newdir/x=X", "olddir/x=X", "olddir/new=N", "newlink->a"}), m_dir->path()));
        ChangesHelper::Options options;
        options.onlySeen = true;
        // Only these four were seen; late, newdir, newlink and olddir/new appeared afterwards.
        for (const char *name : {"a", "removed", "olddir", "olddir/x"}) {
            options.seenPaths.insert(path(QStringLiteral("dest/") + QLatin1String(name)));
        }

        // removed and olddir/x were seen and are missing from the source, so they go; the unseen
        // late, newdir, newlink and olddir/new stay; a was seen and is changed, so it becomes A2.
        CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), changedPaths({QStringLiteral("a")}), options);
        QCOMPARE(error.type(), CopyChangesError::NoError);
        QCOMPARE(snapshotOf(QStringLiteral("dest")), strings({"a=A2", "late=L", "newdir/", "newdir/x=X", "newlink->a", "olddir/", "olddir/new=N"}));

        // late is now marked changed and the source holds late=mine, but late was never seen, so
        // replacing it fails and L remains.
        error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), changedPaths({QStringLiteral("late")}), options);
        QCOMPARE(error.type(), CopyChangesError::RemoveFileError);
        QCOMPARE(pathsOf(error), strings({"%ROOT%/dest/late"}));
        QCOMPARE(TestFiles::read(path(QStringLiteral("dest/late"))), QByteArray("L"));
    }

    // The rule all rows share: set-id, sticky, group and other bits from the source are dropped,
    // and the result is 0755 when the owner may execute and 0644 otherwise. For example, 0700
    // gives 0755, 0600 gives 0644 and 07777 gives 0755.
    void systemOwnedModes_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("expected");

        QTest::newRow("an entry anybody may write") << 0666u << 0644u;
        QTest::newRow("a script anybody may write") << 0777u << 0755u;
        QTest::newRow("set-id and sticky bits") << 07777u << 0755u;
        QTest::newRow("a private entry") << 0600u << 0644u;
        QTest::newRow("executable by its owner only") << 0700u << 0755u;
    }

    void systemOwnedModes()
    {
        QFETCH(uint, mode);
        QFETCH(uint, expected);

        QVERIFY(TestTree::build(path(QStringLiteral("src")), {QStringLiteral("a=new"), QStringLiteral("sub/b=B")}, m_dir->path()));
        for (const QString &name : {QStringLiteral("src/a"), QStringLiteral("src/sub/b")}) {
            QCOMPARE(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
        }
        // sub is made 0777 so that the directory's 0755 can only come from the rule, not from the
        // source.
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("src/sub"))).constData(), 0777), 0);
        ChangesHelper::Options options;
        options.modes = ChangesHelper::Modes::SystemOwned;

        // Under a umask of 077, modes taken only from file creation would come out as 0600 or
        // 0700, so getting 0644 and 0755 shows the result does not depend on the umask. The old
        // umask is restored before any check so later tests are not affected.
        const mode_t umask = ::umask(077);
        const CopyChangesError error = ChangesHelper::copy(path(QStringLiteral("src")), path(QStringLiteral("dest")), QSet<QString>(), options);
        ::umask(umask);
        QCOMPARE(error.type(), CopyChangesError::NoError);
        QCOMPARE(modeOf(path(QStringLiteral("dest/a"))), expected);
        QCOMPARE(modeOf(path(QStringLiteral("dest/sub/b"))), expected);
        QCOMPARE(modeOf(path(QStringLiteral("dest/sub"))), 0755u);
    }

    void errorValues_data()
    {
        QTest::addColumn<CopyChangesError>("error");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dirPath");
        QTest::addColumn<QString>("sourceFilePath");
        QTest::addColumn<QString>("destFilePath");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("message");

        // A default QString is null, which errorValues tells apart from an empty one.
        const QString null;
        QTest::newRow("none") << CopyChangesError() << 0 << null << null << null << null << null;
        // Type 6 is outside the named types: it stores no paths, prints nothing and holds no
        // payload, although paths were passed.
        QTest::newRow("unknown type") << CopyChangesError(CopyChangesError::ErrorType(6), QStringLiteral("/a"), QStringLiteral("/b")) << 6 << null << null
                                      << null << null << null;
        QTest::newRow("source missing") << CopyChangesError::makeSourceDirNotExistError(QStringLiteral("/src dir")) << 1 << "/src dir" << null << null << null
                                        << "Source dir not exist \"/src dir\"!";
        QTest::newRow("create") << CopyChangesError::makeCreateDirError(QStringLiteral("/d")) << 2 << "/d" << null << null << null
                                << "Failed to create folder \"/d\"!";
        QTest::newRow("remove directory") << CopyChangesError::makeRemoveDirError(QStringLiteral("/d/sub")) << 3 << "/d/sub" << null << null << null
                                          << "Failed to remove folder \"/d/sub\"!";
        QTest::newRow("copy") << CopyChangesError::makeCopyFileError(QStringLiteral("/s/a"), QStringLiteral("/d/a")) << 4 << null << "/s/a"
                              << "/d/a" << null << "Failed to copy file \"/s/a\" to \"/d/a\"!";
        QTest::newRow("remove file") << CopyChangesError::makeRemoveFileError(QStringLiteral("/d/f")) << 5 << null << null << null << "/d/f"
                                     << "Failed to remove file \"/d/f\"!";
        // For RemoveFileError the first constructor path becomes the file path and the second is
        // dropped.
        QTest::newRow("second path ignored") << CopyChangesError(CopyChangesError::RemoveFileError, QStringLiteral("/d/f"), QStringLiteral("/other")) << 5
                                             << null << null << null << "/d/f"
                                             << "Failed to remove file \"/d/f\"!";
    }

    void errorValues()
    {
        QFETCH(CopyChangesError, error);
        QFETCH(int, type);
        QFETCH(QString, dirPath);
        QFETCH(QString, sourceFilePath);
        QFETCH(QString, destFilePath);
        QFETCH(QString, filePath);
        QFETCH(QString, message);

        QCOMPARE(int(error.type()), type);
        // QString's == does not tell a null string from an empty one.
        for (const auto &pair : {qMakePair(error.dirPath(), dirPath),
                                 qMakePair(error.sourceFilePath(), sourceFilePath),
                                 qMakePair(error.destFilePath(), destFilePath),
                                 qMakePair(error.filePath(), filePath)}) {
            QCOMPARE(pair.first, pair.second);
            QCOMPARE(pair.first.isNull(), pair.second.isNull());
        }
        // A payload exists only for types 1 to 5, never for NoError (0) or for the unnamed 6.
        QCOMPARE(error.m_data.isNull(), type < 1 || type > 5);

        capturedMessages.clear();
        // The previous handler is put back before comparing, so a failed QCOMPARE cannot leave
        // captureMessage installed.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        CopyChangesError::printError(error);
        qInstallMessageHandler(previous);
        QList<QPair<QtMsgType, QString>> expected;
        // A null message means printError must log nothing at all; otherwise it must log exactly
        // one critical message with that text.
        if (!message.isNull()) {
            expected.append(qMakePair(QtCriticalMsg, message));
        }
        QCOMPARE(capturedMessages, expected);
    }

    void copiesShareThePayload()
    {
        CopyChangesError assigned;
        {
            const CopyChangesError original = CopyChangesError::makeCopyFileError(QStringLiteral("/s/a"), QStringLiteral("/d/a"));
            // Copy construction and assignment both point at the original's payload instead of
            // duplicating it.
            const CopyChangesError constructed(original);
            assigned = constructed;
            QVERIFY(original.m_data);
            QCOMPARE(constructed.m_data.data(), original.m_data.data());
            QCOMPARE(assigned.m_data.data(), original.m_data.data());
        }
        // The payload lives on with its last holder.
        QCOMPARE(assigned.type(), CopyChangesError::CopyFileError);
        QCOMPARE(assigned.sourceFilePath(), QStringLiteral("/s/a"));
        QCOMPARE(assigned.destFilePath(), QStringLiteral("/d/a"));

        // Assigning a default error drops the payload and leaves it null.
        assigned = CopyChangesError();
        QCOMPARE(assigned.type(), CopyChangesError::NoError);
        QVERIFY(assigned.m_data.isNull());
    }
};

// Runs without a GUI application object, since the tests only touch files and messages.
QTEST_GUILESS_MAIN(ChangesHelperTest)

#include "changeshelpertest.moc"
