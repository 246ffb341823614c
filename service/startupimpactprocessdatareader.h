/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include "startupimpactapplicationmetrics.h"
#include "startupimpactprocessmetrics.h"

#include <startupimpactprocessdata.h>

#include <QByteArray>
#include <QLatin1String>
#include <QSet>
#include <QVector>

#include <functional>

/**
 * Reads CPU time and disk I/O of processes from /proc.
 *
 * Every operation may run on any thread at once. The parse* functions only
 * look at the text they are given, so they can be fed fixtures. The read*
 * functions read each file with a single read of at most 1024 bytes, taken
 * as Latin-1 up to the first NUL. They keep the files of a process they read
 * open in its StartUpImpactProcessMetrics, bound to that very process, and
 * read them again at offset 0 on later samples; while open descriptors would
 * take more than half of the process's limit, they open, read and close the
 * files on every sample instead.
 */
class StartUpImpactProcessDataReader
{
public:
    /**
     * The children of @p pid (of all its threads), and with @p recursive all
     * further descendants. @p pid itself is never in the result. A process
     * that is gone or unreadable simply contributes no children.
     */
    static QSet<qint64> getChildPids(qint64 pid, bool recursive);

    /**
     * What getChildPids() gives when @p childrenTexts returns, for a process
     * id, the texts of the children files of its threads (none for a process
     * that is gone). @p pid itself is never in the result, and every id is
     * asked for at most once, however the texts loop.
     */
    static QSet<qint64> collectChildPids(qint64 pid, bool recursive, const std::function<QVector<QByteArray>(qint64)> &childrenTexts);

    /**
     * Whether @p pid is a process of another user than the one we run as.
     * False when there is no such process.
     */
    static bool isForeignProcess(qint64 pid);

    /**
     * Reads one process of our own user. On success sets the I/O bytes of @p data (read plus
     * written bytes, the kernel's lifetime counters) and its CPU milliseconds
     * (the increase since @p metrics), advances @p metrics and returns true.
     * Files held in @p metrics belong to the process they were opened for:
     * once it has ended the read fails, even if its id was given to a new
     * process since. Returns false when the process is gone, belongs to
     * another user, is not readable, its files are malformed or no
     * descriptor is left to open them; @p data and @p metrics may then be
     * partly updated.
     */
    static bool readProcessData(qint64 pid, StartUpImpactProcessData &data, StartUpImpactProcessMetrics &metrics);

    /**
     * Takes one sample of the application whose first process is @p pid and
     * updates @p metrics. Only processes of our own user count, and the tree
     * is not followed below another user's process. I/O bytes become the sum of the lifetime counters of
     * the processes alive now, CPU milliseconds grow by the largest single-process
     * increase of this sample. When no process is left the I/O bytes keep the
     * level of the last sample that found one (0 if none ever did).
     * Once the first process has ended, @p pid is never looked up again, so
     * a process that reuses the id is not taken for the application.
     * A process whose files cannot be opened for want of descriptors is kept
     * as it is and tried again at the next sample.
     * Returns true while at least one process is still tracked or was kept so.
     *
     * An application with a supervisor (StartUpImpactApplicationMetrics::supervisor())
     * is the supervisor's tree instead, @p pid being the supervisor: I/O bytes
     * and CPU milliseconds are the sum over the supervisor and the tree's live
     * processes, each with the lifetime counters of the children it reaped,
     * never less than at the sample before (CPU from the application's cgroup
     * when it has one, I/O from it when the io controller counts it). It
     * returns false once the supervisor has no child left, after a last read of
     * its final counters, or once it is gone.
     */
    static bool readApplicationMetrics(qint64 pid, StartUpImpactApplicationMetrics &metrics);

    /**
     * Process ids in the text of a /proc/<pid>/task/<tid>/children file, in
     * text order. The kernel ends every id with a blank; a text that does not
     * end in a blank has its last character taken as the terminator. Tokens
     * that are not positive decimal numbers are skipped.
     */
    static QVector<qint64> parseChildPids(QLatin1String text);

    /**
     * The "read_bytes:" plus "write_bytes:" values of a /proc/<pid>/io text.
     * An empty text is accepted and leaves @p ioReadWriteBytes untouched.
     * Returns false when a label is missing or its value is not ended by a
     * line feed; a value that is not a number counts as 0.
     */
    static bool parseIOText(QLatin1String text, long long &ioReadWriteBytes);

    /**
     * Fields 14 (user time) and 15 (system time), in clock ticks, of a
     * /proc/<pid>/stat text. The command name is whatever lies between the
     * first "(" and the last ")", so names holding blanks or parentheses do
     * not shift the fields. Returns false when the fields cannot be found;
     * a field that is not a number counts as 0.
     */
    static bool parseStatText(QLatin1String text, qint64 &userTime, qint64 &sysTime);

    /**
     * Stores the new times in @p metrics and returns the CPU increase since
     * the times it held, in milliseconds at 100 ticks per second. A time that
     * went down (a reused pid) adds nothing for this sample.
     */
    static unsigned int advanceProcessMetrics(StartUpImpactProcessMetrics &metrics, qint64 userTime, qint64 sysTime);
};
