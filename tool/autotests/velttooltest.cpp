/*
    End-to-end tests of velt-admin-autostart: the real binary, run in a private mount
    namespace over fixture directories and a temporary home.
*/
#include <sandbox.h>
#include <testfiles.h>

#include <QTest>

namespace {
QByteArray entry(const QByteArray &name, const QByteArray &extraKeys = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extraKeys;
}

// A stand-in for an outside program: appends its arguments to a record, one line per
// call (arguments separated by "|"), and exits with the given status.
bool writeRecorder(const QString &path, const QString &record, int status)
{
    const QByteArray script = "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"$*\") >> '" + record.toLocal8Bit() + "'\nexit " + QByteArray::number(status) + "\n";
    return TestFiles::write(path, script) && QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

QByteArrayList sortedLines(const QByteArray &text)
{
    QByteArrayList lines = text.split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

class VeltToolTest : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        Sandbox sandbox;
        QString system;
        QString templates;
        QString personal;
        QString bin;
    };

    // System entries foo (shown) and locked (forced hidden), a hidden personal entry bar,
    // and installed applications viewer and editor.
    static void setUp(Fixture &f)
    {
        f.system = f.sandbox.mount(QStringLiteral("/etc/xdg/autostart"));
        f.templates = f.sandbox.mount(QStringLiteral("/usr/share/applications"));
        f.personal = f.sandbox.home() + QStringLiteral("/.config/autostart");
        f.bin = f.sandbox.root() + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(f.bin));
        f.sandbox.setEnvironment(QStringLiteral("PATH"), f.bin + QStringLiteral(":") + qEnvironmentVariable("PATH"));
        f.sandbox.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Velt"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/foo.desktop"), entry("Foo")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/locked.desktop"), entry("Locked", "X-VELT-Force-Hidden=true\n")));
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/bar.desktop"), entry("Bar", "Hidden=true\n")));
        QVERIFY(TestFiles::write(f.templates + QStringLiteral("/viewer.desktop"), entry("Viewer")));
        QVERIFY(TestFiles::write(f.templates + QStringLiteral("/editor.desktop"), entry("Editor")));
    }

    static SandboxResult runTool(const Fixture &f, const QStringList &arguments)
    {
        return f.sandbox.run(QStringLiteral(VELT_TOOL_PATH), arguments);
    }

    static QStringList personalFiles(const Fixture &f)
    {
        return QDir(f.personal).entryList(QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString reason;
        if (!Sandbox::isSupported(&reason)) {
            QSKIP(qPrintable(reason));
        }
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("personal");

        const QString list = QStringLiteral("[ ] Bar [bar]\n[*] Foo [foo]\n[ ] Locked [locked]\n");
        const QString dirs = QStringLiteral("$HOME/.config/autostart\n/etc/xdg/autostart\n");
        const QStringList untouched {QStringLiteral("bar.desktop")};

        QTest::newRow("no options, no display") << QStringList() << list << QString() << 0 << untouched;
        QTest::newRow("text mode") << QStringList {QStringLiteral("-t")} << list << QString() << 0 << untouched;
        QTest::newRow("list") << QStringList {QStringLiteral("--list")} << dirs << QString() << 0 << untouched;
        QTest::newRow("list wins over add") << QStringList {QStringLiteral("-a"), QStringLiteral("viewer"), QStringLiteral("-l")} << dirs << QString() << 0
                                            << untouched;
        QTest::newRow("text mode with enable only enables")
            << QStringList {QStringLiteral("-t"), QStringLiteral("-e"), QStringLiteral("bar")} << QString() << QString() << 0 << untouched;
        QTest::newRow("unknown option") << QStringList {QStringLiteral("-x"), QStringLiteral("-a"), QStringLiteral("viewer")} << QString()
                                        << QStringLiteral("velt-admin-autostart: Unknown option 'x'.\n") << 1 << untouched;
        QTest::newRow("missing value") << QStringList {QStringLiteral("-a")} << QString() << QStringLiteral("velt-admin-autostart: Missing value after '-a'.\n")
                                       << 1 << untouched;
        QTest::newRow("add and remove") << QStringList {QStringLiteral("-a"),
                                                        QStringLiteral("viewer"),
                                                        QStringLiteral("--remove"),
                                                        QStringLiteral("bar.desktop")}
                                        << QString() << QString() << 0 << QStringList {QStringLiteral("viewer.desktop")};
        QTest::newRow("failures in reverse order, the rest applied")
            << QStringList {QStringLiteral("-a"),
                            QStringLiteral("first"),
                            QStringLiteral("-a"),
                            QStringLiteral("second"),
                            QStringLiteral("-a"),
                            QStringLiteral("editor")}
            << QString()
            << QStringLiteral("Error while adding \"second\", error text: \"Cannot find template application file\"!\n"
                              "Error while adding \"first\", error text: \"Cannot find template application file\"!\n")
            << 1 << QStringList {QStringLiteral("bar.desktop"), QStringLiteral("editor.desktop")};
        QTest::newRow("add existing") << QStringList {QStringLiteral("-a"), QStringLiteral("bar")} << QString()
                                      << QStringLiteral("Error while adding \"bar\", error text: \"Application file already exists\"!\n") << 1 << untouched;
        QTest::newRow("remove missing") << QStringList {QStringLiteral("-r"), QStringLiteral("foo")} << QString()
                                        << QStringLiteral("Error while remove \"foo\", error text: \"Cannot find application file\"!\n") << 1 << untouched;
        QTest::newRow("disable locked") << QStringList {QStringLiteral("-d"), QStringLiteral("locked")} << QString()
                                        << QStringLiteral("Error while disabling \"locked\", error text: \"Not deactivatable application\"!\n") << 1
                                        << untouched;
        QTest::newRow("enable without personal file") << QStringList {QStringLiteral("-e"), QStringLiteral("foo")} << QString()
                                                      << QStringLiteral("Error while enabling \"foo\", error text: \"Cannot find application file\"!\n") << 1
                                                      << untouched;
        QTest::newRow("add by full path") << QStringList {QStringLiteral("-a"), QStringLiteral("$HOME/my apps/notes.desktop")} << QString() << QString() << 0
                                          << QStringList {QStringLiteral("bar.desktop"), QStringLiteral("notes.desktop")};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, status);
        QFETCH(QStringList, personal);

        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.sandbox.home() + QStringLiteral("/my apps/notes.desktop"), entry("Notes")));
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("$HOME"), f.sandbox.home());
        }
        const SandboxResult result = runTool(f, arguments);
        QVERIFY(!result.crashed);
        QCOMPARE(QString::fromLocal8Bit(result.standardError), err);
        QCOMPARE(QString::fromLocal8Bit(result.standardOutput), QString(out).replace(QStringLiteral("$HOME"), f.sandbox.home()));
        QCOMPARE(result.exitCode, status);
        QCOMPARE(personalFiles(f), personal);
    }

    void enableAndDisableShowInTheList()
    {
        Fixture f;
        setUp(f);
        QCOMPARE(runTool(f, {QStringLiteral("-e"), QStringLiteral("bar")}).exitCode, 0);
        QVERIFY(runTool(f, {QStringLiteral("-t")}).standardOutput.startsWith("[*] Bar [bar]\n"));
        QCOMPARE(runTool(f, {QStringLiteral("--disable"), QStringLiteral("bar")}).exitCode, 0);
        QVERIFY(runTool(f, {QStringLiteral("-t")}).standardOutput.startsWith("[ ] Bar [bar]\n"));
    }

    void opensSettingsPageInGraphicalSession()
    {
        Fixture f;
        setUp(f);
        const QString record = f.sandbox.root() + QStringLiteral("/opener-arguments");
        QVERIFY(writeRecorder(f.bin + QStringLiteral("/quen-kcm-open"), record, 7));
        f.sandbox.setEnvironment(QStringLiteral("DISPLAY"), QStringLiteral(":42"));

        const SandboxResult result = runTool(f, {});
        QCOMPARE(result.exitCode, 7);
        QVERIFY(result.standardOutput.isEmpty());
        QCOMPARE(TestFiles::read(record), "--args|" + QByteArray(VELT_TOOL_PATH) + "|velt_kcm_autostart\n");
    }

    void missingOpenerIsReported()
    {
        Fixture f;
        setUp(f);
        f.sandbox.setEnvironment(QStringLiteral("DISPLAY"), QStringLiteral(":42"));
        f.sandbox.setEnvironment(QStringLiteral("PATH"), f.bin);

        const SandboxResult result = runTool(f, {});
        QVERIFY(result.exitCode != 0);
        QCOMPARE(result.standardError, "Cannot start \"quen-kcm-open\"; use --text-mode to list the autostart items.\n");
    }

    void startsEnabledEntries()
    {
        Fixture f;
        setUp(f);
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=file:///\n"));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/ghost.desktop"), entry("Ghost").replace("Exec=true", "Exec=velt-no-such-program")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/elsewhere.desktop"), entry("Elsewhere", "OnlyShowIn=GNOME;\n")));
        QVERIFY(TestFiles::write(f.personal + QStringLiteral("/own.desktop"), entry("Own")));
        QVERIFY(TestFiles::write(f.system + QStringLiteral("/own.desktop"), entry("Own", "Hidden=true\n")));
        const QString record = f.sandbox.root() + QStringLiteral("/launcher-arguments");
        QVERIFY(writeRecorder(f.bin + QStringLiteral("/velt-open"), record, 0));

        const SandboxResult result = runTool(f, {QStringLiteral("-s")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput,
                 "execute velt-open -e /etc/xdg/autostart/foo.desktop\n"
                 "execute velt-open -e " +
                     f.personal.toLocal8Bit() + "/own.desktop\n");
        QCOMPARE(result.standardError, "ghost is invalid due to 6\nlink is invalid due to 2\n");
        const QByteArrayList launched {"-e|/etc/xdg/autostart/foo.desktop", "-e|" + f.personal.toLocal8Bit() + "/own.desktop"};
        QTRY_COMPARE(sortedLines(TestFiles::read(record)), launched);
    }

    void createsMissingPersonalDirectory()
    {
        Fixture f;
        setUp(f);
        QVERIFY(QDir(f.personal).removeRecursively());
        QCOMPARE(runTool(f, {QStringLiteral("-a"), QStringLiteral("viewer")}).exitCode, 0);
        QCOMPARE(personalFiles(f), QStringList {QStringLiteral("viewer.desktop")});

        QVERIFY(QDir(f.sandbox.home() + QStringLiteral("/.config")).removeRecursively());
        const SandboxResult result = runTool(f, {QStringLiteral("-t")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, "Application error: Can't create user autostart directory!\n");
        QVERIFY(!QFile::exists(f.sandbox.home() + QStringLiteral("/.config")));
    }
};

QTEST_GUILESS_MAIN(VeltToolTest)

#include "velttooltest.moc"
