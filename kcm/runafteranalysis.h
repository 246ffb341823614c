/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The order the session starts applications in, as the run-after choices give it.
*/
#ifndef RUNAFTERANALYSIS_H
#define RUNAFTERANALYSIS_H

#include "appnamedata.h"
#include "autostart.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

/**
 * The run-after chains of the desktop entries one tab sees, and what can go wrong in them.
 *
 * Applications are known by file name without ".desktop". When several entries have the
 * same file name, an application that is disabled in any of them counts as disabled; the
 * last one gives its name, phase and run-after choice, as a personal entry stands for a
 * system-wide one of the same name. Built once per refresh and then only queried; Qt
 * Core only, so it can be fed any chain without widgets.
 */
class RunAfterAnalysis
{
public:
    /** What the analysis needs to know of one entry. */
    struct Entry
    {
        QString name; ///< the name shown
        QString app; ///< the file name without ".desktop"; an entry without one is ignored
        bool enabled = false;
        Autostart::EntryPhase phase = Autostart::FirstPhase;
        QString after; ///< the application it runs after, or empty
    };

    /** What is wrong with one entry's choice; nothing is when every member is false or empty. */
    struct Verdict
    {
        bool disabledTarget = false; ///< the chosen application is disabled
        bool laterPhase = false; ///< the chosen application starts in the second phase, the entry in the first
        QStringList loop; ///< the applications of a loop in the entry's chain, in walk order; empty when none

        bool isEmpty() const
        {
            return !disabledTarget && !laterPhase && loop.isEmpty();
        }
    };

    RunAfterAnalysis() = default;
    /** Analyses @p entries, in the order of precedence described above. */
    explicit RunAfterAnalysis(const QVector<Entry> &entries);

    /** Every enabled application, ordered by appNameLessThan(), labelled as in choices(). */
    QList<AppNameData> allChoices() const;

    /**
     * The applications an entry of @p self may run after: every enabled one but @p self,
     * ordered by appNameLessThan(). The text shown is the entry's name, followed by the
     * file name in parentheses when another application has the same name.
     */
    QList<AppNameData> choices(const QString &self) const;

    /** The text shown for @p app, as in choices(); empty for an unknown application. */
    QString label(const QString &app) const;

    /**
     * Judges the choice @p after of the entry of application @p self, whose own state is
     * @p enabled and @p phase. A disabled entry has nothing to warn about. The loop is
     * looked for along the chain that starts at @p self as the analysis knows it; it may
     * lie further down the chain, without @p self in it, and a disabled application ends
     * the chain.
     */
    Verdict verdict(const QString &self, bool enabled, Autostart::EntryPhase phase, const QString &after) const;

private:
    struct Node
    {
        QString label;
        QString after;
        bool enabled = false;
        Autostart::EntryPhase phase = Autostart::FirstPhase;
    };

    QStringList loopFrom(const QString &self) const;

    QHash<QString, Node> m_nodes;
    // Non-empty choices only, for the walk.
    QHash<QString, QString> m_afterByApp;
    QSet<QString> m_disabledApps;
    // Every enabled application, in the order the choices are offered.
    QList<AppNameData> m_choices;
};

#endif
