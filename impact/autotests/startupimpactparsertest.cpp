/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactparser.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// QFETCH and addColumn need the category enum registered as a metatype.
Q_DECLARE_METATYPE(StartUpImpact::Category)

namespace {
// Copies only the plain files of one level, with QDir::Hidden so that the ".hidden" fixture comes
// along. QFile::copy fails on an existing target, which makes the helper return false.
bool copyDirectory(const QString &from, const QString &to)
{
    const QDir source(from);
    const QStringList names = source.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!QFile::copy(source.filePath(name), to + QLatin1Char('/') + name)) {
            return false;
        }
    }
    return true;
}

// One row of the expected loaded values, keyed by file name in listsAndLoadsTheResultDirectory.
struct Expected
{
    qlonglong io;
    uint cpu;
    StartUpImpact::Category category;
};
} // namespace

class StartUpImpactParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fixAppName_data();
    void fixAppName();
    void categoryTexts_data();
    void categoryTexts();
    void listsAndLoadsTheResultDirectory();
    void loadPropertiesByNameOrPath();
    void loadMeanMetrics();
    void numbers_data();
    void numbers();
    void emptyOrMissingDirectory();
    void defaultDirectoryIsInTheHomeCache();

private:
    QString m_fixtures;
};

void StartUpImpactParserTest::initTestCase()
{
    // "viewer" is what the analyzer's writer stores for two measurements; the
    // analyzer's own tests hold the writer to it byte for byte.
    m_fixtures = QFINDTESTDATA("data/results");
    QVERIFY(!m_fixtures.isEmpty());
}

// Shows that only one trailing ".desktop" is removed, case-sensitively, and that leading paths are
// kept; ".desktop" alone becomes empty.
void StartUpImpactParserTest::fixAppName_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("desktop entry") << QStringLiteral("a.desktop") << QStringLiteral("a");
    QTest::newRow("only one suffix goes") << QStringLiteral("a.desktop.desktop") << QStringLiteral("a.desktop");
    QTest::newRow("other case kept") << QStringLiteral("a.DESKTOP") << QStringLiteral("a.DESKTOP");
    QTest::newRow("bare name") << QStringLiteral("a") << QStringLiteral("a");
    QTest::newRow("suffix inside") << QStringLiteral("a.desktop.bak") << QStringLiteral("a.desktop.bak");
    QTest::newRow("only the suffix") << QStringLiteral(".desktop") << QString();
    QTest::newRow("path") << QStringLiteral("/tmp/x/viewer.desktop") << QStringLiteral("/tmp/x/viewer");
}

void StartUpImpactParserTest::fixAppName()
{
    QFETCH(QString, appName);
    QFETCH(QString, expected);
    QCOMPARE(StartUpImpactParser::fixAppName(appName), expected);
}

void StartUpImpactParserTest::categoryTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<StartUpImpact::Category>("category");

    // Only the exact spellings map to a category. Both "UnknowImpact" and "UnknownImpact" read as
    // Unknown, while other case or padding falls back to Unknown.
    QTest::newRow("high") << QStringLiteral("HighImpact") << StartUpImpact::High;
    QTest::newRow("medium") << QStringLiteral("MediumImpact") << StartUpImpact::Medium;
    QTest::newRow("low") << QStringLiteral("LowImpact") << StartUpImpact::Low;
    QTest::newRow("unknown as stored") << QStringLiteral("UnknowImpact") << StartUpImpact::Unknown;
    QTest::newRow("unknown spelled out") << QStringLiteral("UnknownImpact") << StartUpImpact::Unknown;
    QTest::newRow("lower case") << QStringLiteral("highimpact") << StartUpImpact::Unknown;
    QTest::newRow("upper case") << QStringLiteral("LOWIMPACT") << StartUpImpact::Unknown;
    QTest::newRow("padded") << QStringLiteral(" HighImpact") << StartUpImpact::Unknown;
    QTest::newRow("empty") << QString() << StartUpImpact::Unknown;
}

void StartUpImpactParserTest::categoryTexts()
{
    QFETCH(QString, text);
    QFETCH(StartUpImpact::Category, category);

    QCOMPARE(StartUpImpactParser::readCategory(text), category);
    // Round trip: writing a category and reading it back must give the same value for every row.
    QCOMPARE(StartUpImpactParser::readCategory(StartUpImpactParser::categoryText(category)), category);
    // Unknown, and also an out-of-range value such as 42, is written as the stored spelling
    // "UnknowImpact".
    QCOMPARE(StartUpImpactParser::categoryText(StartUpImpact::Unknown), QStringLiteral("UnknowImpact"));
    QCOMPARE(StartUpImpactParser::categoryText(static_cast<StartUpImpact::Category>(42)), QStringLiteral("UnknowImpact"));
}

void StartUpImpactParserTest::listsAndLoadsTheResultDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures, dir.path()));
    // Links to files count, links to nowhere and subdirectories do not.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("viewer")), dir.filePath(QStringLiteral("linked"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("dangling"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("nested")));
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("viewer")), dir.filePath(QStringLiteral("nested/viewer"))));

    // Given with a trailing "/", yet the names below are expected with a single "/", so the parser
    // must not double it.
    const StartUpImpactParser parser(dir.path() + QLatin1Char('/'));

    QStringList names = parser.appNames();
    names.sort();
    QStringList expectedNames;
    // appNames() gives full paths. It includes "broken" and "noinfo" even though
    // loadAllProperties() drops them, so listing does not read the contents.
    for (const char *name : {"broken", "editor", "garbage", "linked", "negative", "noinfo", "shouty", "viewer"}) {
        expectedNames.append(dir.path() + QLatin1Char('/') + QLatin1String(name));
    }
    QCOMPARE(names, expectedNames);

    // Left out: "broken" (malformed, although QSettings would still hand out its values),
    // "noinfo" (no AnalyzeInfo group), ".hidden", the dangling link and the subdirectory.
    const QMap<QString, Expected> expected {
        {QStringLiteral("viewer"), {1501, 151, StartUpImpact::Low}},
        {QStringLiteral("linked"), {1501, 151, StartUpImpact::Low}},
        {QStringLiteral("editor"), {6442450944LL, 4000000000U, StartUpImpact::High}},
        {QStringLiteral("shouty"), {100, 5, StartUpImpact::Unknown}},
        {QStringLiteral("negative"), {-42, 0, StartUpImpact::Unknown}},
        {QStringLiteral("garbage"), {0, 0, StartUpImpact::Medium}},
    };

    const QList<StartUpImpactApplicationProperties> all = parser.loadAllProperties();
    // The count check, together with the contains() check below, proves that exactly these six
    // files load, whatever their order.
    QCOMPARE(all.size(), expected.size());
    for (const StartUpImpactApplicationProperties &properties : all) {
        QVERIFY2(properties.appName().startsWith(dir.path() + QLatin1Char('/')), qPrintable(properties.appName()));
        // Strips the directory and the "/" to get the key into expected.
        const QString name = properties.appName().mid(dir.path().size() + 1);
        QVERIFY2(expected.contains(name), qPrintable(name));
        QCOMPARE(properties.data().ioReadWriteBytes(), expected[name].io);
        QCOMPARE(properties.data().cpuTimeMilliseconds(), expected[name].cpu);
        QCOMPARE(properties.data().category(), expected[name].category);
    }
}

void StartUpImpactParserTest::loadPropertiesByNameOrPath()
{
    const StartUpImpactParser parser(m_fixtures);

    // A name with ".desktop" and the bare name must resolve to the same file, and appName is
    // reported without the suffix.
    const StartUpImpactApplicationProperties byEntry = parser.loadProperties(QStringLiteral("viewer.desktop"));
    const StartUpImpactApplicationProperties byName = parser.loadProperties(QStringLiteral("viewer"));
    QCOMPARE(byEntry.appName(), QStringLiteral("viewer"));
    QCOMPARE(byName.appName(), QStringLiteral("viewer"));
    for (const StartUpImpactApplicationProperties &properties : {byEntry, byName}) {
        QCOMPARE(properties.data().ioReadWriteBytes(), 1501LL);
        QCOMPARE(properties.data().cpuTimeMilliseconds(), 151U);
        QCOMPARE(properties.data().category(), StartUpImpact::Low);
    }

    const QString absolute = QDir(m_fixtures).filePath(QStringLiteral("editor"));
    // An absolute path is read as it stands, ignoring the parser's directory, which here does not
    // exist.
    const StartUpImpactApplicationProperties byPath = StartUpImpactParser(QStringLiteral("/nonexistent")).loadProperties(absolute);
    QCOMPARE(byPath.appName(), absolute);
    QCOMPARE(byPath.data().category(), StartUpImpact::High);

    // A missing file still yields properties whose appName has the suffix removed, but with null
    // data.
    const StartUpImpactApplicationProperties missing = parser.loadProperties(QStringLiteral("absent.desktop"));
    QCOMPARE(missing.appName(), QStringLiteral("absent"));
    QVERIFY(missing.data().isNull());

    // A malformed file gives null data, not partial values.
    QVERIFY(parser.loadProperties(QStringLiteral("broken")).data().isNull());
}

void StartUpImpactParserTest::loadMeanMetrics()
{
    const StartUpImpactParser parser(m_fixtures);

    // The sums and counts match two measurements whose rounded means are 1501 and 151, the same
    // values as viewer's AnalyzeInfo.
    const StartUpImpactProcessMeanMetrics viewer = parser.loadMeanMetrics(QStringLiteral("viewer.desktop"));
    QCOMPARE(viewer.sumIOReadWriteBytes(), 3001LL);
    QCOMPARE(viewer.countIOReadWriteBytes(), 2U);
    QCOMPARE(viewer.sumCpuTimeMilliseconds(), 301U);
    QCOMPARE(viewer.countCpuTimeMilliseconds(), 2U);

    // Absent, malformed or group-less files all give null metrics rather than an error.
    QVERIFY(parser.loadMeanMetrics(QStringLiteral("editor")).isNull());
    QVERIFY(parser.loadMeanMetrics(QStringLiteral("absent")).isNull());
    QVERIFY(parser.loadMeanMetrics(QStringLiteral("broken")).isNull());
}

void StartUpImpactParserTest::numbers_data()
{
    QTest::addColumn<QByteArray>("text");
    // The same text is parsed into a 64-bit signed key and into 32-bit unsigned keys; each column
    // gives the expected result for its type.
    QTest::addColumn<qlonglong>("signed64");
    QTest::addColumn<uint>("unsigned32");

    QTest::newRow("zero") << QByteArray("0") << 0LL << 0U;
    QTest::newRow("small") << QByteArray("42") << 42LL << 42U;
    QTest::newRow("largest unsigned 32-bit") << QByteArray("4294967295") << 4294967295LL << 4294967295U;
    // Values above 4294967295 give 0 for the 32-bit keys instead of being truncated modulo 2^32.
    QTest::newRow("2^32") << QByteArray("4294967296") << 4294967296LL << 0U;
    QTest::newRow("2^32 + 1 would wrap to 1") << QByteArray("4294967297") << 4294967297LL << 0U;
    QTest::newRow("2^32 + 151 would wrap to 151") << QByteArray("4294967447") << 4294967447LL << 0U;
    QTest::newRow("largest signed 64-bit") << QByteArray("9223372036854775807") << 9223372036854775807LL << 0U;
    // Outside the qlonglong range the signed value is 0 too, both above the maximum and below the
    // minimum.
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << 0LL << 0U;
    QTest::newRow("largest unsigned 64-bit") << QByteArray("18446744073709551615") << 0LL << 0U;
    QTest::newRow("2^64 + 1") << QByteArray("18446744073709551617") << 0LL << 0U;
    QTest::newRow("smallest signed 64-bit") << QByteArray("-9223372036854775808") << std::numeric_limits<qlonglong>::min() << 0U;
    QTest::newRow("below signed 64-bit") << QByteArray("-9223372036854775809") << 0LL << 0U;
    // Negatives give 0 for unsigned keys. Any text that is not a whole decimal number, including
    // an empty value, gives 0 for both.
    QTest::newRow("negative") << QByteArray("-1") << -1LL << 0U;
    QTest::newRow("not a number") << QByteArray("lots") << 0LL << 0U;
    QTest::newRow("trailing text") << QByteArray("12abc") << 0LL << 0U;
    QTest::newRow("fraction") << QByteArray("1.5") << 0LL << 0U;
    QTest::newRow("list") << QByteArray("1,2") << 0LL << 0U;
    QTest::newRow("empty") << QByteArray("") << 0LL << 0U;
}

void StartUpImpactParserTest::numbers()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, signed64);
    QFETCH(uint, unsigned32);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("viewer")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every numeric key receives the same text, so one row checks both AnalyzeInfo and
    // AnalyzeMeanMetrics parsing.
    const QByteArray content = "[AnalyzeInfo]\nCategory=HighImpact\nCpuTimeMilliseconds=" + text + "\nIOReadWriteBytes=" + text +
        "\n\n[AnalyzeMeanMetrics]\nCountCpuTimeMilliseconds=" + text + "\nCountIOReadWriteBytes=" + text + "\nSumCpuTimeMilliseconds=" + text +
        "\nSumIOReadWriteBytes=" + text + '\n';
    // A short write would otherwise leave a truncated fixture and a misleading failure further on.
    QCOMPARE(file.write(content), content.size());
    file.close();

    const StartUpImpactParser parser(dir.path());
    // Loaded through the ".desktop" name, while loadMeanMetrics below uses the bare name, so both
    // lookups are covered.
    const StartUpImpactProcessData data = parser.loadProperties(QStringLiteral("viewer.desktop")).data();
    QCOMPARE(data.ioReadWriteBytes(), signed64);
    QCOMPARE(data.cpuTimeMilliseconds(), unsigned32);
    // The category stays High even when the numbers parse as 0, because it is read from the text.
    QCOMPARE(data.category(), StartUpImpact::High);

    const StartUpImpactProcessMeanMetrics metrics = parser.loadMeanMetrics(QStringLiteral("viewer"));
    QCOMPARE(metrics.sumIOReadWriteBytes(), signed64);
    QCOMPARE(metrics.countIOReadWriteBytes(), unsigned32);
    QCOMPARE(metrics.sumCpuTimeMilliseconds(), unsigned32);
    QCOMPARE(metrics.countCpuTimeMilliseconds(), unsigned32);
}

void StartUpImpactParserTest::emptyOrMissingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("absent"));

    // An empty directory and a path that does not exist must behave the same.
    for (const QString &path : {dir.path(), missing}) {
        const StartUpImpactParser parser(path);
        QVERIFY(parser.appNames().isEmpty());
        QVERIFY(parser.loadAllProperties().isEmpty());
        QVERIFY(parser.loadProperties(QStringLiteral("viewer")).data().isNull());
    }
    // Reading never creates anything.
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("viewer"))));
}

void StartUpImpactParserTest::defaultDirectoryIsInTheHomeCache()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    // HOME is swapped so that the default directory falls inside a temporary tree.
    qputenv("HOME", QFile::encodeName(home.path()));

    const QString expectedDir = home.path() + QStringLiteral("/.cache/velt-admin-startup-impact");
    // Read before the directory exists, so the path is derived from HOME and not from what is on
    // disk.
    const QString dirPath = StartUpImpactParser::standartDirPath();
    QVERIFY(QDir().mkpath(expectedDir));
    QVERIFY(QFile::copy(QDir(m_fixtures).filePath(QStringLiteral("viewer")), expectedDir + QStringLiteral("/viewer")));
    // The default-constructed parser must use that same default directory.
    const QList<StartUpImpactApplicationProperties> all = StartUpImpactParser().loadAllProperties();

    // Restored before any QCOMPARE, because a failing QCOMPARE returns from the function and would
    // leave HOME pointing to the removed temporary directory.
    qputenv("HOME", oldHome);
    QCOMPARE(dirPath, expectedDir);
    QCOMPARE(all.size(), 1);
    // appName is the full path inside the default directory.
    QCOMPARE(all.first().appName(), expectedDir + QStringLiteral("/viewer"));
}

QTEST_GUILESS_MAIN(StartUpImpactParserTest)

#include "startupimpactparsertest.moc"
