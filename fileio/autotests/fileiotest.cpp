/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    The file layer: listing, whole-file reads and atomic replaces, on fixtures that show
    the faults it guards against (links, FIFOs, huge files, full and read-only disks).
    Runs in a private mount namespace, where it mounts file systems over its fixtures.
*/
#include "atomicreplace.h"
#include "directorylister.h"
#include "wholefilereader.h"

#include <ordinaryuser.h>
#include <testfiles.h>

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIO;

namespace {
// The bytes the POSIX calls take for a path, encoded with QFile::encodeName() as replaceFile()
// encodes its QString path, so that the test and the code under test name the same file.
QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// Flattens a listing into "name type" strings, so one QCOMPARE checks names, order and types
// together; types[] is indexed by int(entry.type), so its order must follow that enumeration's
// values.
QStringList describe(const QVector<DirectoryEntry> &entries)
{
    static const char *const types[] = {"file", "dir", "link", "other"};
    QStringList result;
    for (const DirectoryEntry &entry : entries) {
        result << QString::fromLatin1(entry.name) + QLatin1Char(' ') + QLatin1String(types[int(entry.type)]);
    }
    return result;
}
} // namespace

class FileIOTest : public QObject
{
    Q_OBJECT

private:
    // A fresh folder for every test, made in init(); assigning a new one there removes the
    // previous test's folder with all its fixtures.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const
    {
        return m_dir->path() + QLatin1Char('/') + name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails at once outside the sandbox that ctest provides: later tests mount a tmpfs and a
        // read-only file system over their fixtures, which needs a private mount namespace.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "mounts file systems: run it through ctest, which starts it in a private mount namespace");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void listsWithoutFollowingLinks_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("expected");

        // Links are reported as links whatever they point to, a dangling one included, and the
        // FIFO as "other"; "sub/inner" is absent because only the folder's own entries are listed.
        QTest::newRow("hidden left out") << 0
                                         << QStringList {QStringLiteral("b.desktop file"),
                                                         QStringLiteral("dangling link"),
                                                         QStringLiteral("fifo other"),
                                                         QStringLiteral("sub dir"),
                                                         QStringLiteral("tofile link"),
                                                         QStringLiteral("tosub link")};
        QTest::newRow("hidden too") << int(ListOption::IncludeHidden)
                                    << QStringList {QStringLiteral(".hidden file"),
                                                    QStringLiteral("b.desktop file"),
                                                    QStringLiteral("dangling link"),
                                                    QStringLiteral("fifo other"),
                                                    QStringLiteral("sub dir"),
                                                    QStringLiteral("tofile link"),
                                                    QStringLiteral("tosub link")};
    }

    void listsWithoutFollowingLinks()
    {
        QFETCH(int, options);
        QFETCH(QStringList, expected);

        QVERIFY(TestFiles::write(path(QStringLiteral("b.desktop")), "B"));
        QVERIFY(TestFiles::write(path(QStringLiteral(".hidden")), "H"));
        QVERIFY(TestFiles::write(path(QStringLiteral("sub/inner")), "I"));
        QVERIFY(QFile::link(path(QStringLiteral("b.desktop")), path(QStringLiteral("tofile"))));
        QVERIFY(QFile::link(path(QStringLiteral("sub")), path(QStringLiteral("tosub"))));
        QVERIFY(QFile::link(path(QStringLiteral("missing")), path(QStringLiteral("dangling"))));
        QCOMPARE(::mkfifo(local(path(QStringLiteral("fifo"))).constData(), 0600), 0);

        QVector<DirectoryEntry> entries;
        // Sorted is always added to the row's options, so the expected order holds whatever order
        // the directory returns its entries in.
        QVERIFY(listDirectory(m_dir->path(), &entries, ListOptions(options) | ListOption::Sorted));
        QCOMPARE(describe(entries), expected);
    }

    // Root lists every folder; the error only shows for an ordinary user.
    void reportsAFolderItCannotRead()
    {
        // As root, a mode-0 folder is built, the test folder is handed to the ordinary user (0755
        // so that user can reach it), and this same test is rerun as that user with the fixture's
        // path in VELT_FIXTURE; the root run checks nothing more.
        if (OrdinaryUser::isRoot()) {
            QVERIFY(TestFiles::write(path(QStringLiteral("shut/inner")), "I"));
            QCOMPARE(::chmod(local(path(QStringLiteral("shut"))).constData(), 0), 0);
            QVERIFY(::chmod(local(m_dir->path()).constData(), 0755) == 0 && OrdinaryUser::handOver(m_dir->path()));
            QVERIFY(OrdinaryUser::rerunCurrentTest({QStringLiteral("VELT_FIXTURE=") + path(QStringLiteral("shut"))}));
            return;
        }
        QVector<DirectoryEntry> entries;
        // Only the ordinary user's run reaches this: the listing must fail with EACCES and leave
        // no partial entries behind.
        QVERIFY(!listDirectory(qEnvironmentVariable("VELT_FIXTURE"), &entries));
        QCOMPARE(errno, EACCES);
        QVERIFY(entries.isEmpty());
    }

    void readsWholeFilesOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("followLinks");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("content");

        // An error of 0 means the read must succeed and return the content; any other value is the
        // errno the failing read must leave.
        QTest::newRow("a file") << "file" << false << 0 << QByteArray("content\n");
        QTest::newRow("an empty file") << "empty" << false << 0 << QByteArray();
        QTest::newRow("a link, not followed") << "link" << false << ELOOP << QByteArray();
        QTest::newRow("a link, followed") << "link" << true << 0 << QByteArray("content\n");
        // Opening a FIFO to read would wait for a writer for ever.
        QTest::newRow("a FIFO") << "fifo" << false << EINVAL << QByteArray();
        // A folder is refused like the FIFO, with EINVAL, because only regular files are read.
        QTest::newRow("a folder") << "sub" << false << EINVAL << QByteArray();
        QTest::newRow("past the limit, sparse") << "huge" << false << EFBIG << QByteArray();
        QTest::newRow("missing") << "missing" << false << ENOENT << QByteArray();
    }

    void readsWholeFilesOnly()
    {
        QFETCH(QString, name);
        QFETCH(bool, followLinks);
        QFETCH(int, error);
        QFETCH(QByteArray, content);

        QVERIFY(TestFiles::write(path(QStringLiteral("file")), "content\n"));
        QVERIFY(TestFiles::write(path(QStringLiteral("empty")), QByteArray()));
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        QVERIFY(QFile::link(path(QStringLiteral("file")), path(QStringLiteral("link"))));
        QCOMPARE(::mkfifo(local(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        // The truncate() makes "huge" a sparse file of 1 << 30 bytes, far past the 1 MiB limit set
        // below, without writing a gigabyte to the disk.
        QVERIFY(TestFiles::write(path(QStringLiteral("huge")), QByteArray()));
        QCOMPARE(::truncate(local(path(QStringLiteral("huge"))).constData(), off_t(1) << 30), 0);

        QByteArray data("untouched");
        ReadOptions options;
        options.maxSize = 1024 * 1024;
        options.followLinks = followLinks;
        // Cleared so that a stale errno from the fixture setup cannot match a failing row's
        // expected error.
        errno = 0;
        const bool read = readWholeFile(path(name), &data, options);
        QCOMPARE(read ? 0 : errno, error);
        QCOMPARE(data, read ? content : QByteArray("untouched"));
    }

    void replaces_data()
    {
        // "none" leaves nothing at the entry's name; any other value builds that kind of entry
        // first.
        QTest::addColumn<QString>("before"); // "file", "link", "dir" or "none"
        QTest::addColumn<bool>("refuseLink");
        QTest::addColumn<bool>("createOnly");
        QTest::addColumn<int>("error");

        QTest::newRow("a file") << "file" << false << false << 0;
        QTest::newRow("nothing yet") << "none" << false << false << 0;
        QTest::newRow("a link is replaced, not written through") << "link" << false << false << 0;
        QTest::newRow("a link refused") << "link" << true << false << ELOOP;
        QTest::newRow("a folder") << "dir" << false << false << EISDIR;
        QTest::newRow("create only, nothing yet") << "none" << false << true << 0;
        QTest::newRow("create only, a file") << "file" << false << true << EEXIST;
    }

    void replaces()
    {
        QFETCH(QString, before);
        QFETCH(bool, refuseLink);
        QFETCH(bool, createOnly);
        QFETCH(int, error);

        QVERIFY(TestFiles::write(path(QStringLiteral("outside")), "outside"));
        const QString entry = path(QStringLiteral("entry"));
        if (before == QLatin1String("file")) {
            QVERIFY(TestFiles::write(entry, "old"));
        } else if (before == QLatin1String("link")) {
            QVERIFY(QFile::link(path(QStringLiteral("outside")), entry));
        } else if (before == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(entry));
        }
        WriteOptions options;
        options.permissions = 0640;
        options.refuseLink = refuseLink;
        options.createOnly = createOnly;
        errno = 0;
        const bool written = replaceFile(entry, "new", options);
        QCOMPARE(written ? 0 : errno, error);

        QCOMPARE(TestFiles::read(path(QStringLiteral("outside"))), QByteArray("outside"));
        struct stat info;
        // lstat(), not stat(), so that an entry left as a link is seen as the link itself rather
        // than its target.
        QCOMPARE(::lstat(local(entry).constData(), &info), 0);
        if (written) {
            QVERIFY(S_ISREG(info.st_mode));
            QCOMPARE(info.st_mode & 07777, 0640u);
            QCOMPARE(TestFiles::read(entry), QByteArray("new"));
        } else if (before == QLatin1String("file")) {
            QCOMPARE(TestFiles::read(entry), QByteArray("old"));
        } else if (before == QLatin1String("link")) {
            QVERIFY(S_ISLNK(info.st_mode));
        }
        // Temporary names are a dot, the entry's name and more letters, so any leftover matches
        // ".entry"; this covers create-only, where link() leaves the temporary name for the
        // destructor to remove.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral(".entry")), QStringList());
    }

    // A full disk and a read-only one: the old file stays byte for byte, nothing is left.
    void failedReplaceKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("full disk") << true;
        QTest::newRow("read-only") << false;
    }

    void failedReplaceKeepsTheOldFile()
    {
        QFETCH(bool, full);
        const QString disk = path(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // The old entry is written onto the fresh tmpfs before it is filled or made read-only, so
        // the replace is the only write that meets the fault.
        QVERIFY(TestFiles::mountTmpfs(disk, 64));
        QVERIFY(TestFiles::write(disk + QStringLiteral("/entry"), "old"));
        QVERIFY(full ? TestFiles::fillFileSystem(disk) : TestFiles::mountReadOnly(disk));

        // Default options, so the write, sync and rename steps all run as they do for real
        // callers.
        const bool written = replaceFile(disk + QStringLiteral("/entry"), QByteArray(8192, 'n'), WriteOptions());
        // Saved at once: the reads, listings and unmounts that follow may change errno.
        const int error = errno;
        const QByteArray after = TestFiles::read(disk + QStringLiteral("/entry"));
        const QStringList names = QDir(disk).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
        // Unmounting comes before the checks, because a failing QVERIFY returns from the test and
        // would leave the mounts over the fixture; the read-only case takes one more unmount than
        // the full one.
        if (!full) {
            QVERIFY(TestFiles::unmount(disk));
        }
        QVERIFY(TestFiles::unmount(disk));

        QVERIFY(!written);
        QCOMPARE(error, full ? ENOSPC : EROFS);
        QCOMPARE(after, QByteArray("old"));
        // On the full disk the ".filler" file that used up the space stays beside the old entry;
        // in neither case does a temporary file remain.
        QCOMPARE(names, full ? (QStringList {QStringLiteral(".filler"), QStringLiteral("entry")}) : QStringList {QStringLiteral("entry")});
    }

    void keepsTheOwnerForRoot()
    {
        QVERIFY(OrdinaryUser::isRoot());
        const QString entry = path(QStringLiteral("entry"));
        QVERIFY(TestFiles::write(entry, "old"));
        // The entry is given to the ordinary user first, so that keepOwner has to carry a uid and
        // gid that differ from root's own.
        QCOMPARE(::chown(local(entry).constData(), OrdinaryUser::uid, OrdinaryUser::gid), 0);
        WriteOptions options;
        options.keepOwner = true;
        QVERIFY(replaceFile(entry, "new", options));
        struct stat info;
        QCOMPARE(::stat(local(entry).constData(), &info), 0);
        QCOMPARE(info.st_uid, OrdinaryUser::uid);
        QCOMPARE(info.st_gid, OrdinaryUser::gid);
    }

    // The mode every new file gets, for callers that choose none.
    void takesTheUmaskMode()
    {
        const QString entry = path(QStringLiteral("entry"));
        QVERIFY(TestFiles::write(entry, "old"));
        QCOMPARE(::chmod(local(entry).constData(), 0600), 0);
        WriteOptions options;
        options.permissions = 0600;
        options.umaskPermissions = true;
        // 0666 less the umask 027 gives 0640, which differs from both the old file's 0600 and
        // options.permissions, so the check shows which mode was applied; the umask is restored
        // before any check can return.
        const mode_t saved = ::umask(027);
        const bool written = replaceFile(entry, "new", options);
        ::umask(saved);
        QVERIFY(written);
        struct stat info;
        QCOMPARE(::stat(local(entry).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0640u);
        QCOMPARE(TestFiles::read(entry), QByteArray("new"));
    }

    // Root gives the new file away; an ordinary user cannot, and the old file stays.
    void givesAnExplicitOwner()
    {
        const QString entry = path(QStringLiteral("entry"));
        if (OrdinaryUser::isRoot()) {
            QVERIFY(TestFiles::write(entry, "old"));
            WriteOptions options;
            options.owner = OrdinaryUser::uid;
            options.group = OrdinaryUser::gid;
            QVERIFY(replaceFile(entry, "root", options));
            struct stat info;
            QCOMPARE(::stat(local(entry).constData(), &info), 0);
            QCOMPARE(info.st_uid, OrdinaryUser::uid);
            QCOMPARE(info.st_gid, OrdinaryUser::gid);
            QCOMPARE(TestFiles::read(entry), QByteArray("root"));

            // The rerun as the ordinary user must overwrite the entry with "nobody", and its
            // refused attempt must leave no temporary file beside it.
            QVERIFY(::chmod(local(m_dir->path()).constData(), 0755) == 0 && OrdinaryUser::handOver(m_dir->path()));
            QVERIFY(OrdinaryUser::rerunCurrentTest({QStringLiteral("VELT_FIXTURE=") + entry}));
            QCOMPARE(TestFiles::read(entry), QByteArray("nobody"));
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {QStringLiteral("entry")});
            return;
        }
        const QString fixture = qEnvironmentVariable("VELT_FIXTURE");
        WriteOptions options;
        // An ordinary user may not give a file to root: giveAway()'s fchown() fails with EPERM,
        // commit() returns false, and the root-written content stays.
        options.owner = 0;
        QVERIFY(!replaceFile(fixture, "root's", options));
        QCOMPARE(errno, EPERM);
        QCOMPARE(TestFiles::read(fixture), QByteArray("root"));
        // Its own user and group are no change, and need no right.
        options.owner = ::geteuid();
        options.group = ::getegid();
        QVERIFY(replaceFile(fixture, "nobody", options));
    }

    void replacesWithALink()
    {
        const QString entry = path(QStringLiteral("entry"));
        QVERIFY(TestFiles::write(entry, "old"));
        // A directory descriptor as dirFd, with a bare name, so splitPath() uses the name as it
        // is.
        const UniqueFd dir(::open(local(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(replaceWithLink(dir.get(), "entry", "/usr/bin/true"));
        QCOMPARE(QFileInfo(entry).symLinkTarget(), QStringLiteral("/usr/bin/true"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
        // A folder at the name is refused with EISDIR before any temporary link is made.
        QVERIFY(!replaceWithLink(dir.get(), "folder", "/usr/bin/true"));
        QCOMPARE(errno, EISDIR);
        // A whole path, as replaceFile() takes one.
        QVERIFY(replaceWithLink(AT_FDCWD, local(entry), "/usr/bin/false"));
        QCOMPARE(QFileInfo(entry).symLinkTarget(), QStringLiteral("/usr/bin/false"));
    }
};

// The file layer needs no GUI, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(FileIOTest)

#include "fileiotest.moc"
