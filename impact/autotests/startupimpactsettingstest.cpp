#include "startupimpactcategorycalculatorsettings.h"
#include "startupimpactveltsettings.h"

#include <sandbox.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &dirPath)
{
    return QDir(dirPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Counts section headers named like @p name in any letter case.
int sectionCount(const QByteArray &content, const QByteArray &name)
{
    return content.toLower().count(QByteArray('[' + name.toLower() + ']'));
}

// Lets writes beyond @p bytes fail with EFBIG for as long as it lives, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_valid = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_valid = m_valid && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isValid() const
    {
        return m_valid;
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_valid = false;
};

const QByteArray themeFile = "# Velt desktop theme\n"
                             "[Colors]\n"
                             "Accent=#3daee9\n"
                             "; the panel sits at the top\n"
                             "[Panel]\n"
                             "Position=top\n";
} // namespace

class StartUpImpactSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thresholds_data();
    void thresholds();
    void thresholdsRoundTrip();

    void readSwitch_data();
    void readSwitch();
    void writeSwitch_data();
    void writeSwitch();
    void writeSwitchKeepsPermissionsAndLinks();
    void writeSwitchNeedsAnExistingFile();
    void failedWriteKeepsTheOldFile();
    void userScope();
    void unknownScope();

    void systemThresholdsFile();
    void systemThemeFileMissing();
    void systemThemeFile();

private:
    static void requireSandbox();
};

void StartUpImpactSettingsTest::thresholds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qlonglong>("mediumIO");
    QTest::addColumn<uint>("mediumCpu");
    QTest::addColumn<qlonglong>("highIO");
    QTest::addColumn<uint>("highCpu");

    const auto file = [](const char *mediumIO, const char *mediumCpu, const char *highIO, const char *highCpu) {
        QByteArray content("[CategoryCalculatorSettings]\n");
        const QList<QPair<const char *, const char *>> keys {{"startMediumIOReadWriteBytes", mediumIO},
                                                             {"startMediumCpuTimeMilliseconds", mediumCpu},
                                                             {"startHighIOReadWriteBytes", highIO},
                                                             {"startHighCpuTimeMilliseconds", highCpu}};
        for (const auto &key : keys) {
            if (key.second) {
                content += QByteArray(key.first) + '=' + key.second + '\n';
            }
        }
        return content;
    };

    QTest::newRow("no file") << QByteArray() << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("empty group") << file(nullptr, nullptr, nullptr, nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("custom") << file("1000", "10", "2000", "20") << 1000LL << 10U << 2000LL << 20U;
    QTest::newRow("beyond 32 bits") << file("4294967296", "10", "8589934592", "3000000000") << 4294967296LL << 10U << 8589934592LL << 3000000000U;
    QTest::newRow("only medium io") << file("1000", nullptr, nullptr, nullptr) << 1000LL << 250U << 5242880LL << 1500U;
    // One pair out of order throws away the whole file, the valid medium I/O included.
    QTest::newRow("medium cpu above high") << file("1000", "2000", nullptr, nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("medium io above high") << file("6000000", "10", nullptr, "20") << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("equal io") << file("1000", "10", "1000", "20") << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("equal cpu") << file("1000", "20", "2000", "20") << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("non-numeric medium io reads as 0") << file("lots", nullptr, nullptr, nullptr) << 0LL << 250U << 5242880LL << 1500U;
    // QVariant::toUInt() would wrap this to 1.
    QTest::newRow("medium cpu beyond 32 bits reads as 0") << file(nullptr, "4294967297", nullptr, nullptr) << 524288LL << 0U << 5242880LL << 1500U;
    QTest::newRow("high io beyond 64 bits reads as 0") << file("-5", nullptr, "9223372036854775808", nullptr) << -5LL << 250U << 0LL << 1500U;
    QTest::newRow("negative medium cpu reads as 0") << file(nullptr, "-5", nullptr, nullptr) << 524288LL << 0U << 5242880LL << 1500U;
    QTest::newRow("non-numeric high io") << file(nullptr, nullptr, "lots", nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("negative io thresholds") << file("-100", nullptr, "-10", nullptr) << -100LL << 250U << -10LL << 1500U;
    QTest::newRow("other group") << QByteArray("[General]\nstartMediumIOReadWriteBytes=1000\n") << 524288LL << 250U << 5242880LL << 1500U;
}

void StartUpImpactSettingsTest::thresholds()
{
    QFETCH(QByteArray, content);

    // A fresh system directory per row: QSettings caches files by path.
    QTemporaryDir systemDir;
    QVERIFY(systemDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemDir.path());
    const QString path = systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini");
    if (!content.isNull()) {
        QVERIFY(writeFile(path, content));
    }

    StartUpImpactCategoryCalculatorSettings settings;
    QCOMPARE(settings.fileName(), path);
    QCOMPARE(settings.data().startHighCpuTimeMilliseconds(), 1500U);
    settings.loadData();
    QCOMPARE(settings.status(), QSettings::NoError);

    const StartUpImpactCategoryCalculatorData data = settings.data();
    QTEST(data.startMediumIOReadWriteBytes(), "mediumIO");
    QTEST(data.startMediumCpuTimeMilliseconds(), "mediumCpu");
    QTEST(data.startHighIOReadWriteBytes(), "highIO");
    QTEST(data.startHighCpuTimeMilliseconds(), "highCpu");
    QVERIFY(!QFileInfo::exists(path) || !content.isNull());
}

void StartUpImpactSettingsTest::thresholdsRoundTrip()
{
    QTemporaryDir systemDir;
    QVERIFY(systemDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemDir.path());

    {
        StartUpImpactCategoryCalculatorSettings settings;
        settings.setData(StartUpImpactCategoryCalculatorData(1000, 10, 2000, 20));
        settings.saveData();
    }
    const QByteArray written = readFile(systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini"));
    QVERIFY2(written.startsWith("[CategoryCalculatorSettings]\n"), written.constData());
    QVERIFY2(written.contains("\nstartHighIOReadWriteBytes=2000\n"), written.constData());

    StartUpImpactCategoryCalculatorSettings settings;
    settings.loadData();
    QCOMPARE(settings.data().startMediumIOReadWriteBytes(), 1000LL);
    QCOMPARE(settings.data().startMediumCpuTimeMilliseconds(), 10U);
    QCOMPARE(settings.data().startHighIOReadWriteBytes(), 2000LL);
    QCOMPARE(settings.data().startHighCpuTimeMilliseconds(), 20U);
}

void StartUpImpactSettingsTest::readSwitch_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");

    for (const char *value : {"true", "True", "yes", "Yes", "1", "on", "ON", "oN"}) {
        QTest::addRow("value %s", value) << QByteArray("[Variables]\nAutostartMonitor=") + value + '\n' << true;
    }
    for (const char *value : {"false", "False", "0", "off", "OFF", "no", "", "o", "enabled"}) {
        QTest::addRow("value '%s'", value) << QByteArray("[Variables]\nAutostartMonitor=") + value + '\n' << false;
    }
    QTest::newRow("spaces around the value") << QByteArray("[Variables]\nAutostartMonitor = true\n") << true;
    QTest::newRow("section in lower case") << QByteArray("[variables]\nAutostartMonitor=true\n") << true;
    QTest::newRow("key in other case") << QByteArray("[Variables]\nautostartMONITOR=true\n") << true;
    QTest::newRow("both in upper case") << QByteArray("[VARIABLES]\nAUTOSTARTMONITOR=yes\n") << true;
    QTest::newRow("among other content") << themeFile + "[Variables]\nWallpaper=sea.png\nAutostartMonitor=1\n" << true;
    QTest::newRow("missing key") << QByteArray("[Variables]\nWallpaper=sea.png\n") << false;
    QTest::newRow("key in another section") << QByteArray("[General]\nAutostartMonitor=true\n") << false;
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("no file") << QByteArray() << false;
}

void StartUpImpactSettingsTest::readSwitch()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    if (!content.isNull()) {
        QVERIFY(writeFile(path, content));
    }

    const StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QCOMPARE(settings.isAutoStartModitorEnable(QFile::encodeName(path).constData()), expected);
}

void StartUpImpactSettingsTest::writeSwitch_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QByteArrayList>("kept");

    const QByteArrayList themeLines {"# Velt desktop theme", "[Colors]", "Accent = #3daee9", "; the panel sits at the top", "[Panel]", "Position = top"};
    QTest::newRow("no Variables section") << themeFile << true << themeLines;
    QTest::newRow("empty file") << QByteArray() << true << QByteArrayList();
    QTest::newRow("switch off") << themeFile + "[Variables]\nAutostartMonitor=true\n" << false << themeLines;
    QTest::newRow("section and key in other case") << QByteArray("[variables]\n; asked by the session\nautostartmonitor=yes\nWallpaper=sea.png\n") << false
                                                   << QByteArrayList {"; asked by the session", "Wallpaper = sea.png"};
    QTest::newRow("already on") << QByteArray("[Variables]\nAutostartMonitor=true\n") << true << QByteArrayList();
}

void StartUpImpactSettingsTest::writeSwitch()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, enable);
    QFETCH(QByteArrayList, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QVERIFY(writeFile(path, before));
    const QByteArray encodedPath = QFile::encodeName(path);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QVERIFY(settings.setAutoStartModitorEnable(encodedPath.constData(), enable));
    QCOMPARE(settings.isAutoStartModitorEnable(encodedPath.constData()), enable);

    const QByteArray after = readFile(path);
    for (const QByteArray &line : kept) {
        QVERIFY2(after.contains(QByteArray(line + '\n')), QByteArray(line + " is missing from:\n" + after).constData());
    }
    QCOMPARE(sectionCount(after, "Variables"), 1);
    QCOMPARE(after.toLower().count("autostartmonitor"), 1);
    QVERIFY2(after.contains(enable ? " = true\n" : " = false\n"), after.constData());
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

void StartUpImpactSettingsTest::writeSwitchKeepsPermissionsAndLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("theme.real"));
    const QString link = dir.filePath(QStringLiteral("current.themerc"));
    QVERIFY(writeFile(target, themeFile));
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(target, permissions));
    QVERIFY(QFile::link(target, link));

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QVERIFY(settings.setAutoStartModitorEnable(QFile::encodeName(link).constData(), true));

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(target).permissions() & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser), permissions);
    QVERIFY(readFile(target).contains("AutostartMonitor = true\n"));
}

void StartUpImpactSettingsTest::writeSwitchNeedsAnExistingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("current.themerc")));

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QTest::ignoreMessage(QtCriticalMsg, QByteArray("Can't read config file \"" + missing + "\"!").constData());
    QVERIFY(!settings.setAutoStartModitorEnable(missing.constData(), true));
    QVERIFY(entries(dir.path()).isEmpty());

    QTest::ignoreMessage(QtCriticalMsg, "Can't read config file \"\"!");
    QVERIFY(!settings.setAutoStartModitorEnable(nullptr, true));
}

void StartUpImpactSettingsTest::failedWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QByteArray before = themeFile;
    for (int i = 0; before.size() < 16384; ++i) {
        before += "Color" + QByteArray::number(i) + "=#" + QByteArray::number(0x100000 + i, 16) + '\n';
    }
    QVERIFY(writeFile(path, before));
    const QByteArray encodedPath = QFile::encodeName(path);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QTest::ignoreMessage(QtCriticalMsg, QByteArray("Can't save config file \"" + encodedPath + "\"!").constData());
    bool saved = true;
    {
        // The new content is larger than the limit, so the write stops part of the way through.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.isValid());
        saved = settings.setAutoStartModitorEnable(encodedPath.constData(), true);
    }
    QVERIFY(!saved);
    QCOMPARE(readFile(path), before);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

void StartUpImpactSettingsTest::userScope()
{
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    const QString path = StartUpImpactVeltSettings::themeConfigFilePath(StartUpImpactVeltSettings::UserScope);
    const bool written = writeFile(configHome.path() + QStringLiteral("/velt/current.themerc"), themeFile);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    settings.setStartupAnalyzeEnable(true);
    const bool saved = settings.saveStartupAnalyzeEnable();
    StartUpImpactVeltSettings reader(StartUpImpactVeltSettings::UserScope);
    const bool startsOff = !reader.isStartupAnalyzeEnable();
    reader.loadStartupAnalyzeEnable();
    const bool readBack = reader.isStartupAnalyzeEnable();

    qputenv("XDG_CONFIG_HOME", oldConfigHome);
    QCOMPARE(path, configHome.path() + QStringLiteral("/velt/current.themerc"));
    QVERIFY(written);
    QVERIFY(saved);
    QVERIFY(startsOff);
    QVERIFY(readBack);
}

void StartUpImpactSettingsTest::unknownScope()
{
    const auto scope = static_cast<StartUpImpactVeltSettings::Scope>(2);
    QVERIFY(StartUpImpactVeltSettings::themeConfigFilePath(scope).isEmpty());

    StartUpImpactVeltSettings settings(scope);
    settings.setStartupAnalyzeEnable(true);
    settings.loadStartupAnalyzeEnable();
    QVERIFY(!settings.isStartupAnalyzeEnable());

    settings.setStartupAnalyzeEnable(true);
    QTest::ignoreMessage(QtCriticalMsg, "Can't read config file \"\"!");
    QVERIFY(!settings.saveStartupAnalyzeEnable());
}

void StartUpImpactSettingsTest::requireSandbox()
{
    QString reason;
    if (!Sandbox::isSupported(&reason)) {
        QSKIP(qPrintable(reason));
    }
}

void StartUpImpactSettingsTest::systemThresholdsFile()
{
    requireSandbox();
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString etcXdg = sandbox.mount(QStringLiteral("/etc/xdg"));
    QVERIFY(writeFile(etcXdg + QStringLiteral("/velt-admin-startup-impact/category_config.ini"),
                      "[CategoryCalculatorSettings]\n"
                      "startMediumIOReadWriteBytes=1000\n"
                      "startMediumCpuTimeMilliseconds=10\n"
                      "startHighIOReadWriteBytes=2000\n"
                      "startHighCpuTimeMilliseconds=20\n"));
    // Only the administrator's file counts, never one in the user's configuration.
    QVERIFY(writeFile(sandbox.home() + QStringLiteral("/.config/velt-admin-startup-impact/category_config.ini"),
                      "[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=7\nstartHighIOReadWriteBytes=8\n"));

    const SandboxResult result = sandbox.run(QStringLiteral(IMPACT_SETTINGS_PROBE), {QStringLiteral("thresholds")});
    QVERIFY2(result.exitCode == 0 && !result.crashed, result.standardError.constData());
    QCOMPARE(result.standardOutput, QByteArray("/etc/xdg/velt-admin-startup-impact/category_config.ini\n0\n1000 10 2000 20\n"));
}

void StartUpImpactSettingsTest::systemThemeFileMissing()
{
    requireSandbox();
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dataDir = sandbox.mount(QStringLiteral("/usr/share/velt"));
    QVERIFY(QDir(dataDir).mkdir(QStringLiteral("theme")));

    const SandboxResult result = sandbox.run(QStringLiteral(IMPACT_SETTINGS_PROBE), {QStringLiteral("theme-save"), QStringLiteral("1"), QStringLiteral("on")});
    QCOMPARE(result.crashed, false);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains("Can't read config file \"/usr/share/velt/theme/default.themerc\"!"), result.standardError.constData());
    QVERIFY(entries(dataDir + QStringLiteral("/theme")).isEmpty());
}

void StartUpImpactSettingsTest::systemThemeFile()
{
    requireSandbox();
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dataDir = sandbox.mount(QStringLiteral("/usr/share/velt"));
    const QString themePath = dataDir + QStringLiteral("/theme/default.themerc");
    QVERIFY(writeFile(themePath, themeFile));
    // The user's own theme must not be what the system scope reads or writes.
    QVERIFY(writeFile(sandbox.home() + QStringLiteral("/.config/velt/current.themerc"), "[Variables]\nAutostartMonitor=false\n"));

    const QString probe = QStringLiteral(IMPACT_SETTINGS_PROBE);
    SandboxResult result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("1")});
    QCOMPARE(result.standardOutput, QByteArray("off\n"));

    result = sandbox.run(probe, {QStringLiteral("theme-save"), QStringLiteral("1"), QStringLiteral("on")});
    QVERIFY2(result.exitCode == 0 && !result.crashed, result.standardError.constData());
    const QByteArray after = readFile(themePath);
    QVERIFY2(after.contains("[Variables]\nAutostartMonitor = true\n") && after.contains("Accent = #3daee9\n"), after.constData());

    result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("1")});
    QCOMPARE(result.standardOutput, QByteArray("on\n"));
    result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("0")});
    QCOMPARE(result.standardOutput, QByteArray("off\n"));
}

QTEST_GUILESS_MAIN(StartUpImpactSettingsTest)

#include "startupimpactsettingstest.moc"
