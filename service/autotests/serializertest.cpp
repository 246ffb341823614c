/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactanalyzesettings.h"
#include "startupimpactserializer.h"

#include <startupimpactparser.h>
#include <testfiles.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {
// Whether something, a dangling link included, stands at @p path.
bool present(const QString &path)
{
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
}

/*
 * A directory of another user. The superuser gets a fixture below @p root
 * handed to "nobody"; anyone else gets the root directory, which is not
 * theirs and which they cannot write either.
 */
QString foreignDirectory(const QString &root)
{
    // Anyone but the superuser gets the root directory as it is, so the test needs no setup it
    // could not undo.
    if (::geteuid() != 0) {
        return QStringLiteral("/");
    }
    const QString path = root + QStringLiteral("/foreign");
    // The new directory is handed to the numeric user and group given; if either the mkpath or the
    // chown fails, the empty result makes the caller's QVERIFY on the target fail, rather than
    // running with a directory that is still the test's own.
    if (!QDir().mkpath(path) || ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) {
        return QString();
    }
    return path;
}
} // namespace

// Tests StartUpImpactSerializer and StartUpImpactAnalyzeSettings against temporary directories,
// and StartUpImpactParser on what the serializer writes, so that the service's writer and the
// front ends' reader stay in step.
class SerializerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void savesMeanMetrics();
    void savesNullMeasurement();
    void parserReadsWhatIsSaved();
    void usesSystemThresholds();
    void removesFiles();
    void removesOnlyResultFiles_data();
    void removesOnlyResultFiles();
    void replacesLinksWithoutFollowing_data();
    void replacesLinksWithoutFollowing();
    void resultDirectoryBehindLink_data();
    void resultDirectoryBehindLink();
    void keepsLinesItDoesNotOwn();
    void concurrentSavesLoseNothing();
    void createsDirectory();
    void analyzeSettings_data();
    void analyzeSettings();

private:
    void writeSystemFile(const QString &name, const QByteArray &text);
    // Stands in for the system-wide settings directory for the whole run; initTestCase points
    // QSettings' system scope here, and the tests write threshold and analyze files into it.
    QTemporaryDir m_systemDir;
};

void SerializerTest::initTestCase()
{
    // Keep the system-wide settings files of this process away from /etc/xdg.
    QVERIFY(m_systemDir.isValid());
    // This has to run before any serializer or settings object is built, since those look up
    // system-scope files through QSettings; without it the tests would read or depend on the
    // machine's own configuration.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_systemDir.path());
    // Confirms that the settings class really resolves its file under the redirected path, so
    // later writes to m_systemDir reach it.
    QCOMPARE(StartUpImpactAnalyzeSettings().fileName(), m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/analyze_config.ini"));
}

void SerializerTest::writeSystemFile(const QString &name, const QByteArray &text)
{
    QDir(m_systemDir.path()).mkpath(QStringLiteral("velt-admin-startup-impact"));
    QFile file(m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/") + name);
    // A failing QVERIFY here only returns from this helper, not from the calling test, which then
    // goes on without the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when it goes out of scope, so its text is on disk before the caller
    // builds the object that reads it.
    file.write(text);
}

void SerializerTest::savesMeanMetrics()
{
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.isUsedMeanMetrics());
    // The ".desktop" suffix is dropped when the result path is formed, so "viewer.desktop" and
    // "viewer" share one file.
    QCOMPARE(serializer.filePathByAppName(QStringLiteral("viewer.desktop")), dir.path() + QStringLiteral("/viewer"));

    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer.desktop"), StartUpImpactProcessData(1000, 100))));
    // Lands in the same file as the save before, so both measurements accumulate there.
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer"), StartUpImpactProcessData(2001, 201))));

    QSettings file(dir.path() + QStringLiteral("/viewer"), QSettings::IniFormat);
    // Sums and counts accumulate: 1000 + 2001 = 3001 bytes over 2 measurements, and 100 + 201 =
    // 301 ms.
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/SumIOReadWriteBytes")).toLongLong(), 3001LL);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toUInt(), 2u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/SumCpuTimeMilliseconds")).toUInt(), 301u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountCpuTimeMilliseconds")).toUInt(), 2u);
    // The stored value is the mean, with halves rounded up: 3001 / 2 = 1500.5 gives 1501, and 301
    // / 2 = 150.5 gives 151.
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong(), 1501LL);
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toUInt(), 151u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("LowImpact"));

    // The reader of the front ends agrees.
    const StartUpImpactApplicationProperties loaded = StartUpImpactParser(dir.path()).loadProperties(QStringLiteral("viewer.desktop"));
    QCOMPARE(loaded.data().ioReadWriteBytes(), 1501LL);
    QCOMPARE(loaded.data().cpuTimeMilliseconds(), 151u);
}

void SerializerTest::savesNullMeasurement()
{
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    // A default-constructed StartUpImpactProcessData is the null measurement.
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("idle"), StartUpImpactProcessData())));
    QSettings file(dir.path() + QStringLiteral("/idle"), QSettings::IniFormat);
    // Compared as text, so the test also pins down that the stored count reads exactly "0".
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("UnknowImpact"));
}

void SerializerTest::parserReadsWhatIsSaved()
{
    QTemporaryDir dir;
    // A const serializer is enough, so saving does not depend on non-const state of the object.
    const StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer.desktop"), StartUpImpactProcessData(1000, 100))));
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer.desktop"), StartUpImpactProcessData(2001, 201))));
    // The front ends' reader is tested on a fixture that must hold what is
    // saved: the same keys with the same texts, in whatever order.
    const QString fixture = QFINDTESTDATA("../../impact/autotests/data/results/viewer");
    QVERIFY(!fixture.isEmpty());
    auto entries = [](const QString &path) {
        QSettings file(path, QSettings::IniFormat);
        QMap<QString, QString> result;
        const QStringList keys = file.allKeys();
        for (const QString &key : keys) {
            result.insert(key, file.value(key).toString());
        }
        return result;
    };
    // Comparing key-to-text maps ignores the order of groups and keys in the file and checks only
    // what a QSettings reader sees.
    QCOMPARE(entries(dir.path() + QStringLiteral("/viewer")), entries(fixture));
    // Seven keys: three in AnalyzeInfo (category, CPU time, I/O bytes) and four in
    // AnalyzeMeanMetrics (a sum and a count for each metric).
    QCOMPARE(entries(fixture).size(), 7);

    // A null measurement on a new file stores zeros and the unknown category, and is not listed.
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("idle"), StartUpImpactProcessData())));

    const StartUpImpactParser parser(dir.path());
    const QList<StartUpImpactApplicationProperties> all = parser.loadAllProperties();
    // The file for "idle" was written, yet it is left out of the list, so only "viewer" remains.
    QCOMPARE(all.size(), 1);
    // The listed name is the full path of the result file, not the name that was saved.
    QCOMPARE(all.first().appName(), dir.path() + QStringLiteral("/viewer"));
    QCOMPARE(all.first().data().ioReadWriteBytes(), 1501LL);
    QCOMPARE(all.first().data().cpuTimeMilliseconds(), 151U);
    QCOMPARE(all.first().data().category(), StartUpImpact::Low);

    const StartUpImpactProcessMeanMetrics viewer = parser.loadMeanMetrics(QStringLiteral("viewer.desktop"));
    QCOMPARE(viewer.sumIOReadWriteBytes(), 3001LL);
    QCOMPARE(viewer.countIOReadWriteBytes(), 2U);
    QCOMPARE(viewer.sumCpuTimeMilliseconds(), 301U);
    QCOMPARE(viewer.countCpuTimeMilliseconds(), 2U);

    // With both counts at zero, the mean metrics read back as null.
    QVERIFY(parser.loadMeanMetrics(QStringLiteral("idle")).isNull());
    const StartUpImpactApplicationProperties idle = parser.loadProperties(QStringLiteral("idle"));
    QVERIFY(idle.data().isNull());
    QCOMPARE(idle.data().category(), StartUpImpact::Unknown);
}

void SerializerTest::usesSystemThresholds()
{
    // Medium starts at 1000 bytes or 10 ms, high at 2000 bytes or 20 ms.
    writeSystemFile(QStringLiteral("category_config.ini"),
                    "[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=1000\nstartMediumCpuTimeMilliseconds=10\n"
                    "startHighIOReadWriteBytes=2000\nstartHighCpuTimeMilliseconds=20\n");
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    // Removing the file after the serializer is built, and still expecting these thresholds below,
    // shows that they are read at construction and not at each save.
    QFile::remove(m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini"));

    // 0 bytes and 15 ms: 15 reaches the medium start of 10 but not the high start of 20, so the
    // expected category is medium.
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("busy"), StartUpImpactProcessData(0, 15))));
    QSettings file(dir.path() + QStringLiteral("/busy"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("MediumImpact"));
}

void SerializerTest::removesFiles()
{
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer"), StartUpImpactProcessData(1, 1))));
    // Removing under the ".desktop" name deletes the file saved under the trimmed name.
    QVERIFY(serializer.removeApplicationProperties(QStringLiteral("viewer.desktop")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/viewer")));
    // The file is gone now, so a second removal reports failure.
    QVERIFY(!serializer.removeApplicationProperties(QStringLiteral("viewer")));
}

void SerializerTest::removesOnlyResultFiles_data()
{
    // In names, %1 stands for the result directory and %2 for the directory around it.
    QTest::addColumn<QString>("name");
    // What removeApplicationProperties is expected to return.
    QTest::addColumn<bool>("removed");
    // The one entry, relative to the temporary root, that must disappear; empty means every entry
    // must survive.
    QTest::addColumn<QString>("gone");

    QTest::newRow("trimmed name") << QStringLiteral("viewer.desktop") << true << QStringLiteral("results/viewer");
    // An absolute name is not trimmed, so it is the file named "viewer.desktop" that goes.
    QTest::newRow("absolute name as it is") << QStringLiteral("%1/viewer.desktop") << true << QStringLiteral("results/viewer.desktop");
    // Only the link inside the result directory is removed; "outside", which it points to, must
    // remain.
    QTest::newRow("link, not its target") << QStringLiteral("link") << true << QStringLiteral("results/link");
    // "alias" is a link to the result directory, so this absolute path leads to a file inside it
    // and is accepted.
    QTest::newRow("absolute name through a link") << QStringLiteral("%2/alias/viewer") << true << QStringLiteral("results/viewer");
    QTest::newRow("climbing out") << QStringLiteral("../outside") << false << QString();
    QTest::newRow("absolute name outside") << QStringLiteral("%2/outside") << false << QString();
    QTest::newRow("absolute name climbing out") << QStringLiteral("%1/../outside") << false << QString();
    QTest::newRow("subdirectory") << QStringLiteral("sub") << false << QString();
    QTest::newRow("file in a subdirectory") << QStringLiteral("sub/inner") << false << QString();
    QTest::newRow("the directory itself") << QStringLiteral("%1") << false << QString();
    QTest::newRow("missing") << QStringLiteral("ghost") << false << QString();
}

void SerializerTest::removesOnlyResultFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QFETCH(QString, gone);

    QTemporaryDir root;
    const QString results = root.path() + QStringLiteral("/results");
    const QStringList entries {QStringLiteral("results/viewer"),
                               QStringLiteral("results/viewer.desktop"),
                               QStringLiteral("results/link"),
                               QStringLiteral("results/sub/inner"),
                               QStringLiteral("outside")};
    for (const QString &entry : entries) {
        // "results/link" is created below as a link, not written as a file.
        if (entry != QLatin1String("results/link")) {
            QVERIFY(TestFiles::write(root.path() + QLatin1Char('/') + entry, "[AnalyzeInfo]\nCategory=LowImpact\n"));
        }
    }
    // results/link points at a file outside the result directory.
    QVERIFY(QFile::link(root.path() + QStringLiteral("/outside"), results + QStringLiteral("/link")));
    QVERIFY(QFile::link(results, root.path() + QStringLiteral("/alias")));

    StartUpImpactSerializer serializer(results);
    // Fills in the absolute paths of this run, e.g. "%1/../outside" becomes
    // "<root>/results/../outside".
    name.replace(QStringLiteral("%1"), results).replace(QStringLiteral("%2"), root.path());
    QCOMPARE(serializer.removeApplicationProperties(name), removed);
    for (const QString &entry : entries) {
        // Each entry must still be present unless it is the expected one; present() also counts
        // the link, so removing the link's target instead would fail here.
        QVERIFY2(present(root.path() + QLatin1Char('/') + entry) == (entry != gone), qPrintable(entry));
    }
    // No case may remove the result directory itself, including the "%1" row.
    QVERIFY(QFileInfo(results).isDir());
}

void SerializerTest::replacesLinksWithoutFollowing_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("link to a file outside") << QStringLiteral("outside/passwd");
    QTest::newRow("dangling link") << QStringLiteral("outside/none");
    QTest::newRow("link to a directory") << QStringLiteral("outside");
}

void SerializerTest::replacesLinksWithoutFollowing()
{
    QFETCH(QString, target);
    QTemporaryDir root;
    const QString outside = root.path() + QStringLiteral("/outside");
    // Compared byte for byte afterwards, to show that the file behind the link was not written.
    const QByteArray passwd = "root:x:0:0:root:/root:/bin/sh\n";
    QVERIFY(TestFiles::write(outside + QStringLiteral("/passwd"), passwd));
    const QString results = root.path() + QStringLiteral("/results");
    // The serializer is built before the link is made, since it is what creates the missing
    // results directory the link goes into.
    StartUpImpactSerializer serializer(results);
    // results/app becomes a link to the row's target: an outside file, a missing file or the
    // outside directory.
    QVERIFY(QFile::link(root.path() + QLatin1Char('/') + target, results + QStringLiteral("/app")));

    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("app.desktop"), StartUpImpactProcessData(1000, 100))));

    // The link itself was replaced; what it pointed to is as it was.
    const QFileInfo app(results + QStringLiteral("/app"));
    QVERIFY(!app.isSymLink());
    QVERIFY(app.isFile());
    QCOMPARE(TestFiles::read(outside + QStringLiteral("/passwd")), passwd);
    // Nothing new appears outside, so in the dangling row "outside/none" was not created through
    // the link.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {QStringLiteral("passwd")});
    QSettings file(app.filePath(), QSettings::IniFormat);
    // A count of 1 shows the save started afresh and took nothing behind the link as earlier
    // results.
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toUInt(), 1u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toLongLong(), 1000LL);
    // Only "app" remains in the result directory, so no temporary or lock file is left behind.
    QCOMPARE(QDir(results).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {QStringLiteral("app")});
}

void SerializerTest::resultDirectoryBehindLink_data()
{
    QTest::addColumn<bool>("foreign");
    // People move ~/.cache and leave a link behind.
    QTest::newRow("own directory") << false;
    QTest::newRow("directory of another user") << true;
}

void SerializerTest::resultDirectoryBehindLink()
{
    QFETCH(bool, foreign);
    QTemporaryDir root;
    // The own case uses a fresh subdirectory of the temporary root; the foreign case uses
    // foreignDirectory, whose owner differs from the process.
    const QString target = foreign ? foreignDirectory(root.path()) : root.path() + QStringLiteral("/moved");
    QVERIFY(!target.isEmpty());
    // For "/" this succeeds because the directory already exists.
    QVERIFY(QDir().mkpath(target));
    const QString results = root.path() + QStringLiteral("/results");
    // The result directory itself is a link to the target, as when a cache directory has been
    // moved.
    QVERIFY(QFile::link(target, results));
    const QString name = QStringLiteral("velt-impact-serializer-test");

    StartUpImpactSerializer serializer(results);
    if (foreign) {
        // ignoreMessage makes the test fail if this critical message is not emitted, so the
        // refusal must also be reported.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to save the startup impact of application .*another user")));
    }
    // Saving through the link succeeds only when the target belongs to the running user.
    QCOMPARE(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(name, StartUpImpactProcessData(1000, 100))), !foreign);
    QCOMPARE(present(target + QLatin1Char('/') + name), !foreign);
    // Neither outcome may replace the link with a real directory.
    QVERIFY(QFileInfo(results).isSymLink());
}

void SerializerTest::keepsLinesItDoesNotOwn()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/viewer");
    // As an earlier version wrote it, with a note of the user's and a group of its own.
    QVERIFY(TestFiles::write(path,
                             "; measured on the old disk\n[AnalyzeInfo]\nCategory=LowImpact\nCpuTimeMilliseconds=100\nIOReadWriteBytes=1000\n\n"
                             "[AnalyzeMeanMetrics]\nCountCpuTimeMilliseconds=1\nCountIOReadWriteBytes=1\nSumCpuTimeMilliseconds=100\n"
                             "SumIOReadWriteBytes=1000\n\n[Notes]\nkept=yes"));
    StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer"), StartUpImpactProcessData(2001, 201))));
    // The comment line, the group order, the blank lines and the unknown [Notes] group all stay as
    // they were; only the values change, e.g. the sums become 1000 + 2001 = 3001 and 100 + 201 =
    // 301.
    QCOMPARE(TestFiles::read(path),
             QByteArray("; measured on the old disk\n[AnalyzeInfo]\nCategory=LowImpact\nCpuTimeMilliseconds=151\nIOReadWriteBytes=1501\n\n"
                        "[AnalyzeMeanMetrics]\nCountCpuTimeMilliseconds=2\nCountIOReadWriteBytes=2\nSumCpuTimeMilliseconds=301\n"
                        "SumIOReadWriteBytes=3001\n\n[Notes]\nkept=yes"));
}

void SerializerTest::concurrentSavesLoseNothing()
{
    // Two analyzers (two sessions of one user) storing the same application.
    QTemporaryDir dir;
    // Two threads each make this many saves, so a lost update would show up as a count below 400.
    constexpr int saves = 200;
    // Atomic because both threads count failures at once.
    std::atomic<int> failed {0};
    auto run = [&] {
        // Each thread has its own serializer, as two separate analyzers would, so only what
        // happens on disk keeps their updates apart.
        const StartUpImpactSerializer serializer(dir.path());
        for (int i = 0; i < saves; ++i) {
            if (!serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("app"), StartUpImpactProcessData(1000, 10)))) {
                ++failed;
            }
        }
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    QCOMPARE(failed.load(), 0);
    QSettings file(dir.path() + QStringLiteral("/app"), QSettings::IniFormat);
    // 2 × 200 = 400 measurements, each counted.
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toInt(), 2 * saves);
    // 400 measurements of 10 ms each give 4000 ms.
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/SumCpuTimeMilliseconds")).toInt(), 2 * saves * 10);
    // Only the result file remains, so no lock or temporary file outlives the saves.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {QStringLiteral("app")});
}

void SerializerTest::createsDirectory()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a/b/velt-admin-startup-impact");
    StartUpImpactSerializer serializer(path);
    // The constructor creates every missing level of the path.
    QVERIFY(QFileInfo(path).isDir());

    // A regular file called "file" makes "file/sub" impossible to create.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Registered before the constructor runs, since that is where the message is emitted.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to create folders by path: \"%1/file/sub\"!").arg(dir.path())));
    StartUpImpactSerializer failing(dir.path() + QStringLiteral("/file/sub"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to save the startup impact of application \"x\"")));
    // With no directory to write into, saving fails and reports the application's name.
    QVERIFY(!failing.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("x"), StartUpImpactProcessData(1, 1))));
}

void SerializerTest::analyzeSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("quit");

    // The defaults when there is no file: 50 ms interval, 10000 ms limit and 300000 ms for the
    // quit limit.
    QTest::newRow("missing file") << QByteArray() << 50 << 10000 << 300000;
    QTest::newRow("given") << QByteArray("analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=2000\nappQuitTimeLimitMSec=3000\n") << 20 << 2000 << 3000;
    // Zero falls back to the default for the interval and the limit, but the quit limit keeps it;
    // every row with an unusable value below gives the quit limit 0.
    QTest::newRow("zero") << QByteArray("analyzeTimeIntervalMsec=0\nanalyzeTimeLimitMSec=0\nappQuitTimeLimitMSec=0\n") << 50 << 10000 << 0;
    QTest::newRow("negative") << QByteArray("analyzeTimeIntervalMsec=-5\nanalyzeTimeLimitMSec=-1\nappQuitTimeLimitMSec=-1\n") << 50 << 10000 << 0;
    QTest::newRow("not numbers") << QByteArray("analyzeTimeIntervalMsec=fast\nanalyzeTimeLimitMSec=long\nappQuitTimeLimitMSec=never\n") << 50 << 10000 << 0;
    // Values beyond int must not wrap into some other time: they count as no number.
    QTest::newRow("beyond int") << QByteArray("analyzeTimeIntervalMsec=99999999999\nanalyzeTimeLimitMSec=2147483648\nappQuitTimeLimitMSec=99999999999\n") << 50
                                << 10000 << 0;
    // Truncated to 32 bits, -4294967297 would become -1 and -2147483649 would become 2147483647;
    // these rows expect the defaults instead.
    QTest::newRow("below int") << QByteArray("analyzeTimeIntervalMsec=-99999999999\nanalyzeTimeLimitMSec=-4294967297\nappQuitTimeLimitMSec=-2147483649\n") << 50
                               << 10000 << 0;
    // The largest int itself is taken as it is for all three values.
    QTest::newRow("largest int") << QByteArray("analyzeTimeIntervalMsec=2147483647\nanalyzeTimeLimitMSec=2147483647\nappQuitTimeLimitMSec=2147483647\n")
                                 << 2147483647 << 2147483647 << 2147483647;
}

void SerializerTest::analyzeSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(int, interval);
    QFETCH(int, limit);
    QFETCH(int, quit);

    const QString path = m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/analyze_config.ini");
    // Clears whatever file the previous row wrote, so the "missing file" row really has none.
    QFile::remove(path);
    if (!text.isEmpty()) {
        // The values belong to the MainSettings group, which the row texts leave out.
        writeSystemFile(QStringLiteral("analyze_config.ini"), "[MainSettings]\n" + text);
    }
    StartUpImpactAnalyzeSettings settings;
    // Before loadSettings the object already holds the default interval.
    QCOMPARE(settings.analyzeTimeIntervalMsec(), 50);
    settings.loadSettings();
    QCOMPARE(settings.analyzeTimeIntervalMsec(), interval);
    QCOMPARE(settings.analyzeTimeLimitMSec(), limit);
    QCOMPARE(settings.appQuitTimeLimitMSec(), quit);
    // When no file was written, loading must not have created one.
    QVERIFY(!QFile::exists(path) || !text.isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SerializerTest)

#include "serializertest.moc"
