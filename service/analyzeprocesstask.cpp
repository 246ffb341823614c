/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "analyzeprocesstask.h"

#include "startupimpactanalyzer.h"
#include "startupimpactprocessdatareader.h"

AnalyzeProcessTask::AnalyzeProcessTask(StartUpImpactAnalyzer *analyzer, qint64 pid, const StartUpImpactApplicationMetrics &metrics)
    : m_pid(pid)
    , m_applicationMetrics(metrics)
{
    // The pool deletes the task once run() returns, so no pointer or reference taken from it may
    // be used after that.
    setAutoDelete(true);
    m_analyzer.store(analyzer, std::memory_order_release);
}

void AnalyzeProcessTask::run()
{
    StartUpImpactAnalyzer *analyzer = m_analyzer.load(std::memory_order_acquire);
    // The task is registered for the whole sample, before the read and until m_status is set.
    analyzer->registrationActiveAnalyzeTask(this);
    // /proc is read without the analyzer's lock.
    m_status = StartUpImpactProcessDataReader::readApplicationMetrics(m_pid, m_applicationMetrics) ? Alive : Ended;
    analyzer->unregistrationActiveAnalyzeTask(this);
}

qint64 AnalyzeProcessTask::pid() const
{
    return m_pid;
}

// The task's own copy, updated in place by run(); the reference lives only as long as the task.
const StartUpImpactApplicationMetrics &AnalyzeProcessTask::applicationMetrics() const
{
    return m_applicationMetrics;
}

// Alive before run() as well, since that is the field's starting value.
int AnalyzeProcessTask::status() const
{
    return m_status;
}
