/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactcategorycalculatorsettings.h"
#include "startupimpactveltsettings.h"

#include <sandbox.h>
#include <testfiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lists every entry of the directory, hidden and system ones included but not "." and "..", sorted
// by name. The tests compare it with the expected names to show that no temporary or backup file
// was left beside the theme file.
QStringList entries(const QString &dirPath)
{
    return QDir(dirPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Lets writes beyond @p bytes fail with EFBIG for as long as it lives, as on a full disk.
class FileSizeLimit
{
public:
    // Saves the current RLIMIT_FSIZE and lowers only its soft limit, copying the hard limit from
    // the saved value. SIGXFSZ is ignored before the limit drops, so that passing the limit makes
    // write() fail with EFBIG instead of killing the test. m_valid ends up true only if both
    // getrlimit and setrlimit succeeded.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_valid = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_valid = m_valid && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Puts back the saved limit and the previous SIGXFSZ handler, so that only the calls made
    // while the object lives run under the small limit.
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
    // The file size limits in force before construction, restored by the destructor.
    rlimit m_old {};
    // The SIGXFSZ handler that was set before construction, as returned by std::signal.
    void (*m_oldHandler)(int) = nullptr;
    // Whether the lower limit took effect; callers must check it, or a test could pass without the
    // limit ever applying.
    bool m_valid = false;
};

// A theme with a '#' comment, a ';' comment, two sections and no [Variables] section, ending in a
// newline; writes are expected to add a [Variables] section after its last line.
const QByteArray themeFile = "# Velt desktop theme\n"
                             "[Colors]\n"
                             "Accent=#3daee9\n"
                             "; the panel sits at the top\n"
                             "[Panel]\n"
                             "Position=top\n";
} // namespace

// Each private slot is a Qt Test function, and each slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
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
    void writeSwitchKeepsModeAndOwner();
    void writeSwitchRefusesALink();
    void writeSwitchRefusesTextTheReaderCannotSee_data();
    void writeSwitchRefusesTextTheReaderCannotSee();
    void writeSwitchNeedsAnExistingFile();
    void fifoIsNoThemeFile();
    void failedWriteKeepsTheOldFile();
    void userScope();
    void unknownScope();

    void systemThresholdsFile();
    void systemThemeFileMissing();
    void systemThemeFile();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void readOnlyFileSystemKeepsTheOldFile();

private:
    static bool hasSandbox();
};

// The defaults 524288, 250, 5242880 and 1500 are expected whenever the file is missing or rejected
// as a whole. The I/O columns are qlonglong and the CPU columns are uint, matching the types the
// data accessors return.
void StartUpImpactSettingsTest::thresholds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qlonglong>("mediumIO");
    QTest::addColumn<uint>("mediumCpu");
    QTest::addColumn<qlonglong>("highIO");
    QTest::addColumn<uint>("highCpu");

    // Builds a category_config.ini under [CategoryCalculatorSettings] and writes only the keys
    // whose value is non-null. For example, file("1000", nullptr, nullptr, nullptr) gives the
    // header plus "startMediumIOReadWriteBytes=1000\n", so every other key falls back to its
    // default.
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

    // A null QByteArray tells thresholds() to write no file at all, which is a different case from
    // the empty group in the next row.
    QTest::newRow("no file") << QByteArray() << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("empty group") << file(nullptr, nullptr, nullptr, nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("custom") << file("1000", "10", "2000", "20") << 1000LL << 10U << 2000LL << 20U;
    // 4294967296 is 2^32, so the I/O thresholds must be read as 64-bit values; 3000000000 fits in
    // a uint but not in an int.
    QTest::newRow("beyond 32 bits") << file("4294967296", "10", "8589934592", "3000000000") << 4294967296LL << 10U << 8589934592LL << 3000000000U;
    QTest::newRow("only medium io") << file("1000", nullptr, nullptr, nullptr) << 1000LL << 250U << 5242880LL << 1500U;
    // One pair out of order throws away the whole file, the valid medium I/O included.
    QTest::newRow("medium cpu above high") << file("1000", "2000", nullptr, nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    // High I/O is missing and falls back to 5242880, which is below the given medium of 6000000.
    // The order check therefore runs after the defaults are filled in, and the whole file is
    // rejected.
    QTest::newRow("medium io above high") << file("6000000", "10", nullptr, "20") << 524288LL << 250U << 5242880LL << 1500U;
    // Medium must be strictly below high: equal I/O values reject the file just as a larger medium
    // does.
    QTest::newRow("equal io") << file("1000", "10", "1000", "20") << 524288LL << 250U << 5242880LL << 1500U;
    QTest::newRow("equal cpu") << file("1000", "20", "2000", "20") << 524288LL << 250U << 5242880LL << 1500U;
    // "lots" reads as 0. That is still below the default high I/O of 5242880, so the file is kept
    // and the 0 is used.
    QTest::newRow("non-numeric medium io reads as 0") << file("lots", nullptr, nullptr, nullptr) << 0LL << 250U << 5242880LL << 1500U;
    // QVariant::toUInt() would wrap this to 1.
    QTest::newRow("medium cpu beyond 32 bits reads as 0") << file(nullptr, "4294967297", nullptr, nullptr) << 524288LL << 0U << 5242880LL << 1500U;
    // 9223372036854775808 is 2^63, one past the largest qlonglong, so high I/O reads as 0. The
    // medium value of -5 is then below it, so the order holds and both values are kept.
    QTest::newRow("high io beyond 64 bits reads as 0") << file("-5", nullptr, "9223372036854775808", nullptr) << -5LL << 250U << 0LL << 1500U;
    // The CPU thresholds are unsigned, so a negative value reads as 0 rather than wrapping.
    QTest::newRow("negative medium cpu reads as 0") << file(nullptr, "-5", nullptr, nullptr) << 524288LL << 0U << 5242880LL << 1500U;
    // "lots" reads as 0 for high I/O, and the default medium of 524288 is not below 0, so the
    // whole file is rejected.
    QTest::newRow("non-numeric high io") << file(nullptr, nullptr, "lots", nullptr) << 524288LL << 250U << 5242880LL << 1500U;
    // The I/O thresholds are signed, and -100 < -10 keeps the order, so both negative values are
    // accepted.
    QTest::newRow("negative io thresholds") << file("-100", nullptr, "-10", nullptr) << -100LL << 250U << -10LL << 1500U;
    // Keys count only under [CategoryCalculatorSettings]; the same key under [General] is ignored.
    QTest::newRow("other group") << QByteArray("[General]\nstartMediumIOReadWriteBytes=1000\n") << 524288LL << 250U << 5242880LL << 1500U;
}

// Writes the row's file, checks the path the settings object picks, checks that the defaults hold
// before loadData(), then loads the file and compares all four thresholds.
void StartUpImpactSettingsTest::thresholds()
{
    QFETCH(QByteArray, content);

    // A fresh system directory per row: QSettings caches files by path.
    QTemporaryDir systemDir;
    QVERIFY(systemDir.isValid());
    // Redirects the system-scope INI location, so that the settings object resolves its file under
    // the temporary directory instead of the real system one.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemDir.path());
    const QString path = systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini");
    if (!content.isNull()) {
        QVERIFY(TestFiles::write(path, content));
    }

    StartUpImpactCategoryCalculatorSettings settings;
    QCOMPARE(settings.fileName(), path);
    // Before loadData() the data already holds the defaults; here the check uses the high CPU
    // value of 1500.
    QCOMPARE(settings.data().startHighCpuTimeMilliseconds(), 1500U);
    settings.loadData();
    // A missing or rejected file still reports NoError; rejection only shows up as the defaults
    // coming back.
    QCOMPARE(settings.status(), QSettings::NoError);

    const StartUpImpactCategoryCalculatorData data = settings.data();
    QTEST(data.startMediumIOReadWriteBytes(), "mediumIO");
    QTEST(data.startMediumCpuTimeMilliseconds(), "mediumCpu");
    QTEST(data.startHighIOReadWriteBytes(), "highIO");
    QTEST(data.startHighCpuTimeMilliseconds(), "highCpu");
    // When no file was written, loading must not create one: the path may exist only for rows that
    // supplied content.
    QVERIFY(!QFileInfo::exists(path) || !content.isNull());
}

// Saves four values, checks the raw file text, then loads the values back with a new object. The
// writer lives in its own block, so it is destroyed before the file is read and whatever it writes
// must be on disk by then.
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
    const QByteArray written = TestFiles::read(systemDir.path() + QStringLiteral("/velt-admin-startup-impact/category_config.ini"));
    // The group header must be the very first line, and the key must start a line, hence the
    // leading "\n" in the second check.
    QVERIFY2(written.startsWith("[CategoryCalculatorSettings]\n"), written.constData());
    QVERIFY2(written.contains("\nstartHighIOReadWriteBytes=2000\n"), written.constData());

    StartUpImpactCategoryCalculatorSettings settings;
    settings.loadData();
    QCOMPARE(settings.data().startMediumIOReadWriteBytes(), 1000LL);
    QCOMPARE(settings.data().startMediumCpuTimeMilliseconds(), 10U);
    QCOMPARE(settings.data().startHighIOReadWriteBytes(), 2000LL);
    QCOMPARE(settings.data().startHighCpuTimeMilliseconds(), 20U);
}

// "true", "yes", "1" and "on" count as on in any letter case; everything else, including an empty
// value, "o" and "enabled", counts as off. Section and key names match in any case, spaces around
// '=' are ignored, and a missing key or a key in another section reads as off.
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
    // QByteArray("") is empty but not null, so an empty file is written; the "no file" row's null
    // QByteArray writes nothing.
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("no file") << QByteArray() << false;
}

// The reader gets the path as a local 8-bit file name from QFile::encodeName, so the file is
// chosen by this argument and not by the scope.
void StartUpImpactSettingsTest::readSwitch()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    if (!content.isNull()) {
        QVERIFY(TestFiles::write(path, content));
    }

    // The scope is given only because the constructor needs one; the explicit path decides which
    // file is read.
    const StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QCOMPARE(settings.isAutoStartModitorEnable(QFile::encodeName(path).constData()), expected);
}

// Each row gives the exact bytes before the write, the value to set, and the exact bytes expected
// afterwards.
void StartUpImpactSettingsTest::writeSwitch_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QByteArray>("after");

    // Only the switch's line may differ between before and after.
    QTest::newRow("no Variables section") << themeFile << true << themeFile + "[Variables]\nAutostartMonitor=true\n";
    // With no [Variables] section, a new section holding only the switch goes at the end; an empty
    // file receives just that.
    QTest::newRow("empty file") << QByteArray("") << true << QByteArray("[Variables]\nAutostartMonitor=true\n");
    const QByteArray commented = "# Velt desktop theme\n\n[Colors]\nAccent=#3daee9\n\n; what the session reads\n[Variables]\n# asked by the session\n"
                                 "AutostartMonitor=%1\nWallpaper=sea.png\n\n[Panel]\nPosition=top\n";
    // Comments, blank lines and the other keys stay byte for byte; only the value on the switch's
    // line changes from true to false.
    QTest::newRow("comments and blank lines") << QByteArray(commented).replace("%1", "true") << false << QByteArray(commented).replace("%1", "false");
    // The file's CRLF endings are kept, and any added lines use the same ending, as the next two
    // rows show for an appended section and an appended key.
    QTest::newRow("CRLF, key present") << QByteArray("[Colors]\r\nAccent=#3daee9\r\n[Variables]\r\nAutostartMonitor=false\r\nWallpaper=sea.png\r\n") << true
                                       << QByteArray("[Colors]\r\nAccent=#3daee9\r\n[Variables]\r\nAutostartMonitor=true\r\nWallpaper=sea.png\r\n");
    QTest::newRow("CRLF, no Variables section") << QByteArray("[Colors]\r\nAccent=#3daee9\r\n") << true
                                                << QByteArray("[Colors]\r\nAccent=#3daee9\r\n[Variables]\r\nAutostartMonitor=true\r\n");
    QTest::newRow("CRLF, key missing") << QByteArray("[Variables]\r\nWallpaper=sea.png\r\n\r\n[Panel]\r\nPosition=top\r\n") << true
                                       << QByteArray("[Variables]\r\nWallpaper=sea.png\r\nAutostartMonitor=true\r\n\r\n[Panel]\r\nPosition=top\r\n");
    // Lone CR line breaks are recognised as well, and the added key ends with CR like the other
    // lines.
    QTest::newRow("CR line breaks") << QByteArray("[Variables]\rWallpaper=sea.png\r") << true
                                    << QByteArray("[Variables]\rWallpaper=sea.png\rAutostartMonitor=true\r");
    // Only the value word is replaced: the two leading spaces, the tab before '=', the three
    // spaces after it and the two trailing spaces all stay, so "false" becomes "true" in place.
    QTest::newRow("spacing around the value") << QByteArray("[Variables]\n  AutostartMonitor \t=   false  \nWallpaper = sea.png\nIcons=breeze\n") << true
                                              << QByteArray("[Variables]\n  AutostartMonitor \t=   true  \nWallpaper = sea.png\nIcons=breeze\n");
    // Both lines match the key in any case. The reader takes the last one, so only
    // "autostartmonitor=1" is rewritten and the earlier line is left as it was.
    QTest::newRow("duplicate keys: the last counts") << QByteArray("[Variables]\nAutostartMonitor=true\nWallpaper=sea.png\nautostartmonitor=1\n") << false
                                                     << QByteArray("[Variables]\nAutostartMonitor=true\nWallpaper=sea.png\nautostartmonitor=false\n");
    // A second Variables section, written in lower case, holds the key in upper case; that line is
    // the one rewritten, while the first section's value stays false.
    QTest::newRow("key in the second of two Variables sections")
        << QByteArray("[Variables]\nAutostartMonitor=false\n[Panel]\nPosition=top\n[variables]\nAUTOSTARTMONITOR=no\n") << true
        << QByteArray("[Variables]\nAutostartMonitor=false\n[Panel]\nPosition=top\n[variables]\nAUTOSTARTMONITOR=true\n");
    // When neither section has the key, it goes into the last Variables section, after its last
    // key line and before the blank line and the ';' comment that lead into the next [Panel].
    QTest::newRow("key missing from two Variables sections")
        << QByteArray("[Variables]\nWallpaper=sea.png\n[Panel]\nPosition=top\n[VARIABLES]\nIcons=breeze\n\n; panel follows\n[Panel]\n") << true
        << QByteArray("[Variables]\nWallpaper=sea.png\n[Panel]\nPosition=top\n[VARIABLES]\nIcons=breeze\nAutostartMonitor=true\n\n; panel follows\n[Panel]\n");
    // The lines between a "<<<" marker and its end word stay untouched, and the switch is added
    // after the section's last line, "EOT".
    QTest::newRow("multi-line values")
        << QByteArray("[Colors]\nPalette=<<<END\nAccent=#3daee9\n  Frame = #000000\nEND\n[Variables]\nMotd=<<<EOT\nWelcome\nEOT\n") << true
        << QByteArray("[Colors]\nPalette=<<<END\nAccent=#3daee9\n  Frame = #000000\nEND\n[Variables]\nMotd=<<<EOT\nWelcome\nEOT\n"
                      "AutostartMonitor=true\n");
    // The reader knows no multi-line values, so this line is the switch it reads.
    QTest::newRow("switch inside a multi-line value") << QByteArray("[Variables]\nMotd=<<<EOT\nAutostartMonitor=yes\nEOT\n") << false
                                                      << QByteArray("[Variables]\nMotd=<<<EOT\nAutostartMonitor=false\nEOT\n");
    // Lines without '=', and a line with an empty key, are kept; the switch is added after
    // "locked", the section's last line, and before the next header.
    QTest::newRow("lines without =") << QByteArray("[Variables]\nnodisplay\nWallpaper=sea.png\nlocked\n[Panel]\n=orphan value\nautohide\n") << true
                                     << QByteArray(
                                            "[Variables]\nnodisplay\nWallpaper=sea.png\nlocked\nAutostartMonitor=true\n[Panel]\n=orphan value\nautohide\n");
    // The file has no final line break, so one is added before the new section, and the switch's
    // own line also ends without one, just as the file did.
    QTest::newRow("comment at the end without line break") << QByteArray("[Colors]\nAccent=#3daee9\n; end of theme") << true
                                                           << QByteArray("[Colors]\nAccent=#3daee9\n; end of theme\n[Variables]\nAutostartMonitor=true");
    // A trailing comment is kept below the new key, so the switch lands after "Wallpaper" and
    // before the comment.
    QTest::newRow("comment at the end of the Variables section") << QByteArray("[Variables]\nWallpaper=sea.png\n; end of theme\n") << true
                                                                 << QByteArray("[Variables]\nWallpaper=sea.png\nAutostartMonitor=true\n; end of theme\n");
    // A header at the very end gets a line break and then the key, again with no final break.
    QTest::newRow("header at the end without line break")
        << QByteArray("[Colors]\nAccent=#3daee9\n[Variables]") << true << QByteArray("[Colors]\nAccent=#3daee9\n[Variables]\nAutostartMonitor=true");
    // [colors] does not count as a second [Colors], and neither section is touched; only the
    // missing [Variables] section is appended.
    QTest::newRow("[colors] beside [Colors]") << QByteArray("[Colors]\nAccent=#3daee9\n[colors]\naccent=#ff0000\nFrame=#000000\n") << true
                                              << QByteArray(
                                                     "[Colors]\nAccent=#3daee9\n[colors]\naccent=#ff0000\nFrame=#000000\n[Variables]\nAutostartMonitor=true\n");
    // The lower-case header counts as the Variables section, so no second header is added.
    QTest::newRow("[variables] in lower case") << QByteArray("[variables]\nWallpaper=sea.png\n") << true
                                               << QByteArray("[variables]\nWallpaper=sea.png\nAutostartMonitor=true\n");
    // Spaces inside the brackets are ignored, so "[ Variables ]" is the section, and its key is
    // rewritten in place.
    QTest::newRow("padded header") << QByteArray("[ Variables ]\nAutostartMonitor=false\n") << true << QByteArray("[ Variables ]\nAutostartMonitor=true\n");
    // The key keeps its own spelling and the spaces around '='; only "yes" becomes "false".
    QTest::newRow("key in other case") << QByteArray("[Variables]\nautostartMONITOR = yes\n") << false << QByteArray("[Variables]\nautostartMONITOR = false\n");
    // Setting a value the file already holds leaves every byte as it was, the missing final
    // newline in the next row included.
    QTest::newRow("already on") << QByteArray("[Variables]\nAutostartMonitor=true\n") << true << QByteArray("[Variables]\nAutostartMonitor=true\n");
    QTest::newRow("already off") << QByteArray("[Variables]\r\nAutostartMonitor=false") << false << QByteArray("[Variables]\r\nAutostartMonitor=false");
    // Any on-value is stored as "true" once written, here replacing "yes".
    QTest::newRow("on, stored as true") << QByteArray("[Variables]\nAutostartMonitor=yes\n") << true << QByteArray("[Variables]\nAutostartMonitor=true\n");
    QTest::newRow("empty value") << QByteArray("[Variables]\nAutostartMonitor=\n") << true << QByteArray("[Variables]\nAutostartMonitor=true\n");
    // Neither the key above the first header nor the one under [General] counts, so a Variables
    // section holding false is appended.
    QTest::newRow("key in another section") << QByteArray("AutostartMonitor=true\n[General]\nAutostartMonitor=true\n") << false
                                            << QByteArray("AutostartMonitor=true\n[General]\nAutostartMonitor=true\n[Variables]\nAutostartMonitor=false\n");
    // "[Variables" without "]" is no header, so the key below it belongs to no section and a real
    // [Variables] section is appended.
    QTest::newRow("unclosed header") << QByteArray("[Variables\nAutostartMonitor=false\n") << true
                                     << QByteArray("[Variables\nAutostartMonitor=false\n[Variables]\nAutostartMonitor=true\n");
    // The byte-order mark and the multi-byte text stay as they are, and the header right after the
    // mark is still recognised.
    QTest::newRow("UTF-8 signature and text") << QByteArray("\xEF\xBB\xBF[Variables]\nTitle=Gr\xC3\xB6\xC3\x9F\x65\nAutostartMonitor=false\n") << true
                                              << QByteArray("\xEF\xBB\xBF[Variables]\nTitle=Gr\xC3\xB6\xC3\x9F\x65\nAutostartMonitor=true\n");
}

// Writes the row's bytes, sets the switch, compares the exact bytes, reads the value back through
// the reader and checks that the directory holds only the theme file.
void StartUpImpactSettingsTest::writeSwitch()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, enable);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QVERIFY(TestFiles::write(path, before));
    const QByteArray encodedPath = QFile::encodeName(path);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QVERIFY(settings.setAutoStartModitorEnable(encodedPath.constData(), enable));
    QCOMPARE(TestFiles::read(path), after);
    QCOMPARE(settings.isAutoStartModitorEnable(encodedPath.constData()), enable);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

// Checks that the switch replaces the file with a new one that keeps the old mode and, when
// running as root, the old owner and group. With no root rights the ids are compared with the
// file's own.
void StartUpImpactSettingsTest::writeSwitchKeepsModeAndOwner()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QVERIFY(TestFiles::write(path, themeFile));
    const QByteArray encodedPath = QFile::encodeName(path);
    QCOMPARE(::chmod(encodedPath.constData(), 0640), 0);
    // Only root can hand the file to someone else; the helper writes the system theme as root.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // As root the file is handed to other ids, so a replacement that did not copy the owner
        // would show the test's own ids instead.
        QCOMPARE(::chown(encodedPath.constData(), 1234, 5678), 0);
    }
    struct stat before;
    QCOMPARE(::lstat(encodedPath.constData(), &before), 0);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QVERIFY(settings.setAutoStartModitorEnable(encodedPath.constData(), true));

    struct stat after;
    QCOMPARE(::lstat(encodedPath.constData(), &after), 0);
    // A new inode with the same mode and ids shows that the replacement copied both.
    QVERIFY(before.st_ino != after.st_ino); // replaced, not written in place
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, asRoot ? uid_t(1234) : before.st_uid);
    QCOMPARE(after.st_gid, asRoot ? gid_t(5678) : before.st_gid);
    QCOMPARE(TestFiles::read(path), themeFile + "[Variables]\nAutostartMonitor=true\n");
}

// Puts a link in one temporary directory that points at a 0640 theme in another. Reading the link
// must work, while writing must fail with the link, the target's text, its permissions and both
// directory listings all unchanged.
void StartUpImpactSettingsTest::writeSwitchRefusesALink()
{
    QTemporaryDir elsewhere;
    QTemporaryDir dir;
    QVERIFY(elsewhere.isValid() && dir.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("theme.real"));
    const QString link = dir.filePath(QStringLiteral("current.themerc"));
    const QByteArray before = themeFile + "[Variables]\nAutostartMonitor=false\n";
    QVERIFY(TestFiles::write(target, before));
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(target, permissions));
    QVERIFY(QFile::link(target, link));
    const QByteArray encodedLink = QFile::encodeName(link);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    // Reading follows the link; writing neither follows nor replaces it.
    QVERIFY(!settings.isAutoStartModitorEnable(encodedLink.constData()));
    // QTest::ignoreMessage expects exactly this critical message and fails the test if it never
    // comes.
    QTest::ignoreMessage(QtCriticalMsg, QByteArray("Can't save config file \"" + encodedLink + "\"!").constData());
    QVERIFY(!settings.setAutoStartModitorEnable(encodedLink.constData(), true));

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(TestFiles::read(target), before);
    // The ReadUser and WriteUser flags are masked out because they describe the current user's
    // access, not the mode bits set above.
    QCOMPARE(QFileInfo(target).permissions() & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser), permissions);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
    QCOMPARE(entries(elsewhere.path()), QStringList {QStringLiteral("theme.real")});
}

void StartUpImpactSettingsTest::writeSwitchRefusesTextTheReaderCannotSee_data()
{
    QTest::addColumn<QByteArray>("before");

    // The reader stops at a NUL byte, so a section added at the end would not count.
    QTest::newRow("NUL byte") << QByteArray("[Colors]\nAccent=#3daee9\n") + '\0' + QByteArray("[Panel]\nPosition=top\n");
    // The reader takes a lone "[" and everything up to the next "]" as one header, across lines.
    QTest::newRow("lone [ at the end") << QByteArray("[Colors]\nAccent=#3daee9\n[\n");
}

// The writer must refuse with a "Can't change value" critical message, keep the file byte for byte
// and leave no other file behind.
void StartUpImpactSettingsTest::writeSwitchRefusesTextTheReaderCannotSee()
{
    QFETCH(QByteArray, before);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QVERIFY(TestFiles::write(path, before));
    const QByteArray encodedPath = QFile::encodeName(path);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QTest::ignoreMessage(QtCriticalMsg,
                         QByteArray("Can't change value(section=\"Variables\", key=\"AutostartMonitor\") in config file \"" + encodedPath + "\"!").constData());
    QVERIFY(!settings.setAutoStartModitorEnable(encodedPath.constData(), true));
    QCOMPARE(TestFiles::read(path), before);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

// A missing file is not created: the switch fails with "Can't read" and the directory stays empty.
// A null path fails the same way, with an empty name in the message.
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

// A FIFO stands in the theme file's place; lstat afterwards shows that it is still a FIFO and not
// a regular file put there by the write.
void StartUpImpactSettingsTest::fifoIsNoThemeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("current.themerc")));
    QVERIFY(::mkfifo(fifo.constData(), 0644) == 0);

    // Neither call may wait for a writer, and the switch must not put a file in its place.
    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    QVERIFY(!settings.isAutoStartModitorEnable(fifo.constData()));
    QTest::ignoreMessage(QtCriticalMsg, QByteArray("Can't read config file \"" + fifo + "\"!").constData());
    QVERIFY(!settings.setAutoStartModitorEnable(fifo.constData(), true));
    struct stat info;
    QVERIFY(::lstat(fifo.constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

// Grows the theme to at least 16384 bytes with lines such as "Color0=#100000", so that writing it
// again must pass the 4096-byte limit. The failed write must leave the old text whole and no
// partial copy in the directory.
void StartUpImpactSettingsTest::failedWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("current.themerc"));
    QByteArray before = themeFile;
    for (int i = 0; before.size() < 16384; ++i) {
        before += "Color" + QByteArray::number(i) + "=#" + QByteArray::number(0x100000 + i, 16) + '\n';
    }
    QVERIFY(TestFiles::write(path, before));
    const QByteArray encodedPath = QFile::encodeName(path);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    // The critical message is expected before the write, because it is logged during the call
    // inside the limited block.
    QTest::ignoreMessage(QtCriticalMsg, QByteArray("Can't save config file \"" + encodedPath + "\"!").constData());
    bool saved = true;
    {
        // The new content is larger than the limit, so the write stops part of the way through.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.isValid());
        saved = settings.setAutoStartModitorEnable(encodedPath.constData(), true);
    }
    QVERIFY(!saved);
    QCOMPARE(TestFiles::read(path), before);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("current.themerc")});
}

// Points XDG_CONFIG_HOME at a temporary directory and expects the user theme path under it. Every
// result is kept in a local and checked only after the variable is restored, because a failed
// check returns at once and would leave it pointing at a removed directory.
void StartUpImpactSettingsTest::userScope()
{
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    const QString path = StartUpImpactVeltSettings::themeConfigFilePath(StartUpImpactVeltSettings::UserScope);
    const bool written = TestFiles::write(configHome.path() + QStringLiteral("/velt/current.themerc"), themeFile);

    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    settings.setStartupAnalyzeEnable(true);
    const bool saved = settings.saveStartupAnalyzeEnable();
    StartUpImpactVeltSettings reader(StartUpImpactVeltSettings::UserScope);
    // A second object starts with the flag off, and only loadStartupAnalyzeEnable() brings in the
    // saved true.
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

// A scope value that the path lookup does not know yields an empty path. Loading then turns the
// flag off even after it was set, and saving fails with the "Can't read" message for an empty
// name.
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

// Logs why the sandbox is unavailable and returns false; each caller wraps it in QVERIFY, so the
// test fails.
bool StartUpImpactSettingsTest::hasSandbox()
{
    // Without the sandbox these tests cannot show anything: they fail rather than pass unseen.
    QString reason;
    if (!Sandbox::isSupported(&reason)) {
        qWarning("%s", qPrintable(reason));
        return false;
    }
    return true;
}

// Writes thresholds into the sandbox's /etc/xdg and different ones into the sandbox home's
// ~/.config, then runs the probe in "thresholds" mode. The expected output names the /etc/xdg
// file, then 0, then 1000 10 2000 20, not the 7 and 8 from the home file.
void StartUpImpactSettingsTest::systemThresholdsFile()
{
    QVERIFY(hasSandbox());
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString etcXdg = sandbox.mount(QStringLiteral("/etc/xdg"));
    QVERIFY(TestFiles::write(etcXdg + QStringLiteral("/velt-admin-startup-impact/category_config.ini"),
                             "[CategoryCalculatorSettings]\n"
                             "startMediumIOReadWriteBytes=1000\n"
                             "startMediumCpuTimeMilliseconds=10\n"
                             "startHighIOReadWriteBytes=2000\n"
                             "startHighCpuTimeMilliseconds=20\n"));
    // Only the administrator's file counts, never one in the user's configuration.
    QVERIFY(TestFiles::write(sandbox.home() + QStringLiteral("/.config/velt-admin-startup-impact/category_config.ini"),
                             "[CategoryCalculatorSettings]\nstartMediumIOReadWriteBytes=7\nstartHighIOReadWriteBytes=8\n"));

    const SandboxResult result = sandbox.run(QStringLiteral(IMPACT_SETTINGS_PROBE), {QStringLiteral("thresholds")});
    QVERIFY2(result.exitCode == 0 && !result.crashed, result.standardError.constData());
    QCOMPARE(result.standardOutput, QByteArray("/etc/xdg/velt-admin-startup-impact/category_config.ini\n0\n1000 10 2000 20\n"));
}

// The theme directory exists but holds no default.themerc, so saving with argument 1 must exit
// with 1, name that file in the "Can't read" message and create nothing.
void StartUpImpactSettingsTest::systemThemeFileMissing()
{
    QVERIFY(hasSandbox());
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

// Argument 1 reads and writes default.themerc: off before the save, then the appended section,
// then on. Argument 0 still reports off after the save, so it reads a different file from the one
// just written.
void StartUpImpactSettingsTest::systemThemeFile()
{
    QVERIFY(hasSandbox());
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dataDir = sandbox.mount(QStringLiteral("/usr/share/velt"));
    const QString themePath = dataDir + QStringLiteral("/theme/default.themerc");
    QVERIFY(TestFiles::write(themePath, themeFile));
    // The user's own theme must not be what the system scope reads or writes.
    QVERIFY(TestFiles::write(sandbox.home() + QStringLiteral("/.config/velt/current.themerc"), "[Variables]\nAutostartMonitor=false\n"));

    const QString probe = QStringLiteral(IMPACT_SETTINGS_PROBE);
    SandboxResult result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("1")});
    QCOMPARE(result.standardOutput, QByteArray("off\n"));

    result = sandbox.run(probe, {QStringLiteral("theme-save"), QStringLiteral("1"), QStringLiteral("on")});
    QVERIFY2(result.exitCode == 0 && !result.crashed, result.standardError.constData());
    const QByteArray after = TestFiles::read(themePath);
    QCOMPARE(after, themeFile + "[Variables]\nAutostartMonitor=true\n");

    result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("1")});
    QCOMPARE(result.standardOutput, QByteArray("on\n"));
    result = sandbox.run(probe, {QStringLiteral("theme-load"), QStringLiteral("0")});
    QCOMPARE(result.standardOutput, QByteArray("off\n"));
}

void StartUpImpactSettingsTest::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("filler");

    QTest::newRow("no space left") << QStringLiteral("all");
    // One page is free, so the new file is cut off part of the way through.
    QTest::newRow("space for part of the file") << QStringLiteral("4096");
}

// Builds a 6000-byte theme, which needs two 4096-byte pages, and saves it inside a 16 KB tmpfs
// that is full or nearly full. The probe must exit with 1 and log "Can't save", the copied-out
// file must match the old text, and the listing must show only the theme and the filler.
void StartUpImpactSettingsTest::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, filler);

    QVERIFY(hasSandbox());
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString disk = sandbox.root() + QStringLiteral("/disk");
    const QString fixture = sandbox.root() + QStringLiteral("/fixture.themerc");
    const QString copy = sandbox.root() + QStringLiteral("/after.themerc");
    const QString listing = sandbox.root() + QStringLiteral("/listing");
    QVERIFY(QDir().mkpath(disk));
    // Two pages, so that any rewrite needs two pages more.
    QByteArray before = themeFile;
    // Each added line is like "Color0=#100000"; the loop stops once the text reaches 6000 bytes.
    for (int i = 0; before.size() < 6000; ++i) {
        before += "Color" + QByteArray::number(i) + "=#" + QByteArray::number(0x100000 + i, 16) + '\n';
    }
    QVERIFY(TestFiles::write(fixture, before));

    // The tiny file system lives only in the sandbox's mount namespace, so the script copies
    // out what the test looks at.
    const QString script =
        QStringLiteral("mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 90\n"
                       "cp \"$2\" \"$1/current.themerc\" || exit 91\n"
                       "if [ \"$3\" = all ]; then cat /dev/zero > \"$1/filler\" 2>/dev/null; else head -c \"$3\" /dev/zero > \"$1/filler\" || exit 92; fi\n"
                       "\"$4\" theme-save-file \"$1/current.themerc\" on\n"
                       "status=$?\n"
                       "cp \"$1/current.themerc\" \"$5\" && ls -A \"$1\" > \"$6\" || exit 93\n"
                       "exit $status\n");
    // "sh" becomes $0 of the script, so the disk is $1, the fixture $2, the filler size $3, the
    // probe $4, the copy $5 and the listing $6.
    const SandboxResult result =
        sandbox.run(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), script, QStringLiteral("sh"), disk, fixture, filler, QStringLiteral(IMPACT_SETTINGS_PROBE), copy, listing});
    QCOMPARE(result.crashed, false);
    QVERIFY2(result.exitCode == 1, result.standardError.constData());
    QVERIFY2(result.standardError.contains("Can't save config file \"" + QFile::encodeName(disk) + "/current.themerc\"!"), result.standardError.constData());
    QCOMPARE(TestFiles::read(copy), before);
    QCOMPARE(TestFiles::read(listing), QByteArray("current.themerc\nfiller\n"));
}

// Makes the theme's directory read-only with a bind mount remounted ro, then runs the probe on the
// file inside it. The probe must exit with 1, log "Can't save", and leave the text and the
// directory listing as they were.
void StartUpImpactSettingsTest::readOnlyFileSystemKeepsTheOldFile()
{
    QVERIFY(hasSandbox());
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = sandbox.root() + QStringLiteral("/theme");
    const QString path = dir + QStringLiteral("/current.themerc");
    QVERIFY(TestFiles::write(path, themeFile));

    // Root ignores permission bits, so the directory is made read-only by a bind mount.
    const QString script = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 90\n"
                                          "exec \"$2\" theme-save-file \"$1/current.themerc\" on\n");
    const SandboxResult result =
        sandbox.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), dir, QStringLiteral(IMPACT_SETTINGS_PROBE)});
    QCOMPARE(result.crashed, false);
    QVERIFY2(result.exitCode == 1, result.standardError.constData());
    QVERIFY2(result.standardError.contains("Can't save config file \"" + QFile::encodeName(path) + "\"!"), result.standardError.constData());
    QCOMPARE(TestFiles::read(path), themeFile);
    QCOMPARE(entries(dir), QStringList {QStringLiteral("current.themerc")});
}

// Runs the tests with a QCoreApplication, which they need because none of them uses a GUI.
QTEST_GUILESS_MAIN(StartUpImpactSettingsTest)

#include "startupimpactsettingstest.moc"
