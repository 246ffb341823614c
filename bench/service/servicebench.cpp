/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The analyzer's own CPU cost while it tracks 20 applications of 5 processes
    each at its default settings (50 ms interval, 10 s limit), next to the cost
    of the bare system calls that fetch the same files.

    Runs the real service on a private bus with a temporary HOME and prints,
    in CPU microseconds per process and sample:
    - service_us_per_process_sample: the whole service (all its threads) while
      it samples, over a 9 s window;
    - reader_us_per_process_sample: the sampling code alone, back to back, in
      this process;
    - floor_open_us_per_process_sample: open/read/close of each file, back to
      back;
    - floor_held_us_per_process_sample: pread at offset 0 of each file held
      open, back to back;
    - floor_open_paced_us_per_process_sample: open/read/close paced at the
      service's interval, caches cooling in between;
    - service_to_open_floor_ratio: the service's figure over the first floor.
*/
#include "startupimpactprocessdatareader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int s_applications = 20;
constexpr int s_intervalMsec = 50;
constexpr int s_windowStartMsec = 500;
constexpr int s_windowEndMsec = 9500;
const QString s_service = QStringLiteral("ru.vivoridir.velt.StartupAnalyze");

// root -> (child -> grandchild) x 2: five processes that only wait.
pid_t forkTree()
{
    const pid_t root = fork();
    if (root != 0) {
        return root;
    }
    setpgid(0, 0);
    for (int branch = 0; branch < 2; ++branch) {
        if (fork() == 0) {
            if (fork() == 0) {
                for (;;) {
                    pause();
                }
            }
            for (;;) {
                pause();
            }
        }
    }
    for (;;) {
        pause();
    }
}

// CPU time of every thread of the process, in nanoseconds.
double processCpuNanoseconds(qint64 pid)
{
    double total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (file.open(QIODevice::ReadOnly)) {
            total += file.readAll().split(' ').value(0).toDouble();
        }
    }
    return total;
}

void waitMsec(const QElapsedTimer &clock, qint64 until)
{
    const qint64 left = until - clock.elapsed();
    if (left > 0) {
        QThread::msleep(static_cast<unsigned long>(left));
    }
}
} // namespace

int main(int argc, char **argv)
{
    // Fork before any thread exists.
    QList<pid_t> roots;
    for (int i = 0; i < s_applications; ++i) {
        roots << forkTree();
    }

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    auto cleanUp = [&] {
        for (const pid_t root : qAsConst(roots)) {
            kill(-root, SIGKILL);
            kill(root, SIGKILL);
            waitpid(root, nullptr, 0);
        }
    };

    const QString config = QStringLiteral("/etc/xdg/velt-admin-startup-impact/analyze_config.ini");
    if (QFile::exists(config)) {
        out << "note: " << config << " exists; its settings apply instead of the defaults\n";
    }

    QTemporaryDir home;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
        out << "error: cannot start dbus-daemon\n";
        cleanUp();
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench"));

    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("HOME"), home.path());
    service.setProcessEnvironment(environment);
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(QStringLiteral(SERVICE_BINARY), {});
    QElapsedTimer wait;
    wait.start();
    while (!bus.interface()->isServiceRegistered(s_service).value() && wait.elapsed() < 30000) {
        QThread::msleep(20);
    }
    const qint64 servicePid = service.processId();

    QList<qint64> allPids;
    for (const pid_t root : qAsConst(roots)) {
        allPids << root << StartUpImpactProcessDataReader::getChildPids(root, true).values();
    }

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < roots.size(); ++i) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(s_service, QStringLiteral("/ru/vivoridir/velt/StartupAnalyze"), s_service, QStringLiteral("startAnalyzeProcess"));
        message << static_cast<qint64>(roots.at(i)) << QStringLiteral("bench-app-%1.desktop").arg(i);
        bus.call(message);
    }

    waitMsec(clock, s_windowStartMsec);
    const double cpuBefore = processCpuNanoseconds(servicePid);
    waitMsec(clock, s_windowEndMsec);
    const double cpuAfter = processCpuNanoseconds(servicePid);
    const double processSamples = double(allPids.size()) * (s_windowEndMsec - s_windowStartMsec) / s_intervalMsec;

    // Let the service store everything and stop sampling before the floor runs.
    waitMsec(clock, 11000);
    const int stored = QDir(home.path() + QStringLiteral("/.cache/velt-admin-startup-impact")).entryList(QDir::Files).size();
    service.terminate();
    service.waitForFinished();

    // Back to back (hot caches), and paced like the service (one sample of
    // every process per interval, caches cooling in between).
    auto runFloor = [&](int samples, int intervalMsec, const QString &mode) {
        QProcess floor;
        QStringList arguments {QString::number(samples), QString::number(intervalMsec), mode};
        for (const qint64 pid : qAsConst(allPids)) {
            arguments << QString::number(pid);
        }
        floor.start(QStringLiteral(FLOOR_BINARY), arguments);
        floor.waitForFinished(120000);
        // "floor_us_per_process_sample=<value>"
        return floor.readAllStandardOutput().trimmed().split('=').value(1);
    };
    const QByteArray floorOpen = runFloor(2000, 0, QStringLiteral("open"));
    const QByteArray floorHeld = runFloor(2000, 0, QStringLiteral("held"));
    const QByteArray floorOpenPaced = runFloor(100, s_intervalMsec, QStringLiteral("open"));

    // The sampling code alone, in this process, on the same trees.
    QList<StartUpImpactApplicationMetrics> metrics;
    for (int i = 0; i < roots.size(); ++i) {
        metrics << StartUpImpactApplicationMetrics(QStringLiteral("app"), 0);
    }
    constexpr int readerRounds = 500;
    timespec readerStart {};
    timespec readerEnd {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &readerStart);
    for (int round = 0; round < readerRounds; ++round) {
        for (int i = 0; i < roots.size(); ++i) {
            StartUpImpactProcessDataReader::readApplicationMetrics(roots.at(i), metrics[i]);
        }
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &readerEnd);
    const double readerNanoseconds = (readerEnd.tv_sec - readerStart.tv_sec) * 1e9 + (readerEnd.tv_nsec - readerStart.tv_nsec);

    cleanUp();
    daemon.terminate();
    daemon.waitForFinished();

    const double serviceMicroseconds = (cpuAfter - cpuBefore) / 1e3 / processSamples;
    out << "processes_tracked=" << allPids.size() << "\n";
    out << "results_stored=" << stored << "\n";
    out << "service_cpu_ms_in_window=" << (cpuAfter - cpuBefore) / 1e6 << "\n";
    out << "service_us_per_process_sample=" << QString::number(serviceMicroseconds, 'f', 2) << "\n";
    out << "reader_us_per_process_sample=" << QString::number(readerNanoseconds / 1e3 / (double(readerRounds) * allPids.size()), 'f', 2) << "\n";
    out << "floor_open_us_per_process_sample=" << floorOpen << "\n";
    out << "floor_held_us_per_process_sample=" << floorHeld << "\n";
    out << "floor_open_paced_us_per_process_sample=" << floorOpenPaced << "\n";
    out << "service_to_open_floor_ratio=" << QString::number(serviceMicroseconds / floorOpen.toDouble(), 'f', 2) << "\n";
    return 0;
}
