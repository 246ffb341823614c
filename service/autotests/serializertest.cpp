#include "startupimpactanalyzesettings.h"
#include "startupimpactserializer.h"

#include <startupimpactparser.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class SerializerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void savesMeanMetrics();
    void savesNullMeasurement();
    void usesSystemThresholds();
    void removesFiles();
    void createsDirectory();
    void analyzeSettings_data();
    void analyzeSettings();

private:
    void writeSystemFile(const QString &name, const QByteArray &text);
    QTemporaryDir m_systemDir;
};

void SerializerTest::initTestCase()
{
    // Keep the system-wide settings files of this process away from /etc/xdg.
    QVERIFY(m_systemDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_systemDir.path());
    QCOMPARE(StartUpImpactAnalyzeSettings().fileName(), m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/analyze_config.ini"));
}

void SerializerTest::writeSystemFile(const QString &name, const QByteArray &text)
{
    QDir(m_systemDir.path()).mkpath(QStringLiteral("velt-admin-startup-impact"));
    QFile file(m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/") + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void SerializerTest::savesMeanMetrics()
{
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.isUsedMeanMetrics());
    QCOMPARE(serializer.filePathByAppName(QStringLiteral("viewer.desktop")), dir.path() + QStringLiteral("/viewer"));

    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer.desktop"), StartUpImpactProcessData(1000, 100))));
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer"), StartUpImpactProcessData(2001, 201))));

    QSettings file(dir.path() + QStringLiteral("/viewer"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/SumIOReadWriteBytes")).toLongLong(), 3001LL);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toUInt(), 2u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/SumCpuTimeMilliseconds")).toUInt(), 301u);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountCpuTimeMilliseconds")).toUInt(), 2u);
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
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("idle"), StartUpImpactProcessData())));
    QSettings file(dir.path() + QStringLiteral("/idle"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("AnalyzeMeanMetrics/CountIOReadWriteBytes")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/IOReadWriteBytes")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")).toString(), QStringLiteral("0"));
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("UnknowImpact"));
}

void SerializerTest::usesSystemThresholds()
{
    writeSystemFile(QStringLiteral("category_config.ini"),
                    "[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=1000\nstartMediumCpuTimeMilliseconds=10\n"
                    "startHighIOReadWriteBytes=2000\nstartHighCpuTimeMilliseconds=20\n");
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    QFile::remove(m_systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini"));

    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("busy"), StartUpImpactProcessData(0, 15))));
    QSettings file(dir.path() + QStringLiteral("/busy"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("AnalyzeInfo/Category")).toString(), QStringLiteral("MediumImpact"));
}

void SerializerTest::removesFiles()
{
    QTemporaryDir dir;
    StartUpImpactSerializer serializer(dir.path());
    QVERIFY(serializer.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("viewer"), StartUpImpactProcessData(1, 1))));
    QVERIFY(serializer.removeApplicationProperties(QStringLiteral("viewer.desktop")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/viewer")));
    QVERIFY(!serializer.removeApplicationProperties(QStringLiteral("viewer")));
}

void SerializerTest::createsDirectory()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a/b/velt-admin-startup-impact");
    StartUpImpactSerializer serializer(path);
    QVERIFY(QFileInfo(path).isDir());

    QFile blocker(dir.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to create folders by path: \"%1/file/sub\"!").arg(dir.path())));
    StartUpImpactSerializer failing(dir.path() + QStringLiteral("/file/sub"));
    QVERIFY(!failing.saveApplicationProperties(StartUpImpactApplicationProperties(QStringLiteral("x"), StartUpImpactProcessData(1, 1))));
}

void SerializerTest::analyzeSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("quit");

    QTest::newRow("missing file") << QByteArray() << 50 << 10000 << 300000;
    QTest::newRow("given") << QByteArray("analyzeTimeIntervalMsec=20\nanalyzeTimeLimitMSec=2000\nappQuitTimeLimitMSec=3000\n") << 20 << 2000 << 3000;
    QTest::newRow("zero") << QByteArray("analyzeTimeIntervalMsec=0\nanalyzeTimeLimitMSec=0\nappQuitTimeLimitMSec=0\n") << 50 << 10000 << 0;
    QTest::newRow("negative") << QByteArray("analyzeTimeIntervalMsec=-5\nanalyzeTimeLimitMSec=-1\nappQuitTimeLimitMSec=-1\n") << 50 << 10000 << 0;
    QTest::newRow("not numbers") << QByteArray("analyzeTimeIntervalMsec=fast\nanalyzeTimeLimitMSec=long\nappQuitTimeLimitMSec=never\n") << 50 << 10000 << 0;
    // Values beyond int must not wrap into some other time: they count as no number.
    QTest::newRow("beyond int") << QByteArray("analyzeTimeIntervalMsec=99999999999\nanalyzeTimeLimitMSec=2147483648\nappQuitTimeLimitMSec=99999999999\n") << 50
                                << 10000 << 0;
    QTest::newRow("below int") << QByteArray("analyzeTimeIntervalMsec=-99999999999\nanalyzeTimeLimitMSec=-4294967297\nappQuitTimeLimitMSec=-2147483649\n") << 50
                               << 10000 << 0;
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
    QFile::remove(path);
    if (!text.isEmpty()) {
        writeSystemFile(QStringLiteral("analyze_config.ini"), "[MainSettings]\n" + text);
    }
    StartUpImpactAnalyzeSettings settings;
    QCOMPARE(settings.analyzeTimeIntervalMsec(), 50);
    settings.loadSettings();
    QCOMPARE(settings.analyzeTimeIntervalMsec(), interval);
    QCOMPARE(settings.analyzeTimeLimitMSec(), limit);
    QCOMPARE(settings.appQuitTimeLimitMSec(), quit);
    QVERIFY(!QFile::exists(path) || !text.isEmpty());
}

QTEST_GUILESS_MAIN(SerializerTest)

#include "serializertest.moc"
