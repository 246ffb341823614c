/*
    The helper's actions called directly, as root, on fixtures in the real system paths of
    a private mount namespace. The caller's user id is set by the test.
*/
#include "autostarthelper.h"

#include <startupimpactveltsettings.h>
#include <testfiles.h>

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
const QString autostartDir = QStringLiteral("/etc/xdg/autostart");
const QString envDir = QStringLiteral("/etc/xdg/plasma-workspace/env");
const QString themeFile = QStringLiteral("/usr/share/velt/theme/default.themerc");
const uid_t nobody = 65534;

class TestedHelper : public AutostartHelper
{
public:
    int uid = 0;

protected:
    int callerUid() const override
    {
        return uid;
    }
};

// Builds entries "name=content", "name->target" and "name/" below @p root.
bool build(const QString &root, const QStringList &entries)
{
    if (!QDir().mkpath(root)) {
        return false;
    }
    for (const QString &entry : entries) {
        const int arrow = entry.indexOf(QLatin1String("->"));
        const int equals = entry.indexOf(QLatin1Char('='));
        bool ok;
        if (arrow > 0) {
            ok = QFile::link(entry.mid(arrow + 2), root + QLatin1Char('/') + entry.left(arrow));
        } else if (equals > 0) {
            ok = TestFiles::write(root + QLatin1Char('/') + entry.left(equals), entry.mid(equals + 1).toUtf8());
        } else {
            ok = QDir().mkpath(root + QLatin1Char('/') + entry);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Every entry below @p root as "name=content" or "dir/", sorted; links are shown as such.
QStringList contents(const QString &root, const QString &prefix = QString())
{
    QStringList result;
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = prefix + entry.fileName();
        if (entry.isSymLink()) {
            result << name + QLatin1String("->") + entry.symLinkTarget();
        } else if (entry.isDir()) {
            result << name + QLatin1Char('/') << contents(entry.filePath(), name + QLatin1Char('/'));
        } else {
            result << name + QLatin1Char('=') + QString::fromUtf8(TestFiles::read(entry.filePath()));
        }
    }
    return result;
}

bool chownTree(const QString &root, uid_t uid)
{
    if (::lchown(QFile::encodeName(root).constData(), uid, uid) != 0) {
        return false;
    }
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink() ? !chownTree(entry.filePath(), uid)
                                                : ::lchown(QFile::encodeName(entry.filePath()).constData(), uid, uid) != 0) {
            return false;
        }
    }
    return true;
}

QVariantList pair(const QString &source, const QString &destination)
{
    return {source, destination};
}

QString copyFailure()
{
    return QStringLiteral("Error while saving changes!");
}
} // namespace

class AutostartHelperTest : public QObject
{
    Q_OBJECT

private:
    // Replaces "%ROOT%" by the test's temporary directory, in strings and nested lists.
    QVariant expanded(const QVariant &value) const
    {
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
        return value;
    }

    QString expanded(const QString &value) const
    {
        return expanded(QVariant(value)).toString();
    }

    QStringList expanded(const QStringList &values) const
    {
        QStringList result;
        for (const QString &value : values) {
            result << expanded(value);
        }
        return result;
    }

    static void verifyFailure(const KAuth::ActionReply &reply, const QString &description, int code = KAuth::ActionReply::HelperErrorReply().error())
    {
        QCOMPARE(reply.type(), KAuth::ActionReply::HelperErrorType);
        QCOMPARE(reply.errorDescription(), description);
        QCOMPARE(reply.error(), code);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_source;
    TestedHelper m_helper;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        QVERIFY2(::geteuid() == 0, "the helper runs as root");
    }

    void init()
    {
        for (const QString &dir :
             {autostartDir, QStringLiteral("/etc/xdg/plasma-workspace"), QStringLiteral("/usr/share/velt-dm"), QStringLiteral("/usr/share/velt")}) {
            TestFiles::clear(dir);
        }
        QVERIFY(build(autostartDir, {QStringLiteral("old.desktop=old")}));
        m_root.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid());
        // The caller must be able to reach its working copy.
        QVERIFY(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        m_source = m_root->path() + QStringLiteral("/working-copy");
        QVERIFY(build(m_source, {QStringLiteral("a.desktop=A")}));
        m_helper.uid = 0;
    }

    void arguments_data()
    {
        const QString twoElements = QStringLiteral("Program error: number of elements when parsing paths must be equal to two!");
        const QVariantList good = pair(QStringLiteral("%ROOT%/working-copy"), autostartDir);
        const QStringList unchanged = {QStringLiteral("old.desktop=old")};
        const QStringList applied = {QStringLiteral("a.desktop=A")};

        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("description"); // empty for success
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("result");

        const int none = KAuth::ActionReply::HelperErrorReply().error();
        QTest::newRow("empty map") << QVariantMap() << QStringLiteral("Program error: no \"listPseudoPairPaths\" field in the passed arguments!") << none
                                   << QString() << unchanged;
        QTest::newRow("empty list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList()}} << QString() << 0 << QString() << unchanged;
        QTest::newRow("no list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), 7}} << QString() << 0 << QString() << unchanged;
        QTest::newRow("good pair") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList {good}}} << QString() << 0 << QString() << applied;
        QTest::newRow("pair as string list") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                              QVariantList {QStringList {QStringLiteral("%ROOT%/working-copy"), autostartDir}}}}
                                             << QString() << 0 << QString() << applied;
        QTest::newRow("three elements after a good pair")
            << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                             QVariantList {good, QVariantList {QStringLiteral("%ROOT%/working-copy"), autostartDir, autostartDir}}}}
            << twoElements << none << QString() << applied;
        QTest::newRow("one element") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                      QVariantList {QVariantList {QStringLiteral("%ROOT%/working-copy")}}}}
                                     << twoElements << none << QString() << unchanged;
        QTest::newRow("empty destination") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                            QVariantList {pair(QStringLiteral("%ROOT%/working-copy"), QString())}}}
                                           << QStringLiteral("One or both paths are empty!") << none << QString() << unchanged;
        QTest::newRow("empty source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(QString(), autostartDir)}}}
                                      << QStringLiteral("One or both paths are empty!") << none << QString() << unchanged;
        QTest::newRow("missing source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                         QVariantList {pair(QStringLiteral("%ROOT%/missing"), autostartDir)}}}
                                        << copyFailure() << 1 << QStringLiteral("Source dir not exist \"%ROOT%/missing\"!") << unchanged;
        QTest::newRow("relative source") << QVariantMap {{QStringLiteral("listPseudoPairPaths"),
                                                          QVariantList {pair(QStringLiteral("working-copy"), autostartDir)}}}
                                         << copyFailure() << 1 << QStringLiteral("Source dir not exist \"working-copy\"!") << unchanged;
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

        for (auto it = args.begin(); it != args.end(); ++it) {
            it.value() = expanded(it.value());
        }
        if (!log.isEmpty()) {
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(expanded(log)));
        }
        const KAuth::ActionReply reply = m_helper.applychanges(args);
        if (description.isEmpty()) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        } else {
            verifyFailure(reply, description, code);
        }
        QCOMPARE(contents(autostartDir), result);
    }

    // Only strings name changed files, and the same set filters every pair: a set that
    // names files of one working copy copies no unchanged file of another.
    void changedFilePaths()
    {
        const QString scripts = m_root->path() + QStringLiteral("/scripts");
        QVERIFY(build(m_source, {QStringLiteral("b.desktop=B")}));
        QVERIFY(build(autostartDir, {QStringLiteral("a.desktop=old A"), QStringLiteral("b.desktop=old B")}));
        QVERIFY(build(scripts, {QStringLiteral("x.sh=X")}));
        QVERIFY(build(envDir, {QStringLiteral("x.sh=old X")}));

        const QVariantMap args {
            {QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(scripts, envDir)}},
            {QStringLiteral("listChangedFilePaths"),
             QVariantList {42, QString(m_source + QStringLiteral("/a.desktop")), QByteArray(QFile::encodeName(scripts) + "/x.sh")}},
        };
        QCOMPARE(m_helper.applychanges(args).type(), KAuth::ActionReply::SuccessType);
        QCOMPARE(contents(autostartDir), QStringList({QStringLiteral("a.desktop=A"), QStringLiteral("b.desktop=old B")}));
        QCOMPARE(contents(envDir), QStringList {QStringLiteral("x.sh=old X")});
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("the directory") << autostartDir << true;
        QTest::newRow("trailing slash") << QStringLiteral("/etc/xdg/autostart/") << true;
        QTest::newRow("double slash and dot") << QStringLiteral("/etc/xdg//./autostart") << true;
        QTest::newRow("up and down again") << QStringLiteral("/etc/xdg/autostart/../autostart") << true;
        QTest::newRow("link to the directory") << QStringLiteral("%ROOT%/to-autostart") << true;
        QTest::newRow("up from a link into the table") << QStringLiteral("%ROOT%/to-workspace/../autostart") << true;
        QTest::newRow("script directory") << envDir << true;
        QTest::newRow("login manager directory still to be made") << QStringLiteral("/usr/share/velt-dm/preload/greeter") << true;

        QTest::newRow("foreign directory") << QStringLiteral("%ROOT%/foreign") << false;
        QTest::newRow("up out of the table") << QStringLiteral("/etc/xdg/autostart/../../..%ROOT%/foreign") << false;
        QTest::newRow("link elsewhere") << QStringLiteral("%ROOT%/to-foreign") << false;
        QTest::newRow("up from a link out of the table") << QStringLiteral("/etc/xdg/plasma-workspace/escape/../env") << false;
        QTest::newRow("dangling link") << QStringLiteral("%ROOT%/dangling") << false;
        QTest::newRow("below a table directory") << QStringLiteral("/etc/xdg/autostart/sub") << false;
        QTest::newRow("missing directory, then up") << QStringLiteral("/etc/xdg/plasma-workspace/missing/../env") << false;
        QTest::newRow("relative") << QStringLiteral("etc/xdg/autostart") << false;
    }

    // Every destination is checked before the first pair is copied.
    void destinations()
    {
        QFETCH(QString, destination);
        QFETCH(bool, allowed);

        destination = expanded(destination);
        QVERIFY(build(envDir, {}));
        QVERIFY(build(m_root->path(), {QStringLiteral("foreign/keep=1"), QStringLiteral("escaped/env/keep=1")}));
        QVERIFY(build(m_root->path(),
                      expanded(QStringList {QStringLiteral("to-autostart->/etc/xdg/autostart"),
                                            QStringLiteral("to-workspace->/etc/xdg/plasma-workspace"),
                                            QStringLiteral("to-foreign->%ROOT%/foreign"),
                                            QStringLiteral("dangling->%ROOT%/nowhere")})));
        QVERIFY(QFile::link(m_root->path() + QStringLiteral("/escaped/inner"), QStringLiteral("/etc/xdg/plasma-workspace/escape")));
        QVERIFY(QDir().mkpath(m_root->path() + QStringLiteral("/escaped/inner")));

        const QVariantMap args {{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir), pair(m_source, destination)}}};
        const KAuth::ActionReply reply = m_helper.applychanges(args);
        if (allowed) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
            QCOMPARE(contents(QFileInfo(destination).canonicalFilePath()), QStringList {QStringLiteral("a.desktop=A")});
            QCOMPARE(contents(autostartDir), QStringList {QStringLiteral("a.desktop=A")});
        } else {
            verifyFailure(reply, QStringLiteral("Refused: \"%1\" is not a system-wide autostart directory!").arg(destination));
            QCOMPARE(contents(autostartDir), QStringList {QStringLiteral("old.desktop=old")});
            QCOMPARE(contents(m_root->path() + QStringLiteral("/foreign")), QStringList {QStringLiteral("keep=1")});
            QCOMPARE(contents(m_root->path() + QStringLiteral("/escaped")),
                     QStringList({QStringLiteral("env/"), QStringLiteral("env/keep=1"), QStringLiteral("inner/")}));
            QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/nowhere")));
            QVERIFY(!QFileInfo::exists(autostartDir + QStringLiteral("/sub")));
        }
    }

    // The caller's working copy is read with the caller's rights only: a link to what
    // the caller may not read copies nothing of it.
    void callerRights_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("code"); // 0 for success
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("result");

        const QStringList unchanged = {QStringLiteral("old.desktop=old")};
        const QStringList applied = {QStringLiteral("a.desktop=A")};
        QTest::newRow("own files") << QStringList {QStringLiteral("sub/b.desktop=B")} << 0 << QString()
                                   << QStringList({QStringLiteral("a.desktop=A"), QStringLiteral("sub/"), QStringLiteral("sub/b.desktop=B")});
        QTest::newRow("link to a file readable by others") << QStringList {QStringLiteral("b.desktop->%ROOT%/public")} << 0 << QString()
                                                           << QStringList({QStringLiteral("a.desktop=A"), QStringLiteral("b.desktop=PUBLIC")});
        QTest::newRow("link to a file only root may read")
            << QStringList {QStringLiteral("b.desktop->%ROOT%/secret")} << 4
            << QStringLiteral("Failed to copy file \"%ROOT%/working-copy/b.desktop\" to \"/etc/xdg/autostart/b.desktop\"!") << unchanged;
        QTest::newRow("link into a directory only root may enter")
            << QStringList {QStringLiteral("b.desktop->%ROOT%/locked/secret")} << 0 << QString() << applied;
        QTest::newRow("directory link into a directory only root may enter")
            << QStringList {QStringLiteral("sub->%ROOT%/locked")} << 1 << QStringLiteral("Source dir not exist \"%ROOT%/working-copy/sub\"!") << unchanged;
        // The thread that reads as the caller still belongs to the root process.
        QTest::newRow("link to the root process's own information")
            << QStringList {QStringLiteral("b.desktop->/proc/self/maps"), QStringLiteral("c.desktop->/proc/thread-self/status")} << 0 << QString() << applied;
        QTest::newRow("working copy only root may read")
            << QStringList {QStringLiteral("chmod 700")} << 1 << QStringLiteral("Source dir not exist \"%ROOT%/working-copy\"!") << unchanged;
    }

    void callerRights()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, code);
        QFETCH(QString, log);
        QFETCH(QStringList, result);

        const bool lockWorkingCopy = entries.removeAll(QStringLiteral("chmod 700")) > 0;
        QVERIFY(build(m_source, expanded(entries)));
        QVERIFY(build(m_root->path(), {QStringLiteral("public=PUBLIC"), QStringLiteral("secret=SECRET"), QStringLiteral("locked/secret=SECRET")}));
        QVERIFY(QFile::setPermissions(m_root->path() + QStringLiteral("/secret"), QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(m_root->path() + QStringLiteral("/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (lockWorkingCopy) {
            QVERIFY(QFile::setPermissions(m_source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        } else {
            QVERIFY(chownTree(m_source, nobody));
        }
        m_helper.uid = nobody;

        if (!log.isEmpty()) {
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(expanded(log)));
        }
        const QString directory = QDir::currentPath();
        const KAuth::ActionReply reply = m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}}});
        // The thread is itself again: root's rights, its directory and its view.
        QCOMPARE(::syscall(SYS_setfsuid, -1), 0L);
        QCOMPARE(QDir::currentPath(), directory);
        QVERIFY(!TestFiles::read(QStringLiteral("/proc/self/maps")).isEmpty());
        if (code == 0) {
            QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        } else {
            verifyFailure(reply, copyFailure(), code);
        }
        QCOMPARE(contents(autostartDir), result);
    }

    void unknownCaller_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("no caller") << -1;
        QTest::newRow("not in the user database") << 4000000;
    }

    void unknownCaller()
    {
        QFETCH(int, uid);
        m_helper.uid = uid;
        const KAuth::ActionReply reply = m_helper.applychanges({{QStringLiteral("listPseudoPairPaths"), QVariantList {pair(m_source, autostartDir)}}});
        verifyFailure(reply, QStringLiteral("Program error: the calling user is unknown!"));
        QCOMPARE(contents(autostartDir), QStringList {QStringLiteral("old.desktop=old")});
    }

    void analysisSwitch_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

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
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Can't read config file \"%1\"!").arg(themeFile)));
        const KAuth::ActionReply reply = enable ? m_helper.analyzingenable({}) : m_helper.analyzingdisable({});
        verifyFailure(reply, QStringLiteral("Program error: failed on save value!"));
        QVERIFY(!QFileInfo::exists(themeFile));
    }
};

QTEST_GUILESS_MAIN(AutostartHelperTest)

#include "autostarthelpertest.moc"
