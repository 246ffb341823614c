#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program with a temporary HOME, so its result directory is
// <home>/.cache/velt-admin-startup-impact.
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

private:
    int run(const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr);
    void store(const QString &name);
    QString resultDir() const;

    std::unique_ptr<QTemporaryDir> m_home;
};

void CommandLineTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

QString CommandLineTest::resultDir() const
{
    return m_home->path() + QStringLiteral("/.cache/velt-admin-startup-impact");
}

void CommandLineTest::store(const QString &name)
{
    QDir().mkpath(resultDir());
    QFile file(resultDir() + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[AnalyzeInfo]\nIOReadWriteBytes=1\nCpuTimeMilliseconds=1\nCategory=LowImpact\n");
}

int CommandLineTest::run(const QStringList &arguments, QByteArray *out, QByteArray *err)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    // Without a bus the program would fail loudly if it wrongly went on to start the service.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SERVICE_BINARY), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    if (out) {
        *out = process.readAllStandardOutput();
    }
    if (err) {
        *err = process.readAllStandardError();
    }
    return process.exitCode();
}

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

void CommandLineTest::invalidOptions()
{
    QFETCH(QStringList, arguments);
    store(QStringLiteral("kept"));
    QByteArray err;
    QCOMPARE(run(arguments, nullptr, &err), 1);
    QVERIFY(!err.isEmpty());
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/kept")));
}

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
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("viewer.desktop"), QStringLiteral("--erase"), QStringLiteral("b")}, &out), 0);
    QCOMPARE(out, QByteArray("Cache erased for application \"b\".\nCache erased for application \"viewer.desktop\".\n"));
    QVERIFY(!QFile::exists(resultDir() + QStringLiteral("/viewer")));
    QVERIFY(!QFile::exists(resultDir() + QStringLiteral("/b")));
    QVERIFY(QFile::exists(resultDir() + QStringLiteral("/other")));
}

void CommandLineTest::eraseMissing()
{
    QByteArray out;
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("ghost")}, &out), 0);
    QCOMPARE(out, QByteArray("Failed to erase cache for application \"ghost\"!\n"));
    // The result directory is made on the way.
    QVERIFY(QFileInfo(resultDir()).isDir());
}

void CommandLineTest::clear()
{
    store(QStringLiteral("a"));
    store(QStringLiteral("b"));
    store(QStringLiteral(".hidden"));
    QByteArray out;
    QCOMPARE(run({QStringLiteral("--clear")}, &out), 0);
    QList<QByteArray> lines = out.split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    const QByteArray dir = resultDir().toLocal8Bit();
    QCOMPARE(lines,
             (QList<QByteArray> {"Cache erased for application \"" + dir + "/a\".", //
                                 "Cache erased for application \"" + dir + "/b\"."}));
    QCOMPARE(QDir(resultDir()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral(".hidden")});
}

void CommandLineTest::clearNothing()
{
    QByteArray out;
    QByteArray err;
    QCOMPARE(run({QStringLiteral("-c")}, &out, &err), 0);
    QVERIFY(out.isEmpty());
    QVERIFY(err.isEmpty());
}

QTEST_GUILESS_MAIN(CommandLineTest)

#include "commandlinetest.moc"
