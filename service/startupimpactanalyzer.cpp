/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactanalyzer.h"

#include "analyzeprocesstask.h"
#include "startupimpactanalyzer_p.h"
#include "startupimpactanalyzeradaptor.h"
#include "startupimpactanalyzesettings.h"
#include "startupimpactcgroup.h"
#include "startupimpactprocessdatareader.h"
#include "startupimpactsupervisor.h"

#include <startupimpactparser.h>

#include <KLocalizedString>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <climits>

StartUpImpactAnalyzer::StartUpImpactAnalyzer(QObject *parent)
    : QObject(parent)
{
    init();
}

StartUpImpactAnalyzer::~StartUpImpactAnalyzer()
{
    // First, so that no call reaches us while we go.
    d->adaptor->detach();
    d->adaptor = nullptr;
    d->analysisTimer->stop();
    // Queued tasks still run and report to us, so the pool must drain first.
    d->threadPool->waitForDone(-1);
    delete d->settings;
    d->settings = nullptr;
    delete d->threadPool;
    d->threadPool = nullptr;
    d->quitTimer.reset();
    d->analysisTimer.reset();
    d->clock.invalidate();
    d.reset();
}

QString StartUpImpactAnalyzer::dbusObjectPath()
{
    return QStringLiteral("/ru/vivoridir/velt/StartupAnalyze");
}

void StartUpImpactAnalyzer::init()
{
    d = std::make_unique<StartUpImpactAnalyzerPrivate>();
    d->settings = new StartUpImpactAnalyzeSettings(this);
    d->settings->loadSettings();
    d->analyzeTimeLimitMSec = d->settings->analyzeTimeLimitMSec();

    d->analysisTimer = std::make_unique<QTimer>();
    d->analysisTimer->setSingleShot(false);
    d->analysisTimer->setInterval(d->settings->analyzeTimeIntervalMsec());
    connect(d->analysisTimer.get(), &QTimer::timeout, this, &StartUpImpactAnalyzer::analyzeApps);

    d->clock.start();

    setAppQuitExitTimer(true);

    d->threadPool = new QThreadPool(this);
    const int idealThreadCount = QThread::idealThreadCount();
    d->threadPool->setMaxThreadCount(idealThreadCount >= 2 ? idealThreadCount - 1 : std::max(idealThreadCount, 1));

    // Last: calls arrive on the bus thread from here on, and find everything made.
    d->adaptor = new StartUpImpactAnalyzerAdaptor(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString interfaceName = StartUpImpactAnalyzerAdaptor::interfaceName();
    if (!d->adaptor->attach(bus, dbusObjectPath())) {
        qFatal("Failed to register DBus object: path=\"%s\", interface=\"%s\"!", qPrintable(dbusObjectPath()), qPrintable(interfaceName));
    }
    if (!bus.registerService(interfaceName)) {
        qFatal("Failed to register service \"%s\"!", qPrintable(interfaceName));
    }
}

void StartUpImpactAnalyzer::setAppQuitExitTimer(bool on)
{
    if (!on) {
        d->quitTimer.reset();
        std::lock_guard<std::mutex> locker(d->lock);
        d->quitTimerActive = false;
        return;
    }
    if (d->quitTimer) {
        return;
    }
    const int appQuitTimeLimitMSec = d->settings->appQuitTimeLimitMSec();
    if (appQuitTimeLimitMSec == 0) {
        return;
    }
    d->quitTimer = std::make_unique<QTimer>();
    d->quitTimer->setSingleShot(true);
    d->quitTimer->setInterval(appQuitTimeLimitMSec);
    connect(d->quitTimer.get(), &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);

    std::lock_guard<std::mutex> locker(d->lock);
    if (d->applications.isEmpty()) {
        d->quitTimer->start();
        d->quitTimerActive = true;
    }
}

bool StartUpImpactAnalyzer::isAppQuitExitTimer() const
{
    return d->quitTimer != nullptr;
}

void StartUpImpactAnalyzer::startTask(qint64 pid)
{
    // Called with the lock held.
    d->queuedPids.insert(pid);
    d->threadPool->start(new AnalyzeProcessTask(this, pid, d->applications.value(pid)));
}

QString StartUpImpactAnalyzer::appNameRefusal(const QString &appName)
{
    // Every UTF-16 unit takes at least one byte: a name too long in units is refused
    // before any of it is cut or encoded.
    if (appName.size() > PATH_MAX) {
        return i18n("The application name is longer than a path may be (%1 bytes).", PATH_MAX);
    }
    const QString fileName = appName.mid(appName.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.size() > NAME_MAX || QFile::encodeName(fileName).size() > NAME_MAX) {
        return i18n("The application name is longer than a file name may be (%1 bytes).", NAME_MAX);
    }
    return QString();
}

bool StartUpImpactAnalyzer::startAnalyzeProcess(qint64 pid, const QString &appName, QString *refusal)
{
    const QString reason = appNameRefusal(appName);
    if (!reason.isEmpty()) {
        *refusal = reason;
        return false;
    }
    // Launchers may name the application by the path of its file: the file name counts.
    const QString name = StartUpImpactParser::fixAppName(appName.mid(appName.lastIndexOf(QLatin1Char('/')) + 1));
    // The name becomes a file name in the result directory: "", ".", ".." and hidden
    // names would leave it, replace it or be invisible to readers. Such a call is
    // ignored, as it always was.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        return true;
    }
    // Any client of the bus may call: only our own user's applications are
    // measured, or pid 1 would record the whole machine as one application.
    // A process that is already gone is still accepted and stored as nothing.
    if (StartUpImpactProcessDataReader::isForeignProcess(pid)) {
        return true;
    }
    // A launcher that leaves a supervisor as the application's parent
    // reports the supervisor: it holds the whole tree, and it stays until it
    // is dismissed, however soon the application ends.
    std::shared_ptr<const StartUpImpactSupervisor> supervisor = StartUpImpactSupervisor::forProcess(pid);
    // Looked up now, before the caller gets its reply, while the launcher
    // holds the application back: its first process is then still alone in
    // the cgroup made for it.
    std::shared_ptr<const StartUpImpactCgroup> cgroup = StartUpImpactCgroup::forApplication(supervisor ? supervisor->onlyChild() : pid);

    std::lock_guard<std::mutex> locker(d->lock);
    // A pid with a task queued or running is always still in applications.
    if (d->applications.contains(pid)) {
        return true;
    }
    const bool wasIdle = d->applications.isEmpty();
    StartUpImpactApplicationMetrics metrics(name, d->clock.elapsed());
    metrics.setCgroup(std::move(cgroup));
    metrics.setSupervisor(std::move(supervisor));
    d->applications.insert(pid, metrics);
    startTask(pid);
    // Only the change from idle needs the timer: it runs for as long as any
    // application is known.
    if (wasIdle) {
        QMetaObject::invokeMethod(this, &StartUpImpactAnalyzer::analyzeTimerTryStart, Qt::QueuedConnection);
    }
    return true;
}

void StartUpImpactAnalyzer::analyzeApps()
{
    std::lock_guard<std::mutex> locker(d->lock);
    for (auto it = d->applications.cbegin(); it != d->applications.cend(); ++it) {
        if (!d->activeTasks.contains(it.key()) && !d->queuedPids.contains(it.key())) {
            startTask(it.key());
        }
    }
}

void StartUpImpactAnalyzer::registrationActiveAnalyzeTask(AnalyzeProcessTask *task)
{
    bool stopQuitTimer = false;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        d->queuedPids.remove(task->pid());
        d->activeTasks.insert(task->pid(), task);
        stopQuitTimer = d->quitTimerActive;
    }
    if (stopQuitTimer) {
        QMetaObject::invokeMethod(this, &StartUpImpactAnalyzer::appQuitTimerTryStop, Qt::QueuedConnection);
    }
}

void StartUpImpactAnalyzer::unregistrationActiveAnalyzeTask(AnalyzeProcessTask *task)
{
    const qint64 pid = task->pid();
    StartUpImpactApplicationProperties properties;
    std::shared_ptr<const StartUpImpactSupervisor> supervisor;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        auto it = d->applications.find(pid);
        if (it == d->applications.end()) {
            d->activeTasks.remove(pid);
            return;
        }
        *it = task->applicationMetrics();
        if (task->status() == AnalyzeProcessTask::Alive && d->clock.elapsed() - it->startAnalizeTime() <= d->analyzeTimeLimitMSec) {
            d->activeTasks.remove(pid);
            return;
        }
        // The application stays known and active while it is stored, so that
        // it is neither sampled nor stored again meanwhile.
        properties = it->applicationProperties();
        supervisor = it->supervisor();
    }
    // Its last sample is taken: the application belongs to the session again.
    if (supervisor) {
        supervisor->dismiss();
    }
    // A store may wait seconds for the result directory and syncs the disk:
    // done under the main lock it would hold up the bus calls too.
    {
        std::lock_guard<std::mutex> saver(d->saveLock);
        d->serializer.saveApplicationProperties(properties);
    }
    {
        std::lock_guard<std::mutex> locker(d->lock);
        d->activeTasks.remove(pid);
        d->applications.remove(pid);
        if (!d->applications.isEmpty()) {
            return;
        }
    }
    // Timers belong to the main thread.
    QMetaObject::invokeMethod(this, &StartUpImpactAnalyzer::analyzeTimerTryStop, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &StartUpImpactAnalyzer::appQuitTimerTryStart, Qt::QueuedConnection);
}

// The posted calls below may arrive after a new application was accepted, so
// each checks again that the service is really idle before acting.

void StartUpImpactAnalyzer::analyzeTimerTryStart()
{
    std::lock_guard<std::mutex> locker(d->lock);
    if (!d->applications.isEmpty() && !d->analysisTimer->isActive()) {
        d->analysisTimer->start();
    }
}

void StartUpImpactAnalyzer::analyzeTimerTryStop()
{
    std::lock_guard<std::mutex> locker(d->lock);
    if (d->applications.isEmpty()) {
        d->analysisTimer->stop();
    }
}

void StartUpImpactAnalyzer::appQuitTimerTryStart()
{
    std::lock_guard<std::mutex> locker(d->lock);
    if (d->quitTimer && d->applications.isEmpty()) {
        d->quitTimer->start();
        d->quitTimerActive = true;
    }
}

void StartUpImpactAnalyzer::appQuitTimerTryStop()
{
    std::lock_guard<std::mutex> locker(d->lock);
    if (d->quitTimer) {
        d->quitTimer->stop();
    }
    d->quitTimerActive = false;
}
