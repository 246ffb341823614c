/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "sandbox.h"

#include <testfiles.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

// Runs the real program in the sandbox with a temporary HOME, so its result
// directory is <home>/.cache/velt-admin-startup-impact.
class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void help();
    void invalidOptions_data();
    void invalidOptions();
    void conflict();
    void eraseInReverseOrder();
    void eraseMissing();
    void clear();
    void clearNothing();
    void eraseOnlyResultFiles_data();
    void eraseOnlyResultFiles();
    void eraseWhereWritingIsBarred_data();
    void eraseWhereWritingIsBarred();

private:
    int run(const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr, const QString &readOnlyDir = QString());
    void store(const QString &name);
    QString resultDir() const;

    std::unique_ptr<Sandbox> m_sandbox;
};

// Runs before every test function, so each one gets a fresh sandbox with its own home directory
// and result directory; assigning the new sandbox destroys the previous one. If the sandbox is not
// supported, each test fails and reports the reason. LANGUAGE is set to C so that the program
// prints the untranslated texts the tests compare against.
void CommandLineTest::init()
{
    QString reason;
    QVERIFY2(Sandbox::isSupported(&reason), qPrintable(reason));
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->setEnvironment(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    // Without a bus the program would fail loudly if it wrongly went on to start the service.
    m_sandbox->setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
}

// Only builds the path. Nothing here creates the directory, so it exists only after store(), a
// symlink set up by a test, or the program itself makes it.
QString CommandLineTest::resultDir() const
{
    return m_sandbox->home() + QStringLiteral("/.cache/velt-admin-startup-impact");
}

// Creates the result directory if needed, then writes (or overwrites) a small result file under
// the exact name given. No suffix is added, so store("viewer") and store("viewer.desktop") are
// different files.
void CommandLineTest::store(const QString &name)
{
    QDir().mkpath(resultDir());
    QFile file(resultDir() + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[AnalyzeInfo]\nIOReadWriteBytes=1\nCpuTimeMilliseconds=1\nCategory=LowImpact\n");
}

// Returns the program's exit code, or -1 if it crashed. out and err are filled only when non-null
// and only when the run did not crash, so after a crash the callers' buffers stay as they were.
int CommandLineTest::run(const QStringList &arguments, QByteArray *out, QByteArray *err, const QString &readOnlyDir)
{
    SandboxResult result;
    if (readOnlyDir.isEmpty()) {
        result = m_sandbox->run(QStringLiteral(SERVICE_BINARY), arguments);
    } else {
        // Even the superuser cannot write below a read-only mount.
        const QString script = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" && shift && exec \"$@\"");
        // In the script, "sh" becomes $0 and readOnlyDir becomes $1, which the two mounts use;
        // shift then drops it, so "$@" is the binary followed by its arguments. For example,
        // {"-e", "x"} runs sh -c script sh <dir> <binary> -e x.
        result = m_sandbox->run(QStringLiteral("/bin/sh"),
                                QStringList {QStringLiteral("-c"), script, QStringLiteral("sh"), readOnlyDir, QStringLiteral(SERVICE_BINARY)} + arguments);
    }
    if (result.crashed) {
        return -1;
    }
    if (out) {
        *out = result.standardOutput;
    }
    if (err) {
        *err = result.standardError;
    }
    return result.exitCode;
}

// --help must exit 0 and print on standard output both the description and each option with its
// help text.
void CommandLineTest::help()
{
    QByteArray out;
    QCOMPARE(run({QStringLiteral("--help")}, &out), 0);
    QVERIFY(out.contains("Utility for analyzing the impact on system startup. Receives signals about running applications via DBus connection."));
    QVERIFY(out.contains("-c, --clear"));
    QVERIFY(out.contains("Clear all cache."));
    QVERIFY(out.contains("-e, --erase <appName>"));
    QVERIFY(out.contains("Erase cache for one application."));
}

void CommandLineTest::invalidOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--bogus")};
    QTest::newRow("erase without name") << QStringList {QStringLiteral("-e")};
}

// A bad command line must exit 1, explain itself on standard error and erase nothing: the
// pre-stored "kept" file must survive.
void CommandLineTest::invalidOptions()
{
    QFETCH(QStringList, arguments);
    store(QStringLiteral("kept"));
    QByteArray err;
    QCOMPARE(run(arguments, nullptr, &err), 1);
    QVERIFY(!err.isEmpty());
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/kept")));
}

// --clear together with --erase is rejected before any work is done. The message goes to standard
// error, standard output stays empty and both stored files remain.
void CommandLineTest::conflict()
{
    store(QStringLiteral("a"));
    store(QStringLiteral("b"));
    QByteArray out;
    QByteArray err;
    QCOMPARE(run({QStringLiteral("-c"), QStringLiteral("--erase"), QStringLiteral("a")}, &out, &err), 1);
    QCOMPARE(err, QByteArray("Option \"c, clear\" conflicts with option \"e, erase\". Run the program with one of these options.\n"));
    QVERIFY(out.isEmpty());
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/a")));
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/b")));
}

void CommandLineTest::eraseInReverseOrder()
{
    store(QStringLiteral("viewer"));
    store(QStringLiteral("b"));
    store(QStringLiteral("other"));
    QByteArray out;
    // Names are handled from the last given to the first, so "b" is reported before
    // "viewer.desktop". Erasing "viewer.desktop" removes the stored file "viewer", yet the message
    // repeats the name as it was given.
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("viewer.desktop"), QStringLiteral("--erase"), QStringLiteral("b")}, &out), 0);
    QCOMPARE(out, QByteArray("Cache erased for application \"b\".\nCache erased for application \"viewer.desktop\".\n"));
    QVERIFY(!QFile::exists(resultDir() + QStringLiteral("/viewer")));
    QVERIFY(!QFile::exists(resultDir() + QStringLiteral("/b")));
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/other")));
}

void CommandLineTest::eraseMissing()
{
    QByteArray out;
    // A name with nothing stored still exits 0; the failure is reported on standard output, not as
    // an error.
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("ghost")}, &out), 0);
    QCOMPARE(out, QByteArray("Failed to erase cache for application \"ghost\"!\n"));
    // The result directory is made on the way.
    QVERIFY(QFileInfo(resultDir()).isDir());
}

void CommandLineTest::clear()
{
    store(QStringLiteral("a"));
    store(QStringLiteral("b"));
    // Listed by full path, which names the file as it is: nothing is trimmed.
    store(QStringLiteral("viewer.desktop"));
    store(QStringLiteral(".hidden"));
    QByteArray out;
    QCOMPARE(run({QStringLiteral("--clear")}, &out), 0);
    // Splitting on '\n' leaves an empty last element, which is removed. The lines are then sorted
    // so that the comparison does not depend on the order in which the directory is listed.
    QList<QByteArray> lines = out.split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    const QByteArray dir = resultDir().toLocal8Bit();
    QCOMPARE(lines,
             (QList<QByteArray> {"Cache erased for application \"" + dir + "/a\".", //
                                 "Cache erased for application \"" + dir + "/b\".",
                                 "Cache erased for application \"" + dir + "/viewer.desktop\"."}));
    // The hidden file is the only entry left, so --clear passes over names that start with a dot.
    QCOMPARE(QDir(resultDir()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral(".hidden")});
}

void CommandLineTest::clearNothing()
{
    QByteArray out;
    QByteArray err;
    // With no result directory at all, --clear prints nothing to either stream and still exits 0.
    QCOMPARE(run({QStringLiteral("-c")}, &out, &err), 0);
    QVERIFY(out.isEmpty());
    QVERIFY(err.isEmpty());
}

void CommandLineTest::eraseOnlyResultFiles_data()
{
    // In texts, %1 stands for the result directory and %2 for the home directory.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The name of the stored entry expected to be erased, or an empty string when both "a" and
    // "link" must remain.
    QTest::addColumn<QString>("gone");

    const QString erasedA = QStringLiteral("Cache erased for application \"a\".\n");
    // The refused name is the last one given, so it comes first; the rest are still erased.
    QTest::newRow("climbing out") << QStringList {QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("-e"), QStringLiteral("../../outside")} << 1
                                  << erasedA << QStringLiteral("Refusing to erase \"../../outside\": it is not a stored result in \"%1\".\n")
                                  << QStringLiteral("a");
    // An absolute path outside the result directory is refused with exit code 1, and nothing is
    // printed on standard output.
    QTest::newRow("absolute path outside") << QStringList {QStringLiteral("-e"), QStringLiteral("%2/outside")} << 1 << QString()
                                           << QStringLiteral("Refusing to erase \"%2/outside\": it is not a stored result in \"%1\".\n") << QString();
    // An absolute path that does point into the result directory is accepted and is echoed as
    // given.
    QTest::newRow("absolute path inside") << QStringList {QStringLiteral("-e"), QStringLiteral("%1/a")} << 0
                                          << QStringLiteral("Cache erased for application \"%1/a\".\n") << QString() << QStringLiteral("a");
    // Erasing a symlink removes only the link. The test checks afterwards that the file it points
    // to still holds its original text.
    QTest::newRow("link, not its target") << QStringList {QStringLiteral("--erase"), QStringLiteral("link")} << 0
                                          << QStringLiteral("Cache erased for application \"link\".\n") << QString() << QStringLiteral("link");
}

void CommandLineTest::eraseOnlyResultFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, gone);

    // Fills %1 and %2 into both the arguments and the expected texts, because the paths are known
    // only once the sandbox exists.
    auto expand = [this](QString text) {
        return text.replace(QStringLiteral("%1"), resultDir()).replace(QStringLiteral("%2"), m_sandbox->home());
    };
    const QString outside = m_sandbox->home() + QStringLiteral("/outside");
    const QByteArray outsideText = "127.0.0.1 localhost\n";
    QVERIFY(TestFiles::write(outside, outsideText));
    store(QStringLiteral("a"));
    QVERIFY(QFile::link(outside, resultDir() + QStringLiteral("/link")));
    for (QString &argument : arguments) {
        argument = expand(argument);
    }

    QByteArray standardOutput;
    QByteArray standardError;
    QCOMPARE(run(arguments, &standardOutput, &standardError), exitCode);
    QCOMPARE(QString::fromLocal8Bit(standardOutput), expand(out));
    QCOMPARE(QString::fromLocal8Bit(standardError), expand(err));
    QCOMPARE(TestFiles::read(outside), outsideText);
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("link")}) {
        const QFileInfo entry(resultDir() + QLatin1Char('/') + name);
        // exists() follows symlinks, so isSymLink() is also checked to see whether the link entry
        // itself is still there. Each entry must be present exactly when it is not the one named
        // in gone.
        QVERIFY2((entry.exists() || entry.isSymLink()) == (name != gone), qPrintable(name));
    }
}

void CommandLineTest::eraseWhereWritingIsBarred_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("read-only directory") << false;
    QTest::newRow("directory of another user") << true;
}

void CommandLineTest::eraseWhereWritingIsBarred()
{
    QFETCH(bool, foreign);
    QString dir = resultDir();
    // Here the result directory becomes a symlink to a directory owned by someone else. The
    // program must refuse, naming the link's path rather than its target. In the other case the
    // real directory is mounted read-only.
    if (foreign) {
        // The superuser gets a fixture handed to "nobody"; anyone else the
        // root directory, which is not theirs and which they cannot write.
        dir = QStringLiteral("/");
        if (::geteuid() == 0) {
            dir = m_sandbox->root() + QStringLiteral("/foreign");
            QVERIFY(QDir().mkpath(dir));
            // The directory is handed to a different user and group, so that even the superuser
            // running the test does not own it.
            QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
        }
        QVERIFY(QDir().mkpath(m_sandbox->home() + QStringLiteral("/.cache")));
        QVERIFY(QFile::link(dir, resultDir()));
    }
    const QString stored = dir + QStringLiteral("/velt-impact-erase-test");
    // The root directory cannot be written, so no fixture is stored there. The final check then
    // expects no file at that path.
    if (dir != QLatin1String("/")) {
        QVERIFY(TestFiles::write(stored, "[AnalyzeInfo]\nCategory=LowImpact\n"));
    }

    QByteArray out;
    QByteArray err;
    // The read-only mount is requested only for the non-foreign case. When writing fails there,
    // the program still exits 0 and reports the failure on standard output.
    const int exitCode = run({QStringLiteral("-e"), QStringLiteral("velt-impact-erase-test")}, &out, &err, foreign ? QString() : resultDir());
    if (foreign) {
        QCOMPARE(exitCode, 1);
        QVERIFY(out.isEmpty());
        QCOMPARE(QString::fromLocal8Bit(err),
                 QStringLiteral("Refusing to erase cache for application \"velt-impact-erase-test\": the directory \"%1\" belongs to another user.\n")
                     .arg(resultDir()));
    } else {
        QCOMPARE(exitCode, 0);
        QCOMPARE(out, QByteArray("Failed to erase cache for application \"velt-impact-erase-test\"!\n"));
    }
    // The stored file must survive in every case where one was written, which is exactly when dir
    // is not the root directory.
    QCOMPARE(QFileInfo::exists(stored), dir != QLatin1String("/"));
}

// Generates a main() that runs the test class with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(CommandLineTest)

#include "commandlinetest.moc"
