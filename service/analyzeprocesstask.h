/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include "startupimpactapplicationmetrics.h"

#include <QRunnable>

#include <atomic>

class StartUpImpactAnalyzer;

/**
 * Takes one sample of one application on a pool thread, working on its own
 * copy of the application's metrics. The pool deletes it after run().
 */
class AnalyzeProcessTask : public QRunnable
{
public:
    enum Status {
        Alive = 0, ///< the application still had a live process
        Ended = 1, ///< the sample found no process left
    };

    AnalyzeProcessTask(StartUpImpactAnalyzer *analyzer, qint64 pid, const StartUpImpactApplicationMetrics &metrics);

    void run() override;

    qint64 pid() const;
    const StartUpImpactApplicationMetrics &applicationMetrics() const;
    int status() const;

private:
    // The pool hands the task to its thread through Qt's own locking, which the thread
    // sanitizer cannot see; publishing the fields through this pointer makes the handover
    // one it can check. Set last in the constructor, read first in run().
    std::atomic<StartUpImpactAnalyzer *> m_analyzer;
    qint64 m_pid;
    StartUpImpactApplicationMetrics m_applicationMetrics;
    int m_status = Alive;
};
