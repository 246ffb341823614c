/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The one rule behind StartDecision, for the scan of both folders and the queries of one
    file.
*/
#ifndef STARTDECISION_P_H
#define STARTDECISION_P_H

#include "startdecision.h"
#include "xdgentrystate_p.h"

#include <QHash>

/**
 * Answers whether a program is installed as the launcher looks for it: a path must be an
 * executable file, a bare name an executable file on PATH. Each program is looked up once
 * per lookup object, so that a scan of thousands of entries that run the same few
 * programs looks each of them up once.
 */
class ProgramLookup
{
public:
    bool isInstalled(const QString &program);

private:
    QHash<QString, bool> m_known;
};

/**
 * Decides the start of one application name from its files: @p system and @p personal
 * may each be null when the scope has no file of that name. Fills every field but the
 * run-after state, which needs the other entries (resolveRunAfter()).
 */
StartDecision decideXdgEntry(const QString &appName,
                             const XdgFileState *system,
                             const QString &systemPath,
                             const XdgFileState *personal,
                             const QString &personalPath,
                             ProgramLookup *programs);

/**
 * Sets the run-after state of every decision from the others; @p decisions are sorted by
 * application name, as the scan gives them.
 */
void resolveRunAfter(QVector<StartDecision> *decisions);

#endif
