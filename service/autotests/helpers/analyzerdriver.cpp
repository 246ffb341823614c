/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Drives the analyzer on a private session bus and prints what it saw as
    "key=value" lines. Run inside the test sandbox, so that the service's
    settings and result directories are fixtures.

    analyzerdriver measure    <service> <workload> <workDir> <resultDir>
        starts the bus and the service, measures a set of workloads, waits for
        the service to quit by itself.
    analyzerdriver activation <serviceDir> <workDir> <resultDir>
        starts a bus that activates the service from <serviceDir> on the first
        call, checks the service keeps running, then stops it.
    analyzerdriver shapes <service> <workload> <workDir> <resultDir> <cgroupParent>
        starts the bus and the service and runs each shape of the workload
        twice: first in a cgroup of its own made below <cgroupParent> the way
        the launcher makes one (the process is moved in and reported before
        it may run), then without one (started, then reported); prints the
        kernel's and the stored CPU time of each.
    analyzerdriver store <service> <workDir> <pid> <appName> [<pid> <appName>]...
        starts the bus and the service, makes the calls, waits for the service
        to quit by itself (so every store is done).
    analyzerdriver refuse <service> <workDir> <resultDir> <name> [<stored>]
        calls once with <name> ("repeat:<hex code>:<count>" for a long one),
        then with a good name, prints how each call was answered, and waits
        for the good name's result and for <stored> ("repeat:..." too) when given.
    analyzerdriver burst <service> <workDir> <count>
        sends <count> calls at once, waits for every reply and for the service
        to quit, and prints the service's largest resident size.
*/
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>
#include <QThread>

#include <csignal>

#include <sys/resource.h>

namespace {
const QString s_service = QStringLiteral("ru.vivoridir.velt.StartupAnalyze");
const QString s_busName = QStringLiteral("analyzerdriver");
// Beyond the kernel's largest pid: such a process never exists.
constexpr qint64 s_noSuchPid = 4194304 + 17;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void print(const QString &key, const QVariant &value)
{
    out() << key << '=' << value.toString() << '\n';
    out().flush();
}

template<typename Predicate>
bool waitFor(Predicate predicate, int timeoutMsec)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeoutMsec) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool startBus(QProcess &daemon, const QString &workDir, const QString &serviceDir)
{
    const QString socket = workDir + QStringLiteral("/bus");
    QFile config(workDir + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    QString text = QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:path=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  // The limits of a real session bus: a client may send a
                                  // message far larger than the built-in 32 MiB, and may
                                  // wait for many replies at once.
                                  "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
                                  "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
                                  "  <limit name=\"max_message_size\">1000000000</limit>\n"
                                  "  <limit name=\"max_replies_per_connection\">50000</limit>\n")
                       .arg(socket);
    if (!serviceDir.isEmpty()) {
        text += QStringLiteral("  <servicedir>%1</servicedir>\n").arg(serviceDir);
    }
    text += QStringLiteral("  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n");
    config.write(text.toUtf8());
    config.close();

    const QString address = QStringLiteral("unix:path=") + socket;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
    if (!daemon.waitForStarted()) {
        return false;
    }
    return waitFor(
        [&] {
            QDBusConnection connection = QDBusConnection::connectToBus(address, s_busName);
            if (connection.isConnected()) {
                return true;
            }
            QDBusConnection::disconnectFromBus(s_busName);
            return false;
        },
        10000);
}

QDBusConnection bus()
{
    return QDBusConnection(s_busName);
}

bool serviceOwned()
{
    return bus().interface()->isServiceRegistered(s_service).value();
}

QDBusMessage callMessage(qint64 pid, const QString &appName)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(s_service, QStringLiteral("/ru/vivoridir/velt/StartupAnalyze"), s_service, QStringLiteral("startAnalyzeProcess"));
    message << pid << appName;
    return message;
}

bool call(qint64 pid, const QString &appName, int timeoutMsec = 60000)
{
    const QDBusMessage reply = bus().call(callMessage(pid, appName), QDBus::Block, timeoutMsec);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        print(QStringLiteral("call_error"), reply.errorMessage().left(200));
        return false;
    }
    return true;
}

// The error name of the reply, or "none" when the call was accepted.
QString refusal(qint64 pid, const QString &appName)
{
    const QDBusMessage reply = bus().call(callMessage(pid, appName), QDBus::Block, 60000);
    return reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("none") : reply.errorName();
}

bool startService(QProcess &analyzer, const QString &service, const QString &workDir)
{
    analyzer.setStandardErrorFile(workDir + QStringLiteral("/service.stderr"));
    analyzer.start(service, {});
    return analyzer.waitForStarted() && waitFor(serviceOwned, 30000);
}

// Waits for the service to quit by itself and prints how it ended.
void awaitQuit(QProcess &analyzer)
{
    const bool quit = analyzer.waitForFinished(60000);
    print(QStringLiteral("service_quit"), quit);
    print(QStringLiteral("service_exit_code"), analyzer.exitStatus() == QProcess::NormalExit ? analyzer.exitCode() : -1);
    if (!quit) {
        analyzer.kill();
        analyzer.waitForFinished();
    }
}

qint64 startWorkload(QProcess &process, const QString &workload, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(workload, arguments);
    return process.waitForStarted() ? process.processId() : -1;
}

int measure(const QString &service, const QString &workload, const QString &workDir, const QString &resultDir)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, QString())) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    QProcess analyzer;
    analyzer.setStandardErrorFile(workDir + QStringLiteral("/service.stderr"));
    analyzer.start(service, {});
    if (!analyzer.waitForStarted() || !waitFor(serviceOwned, 30000)) {
        print(QStringLiteral("error"), QStringLiteral("service"));
        return 1;
    }

    QProcess ended;
    const qint64 endedPid = startWorkload(ended, workload, {QStringLiteral("hold"), QStringLiteral("0")});
    ended.waitForFinished();
    QProcess single;
    const qint64 singlePid = startWorkload(
        single,
        workload,
        {QStringLiteral("single"), QStringLiteral("400"), QStringLiteral("262144"), workDir + QStringLiteral("/single.bin"), QStringLiteral("300")});
    QProcess tree;
    const qint64 treePid =
        startWorkload(tree,
                      workload,
                      {QStringLiteral("tree"), QStringLiteral("400"), QStringLiteral("1048576"), workDir + QStringLiteral("/tree.bin"), QStringLiteral("300")});
    QProcess longRunning;
    const qint64 longPid =
        startWorkload(longRunning,
                      workload,
                      {QStringLiteral("single"), QStringLiteral("30"), QStringLiteral("4096"), workDir + QStringLiteral("/long.bin"), QStringLiteral("8000")});

    QElapsedTimer clock;
    clock.start();
    bool called = call(singlePid, QStringLiteral("single.desktop"));
    called &= call(singlePid, QStringLiteral("single.desktop"));
    called &= call(singlePid, QStringLiteral("other"));
    called &= call(treePid, QStringLiteral("/opt/apps/tree.desktop"));
    called &= call(longPid, QStringLiteral("long"));
    called &= call(endedPid, QStringLiteral("ended"));
    const QStringList hostileNames {QString(),
                                    QStringLiteral("."),
                                    QStringLiteral(".."),
                                    QStringLiteral(".desktop"),
                                    QStringLiteral("..desktop"),
                                    QStringLiteral(".hidden"),
                                    QStringLiteral("dir/"),
                                    QStringLiteral("/.."),
                                    QStringLiteral("a/../..")};
    qint64 hostilePid = s_noSuchPid;
    for (const QString &name : hostileNames) {
        called &= call(hostilePid++, name);
    }
    called &= call(hostilePid++, QStringLiteral("../escape.desktop"));
    print(QStringLiteral("calls_ok"), called);

    QThread::msleep(std::max<qint64>(0, 800 - clock.elapsed()));
    print(QStringLiteral("ended_stored_early"), QFileInfo::exists(resultDir + QStringLiteral("/ended")));
    print(QStringLiteral("long_stored_early"), QFileInfo::exists(resultDir + QStringLiteral("/long")));

    single.waitForFinished(60000);
    tree.waitForFinished(60000);
    const QByteArray workloadOutput = single.readAllStandardOutput() + tree.readAllStandardOutput();
    for (const QByteArray &line : workloadOutput.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0) {
            print(QString::fromLatin1(line.left(equals)), QString::fromLatin1(line.mid(equals + 1)));
        }
    }
    print(QStringLiteral("single_exit"), single.exitCode());
    print(QStringLiteral("tree_exit"), tree.exitCode());

    const QString longFile = resultDir + QStringLiteral("/long");
    const bool longStored = waitFor(
        [&] {
            return QFileInfo::exists(longFile);
        },
        30000);
    const qint64 longStoredAt = clock.elapsed();
    print(QStringLiteral("long_stored"), longStored);
    print(QStringLiteral("long_stored_after_ms"), longStoredAt);
    print(QStringLiteral("long_still_running"), longRunning.state() == QProcess::Running);

    const bool quit = analyzer.waitForFinished(60000);
    print(QStringLiteral("service_quit"), quit);
    print(QStringLiteral("service_quit_after_idle_ms"), clock.elapsed() - longStoredAt);
    print(QStringLiteral("service_exit_code"), analyzer.exitStatus() == QProcess::NormalExit ? analyzer.exitCode() : -1);
    if (!quit) {
        analyzer.kill();
        analyzer.waitForFinished();
    }
    longRunning.kill();
    longRunning.waitForFinished();
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}

// The sum of the "cpu_ms=" lines of a shape's report, once it holds @p lines of them.
bool reportedCpu(const QString &path, int lines, double &milliseconds)
{
    QFile report(path);
    if (!report.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> entries = report.readAll().trimmed().split('\n');
    if (entries.size() != lines) {
        return false;
    }
    milliseconds = 0;
    for (const QByteArray &entry : entries) {
        milliseconds += entry.mid(entry.indexOf('=') + 1).toDouble();
    }
    return true;
}

int shapes(const QString &service, const QString &workload, const QString &workDir, const QString &resultDir, const QString &cgroupParent)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, QString())) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    QProcess analyzer;
    analyzer.setStandardErrorFile(workDir + QStringLiteral("/service.stderr"));
    analyzer.start(service, {});
    if (!analyzer.waitForStarted() || !waitFor(serviceOwned, 30000)) {
        print(QStringLiteral("error"), QStringLiteral("service"));
        return 1;
    }

    const QList<QPair<QString, int>> shapeList {
        {QStringLiteral("burn"), 1}, {QStringLiteral("threads"), 1}, {QStringLiteral("serial"), 1}, {QStringLiteral("daemon"), 2}};
    bool allRan = true;
    for (const QString &path : {QStringLiteral("cgroup"), QStringLiteral("proc")}) {
        for (const auto &shape : shapeList) {
            const QString name = path + QLatin1Char('-') + shape.first;
            const QString report = workDir + QLatin1Char('/') + name + QStringLiteral(".report");
            QProcess workloadProcess;
            workloadProcess.setStandardOutputFile(QProcess::nullDevice());
            workloadProcess.setStandardErrorFile(QProcess::nullDevice());
            workloadProcess.start(workload, {QStringLiteral("shape"), shape.first, report});
            if (!workloadProcess.waitForStarted()) {
                print(name + QStringLiteral("_error"), QStringLiteral("start"));
                allRan = false;
                continue;
            }
            const qint64 pid = workloadProcess.processId();
            QString cgroup;
            bool called = true;
            if (path == QLatin1String("cgroup")) {
                cgroup = cgroupParent + QStringLiteral("/app-velt-%1-%2.scope").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
                QFile procs(cgroup + QStringLiteral("/cgroup.procs"));
                if (!QDir().mkdir(cgroup) || !procs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || procs.write(QByteArray::number(pid)) <= 0) {
                    print(name + QStringLiteral("_error"), QStringLiteral("cgroup"));
                    allRan = false;
                }
                procs.close();
                called = call(pid, name);
                workloadProcess.write("x");
                workloadProcess.closeWriteChannel();
            } else {
                workloadProcess.write("x");
                workloadProcess.closeWriteChannel();
                workloadProcess.waitForBytesWritten();
                called = call(pid, name);
            }
            double kernelMs = 0;
            const QString stored = resultDir + QLatin1Char('/') + name;
            const bool done = workloadProcess.waitForFinished(60000) && workloadProcess.exitCode() == 0 && called &&
                waitFor(
                                  [&] {
                                      return reportedCpu(report, shape.second, kernelMs) && QFileInfo::exists(stored);
                                  },
                                  60000);
            if (!done) {
                print(name + QStringLiteral("_error"), QStringLiteral("run"));
                allRan = false;
                continue;
            }
            print(name + QStringLiteral("_kernel_ms"), QString::number(kernelMs, 'f', 1));
            print(name + QStringLiteral("_stored_ms"), QSettings(stored, QSettings::IniFormat).value(QStringLiteral("AnalyzeInfo/CpuTimeMilliseconds")));
            if (!cgroup.isEmpty()) {
                QFile cpuStat(cgroup + QStringLiteral("/cpu.stat"));
                if (cpuStat.open(QIODevice::ReadOnly)) {
                    const QByteArray usage = cpuStat.readLine().trimmed();
                    print(name + QStringLiteral("_cgroup_ms"), QString::number(usage.mid(usage.indexOf(' ') + 1).toDouble() / 1000, 'f', 1));
                }
                // The cgroup is empty by now; the caller removes whatever is left.
                QDir().rmdir(cgroup);
            }
        }
    }
    print(QStringLiteral("shapes_ran"), allRan);

    const bool quit = analyzer.waitForFinished(60000);
    print(QStringLiteral("service_quit"), quit);
    print(QStringLiteral("service_exit_code"), analyzer.exitStatus() == QProcess::NormalExit ? analyzer.exitCode() : -1);
    if (!quit) {
        analyzer.kill();
        analyzer.waitForFinished();
    }
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}

int activation(const QString &serviceDir, const QString &workDir, const QString &resultDir)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, serviceDir)) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    print(QStringLiteral("owned_before"), serviceOwned());
    print(QStringLiteral("calls_ok"), call(s_noSuchPid, QStringLiteral("activated.desktop")));
    const bool stored = waitFor(
        [&] {
            return QFileInfo::exists(resultDir + QStringLiteral("/activated"));
        },
        30000);
    print(QStringLiteral("activated_stored"), stored);
    // The time limit is short and nothing is left to analyse: a quit timer,
    // if there were one, would be idle from here on.
    QThread::msleep(2500);
    print(QStringLiteral("still_running"), serviceOwned());

    const QDBusReply<uint> pid = bus().interface()->servicePid(s_service);
    if (pid.isValid() && pid.value() > 0) {
        ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
        waitFor(
            [] {
                return !serviceOwned();
            },
            30000);
    }
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}
int store(const QString &service, const QString &workDir, const QStringList &calls)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, QString())) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    QProcess analyzer;
    analyzer.setStandardErrorFile(workDir + QStringLiteral("/service.stderr"));
    analyzer.start(service, {});
    if (!analyzer.waitForStarted() || !waitFor(serviceOwned, 30000)) {
        print(QStringLiteral("error"), QStringLiteral("service"));
        return 1;
    }
    bool called = true;
    for (int i = 0; i + 1 < calls.size(); i += 2) {
        called &= call(calls.at(i).toLongLong(), calls.at(i + 1));
    }
    print(QStringLiteral("calls_ok"), called);
    const bool quit = analyzer.waitForFinished(60000);
    print(QStringLiteral("service_quit"), quit);
    print(QStringLiteral("service_exit_code"), analyzer.exitStatus() == QProcess::NormalExit ? analyzer.exitCode() : -1);
    if (!quit) {
        analyzer.kill();
        analyzer.waitForFinished();
    }
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}
/*
 * "repeat:<hex code>:<count>" stands for <count> times the character
 * U+<hex code>, so that names too long for a command line, or outside ASCII,
 * can be asked for; anything else is the name itself.
 */
QString expandName(const QString &described)
{
    const QStringList parts = described.split(QLatin1Char(':'));
    bool codeOk = false;
    bool countOk = false;
    const ushort code = parts.size() == 3 ? parts.at(1).toUShort(&codeOk, 16) : 0;
    const int count = parts.size() == 3 ? parts.at(2).toInt(&countOk) : 0;
    if (parts.size() == 3 && parts.at(0) == QLatin1String("repeat") && codeOk && countOk) {
        return QString(count, QChar(code));
    }
    return described;
}

/*
 * Calls once with the name @p described stands for, then with a good name, and
 * prints the error name of the first reply ("none" when it was taken), whether
 * the second was answered ("answers") and whether both names that were taken
 * are stored ("stored").
 */
int refuse(const QString &service, const QString &workDir, const QString &resultDir, const QString &described, const QString &expectedStored)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, QString())) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    QProcess analyzer;
    if (!startService(analyzer, service, workDir)) {
        print(QStringLiteral("error"), QStringLiteral("service"));
        return 1;
    }
    QString name = expandName(described);
    const QString refused = refusal(s_noSuchPid, name);
    print(QStringLiteral("refused"), refused);
    const QString storedName = expectedStored;
    name.clear();
    print(QStringLiteral("answers"), call(s_noSuchPid + 1, QStringLiteral("after.desktop"), 20000));
    print(QStringLiteral("stored"),
          waitFor(
              [&] {
                  return QFileInfo::exists(resultDir + QStringLiteral("/after")) &&
                      (storedName.isEmpty() || QFileInfo::exists(resultDir + QLatin1Char('/') + storedName));
              },
              30000));
    awaitQuit(analyzer);
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}

/*
 * Sends @p count calls, each for another application that is gone, all at
 * once without waiting for a reply, then waits for every reply. Prints how
 * many were answered, and the largest resident size the service reached.
 */
int burst(const QString &service, const QString &workDir, int count)
{
    QProcess daemon;
    if (!startBus(daemon, workDir, QString())) {
        print(QStringLiteral("error"), QStringLiteral("bus"));
        return 1;
    }
    QProcess analyzer;
    if (!startService(analyzer, service, workDir)) {
        print(QStringLiteral("error"), QStringLiteral("service"));
        return 1;
    }
    QList<QDBusPendingCall> pending;
    pending.reserve(count);
    for (int i = 0; i < count; ++i) {
        pending.append(bus().asyncCall(callMessage(s_noSuchPid + i, QStringLiteral("burst-%1.desktop").arg(i)), 120000));
    }
    int answered = 0;
    for (QDBusPendingCall &call : pending) {
        call.waitForFinished();
        if (call.reply().type() == QDBusMessage::ReplyMessage) {
            ++answered;
        } else if (answered == 0) {
            print(QStringLiteral("call_error"), call.error().message());
        }
    }
    pending.clear();
    print(QStringLiteral("answered"), answered);
    awaitQuit(analyzer);
    // The service is the only child waited for by now that could be large.
    struct rusage usage
    {
    };
    if (::getrusage(RUSAGE_CHILDREN, &usage) == 0) {
        print(QStringLiteral("service_max_rss_kib"), static_cast<qint64>(usage.ru_maxrss));
    }
    daemon.terminate();
    daemon.waitForFinished();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 6 && arguments.at(1) == QLatin1String("measure")) {
        return measure(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5));
    }
    if (arguments.size() == 7 && arguments.at(1) == QLatin1String("shapes")) {
        return shapes(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5), arguments.at(6));
    }
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("activation")) {
        return activation(arguments.at(2), arguments.at(3), arguments.at(4));
    }
    if ((arguments.size() == 6 || arguments.size() == 7) && arguments.at(1) == QLatin1String("refuse")) {
        return refuse(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5), arguments.size() == 7 ? expandName(arguments.at(6)) : QString());
    }
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("burst")) {
        return burst(arguments.at(2), arguments.at(3), arguments.at(4).toInt());
    }
    if (arguments.size() >= 6 && arguments.size() % 2 == 0 && arguments.at(1) == QLatin1String("store")) {
        return store(arguments.at(2), arguments.at(3), arguments.mid(4));
    }
    QTextStream(stderr) << "usage: analyzerdriver measure <service> <workload> <workDir> <resultDir> | activation <serviceDir> <workDir> <resultDir>"
                           " | shapes <service> <workload> <workDir> <resultDir> <cgroupParent>"
                           " | store <service> <workDir> <pid> <appName>... | refuse <service> <workDir> <resultDir> <name>"
                           " | burst <service> <workDir> <count>\n";
    return 2;
}
