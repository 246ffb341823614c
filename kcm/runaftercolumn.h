/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The "Run application after" column of the settings page's trees.
*/
#ifndef RUNAFTERCOLUMN_H
#define RUNAFTERCOLUMN_H

#include "autostart.h"
#include "runafteranalysis.h"
#include "runafterchoicemodel.h"

#include <QObject>

class AutostartModule;
class ChooseAutoStartItem;

/**
 * Fills the run-after combo boxes of both trees of a page with the applications each
 * entry may run after, and puts a warning on a choice that cannot work. The choices
 * depend on every desktop entry a tab sees, so a change to one row refreshes the column
 * of every row; scheduleUpdate() gathers the requests of one pass of the event loop.
 */
class RunAfterColumn : public QObject
{
    Q_OBJECT

public:
    /** Works on the trees and models of @p module, which is also the parent. */
    explicit RunAfterColumn(AutostartModule *module);

    /** Whether a refresh asked for by scheduleUpdate() has not run yet. */
    bool isUpdatePending() const;
    /** Asks for update() once control returns to the event loop; repeated requests run it once. */
    void scheduleUpdate();
    /** Refreshes the column of every entry row of both trees. */
    void update();
    /** Refreshes the column of the entry rows whose choice is @p appName. */
    void updateItemsAfter(const QString &appName);
    /** Refreshes the column of @p item, with @p appAfterName as its choice. */
    void updateItem(ChooseAutoStartItem *item, const QString &appAfterName) const;

    /**
     * The run-after chains a tab sees: a system-wide entry can only run after system-wide
     * entries, a personal one after entries of both scopes, a personal entry standing for
     * a system-wide one of the same file name.
     */
    RunAfterAnalysis analysis(Autostart::Scope scope) const;

Q_SIGNALS:
    /** Run-after boxes were filled anew; their widths may have changed. */
    void updated();

private:
    void updateItem(ChooseAutoStartItem *item, const QString &appAfterName, const RunAfterAnalysis &analysis, const SharedRunAfterChoices &choices) const;
    /** The tool tip for what @p verdict finds; empty when it finds nothing. */
    static QString warningText(const RunAfterAnalysis::Verdict &verdict, const RunAfterAnalysis &analysis);

    AutostartModule *m_module;
    bool m_updatePending = false;
};

#endif
