/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include "startupimpactapplicationmetrics.h"
#include "startupimpactserializer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>
#include <mutex>

class AnalyzeProcessTask;
class StartUpImpactAnalyzerAdaptor;
class QThreadPool;
class StartUpImpactAnalyzeSettings;

class StartUpImpactAnalyzerPrivate
{
public:
    // Owned by the analyzer as QObject children; deleted in a fixed order by its destructor.
    StartUpImpactAnalyzeSettings *settings = nullptr;
    QThreadPool *threadPool = nullptr;
    // Lives on the bus thread; the destructor detaches it, which deletes it.
    StartUpImpactAnalyzerAdaptor *adaptor = nullptr;

    // Started and stopped on the main thread only.
    std::unique_ptr<QTimer> analysisTimer;
    std::unique_ptr<QTimer> quitTimer;

    // Started once before any task exists; only read afterwards.
    QElapsedTimer clock;
    int analyzeTimeLimitMSec = 0;

    // Used by one store at a time: saveLock keeps two stores, each a read,
    // edit and replace of one file, from overlapping.
    StartUpImpactSerializer serializer;
    std::mutex saveLock;

    // Guards everything below. A standard mutex rather than QMutex so that
    // ThreadSanitizer sees it even with a Qt that was not built for it.
    std::mutex lock;
    QHash<qint64, StartUpImpactApplicationMetrics> applications;
    QHash<qint64, AnalyzeProcessTask *> activeTasks;
    // Applications whose task waits in the pool's queue: at most one task per
    // application is in flight, so a saturated pool never piles up samples.
    QSet<qint64> queuedPids;
    // Whether the quit timer runs, so that tasks post a stop only when needed.
    bool quitTimerActive = false;
};
