#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AnalyzeProcessTask;
class StartUpImpactAnalyzerPrivate;

/**
 * The session D-Bus service that measures started applications.
 *
 * Each accepted application (a process id and a name) is sampled with all
 * its descendants on a worker pool until it has no process left or its time
 * limit has passed; then its measurement is stored under its name. The
 * service quits the event loop after an idle period (unless that is 0).
 *
 * Construction registers the object and the service name on the session bus
 * and ends the program with a fatal message if either fails.
 */
class StartUpImpactAnalyzer : public QObject
{
    Q_OBJECT
public:
    explicit StartUpImpactAnalyzer(QObject *parent = nullptr);
    ~StartUpImpactAnalyzer() override;

    /// Creates (on) or removes (off) the quit timer. Main thread only.
    void setAppQuitExitTimer(bool on);
    bool isAppQuitExitTimer() const;

    /// Called by a task on its pool thread when it starts running.
    void registrationActiveAnalyzeTask(AnalyzeProcessTask *task);
    /// Called by a task on its pool thread when its sample is done: takes over the result.
    void unregistrationActiveAnalyzeTask(AnalyzeProcessTask *task);

    static QString dbusObjectPath();

private Q_SLOTS:
    void startAnalyzeProcess(qint64 pid, const QString &appName);
    void analyzeApps();
    void appQuitTimerTryStart();
    void appQuitTimerTryStop();
    void analyzeTimerTryStop();

private:
    void init();
    void startTask(qint64 pid);

    friend class StartUpImpactAnalyzerAdaptor;
    std::unique_ptr<StartUpImpactAnalyzerPrivate> d;
};
