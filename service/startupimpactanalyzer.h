/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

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

    /**
     * Why @p appName is refused, as a text for the caller; empty when it is
     * not. A name is refused when it is longer than a path may be (PATH_MAX
     * UTF-16 units), or when its file name (what follows the last '/') is
     * longer than NAME_MAX bytes in the local encoding.
     */
    static QString appNameRefusal(const QString &appName);

    /**
     * Takes application @p appName, whose first process is @p pid, to be
     * measured under the file name of @p appName without one trailing
     * ".desktop". Any thread may call it. The name is checked before anything
     * else is done: false, with @p refusal saying why, when it is refused.
     * True otherwise, also when nothing is measured because the stored name
     * would be empty or hidden (".", "..", ".desktop"), @p pid belongs to
     * another user or is measured already.
     */
    bool startAnalyzeProcess(qint64 pid, const QString &appName, QString *refusal);

private Q_SLOTS:
    void analyzeApps();
    void appQuitTimerTryStart();
    void appQuitTimerTryStop();
    void analyzeTimerTryStart();
    void analyzeTimerTryStop();

private:
    void init();
    void startTask(qint64 pid);

    std::unique_ptr<StartUpImpactAnalyzerPrivate> d;
};
