/*
    The desktop stand-ins: session name, directories, the suitability check and the
    launcher.
*/
#include <veltcore.h>
#include <veltuidesktopentry.h>

#include <ordinaryuser.h>
#include <testfiles.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class VeltPlatformTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }

    void sessionName_data()
    {
        QTest::addColumn<QByteArray>("desktops");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("unset") << QByteArray() << false << QByteArray();
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("one") << QByteArray("Velt") << true << QByteArray("Velt");
        QTest::newRow("several") << QByteArray("Velt:KDE") << true << QByteArray("Velt");
        QTest::newRow("empty first") << QByteArray(":KDE") << true << QByteArray();
    }

    void sessionName()
    {
        QFETCH(QByteArray, desktops);
        QFETCH(bool, set);
        QFETCH(QByteArray, name);
        if (set) {
            qputenv("XDG_CURRENT_DESKTOP", desktops);
        } else {
            qunsetenv("XDG_CURRENT_DESKTOP");
        }
        const char *session = veltSessionName();
        QCOMPARE(QByteArray(session), name);
        QCOMPARE(session == nullptr, name.isEmpty());
    }

    void paths()
    {
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(QString::fromStdString(veltGetPath(VeltUserConfigDir)), m_dir.path() + QStringLiteral("/.config/velt"));
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(QString::fromStdString(veltGetPath(VeltUserConfigDir)), m_dir.path() + QStringLiteral("/.config/velt"));
        qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
        QCOMPARE(veltGetPath(VeltUserConfigDir), std::string("/elsewhere/config/velt"));
        QCOMPARE(veltGetPath(VeltDataDir), std::string("/usr/share/velt"));
        QVERIFY(veltGetPath(VeltSystemConfigDir).empty());
        QVERIFY(veltGetPath(static_cast<VeltDir>(42)).empty());
    }

    void suitability_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<int>("error");

        const QByteArray app = "[Desktop Entry]\nType=Application\nName=A\n";
        QTest::newRow("startable") << app + "Exec=true --flag %U\n" << true << false << 0;
        QTest::newRow("absolute program") << app + "Exec=/bin/sh -c 'exit 0'\n" << true << false << 0;
        QTest::newRow("hidden") << app + "Exec=true\nHidden=true\n" << true << true << 0;
        QTest::newRow("autostart switched off") << app + "Exec=true\nX-GNOME-Autostart-enabled=false\n" << true << true << 0;
        QTest::newRow("other session only") << app + "Exec=true\nOnlyShowIn=GNOME;\n" << true << true << 0;
        QTest::newRow("this session, other case") << app + "Exec=true\nOnlyShowIn=velt;\n" << true << false << 0;
        QTest::newRow("second desktop of the session") << app + "Exec=true\nOnlyShowIn=KDE;\n" << true << false << 0;
        QTest::newRow("excluded here") << app + "Exec=true\nNotShowIn=Velt;\n" << true << true << 0;
        QTest::newRow("no group") << QByteArray("[Other]\nExec=true\n") << false << false << 1;
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=file:///\n") << true << false << 2;
        QTest::newRow("no exec") << app << true << false << 3;
        QTest::newRow("blank exec") << app + "Exec=  \n" << true << false << 3;
        QTest::newRow("unbalanced quote") << app + "Exec=true 'oops\n" << true << false << 4;
        QTest::newRow("shell syntax") << app + "Exec=true | cat\n" << true << false << 4;
        QTest::newRow("try exec missing") << app + "Exec=true\nTryExec=velt-no-such-program\n" << true << false << 5;
        QTest::newRow("program missing") << app + "Exec=velt-no-such-program\n" << true << false << 6;
        QTest::newRow("program not executable") << app + "Exec=$DIR/plain-file\n" << true << false << 6;
    }

    void suitability()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QFETCH(bool, skipped);
        QFETCH(int, error);

        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        QVERIFY(TestFiles::write(m_dir.path() + QStringLiteral("/plain-file"), "not a program\n"));
        const QString path = m_dir.path() + QStringLiteral("/entry.desktop");
        QVERIFY(TestFiles::write(path, content.replace("$DIR", m_dir.path().toLocal8Bit())));
        VeltUIDesktopEntry entry(path);
        QCOMPARE(entry.load(), loads);
        SuitableError code = SuitableNoError;
        QCOMPARE(entry.isSuitable(&code), skipped);
        QCOMPARE(static_cast<int>(code), error);
    }

    void missingFileDoesNotLoad()
    {
        VeltUIDesktopEntry entry(m_dir.path() + QStringLiteral("/missing.desktop"));
        QVERIFY(!entry.load());
        SuitableError code = SuitableNoError;
        QVERIFY(!entry.isSuitable(&code));
        QCOMPARE(code, SuitableInvalidFile);
    }

    void launcherRefusesUnusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing") << QByteArray() << QStringLiteral("does not exist");
        QTest::newRow("not a desktop entry") << QByteArray("just text\n") << QStringLiteral("is not a desktop entry");
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=file:///\n") << QStringLiteral("does not describe an application");
        QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\nName=A\n") << QStringLiteral("does not describe an application");
        QTest::newRow("program missing") << QByteArray("[Desktop Entry]\nType=Application\nName=A\nExec=velt-no-such-program\n")
                                         << QStringLiteral("cannot start");
    }

    void launcherRefusesUnusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);

        const QString path = m_dir.path() + QStringLiteral("/launch.desktop");
        QFile::remove(path);
        if (!content.isEmpty()) {
            QVERIFY(TestFiles::write(path, content));
        }
        QProcess launcher;
        launcher.start(QStringLiteral(VELT_OPEN_PATH), {QStringLiteral("-e"), path});
        QVERIFY(launcher.waitForFinished());
        QCOMPARE(launcher.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(launcher.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    /*
     * Each failure says what failed, the launcher exits with 1, and nothing
     * waits. As root, the launcher runs as nobody, for whom the fixtures are
     * made: root would start a program that is not executable by anyone else.
     */
    void launcherSaysWhatFailed_data()
    {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing working folder") << QByteArray("/bin/true\nPath=$DIR/no-such-folder") << QString()
                                                << QStringLiteral("the working folder \"$DIR/no-such-folder\" of \"$ENTRY\" does not exist");
        QTest::newRow("working folder is a file") << QByteArray("/bin/true\nPath=$DIR/script") << QString()
                                                  << QStringLiteral("the working folder \"$DIR/script\" of \"$ENTRY\" is not a folder");
        QTest::newRow("script without #!") << QByteArray("$DIR/script") << QString()
                                           << QStringLiteral("cannot start \"$DIR/script\" for \"$ENTRY\": the executable format is unknown");
        QTest::newRow("interpreter missing") << QByteArray("$DIR/orphan") << QString()
                                             << QStringLiteral(
                                                    "cannot start \"$DIR/orphan\" for \"$ENTRY\": the program or the interpreter it names does not exist");
        // Found by the Exec line's parser, in its words.
        QTest::newRow("program not executable") << QByteArray("$DIR/plain") << QString()
                                                << QStringLiteral("cannot start \"$ENTRY\": The program '$DIR/plain' is missing executable permissions.");
        QTest::newRow("1 GiB sparse entry") << QByteArray("/bin/true") << QStringLiteral("sparse")
                                            << QStringLiteral("\"$ENTRY\" is larger than a desktop entry may be");
        QTest::newRow("FIFO") << QByteArray() << QStringLiteral("fifo") << QStringLiteral("\"$ENTRY\" is not a regular file");
    }

    void launcherSaysWhatFailed()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QString, kind);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path() + QStringLiteral("/launch.desktop");
        QVERIFY(TestFiles::write(dir.path() + QStringLiteral("/script"), "echo no interpreter named\n"));
        QVERIFY(TestFiles::write(dir.path() + QStringLiteral("/orphan"), "#!/no/such/interpreter\n"));
        QVERIFY(TestFiles::write(dir.path() + QStringLiteral("/plain"), "#!/bin/sh\n"));
        for (const QString &name : {QStringLiteral("script"), QStringLiteral("orphan")}) {
            QVERIFY(QFile::setPermissions(dir.path() + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(TestFiles::write(path, "[Desktop Entry]\nType=Application\nName=A\nExec=" + exec.replace("$DIR", dir.path().toLocal8Bit()) + "\n"));
        }
        if (kind == QLatin1String("sparse")) {
            QFile entry(path);
            QVERIFY(entry.resize(qint64(1) << 30));
        }
        QVERIFY(OrdinaryUser::handOver(dir.path()));

        QProcess launcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        launcher.setProcessEnvironment(environment);
        if (OrdinaryUser::isRoot()) {
            launcher.start(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=%1").arg(OrdinaryUser::uid),
                            QStringLiteral("--regid=%1").arg(OrdinaryUser::gid),
                            QStringLiteral("--clear-groups"),
                            QStringLiteral("--"),
                            QStringLiteral(VELT_OPEN_PATH),
                            QStringLiteral("-e"),
                            path});
        } else {
            launcher.start(QStringLiteral(VELT_OPEN_PATH), {QStringLiteral("-e"), path});
        }
        const bool finished = launcher.waitForFinished(60000);
        if (!finished) {
            launcher.kill();
            launcher.waitForFinished();
        }
        QVERIFY2(finished, "the launcher hung");
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(launcher.readAllStandardError());
        message.replace(QStringLiteral("$DIR"), dir.path()).replace(QStringLiteral("$ENTRY"), path);
        QVERIFY2(err.contains(QStringLiteral("velt-open: ") + message), qPrintable(err));
    }

    // The program starts detached, with the field codes expanded as desktop entries define them.
    void launcherStartsProgram()
    {
        const QString record = m_dir.path() + QStringLiteral("/record");
        const QString program = m_dir.path() + QStringLiteral("/record args");
        QVERIFY(TestFiles::write(program,
                                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" '" + record.toLocal8Bit() + "'\n"));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
        const QString path = m_dir.path() + QStringLiteral("/launch.desktop");
        QVERIFY(TestFiles::write(
            path, "[Desktop Entry]\nType=Application\nName=My App\nExec=\"" + program.toLocal8Bit() + "\" --name %c --file %k %f %U \"two words\" 100%%\n"));

        QFile::remove(record);
        QProcess launcher;
        launcher.start(QStringLiteral(VELT_OPEN_PATH), {QStringLiteral("-e"), path});
        QVERIFY(launcher.waitForFinished());
        QCOMPARE(launcher.exitCode(), 0);
        QTRY_COMPARE(TestFiles::read(record), "--name\nMy App\n--file\n" + path.toLocal8Bit() + "\ntwo words\n100%\n");
    }
};

QTEST_GUILESS_MAIN(VeltPlatformTest)

#include "veltplatformtest.moc"
