/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The helper's actions called directly, as root, on fixtures in the real system paths of
    a private mount namespace. The caller's user id is set by the test.
*/
#include "autostarthelper.h"
#include "applychecks.h"

#include <startupimpactveltsettings.h>
#include <testfiles.h>
#include <testtree.h>

#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
const QString autostartDir = QStringLiteral("/etc/xdg/autostart");
const QString envDir = QStringLiteral("/etc/xdg/plasma-workspace/env");
const QString themeFile = QStringLiteral("/usr/share/velt/theme/default.themerc");
const uid_t nobody = 65534;

// Subclass whose only change is callerUid(), so each test picks the calling user itself. One
// object lives for the whole run, so init() must put uid back to 0 before every test.
class TestedHelper : public AutostartHelper
{
public:
    // Returned unchanged as the caller's id. It is an int so that unknownCaller can store -1; 0
    // means root and the named nobody means an unprivileged caller.
    int uid = 0;

protected:
    int callerUid() const override
    {
        return uid;
    }
};

// Gives owner and group @p uid to @p root and everything below it, hidden and system entries
// included. lchown changes a link itself and never its target. Returns false at the first entry
// that cannot be changed, leaving the rest as they were.
bool chownTree(const QString &root, uid_t uid)
{
    if (::lchown(QFile::encodeName(root).constData(), uid, uid) != 0) {
        return false;
    }
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Only a real directory is entered. A link to a directory is changed as a link, so the
        // walk never leaves @p root.
        if (entry.isDir() && !entry.isSymLink() ? !chownTree(entry.filePath(), uid)
                                                : ::lchown(QFile::encodeName(entry.filePath()).constData(), uid, uid) != 0) {
            return false;
        }
    }
    return true;
}

// One element of "listPseudoPairPaths": the working copy first, the real destination second.
QVariantList pair(const QString &source, const QString &destination)
{
    return {source, destination};
}

// The description the helper gives when its copier fails. verifyCopyOrOtherFailure checks a row
// against it to tell a copier failure from a refusal.
QString copyFailure()
{
    return QStringLiteral("Error while saving changes!");
}

// The reply to a copy that failed: the copier's own message, under a code of its own.
QString copyFailure(const QString &what)
{
    return copyFailure() + QLatin1Char(' ') + what;
}

// Returns the text of a link without following it, or an empty string when @p path is no link or
// cannot be read. links() relies on the empty result when no link was made.
QString readLink(const QString &path)
{
    char text[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    // readlink does not add a terminating zero, so only the @p size bytes it reports are decoded.
    return size < 0 ? QString() : QFile::decodeName(QByteArray(text, int(size)));
}

// Every entry below @p root, hidden ones included, as "path type mode uid:gid" and the
// content of a file or the text of a link, sorted. FIFOs and the like are never opened.
QStringList state(const QString &root)
{
    QStringList result;
    // QDirIterator does not follow links here, so a link to a folder is listed as one entry and is
    // not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        // An entry that disappears between listing and lstat is still recorded, so a change in the
        // tree still shows in the comparison.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            result << path + QStringLiteral(" gone");
            continue;
        }
        // The mode is written in octal with its type bits. A regular file with 0644 reads
        // "100644", the form that unreadableEntriesSurvive and unlistableDestination write into
        // their expectations.
        QString line = QStringLiteral("%1 %2 %3:%4 ").arg(path).arg(info.st_mode, 0, 8).arg(info.st_uid).arg(info.st_gid);
        if (S_ISLNK(info.st_mode)) {
            line += QStringLiteral("-> ") + readLink(path);
        } else if (S_ISREG(info.st_mode)) {
            // File content in hex keeps binary data and newlines on one line. "K" becomes "4b" and
            // "N" becomes "4e", as expected in unlistableDestination.
            line += QString::fromUtf8(TestFiles::read(path).toHex());
        }
        result << line;
    }
    // Sorting makes two states comparable whatever order the directory iteration took.
    result.sort();
    return result;
}

// The full st_mode, type bits included, or 0 when lstat fails. Callers mask it with 07777 or
// compare it with a typed mode such as 0100600.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Returns uid_t(-1) when lstat fails, which no comparison with root's 0 can match.
uid_t ownerOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// chmod follows links, so it is only used on files and folders the test made itself.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A root-only file, a root-only folder with a file in it, a folder others may list but
// not enter, or a FIFO, named @p name in @p dir.
bool makeUnreadable(const QString &dir, const QString &kind, const QString &name)
{
    // The entry is created by this root process, so it belongs to root. A mode without rights for
    // others keeps the caller nobody out.
    const QString path = dir + QLatin1Char('/') + name;
    if (kind == QLatin1String("file")) {
        return TestFiles::write(path, "SECRET") && setMode(path, 0600);
    }
    if (kind == QLatin1String("folder")) {
        // Writing the inner file creates the folder, which 0700 then closes to everyone but root.
        return TestFiles::write(path + QStringLiteral("/inner.desktop"), "SECRET") && setMode(path, 0700);
    }
    if (kind == QLatin1String("listable folder")) {
        // 0744 gives others read but not search: they can list the names inside but cannot open or
        // stat them.
        return TestFiles::write(path + QStringLiteral("/inner.desktop"), "SECRET") && setMode(path, 0744);
    }
    if (kind == QLatin1String("fifo")) {
        // A FIFO is never regular, so state() records only its mode and owner and never opens it.
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    }
    if (kind == QLatin1String("file in a subfolder")) {
        // Here @p name holds the subfolder, e.g. "sub/m-secret". The readable sibling
        // sub/b.desktop keeps the subfolder visible to the caller.
        return TestFiles::write(dir + QStringLiteral("/sub/b.desktop"), "B") && TestFiles::write(path, "SECRET") && setMode(path, 0600);
    }
    // An unknown kind makes the calling QVERIFY fail instead of testing nothing.
    return false;
}
} // namespace

// Calls the helper's actions in-process against the real system folders. init() rebuilds every
// fixture, so each test starts from old.desktop in the autostart folder and a.desktop=A in a fresh
// working copy.
class AutostartHelperTest : public QObject
{
    Q_OBJECT

private:
    // Replaces "%ROOT%" by the test's temporary directory, in strings and nested lists.
    QVariant expanded(const QVariant &value) const
    {
        // Strings get the substitution. String lists go through the QStringList overload, and
        // variant lists are expanded item by item, to any depth.
        if (value.userType() == QMetaType::QString) {
            return value.toString().replace(QLatin1String("%ROOT%"), m_root->path());
        }
        if (value.userType() == QMetaType::QStringList) {
            return expanded(value.toStringList());
        }
        if (value.userType() == QMetaType::QVariantList) {
            QVariantList result;
            const QVariantList items = value.toList();
            for (const QVariant &item : items) {
                result << expanded(item);
            }
            return result;
        }
        // Values of any other type come back unchanged, e.g. the int 7 of the "no list" row.
        return value;
    }

    // Convenience form used for log lines and link texts.
    QString expanded(const QString &value) const
    {
        return expanded(QVariant(value)).toString();
    }

    // Used for TestTree entry lists whose link texts name the temporary directory.
    QStringList expanded(const QStringList &values) const
    {
        QStringList result;
        for (const QString &value : values) {
            result << expanded(value);
        }
        return result;
    }

    // A table row names a failed copy by copyFailure(), the copier's type and its log line.
    void verifyCopyOrOtherFailure(const KAuth::ActionReply &reply, const QString &description, int code, const QString &log)
    {
        // For example, the "missing source" row gives code 1 and its log line. The reply must then
        // carry error 1001 and copyFailure() followed by the expanded log text.
        if (description == copyFailure()) {
            // The copier's types from 1000 on, apart from the authorization framework's codes.
            verifyFailure(reply, copyFailure(expanded(log)), 1000 + code);
        } else {
            verifyFailure(reply, description, code);
        }
    }

    // Checks type, description and error code together. The default code is the framework's plain
    // helper error, which every refusal in this file expects.
    static void verifyFailure(const KAuth::ActionReply &reply, const QString &description, int code = KAuth::ActionReply::HelperErrorReply().error())
    {
        QCOMPARE(reply.type(), KAuth::ActionReply::HelperErrorType);
        QCOMPARE(reply.errorDescription(), description);
        QCOMPARE(reply.error(), code);
    }

    // Recreated in each init(). Resetting the pointer destroys the previous QTemporaryDir, which
    // removes that directory.
    std::unique_ptr<QTemporaryDir> m_root;
    // The caller's working copy of the autostart folder, below m_root.
    QString m_source;
    // Shared by all tests. init() resets the fields each test changes: uid and the check time
    // limit.
    TestedHelper m_helper;

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole run before any system folder is touched unless the sandbox flag is set.
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        QVERIFY2(::geteuid() == 0, "the helper runs as root");
    }

    void init()
    {
        // These trees are emptied before every test, so no fixture leaks into the next test.
        for (const QString &dir :
             {autostartDir, QStringLiteral("/etc/xdg/plasma-workspace"), QStringLiteral("/usr/share/velt-dm"), QStringLiteral("/usr/share/velt")}) {
            TestFiles::clear(dir);
            // Scratch file systems start out writable by everybody, as no system folder is.
            QVERIFY(setMode(dir, 0755));
        }
        // Every "unchanged" expectation in the tables is this single old entry.
        QVERIFY(TestTree::build(autostartDir, {QStringLiteral("old.desktop=old")}));
        m_root.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid());
        // The caller must be able to reach its working copy.
        QVERIFY(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        m_source = m_root->path() + QStringLiteral("/working-copy");
        QVERIFY(TestTree::build(m_source, {QStringLiteral("a.desktop=A")}));
        // Tests that need an unprivileged caller set nobody only after building their fixtures as
        // root.
        m_helper.uid = 0;
        // A generous limit, so that only checkTimeLimit ever sees a check run out of time.
        m_helper.setCheckTimeLimit(std::chrono::seconds(60));
    }

    void arguments_data()
    {
        // The refusal for any element of listPseudoPairPaths that does not hold exactly two paths.
        const QString twoElements = QStringLiteral("Program error: number of elements when parsing paths must be equal to two!");
        const QVariantList good = pair(QStringLiteral("%ROOT%/working-copy"), autostartDir);
        const QStringList unchanged = {QStringLiteral("old.desktop=old")};
        // Apply mirrors the working copy: old.desktop is gone and only a.desktop remains.
        const QStringList applied = {QStringLiteral("a.desktop=A")};

        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("description"); // empty for success
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("result");

        // The error code of every refusal that does not come from the copier.
        const int none = KAuth::ActionReply::HelperErrorReply().error();
        // Columns: args, description (empty for success), code, log (the critical message the
        // helper must print, if any) and result (the autostart folder afterwards).
        QTest::newRow("empty map") << QVariantMap() << QStringLiteral("Program error: no \"listPseudoPairPaths\" field in the passed arguments!") << none
                                   << QString() << unchanged;
        // An empty list of pairs and a value that is no list both succeed and change nothing.
        QTest::newRow("empty list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList()}} << QString() << 0 << QString() << unchanged;
        QTest::newRow("no list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), 7}} << QString() << 0 << QString() << unchanged;
        QTest::newRow("good pair") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList {good}}} << QString() << 0 << QString() << applied;
        // A QStringList is accepted as a pair just like a QVariantList.
        QTest::newRow("pair as string list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                              QVariantList {QStringList {QStringLiteral("%ROOT%/working-copy"), autostartDir}}}}
                                             << QString() << 0 << QString() << applied;
        // The request fails on its second element, yet the table expects the good first pair to
        // have been applied already.
        QTest::newRow("three elements after a good pair")
            << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                             QVariantList {good, QVariantList {QStringLiteral("%ROOT%/working-copy"), autostartDir, autostartDir}}}}
            << twoElements << none << QString() << applied;
        QTest::newRow("one element") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                      QVariantList {QVariantList {QStringLiteral("%ROOT%/working-copy")}}}}
                                     << twoElements << none << QString() << unchanged;
        // Empty paths are refused without the copier and without a log line.
        QTest::newRow("empty destination") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                            QVariantList {pair(QStringLiteral("%ROOT%/working-copy"), QString())}}}
                                           << QStringLiteral("One or both paths are empty!") << none << QString() << unchanged;
        QTest::newRow("empty source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(QString(), autostartDir)}}}
                                      << QStringLiteral("One or both paths are empty!") << none << QString() << unchanged;
        // The copier reports its type 1, so the reply carries 1001.
        QTest::newRow("missing source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                         QVariantList {pair(QStringLiteral("%ROOT%/missing"), autostartDir)}}}
                                        << copyFailure() << 1 << QStringLiteral("Source dir not exist \"%ROOT%/missing\"!") << unchanged;
        // A relative source is reported as missing, with the text as given.
        QTest::newRow("relative source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                          QVariantList {pair(QStringLiteral("working-copy"), autostartDir)}}}
                                         << copyFailure() << 1 << QStringLiteral("Source dir not exist \"working-copy\"!") << unchanged;
        // A file in the source's place gets the same missing-directory message as a missing
        // source.
        QTest::newRow("source is a file") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                           QVariantList {pair(QStringLiteral("%ROOT%/working-copy/a.desktop"), autostartDir)}}}
                                          << copyFailure() << 1 << QStringLiteral("Source dir not exist \"%ROOT%/working-copy/a.desktop\"!") << unchanged;
    }

    void arguments()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, description);
        QFETCH(int, code);
        QFETCH(QString, log);
        QFETCH(QStringList, result);

        // Only the values are expanded. The key "listPseudoPairPaths" stays as it is.
        for (auto it = args.begin(); it != args.end(); ++it) {
            it.value() = expanded(it.value());
        }
        if (!log.isEmpty()) {
            // QTest fails the row if this expected critical message is not printed.
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(expanded(log)));
        }
        const KAuth::ActionReply reply = m_helper.applychanges(args);
        if (description.isEmpty()) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        } else {
            verifyCopyOrOtherFailure(reply, description, code, log);
        }
        // The folder is compared in every row, so a failure must leave it exactly as the row says.
        QCOMPARE(TestTree::snapshot(autostartDir), result);
    }

    // Only strings name changed files, and the same set filters every pair: a set that
    // names files of one working copy copies no unchanged file of another.
    void changedFilePaths()
    {
        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        // The working copy now holds a.desktop and b.desktop, while the real folders hold older
        // versions of both, and of x.sh.
        QVERIFY(TestTree::build(m_source, {QStringLiteral("b.desktop=B")}));
        QVERIFY(TestTree::build(autostartDir, {QStringLiteral("a.desktop=old A"), QStringLiteral("b.desktop=old B")}));
        QVERIFY(TestTree::build(scripts, {QStringLiteral("x.sh=X")}));
        QVERIFY(TestTree::build(envDir, {QStringLiteral("x.sh=old X")}));

        // The changed list mixes an int, a QString naming a.desktop and a QByteArray naming x.sh.
        // Only the QString counts.
        const QVariantMap args {
            {QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}},
            {QStringLiteral("listChangedFilePaths"),
             QVariantList {42, QString(m_source + QStringLiteral("/a.desktop")), QByteArray(QFile::encodeName(scripts) + "/x.sh")}},
        };
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        // a.desktop is replaced and b.desktop, not named, keeps its old content. old.desktop,
        // absent from the working copy, is gone.
        QCOMPARE(TestTree::snapshot(autostartDir), QStringList({QStringLiteral("a.desktop=A"), QStringLiteral("b.desktop=old B")}));
        // x.sh was named only as bytes, so the script folder keeps its old content.
        QCOMPARE(TestTree::snapshot(envDir), QStringList {QStringLiteral("x.sh=old X")});
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("allowed");

        // Rows in the accepted group name one of the table's directories, directly or after
        // resolving links and "..".
        QTest::newRow("the directory") << autostartDir << true;
        QTest::newRow("trailing slash") << QStringLiteral("/etc/xdg/autostart/") << true;
        QTest::newRow("double slash and dot") << QStringLiteral("/etc/xdg//./autostart") << true;
        QTest::newRow("up and down again") << QStringLiteral("/etc/xdg/autostart/../autostart") << true;
        // The link is resolved: %ROOT%/to-autostart leads to /etc/xdg/autostart.
        QTest::newRow("link to the directory") << QStringLiteral("%ROOT%/to-autostart") << true;
        // ".." is applied after the link is resolved, as the kernel does. to-workspace/.. is
        // /etc/xdg, so the result is /etc/xdg/autostart.
        QTest::newRow("up from a link into the table") << QStringLiteral("%ROOT%/to-workspace/../autostart") << true;
        QTest::newRow("script directory") << envDir << true;
        // A table directory that does not exist yet is accepted, and the copy creates it.
        QTest::newRow("login manager directory still to be made") << QStringLiteral("/usr/share/velt-dm/preload/greeter") << true;

        QTest::newRow("foreign directory") << QStringLiteral("%ROOT%/foreign") << false;
        // Collapsing the text gives %ROOT%/foreign, which is outside the table.
        QTest::newRow("up out of the table") << QStringLiteral("/etc/xdg/autostart/../../..%ROOT%/foreign") << false;
        QTest::newRow("link elsewhere") << QStringLiteral("%ROOT%/to-foreign") << false;
        // escape is a link to %ROOT%/escaped/inner, so escape/.. is %ROOT%/escaped and the path
        // ends in %ROOT%/escaped/env, outside the table although the text ends in env.
        QTest::newRow("up from a link out of the table") << QStringLiteral("/etc/xdg/plasma-workspace/escape/../env") << false;
        QTest::newRow("dangling link") << QStringLiteral("%ROOT%/dangling") << false;
        // A folder below a table directory is no table directory itself, and it must not be
        // created (see destinations).
        QTest::newRow("below a table directory") << QStringLiteral("/etc/xdg/autostart/sub") << false;
        // A missing component refuses the path, although collapsing the text alone would give the
        // script directory. The check resolves on the real file system.
        QTest::newRow("missing directory, then up") << QStringLiteral("/etc/xdg/plasma-workspace/missing/../env") << false;
        QTest::newRow("relative") << QStringLiteral("etc/xdg/autostart") << false;
    }

    // Every destination is checked before the first pair is copied.
    void destinations()
    {
        QFETCH(QString, destination);
        QFETCH(bool, allowed);

        // Expansion must happen before the path is used as a destination and in the refusal text.
        destination = expanded(destination);
        // The script folder exists here, empty, so its rows are judged as existing directories.
        QVERIFY(TestTree::build(envDir, {}));
        QVERIFY(TestTree::build(m_root->path(), {QStringLiteral("foreign/keep=1"), QStringLiteral("escaped/env/keep=1")}));
        QVERIFY(TestTree::build(m_root->path(),
                                expanded(QStringList {QStringLiteral("to-autostart->/etc/xdg/autostart"),
                                                      QStringLiteral("to-workspace->/etc/xdg/plasma-workspace"),
                                                      QStringLiteral("to-foreign->%ROOT%/foreign"),
                                                      QStringLiteral("dangling->%ROOT%/nowhere")})));
        // The link is made first and its target second. Both exist before the helper runs.
        QVERIFY(QFile::link(m_root->path() + QStringLiteral("/escaped/inner"), QStringLiteral("/etc/xdg/plasma-workspace/escape")));
        QVERIFY(QDir().mkpath(m_root->path() + QStringLiteral("/escaped/inner")));

        // The first pair is always valid. A refusal of the second pair must also have stopped the
        // first, as the checks below show.
        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(m_source, destination)}}};
        const KAuth::ActionReply reply = m_helper.applychanges(args);
        if (allowed) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
            // canonicalFilePath follows the links and dots to the folder the copy actually
            // reached.
            QCOMPARE(TestTree::snapshot(QFileInfo(destination).canonicalFilePath()), QStringList {QStringLiteral("a.desktop=A")});
            QCOMPARE(TestTree::snapshot(autostartDir), QStringList {QStringLiteral("a.desktop=A")});
        } else {
            // The refusal quotes the destination as passed, not as resolved.
            verifyFailure(reply, QStringLiteral("Refused: \"%1\" is not a system-wide autostart directory!").arg(destination));
            QCOMPARE(TestTree::snapshot(autostartDir), QStringList {QStringLiteral("old.desktop=old")});
            // Neither the row's target nor any place a link leads to may have been written.
            QCOMPARE(TestTree::snapshot(m_root->path() + QStringLiteral("/foreign")), QStringList {QStringLiteral("keep=1")});
            QCOMPARE(TestTree::snapshot(m_root->path() + QStringLiteral("/escaped")),
                     QStringList({QStringLiteral("env/"), QStringLiteral("env/keep=1"), QStringLiteral("inner/")}));
            QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/nowhere")));
            QVERIFY(!QFileInfo::exists(autostartDir + QStringLiteral("/sub")));
        }
    }

    // The caller's working copy is read with the caller's rights only, and a link in it
    // is copied as a link, never as what it points to: nothing the caller may not read
    // gets through.
    void callerRights_data()
    {
        // callerRights turns "root-only NAME" into an entry given back to root with mode 0700 or
        // 0600.
        QTest::addColumn<QStringList>("entries"); // "root-only NAME" gives NAME back to root, for it alone
        QTest::addColumn<QString>("source"); // empty for the working copy
        QTest::addColumn<QString>("description"); // empty for success
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("result");

        const int none = KAuth::ActionReply::HelperErrorReply().error();
        const QStringList unchanged = {QStringLiteral("old.desktop=old")};
        QTest::newRow("own files") << QStringList {QStringLiteral("sub/b.desktop=B")} << QString() << QString() << 0 << QString()
                                   << QStringList({QStringLiteral("a.desktop=A"), QStringLiteral("sub/"), QStringLiteral("sub/b.desktop=B")});
        // The caller cannot read b.desktop. The copier fails with its type 4, reported as 1004.
        QTest::newRow("file only root may read") << QStringList {QStringLiteral("b.desktop=SECRET"), QStringLiteral("root-only b.desktop")} << QString()
                                                 << copyFailure() << 4
                                                 << QStringLiteral("Failed to copy file \"%ROOT%/working-copy/b.desktop\" to \"/etc/xdg/autostart/b.desktop\"!")
                                                 << unchanged;
        // A subfolder the caller cannot enter is reported by the copier as a missing source
        // directory.
        QTest::newRow("folder only root may enter") << QStringList {QStringLiteral("sub/b.desktop=SECRET"), QStringLiteral("root-only sub")} << QString()
                                                    << copyFailure() << 1 << QStringLiteral("Source dir not exist \"%ROOT%/working-copy/sub\"!") << unchanged;
        // The message names the link's place in the real folder and its text, not its path in the
        // working copy.
        QTest::newRow("link to a file only root may read")
            << QStringList {QStringLiteral("b.desktop->%ROOT%/secret")} << QString()
            << QStringLiteral("Refused: the link \"/etc/xdg/autostart/b.desktop\" points to \"%ROOT%/secret\", which a user other than root can change!")
            << none << QString() << unchanged;
        QTest::newRow("link to a folder only root may enter")
            << QStringList {QStringLiteral("sub->%ROOT%/locked")} << QString()
            << QStringLiteral("Refused: the link \"/etc/xdg/autostart/sub\" points to \"%ROOT%/locked\", which a user other than root can change!") << none
            << QString() << unchanged;
        // The thread that reads as the caller still belongs to the root process.
        QTest::newRow("working copy reached through the root process's own information")
            << QStringList() << QStringLiteral("/proc/self/root%ROOT%/working-copy") << copyFailure() << 1
            << QStringLiteral("Source dir not exist \"/proc/self/root%ROOT%/working-copy\"!") << unchanged;
        // "root-only ." closes the working copy itself, so the source of the pair is missing to
        // the caller.
        QTest::newRow("working copy only root may read") << QStringList {QStringLiteral("root-only .")} << QString() << copyFailure() << 1
                                                         << QStringLiteral("Source dir not exist \"%ROOT%/working-copy\"!") << unchanged;
    }

    void callerRights()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, source);
        QFETCH(QString, description);
        QFETCH(int, code);
        QFETCH(QString, log);
        QFETCH(QStringList, result);

        QStringList rootOnly;
        // Strips the root-only markers before building. mid(10) skips "root-only ", so "root-only
        // sub" becomes m_source + "/sub".
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->startsWith(QLatin1String("root-only "))) {
                rootOnly << m_source + QLatin1Char('/') + it->mid(10);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        QVERIFY(TestTree::build(m_source, expanded(entries)));
        // Link targets outside the working copy: a root-only file and a root-only folder.
        QVERIFY(TestTree::build(m_root->path(), {QStringLiteral("secret=SECRET"), QStringLiteral("locked/secret=SECRET")}));
        QVERIFY(setMode(m_root->path() + QStringLiteral("/secret"), 0600));
        QVERIFY(setMode(m_root->path() + QStringLiteral("/locked"), 0700));
        // Everything goes to nobody first. The root-only entries are then given back, otherwise
        // chownTree would undo that step.
        QVERIFY(chownTree(m_source, nobody));
        for (const QString &path : qAsConst(rootOnly)) {
            QVERIFY(::chown(QFile::encodeName(path).constData(), 0, 0) == 0);
            QVERIFY(setMode(path, QFileInfo(path).isDir() ? 0700 : 0600));
        }
        m_helper.uid = nobody;

        if (!log.isEmpty()) {
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(expanded(log)));
        }
        // Recorded before the call, to prove afterwards that the helper left the thread's working
        // directory where it was.
        const QString directory = QDir::currentPath();
        const KAuth::ActionReply reply =
            m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(source.isEmpty() ? m_source : expanded(source), autostartDir)}}});
        // The thread is itself again: root's rights, its directory and its view.
        QCOMPARE(::syscall(SYS_setfsuid, -1), 0L);
        QCOMPARE(QDir::currentPath(), directory);
        // A non-empty read shows the thread can again open the process's own /proc entries.
        QVERIFY(!TestFiles::read(QStringLiteral("/proc/self/maps")).isEmpty());
        if (description.isEmpty()) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        } else {
            // Descriptions of link rows name %ROOT% and must be expanded before the comparison.
            verifyCopyOrOtherFailure(reply, expanded(description), code, log);
        }
        QCOMPARE(TestTree::snapshot(autostartDir), result);
    }

    // What the caller cannot read in a real folder was never in the working copy, and
    // survives an Apply that changes something else there.
    void unreadableEntriesSurvive_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");

        // Each kind of unreadable entry is tried in both the autostart and the script folder.
        for (const QString &dir : {autostartDir, envDir}) {
            QTest::addRow("%s: root-only file", qPrintable(dir)) << dir << QStringLiteral("file") << QStringLiteral("m-secret");
            QTest::addRow("%s: root-only folder", qPrintable(dir)) << dir << QStringLiteral("folder") << QStringLiteral("m-secret");
            QTest::addRow("%s: folder that lists its names but cannot be entered", qPrintable(dir))
                << dir << QStringLiteral("listable folder") << QStringLiteral("m-secret");
            QTest::addRow("%s: FIFO", qPrintable(dir)) << dir << QStringLiteral("fifo") << QStringLiteral("m-fifo");
            QTest::addRow("%s: root-only file in a subfolder", qPrintable(dir))
                << dir << QStringLiteral("file in a subfolder") << QStringLiteral("sub/m-secret");
        }
    }

    void unreadableEntriesSurvive()
    {
        QFETCH(QString, dir);
        QFETCH(QString, kind);
        QFETCH(QString, name);

        // Removes old.desktop, which is absent from the working copy, so for the autostart folder
        // the expected state holds only what this test builds.
        TestFiles::clear(autostartDir);
        QVERIFY(TestTree::build(dir, {QStringLiteral("a.desktop=old A"), QStringLiteral("z.desktop=Z")}));
        QVERIFY(makeUnreadable(dir, kind, name));
        // The working copy as the caller could make it: everything but what it cannot read.
        QVERIFY(TestTree::build(m_source, {QStringLiteral("a.desktop=new A"), QStringLiteral("z.desktop=Z")}));
        // The caller can see sub/b.desktop, so its working copy holds it. Only the secret file
        // beside it is missing there.
        if (name.startsWith(QLatin1String("sub/"))) {
            QVERIFY(TestTree::build(m_source, {QStringLiteral("sub/b.desktop=B")}));
        }
        // The caller nobody must own its working copy for the helper to read it as the caller.
        QVERIFY(chownTree(m_source, nobody));
        m_helper.uid = nobody;

        // The expected state is the state before the call with a single change: the line for
        // a.desktop.
        QStringList expected = state(dir);
        const QString edited = dir + QStringLiteral("/a.desktop");
        const auto editedLine = std::find_if(expected.begin(), expected.end(), [&edited](const QString &line) {
            return line.startsWith(edited + QLatin1Char(' '));
        });
        QVERIFY(editedLine != expected.end());
        *editedLine = QStringLiteral("%1 100644 0:0 %2").arg(edited, QString::fromLatin1(QByteArray("new A").toHex()));

        // Only a.desktop is named as changed, so z.desktop, identical on both sides, is expected
        // to stay as it was.
        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, dir)}},
                                {QStringLiteral("listChangedFilePaths"), QVariantList {QString(m_source + QStringLiteral("/a.desktop"))}}};
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        // The whole state is compared: modes, owners, contents and the unreadable entry itself.
        QCOMPARE(state(dir), expected);
    }

    // The working copy of a folder the caller cannot list holds nothing of it: all of
    // it stays, and what the caller adds lands beside it.
    void unlistableDestination_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("root's alone") << 0700;
        QTest::newRow("names listed, but not to be entered") << 0744;
    }

    void unlistableDestination()
    {
        QFETCH(int, mode);
        // A folder of the table outside the constants above, whose content the caller cannot read.
        const QString shutdownDir = QStringLiteral("/etc/xdg/plasma-workspace/shutdown");
        QVERIFY(TestTree::build(shutdownDir, {QStringLiteral("keep.sh=K")}));
        QVERIFY(setMode(shutdownDir, mode_t(mode)));
        // The working copy holds only new.sh, as a caller who could list nothing would build it.
        TestFiles::clear(m_source);
        QVERIFY(TestTree::build(m_source, {QStringLiteral("new.sh=N")}));
        QVERIFY(chownTree(m_source, nobody));
        m_helper.uid = nobody;

        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, shutdownDir)}}};
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        // keep.sh stays ("K", hex 4b) and new.sh ("N", hex 4e) is added, both root's with mode
        // 0644.
        QCOMPARE(state(shutdownDir),
                 QStringList({QStringLiteral("%1/keep.sh 100644 0:0 4b").arg(shutdownDir), QStringLiteral("%1/new.sh 100644 0:0 4e").arg(shutdownDir)}));
    }

    // The caller cannot have meant to replace what it could not see.
    void replacingUnreadableEntry()
    {
        QVERIFY(TestTree::build(envDir, {QStringLiteral("m-secret=SECRET")}));
        // The real m-secret is root's and closed to the caller, while the caller's scripts folder
        // holds a file of that name.
        QVERIFY(setMode(envDir + QStringLiteral("/m-secret"), 0600));
        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        QVERIFY(TestTree::build(scripts, {QStringLiteral("m-secret=mine")}));
        QVERIFY(TestTree::build(m_source, {QStringLiteral("a.desktop=new A")}));
        QVERIFY(chownTree(m_source, nobody));
        QVERIFY(chownTree(scripts, nobody));
        m_helper.uid = nobody;

        // The whole of /etc/xdg is recorded, so the first pair, for the autostart folder, must not
        // have been applied either.
        const QStringList before = state(QStringLiteral("/etc/xdg"));
        const KAuth::ActionReply reply =
            m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}}});
        verifyFailure(reply, QStringLiteral("Refused: \"%1/m-secret\" cannot be replaced, as the calling user cannot read it!").arg(envDir));
        QCOMPARE(state(QStringLiteral("/etc/xdg")), before);
    }

    // A folder the user removed goes, but not what the caller could not read in it.
    void removedFolderKeepsUnreadableEntry()
    {
        // The real folder "gone" has one visible file, and the next line adds a root-only one.
        QVERIFY(TestTree::build(autostartDir, {QStringLiteral("gone/visible.desktop=V")}));
        QVERIFY(makeUnreadable(autostartDir, QStringLiteral("file"), QStringLiteral("gone/secret")));
        // The working copy holds only a.desktop, so the user removed both "gone" and old.desktop.
        QVERIFY(chownTree(m_source, nobody));
        m_helper.uid = nobody;

        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}}};
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        // The root-only file keeps its content and its mode, and so does its folder, which still
        // holds it.
        QCOMPARE(TestFiles::read(autostartDir + QStringLiteral("/gone/secret")), QByteArray("SECRET"));
        QCOMPARE(modeOf(autostartDir + QStringLiteral("/gone/secret")), mode_t(0100600));
        // What the caller could see is still removed or replaced as usual.
        QVERIFY(!QFileInfo::exists(autostartDir + QStringLiteral("/old.desktop")));
        QCOMPARE(TestFiles::read(autostartDir + QStringLiteral("/a.desktop")), QByteArray("A"));
    }

    // With the paths the caller's working copy took, only those may go: an entry that
    // appeared in the real folder after the page read it stays. The caller can only
    // narrow the deletions with them; a path of another folder widens nothing.
    void onlySeenEntriesGo()
    {
        // The caller edited a.desktop. The real folder also has entries the caller's page never
        // saw.
        QVERIFY(TestTree::build(m_source, {QStringLiteral("a.desktop=A2")}));
        QVERIFY(TestTree::build(
            autostartDir, {QStringLiteral("a.desktop=A1"), QStringLiteral("removed.desktop=R"), QStringLiteral("late.desktop=L"), QStringLiteral("late/x=X")}));

        // The seen list covers a.desktop, removed.desktop and a path outside the folder.
        const QVariantMap args {
            {QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}},
            {QStringLiteral("listSeenFilePaths"),
             QVariantList {QString(autostartDir + QStringLiteral("/a.desktop")),
                           QString(autostartDir + QStringLiteral("/removed.desktop")),
                           QStringLiteral("/etc/passwd")}},
        };
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        // removed.desktop, both seen and absent from the working copy, is deleted. late,
        // late.desktop and old.desktop, never seen, stay.
        QCOMPARE(TestTree::snapshot(autostartDir),
                 (QStringList {QStringLiteral("a.desktop=A2"),
                               QStringLiteral("late/"),
                               QStringLiteral("late/x=X"),
                               QStringLiteral("late.desktop=L"),
                               QStringLiteral("old.desktop=old")}));

        // An entry of the same name that appeared meanwhile is not replaced blindly.
        QVERIFY(TestTree::build(m_source, {QStringLiteral("late.desktop=mine")}));
        // late.desktop is now in the working copy and named as changed, but not in the seen list.
        const QVariantMap replacing {
            {QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}},
            {QStringLiteral("listChangedFilePaths"), QVariantList {QString(m_source + QStringLiteral("/late.desktop"))}},
            {QStringLiteral("listSeenFilePaths"), QVariantList {QString(autostartDir + QStringLiteral("/a.desktop"))}},
        };
        // The copier refuses to remove the unseen file and fails with its type 5, reported as
        // 1005.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to remove file \"%1\"!").arg(autostartDir + QStringLiteral("/late.desktop"))));
        verifyFailure(m_helper.applychanges(replacing),
                      copyFailure(QStringLiteral("Failed to remove file \"%1\"!").arg(autostartDir + QStringLiteral("/late.desktop"))),
                      1005);
        // The entry that appeared meanwhile keeps its content "L".
        QCOMPARE(TestFiles::read(autostartDir + QStringLiteral("/late.desktop")), QByteArray("L"));
    }

    // What lands in a system folder is root's, and no group or other user may write it.
    void modes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        // When true, the real folder has the entry already with mode 0666, to show the old mode is
        // not kept.
        QTest::addColumn<bool>("existing"); // whether the real folder has the entry already, 0666
        QTest::addColumn<int>("expected");

        // Write rights for group and others are dropped: 0666 becomes 0644.
        QTest::newRow("read and write for everybody") << QStringLiteral("a.desktop") << 0666 << false << 0644;
        QTest::newRow("replacing a file everybody may write") << QStringLiteral("a.desktop") << 0644 << true << 0644;
        QTest::newRow("group-writable") << QStringLiteral("a.desktop") << 0664 << false << 0644;
        // Read for group and others is added: 0600 becomes 0644.
        QTest::newRow("the owner's alone") << QStringLiteral("a.desktop") << 0600 << false << 0644;
        QTest::newRow("all rights for everybody") << QStringLiteral("a.sh") << 0777 << false << 0755;
        // Set-user-id and sticky bits are dropped: 05777 becomes 0755.
        QTest::newRow("set-user-id and sticky script") << QStringLiteral("a.sh") << 05777 << false << 0755;
        // Execute for group and others is added: 0700 becomes 0755.
        QTest::newRow("executable by its owner only") << QStringLiteral("a.sh") << 0700 << false << 0755;
        // A new folder gets 0755, and the file inside it gets 0644 (see modes).
        QTest::newRow("new folder everybody may write") << QStringLiteral("sub") << 0777 << false << 0755;
    }

    void modes()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, existing);
        QFETCH(int, expected);

        TestFiles::clear(m_source);
        // The "sub" row builds a folder with one file. The other rows build a single file with the
        // content "new".
        QVERIFY(TestTree::build(m_source, {name == QLatin1String("sub") ? QStringLiteral("sub/b.desktop=B") : name + QStringLiteral("=new")}));
        if (existing) {
            QVERIFY(TestTree::build(autostartDir, {name + QStringLiteral("=old")}));
            QVERIFY(setMode(autostartDir + QLatin1Char('/') + name, 0666));
        }
        QVERIFY(chownTree(m_source, nobody));
        // After the change of owner, which drops set-id bits.
        QVERIFY(setMode(m_source + QLatin1Char('/') + name, mode_t(mode)));
        m_helper.uid = nobody;

        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}}};
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        const QString path = autostartDir + QLatin1Char('/') + name;
        // Masking with 07777 drops the type bits, leaving the permission and special bits.
        QCOMPARE(modeOf(path) & 07777, mode_t(expected));
        // The source is owned by nobody, yet the copy must be root's, group included.
        QCOMPARE(ownerOf(path), uid_t(0));
        QCOMPARE(QFileInfo(path).groupId(), 0u);
        if (name == QLatin1String("sub")) {
            QCOMPARE(modeOf(path + QStringLiteral("/b.desktop")) & 07777, mode_t(0644));
        } else {
            QCOMPARE(TestFiles::read(path), QByteArray("new"));
        }
    }

    // A link lands in a system folder only when root alone can change what it points to;
    // otherwise the whole request is refused before anything changes.
    void links_data()
    {
        // Columns: link is its path inside the scripts working copy, text its link text, named
        // whether the changed list names it, refusal the end of the refusal text (empty when the
        // link is created), created whether it must exist afterwards.
        QTest::addColumn<QString>("link"); // in the working copy of the script folder
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("named"); // whether the changed files name the link
        QTest::addColumn<QString>("refusal"); // empty when the link is created
        QTest::addColumn<bool>("created");

        const QString changeable = QStringLiteral("which a user other than root can change");
        const QString missing = QStringLiteral("which does not exist");
        QTest::newRow("to root's file in root's folders") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/tool") << true << QString() << true;
        QTest::newRow("to root's folder") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin") << true << QString() << true;
        // The same text from the working copy would point into the caller's temporary folder.
        QTest::newRow("relative, from where the link will live") << QStringLiteral("l.sh") << QStringLiteral("../tool") << true << QString() << true;
        // From envDir/new/l.sh, "../../tool" reaches the same file. The new subfolder is copied
        // although the link is not named.
        QTest::newRow("relative, in a subfolder still to be made") << QStringLiteral("new/l.sh") << QStringLiteral("../../tool") << false << QString() << true;
        // Chains of links are followed: hop leads to root's bin/tool.
        QTest::newRow("through root's link") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/hop") << true << QString() << true;
        // users-tool is given to nobody in links().
        QTest::newRow("to a file of another user") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/users-tool") << true << changeable << false;
        // group-tool gets mode 0775.
        QTest::newRow("to a group-writable file") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/group-tool") << true << changeable << false;
        // The open folder gets 01777, so any user may add entries there.
        QTest::newRow("to root's file in a folder others may write")
            << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/open/tool") << true << changeable << false;
        // The link's target is root's file, but the link itself lies in a folder others may write.
        QTest::newRow("through a link in a folder others may write")
            << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/open/hop") << true << changeable << false;
        QTest::newRow("through root's link into a folder others may write")
            << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/hop-out") << true << changeable << false;
        QTest::newRow("into the temporary folder") << QStringLiteral("l.sh") << QStringLiteral("%ROOT%/tool") << true << changeable << false;
        QTest::newRow("dangling") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/missing") << true << missing << false;
        QTest::newRow("to a FIFO of root's") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/fifo") << true
                                             << QStringLiteral("which is neither a file nor a folder") << false;
        // A link to itself gets the same text as a dangling link.
        QTest::newRow("in a loop") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/loop") << true << missing << false;
        // A link inside a subfolder is checked even though the changed list does not name it.
        QTest::newRow("in a subfolder, whatever the changed files")
            << QStringLiteral("sub/l.sh") << QStringLiteral("/usr/share/velt/bin/users-tool") << false << changeable << false;
        // Not named and at the top level, the link is neither copied nor checked, so the request
        // succeeds without it.
        QTest::newRow("unchanged, at the top") << QStringLiteral("l.sh") << QStringLiteral("/usr/share/velt/bin/users-tool") << false << QString() << false;
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, text);
        QFETCH(bool, named);
        QFETCH(QString, refusal);
        QFETCH(bool, created);

        const QString velt = QStringLiteral("/usr/share/velt");
        // Root's tree of link targets. The lines below loosen some of it.
        QVERIFY(TestTree::build(velt,
                                {QStringLiteral("bin/tool=T"),
                                 QStringLiteral("bin/group-tool=G"),
                                 QStringLiteral("bin/users-tool=U"),
                                 QStringLiteral("bin/hop->/usr/share/velt/bin/tool"),
                                 QStringLiteral("bin/hop-out->/usr/share/velt/open/tool"),
                                 QStringLiteral("bin/loop->/usr/share/velt/bin/loop"),
                                 QStringLiteral("open/tool=T"),
                                 QStringLiteral("open/hop->/usr/share/velt/bin/tool")}));
        QVERIFY(::mkfifo(QFile::encodeName(velt + QStringLiteral("/bin/fifo")).constData(), 0644) == 0);
        // The target of the relative rows, as seen from the script folder.
        QVERIFY(TestFiles::write(QStringLiteral("/etc/xdg/plasma-workspace/tool"), "T"));
        QVERIFY(TestFiles::write(m_root->path() + QStringLiteral("/tool"), "T"));
        QVERIFY(setMode(velt + QStringLiteral("/bin/group-tool"), 0775));
        QVERIFY(::chown(QFile::encodeName(velt + QStringLiteral("/bin/users-tool")).constData(), nobody, nobody) == 0);
        QVERIFY(setMode(velt + QStringLiteral("/open"), 01777));
        QVERIFY(TestTree::build(envDir, {QStringLiteral("old.sh=old")}));

        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        QVERIFY(TestTree::build(scripts, {QStringLiteral("old.sh=old"), QStringLiteral("new.sh=new")}));
        // Creates the parent for links in a subfolder, e.g. new/l.sh.
        QVERIFY(QDir().mkpath(QFileInfo(scripts + QLatin1Char('/') + link).absolutePath()));
        // The link text is stored exactly as the row gives it, so relative texts stay relative.
        QVERIFY(QFile::link(expanded(text), scripts + QLatin1Char('/') + link));
        QVERIFY(TestTree::build(m_source, {QStringLiteral("a.desktop=new A")}));
        QVERIFY(chownTree(m_source, nobody));
        QVERIFY(chownTree(scripts, nobody));
        m_helper.uid = nobody;

        // a.desktop and new.sh are always named. The link is added only when the row says so.
        QVariantList changed {QString(m_source + QStringLiteral("/a.desktop")), QString(scripts + QStringLiteral("/new.sh"))};
        if (named) {
            changed << QString(scripts + QLatin1Char('/') + link);
        }
        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}},
                                {QStringLiteral("listChangedFilePaths"), changed}};
        // The targets' tree is recorded too, so a refusal must leave both the folders and what the
        // links point at untouched.
        const QStringList before = state(QStringLiteral("/etc/xdg")) + state(velt);
        const KAuth::ActionReply reply = m_helper.applychanges(args);
        if (!refusal.isEmpty()) {
            // The message names the link's place in the script folder and its text as written.
            verifyFailure(reply,
                          QStringLiteral("Refused: the link \"%1\" points to \"%2\", %3!").arg(envDir + QLatin1Char('/') + link, expanded(text), refusal));
            QCOMPARE(state(QStringLiteral("/etc/xdg")) + state(velt), before);
            return;
        }
        QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        QCOMPARE(TestFiles::read(autostartDir + QStringLiteral("/a.desktop")), QByteArray("new A"));
        QCOMPARE(TestFiles::read(envDir + QStringLiteral("/new.sh")), QByteArray("new"));
        const QString target = envDir + QLatin1Char('/') + link;
        // A created link has the row's text unchanged. When none is made, readLink gives an empty
        // string.
        QCOMPARE(readLink(target), created ? text : QString());
        QCOMPARE(QFileInfo(target).isSymLink(), created);
    }

    // Past a limit the whole request is refused before anything changes.
    void limits_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("refused");

        QTest::newRow("more entries than allowed") << QStringLiteral("entries") << true;
        QTest::newRow("more bytes than allowed") << QStringLiteral("bytes") << true;
        QTest::newRow("deeper than allowed") << QStringLiteral("deep") << true;
        QTest::newRow("on the deepest level allowed") << QStringLiteral("deepest") << false;
    }

    void limits()
    {
        QFETCH(QString, shape);
        QFETCH(bool, refused);

        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        QVERIFY(TestTree::build(scripts, {}));
        if (shape == QLatin1String("entries")) {
            // The loop runs maximumEntries + 1 times, one entry over the limit.
            for (int i = 0; i <= ApplyChecks::maximumEntries; ++i) {
                QVERIFY(TestFiles::write(scripts + QStringLiteral("/%1.sh").arg(i), QByteArray()));
            }
        } else if (shape == QLatin1String("bytes")) {
            QFile file(scripts + QStringLiteral("/big.sh"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte more than maximumBytes, written as a single file.
            QVERIFY(file.resize(ApplyChecks::maximumBytes + 1));
        } else {
            QStringList levels;
            // With a maximum of 16, as the refusal text reads, "deepest" makes folders 1 to 15
            // below scripts and "deep" makes folders 1 to 16.
            for (int i = 1; i < ApplyChecks::maximumDepth + (shape == QLatin1String("deep") ? 1 : 0); ++i) {
                levels << QString::number(i);
            }
            QVERIFY(TestFiles::write(scripts + QLatin1Char('/') + levels.join(QLatin1Char('/')) + QStringLiteral("/x.sh"), "X"));
        }
        // The working copies must be the caller's before the helper reads them as nobody.
        QVERIFY(chownTree(m_source, nobody));
        QVERIFY(chownTree(scripts, nobody));
        QVERIFY(TestTree::build(envDir, {QStringLiteral("old.sh=old")}));
        m_helper.uid = nobody;

        const QStringList before = state(QStringLiteral("/etc/xdg"));
        const KAuth::ActionReply reply =
            m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}}});
        if (refused) {
            // The refusal names the working copy that went over a limit, not its destination.
            verifyFailure(reply, QStringLiteral("Refused: \"%1\" holds more than 10000 entries, 64 MiB or 16 levels of folders!").arg(scripts));
            QCOMPARE(state(QStringLiteral("/etc/xdg")), before);
        } else {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
            // The deepest allowed tree passes, and the other pair is applied too.
            QCOMPARE(TestTree::snapshot(autostartDir), QStringList {QStringLiteral("a.desktop=A")});
        }
    }

    // Every working copy is copied before any real folder changes: a private copy that
    // does not fit changes nothing, not even the pairs before it.
    void privateCopyOnFullDisk()
    {
        const QString temporary = m_root->path() + QStringLiteral("/private");
        QVERIFY(QDir().mkpath(temporary));
        // Mounts a tmpfs over the folder, too small for the file built below.
        QVERIFY(TestFiles::mountTmpfs(temporary, 256));
        const QByteArray oldTemporary = qgetenv("TMPDIR");
        // Restores TMPDIR and unmounts even when a QVERIFY below returns early.
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", oldTemporary);
            TestFiles::unmount(temporary);
        });
        // Points the helper's private copies at the small mount.
        qputenv("TMPDIR", QFile::encodeName(temporary));

        QVERIFY(TestTree::build(envDir, {QStringLiteral("old.sh=old")}));
        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        // A 512 KiB file in the script folder's working copy.
        QVERIFY(TestTree::build(scripts, {QStringLiteral("big.sh=") + QString(512 * 1024, QLatin1Char('x'))}));
        QVERIFY(chownTree(m_source, nobody));
        QVERIFY(chownTree(scripts, nobody));
        m_helper.uid = nobody;

        const QStringList before = state(QStringLiteral("/etc/xdg"));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to copy file \"%1/big.sh\" to \"%2/big.sh\"!").arg(scripts, envDir)));
        const KAuth::ActionReply reply =
            m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}}});
        // The failed copy of big.sh is the copier's type 4, reported as 1004, like an unreadable
        // file.
        verifyFailure(reply, copyFailure(QStringLiteral("Failed to copy file \"%1/big.sh\" to \"%2/big.sh\"!").arg(scripts, envDir)), 1004);
        // The autostart pair, which comes before the failing one, must not have been applied
        // either.
        QCOMPARE(state(QStringLiteral("/etc/xdg")), before);
    }

    // Checks that take too long change nothing: the client may have given up already.
    void checkTimeLimit_data()
    {
        // Both rows are expected to be refused: with a limit of 0 even one file is too much.
        QTest::addColumn<int>("files");
        QTest::newRow("small working copy") << 1;
        // The limit ends the walk of this one at its first entry, long before its end.
        QTest::newRow("working copy of many files") << 5000;
    }

    void checkTimeLimit()
    {
        QFETCH(int, files);
        QVERIFY(TestTree::build(envDir, {QStringLiteral("old.sh=old")}));
        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        for (int i = 0; i < files; ++i) {
            QVERIFY(TestFiles::write(scripts + QStringLiteral("/%1.sh").arg(i), "new"));
        }
        QVERIFY(chownTree(m_source, nobody));
        QVERIFY(chownTree(scripts, nobody));
        m_helper.uid = nobody;
        // A limit of zero, which the refusal text quotes as "0 ms".
        m_helper.setCheckTimeLimit(std::chrono::milliseconds(0));

        const QStringList before = state(QStringLiteral("/etc/xdg"));
        const KAuth::ActionReply reply =
            m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}}});
        verifyFailure(reply, QStringLiteral("Refused: the changes could not be checked within 0 ms; nothing was changed!"));
        // The refusal happens before the first change, so /etc/xdg is exactly as before.
        QCOMPARE(state(QStringLiteral("/etc/xdg")), before);
    }

    void unknownCaller_data()
    {
        QTest::addColumn<int>("uid");
        // -1 and an id with no user entry must both be refused with the same message.
        QTest::newRow("no caller") << -1;
        QTest::newRow("not in the user database") << 4000000;
    }

    void unknownCaller()
    {
        QFETCH(int, uid);
        m_helper.uid = uid;
        const KAuth::ActionReply reply = m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}}});
        verifyFailure(reply, QStringLiteral("Program error: the calling user is unknown!"));
        // The folder keeps its old entry, since an unknown caller is refused before anything
        // changes.
        QCOMPARE(TestTree::snapshot(autostartDir), QStringList {QStringLiteral("old.desktop=old")});
    }

    void analysisSwitch_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // The comment line and the other key survive. Only AutostartMonitor's value changes.
        QTest::newRow("on") << true << QByteArray("# default\n[Variables]\nAutostartMonitor=false\nOther=1\n")
                            << QByteArray("# default\n[Variables]\nAutostartMonitor=true\nOther=1\n");
        QTest::newRow("off") << false << QByteArray("[Variables]\nAutostartMonitor=true\n") << QByteArray("[Variables]\nAutostartMonitor=false\n");
    }

    void analysisSwitch()
    {
        QFETCH(bool, enable);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);

        QVERIFY(TestFiles::write(themeFile, before));
        // The switch actions are given an unrelated argument map. The row only checks the theme
        // file.
        const QVariantMap ignored {{QStringLiteral("listPseudoPairPaths"), QVariantList()}};
        const KAuth::ActionReply reply = enable ? m_helper.analyzingenable(ignored) : m_helper.analyzingdisable(ignored);
        QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        QCOMPARE(TestFiles::read(themeFile), after);
    }

    void analysisSwitchWithoutThemeFile_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void analysisSwitchWithoutThemeFile()
    {
        QFETCH(bool, enable);
        // init() empties the folder above the theme file, so the helper finds no file to read.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Can't read config file \"%1\"!").arg(themeFile)));
        const KAuth::ActionReply reply = enable ? m_helper.analyzingenable({}) : m_helper.analyzingdisable({});
        // A missing file is a failure, and no file is created in its place.
        verifyFailure(reply, QStringLiteral("Program error: failed on save value!"));
        QVERIFY(!QFileInfo::exists(themeFile));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(AutostartHelperTest)

#include "autostarthelpertest.moc"
