/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "runaftercolumn.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttopitem.h"
#include "chooseautostartitem.h"

#include <KLocalizedString>

#include <QTimer>

#include <optional>

using namespace Autostart;
using namespace AutostartColumns;

// Fills the run-after combo boxes of both tabs. update() and updateItemsAfter() walk the rows of
// each scope and build one RunAfterAnalysis of that scope lazily, on the first row that needs it.
// They also build one choice list that every box of the tab shares, and the private updateItem()
// sets one box's choices, current name and warning from them. scheduleUpdate() and m_updatePending
// fold the requests of one event-loop pass into a single update(), and both walks end by emitting
// updated().
RunAfterColumn::RunAfterColumn(AutostartModule *module)
    : QObject(module)
    , m_module(module)
{
}

bool RunAfterColumn::isUpdatePending() const
{
    return m_updatePending;
}

void RunAfterColumn::scheduleUpdate()
{
    // A repeated request before the timer fires ends here, so three row changes in one pass give
    // one update().
    if (m_updatePending) {
        return;
    }
    m_updatePending = true;
    // The zero-interval shot runs once control returns to the event loop; bound to this, it does
    // not run after the column is destroyed.
    QTimer::singleShot(0, this, &RunAfterColumn::update);
}

void RunAfterColumn::update()
{
    for (Scope scope : {PersonalUser, SystemWide}) {
        // A tab without a desktop-file header has no rows to fill.
        AutostartTopItem *header = m_module->topItem(scope, DesktopFile);
        if (!header) {
            continue;
        }
        const QList<EntryTrigger> writable = m_module->model(scope)->writableSupportedTriggers(DesktopFile);
        // Built on the first row that needs it: a tab without such rows costs nothing.
        std::optional<RunAfterAnalysis> analysis;
        SharedRunAfterChoices choices;
        for (int i = 0; i < header->childCount(); ++i) {
            QTreeWidgetItem *child = header->child(i);
            // Testing the type first spares a dynamic_cast on every other child; any child that is
            // not a choose item is skipped.
            auto *item = child->type() == ChooseItemType ? dynamic_cast<ChooseAutoStartItem *>(child) : nullptr;
            if (!item) {
                continue;
            }
            const QModelIndex index = m_module->indexFromItem(item);
            const EntryTrigger trigger = AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt());
            // A row whose trigger is not among the model's writable supported triggers for desktop
            // files loses its box, and no analysis is built for it.
            if (!writable.contains(trigger)) {
                item->setComboBoxExist(AppAfterColumn, false);
                continue;
            }
            item->setComboBoxExist(AppAfterColumn, true);
            if (!analysis) {
                // One analysis and one shared choice list serve every box of the tab, so the list
                // is not copied per row.
                analysis = this->analysis(scope);
                choices = SharedRunAfterChoices::create(analysis->allChoices());
            }
            // The box is filled with the run-after name the model stores for the row.
            updateItem(item, index.data(AutostartModel::AppAfterNameRole).toString(), *analysis, choices);
        }
    }
    // Cleared only after both tabs are filled, so isUpdatePending() stays true throughout the
    // walk.
    m_updatePending = false;
    Q_EMIT updated();
}

void RunAfterColumn::updateItemsAfter(const QString &appName)
{
    // Walks the models' rows rather than the tree children; each scope builds its analysis only if
    // one of its rows matches.
    for (Scope scope : {SystemWide, PersonalUser}) {
        const AutostartModel *model = m_module->model(scope);
        std::optional<RunAfterAnalysis> analysis;
        SharedRunAfterChoices choices;
        for (int row = 0; row < model->rowCount(); ++row) {
            auto *item = dynamic_cast<ChooseAutoStartItem *>(m_module->itemFromIndex(model->index(row, 0)));
            // Only rows whose box currently shows appName are refreshed; an index with no choose
            // item is skipped.
            if (!item || item->currentAppAfterName() != appName) {
                continue;
            }
            if (!analysis) {
                analysis = this->analysis(scope);
                choices = SharedRunAfterChoices::create(analysis->allChoices());
            }
            updateItem(item, appName, *analysis, choices);
        }
    }
    Q_EMIT updated();
}

void RunAfterColumn::updateItem(ChooseAutoStartItem *item, const QString &appAfterName) const
{
    // An item outside a tree has no scope to analyse.
    if (!item || !item->treeWidget()) {
        return;
    }
    // Builds a whole analysis and a fresh choice list for this one box; update() avoids that cost
    // per row by sharing both.
    const RunAfterAnalysis analysis = this->analysis(m_module->scope(item->treeWidget()));
    updateItem(item, appAfterName, analysis, SharedRunAfterChoices::create(analysis.allChoices()));
}

RunAfterAnalysis RunAfterColumn::analysis(Scope scope) const
{
    const AutostartModel *systemWide = m_module->model(SystemWide);
    const AutostartModel *personal = m_module->model(PersonalUser);
    QVector<RunAfterAnalysis::Entry> entries;
    // For example, 7 system-wide and 9 personal rows reserve 16 entries for the personal tab, but
    // only 7 for the system-wide one.
    entries.reserve(systemWide->rowCount() + (scope == PersonalUser ? personal->rowCount() : 0));
    // The personal entries come last, so that they decide for their file names.
    QList<const AutostartModel *> models {systemWide};
    if (scope == PersonalUser) {
        models.append(personal);
    }
    for (const AutostartModel *model : qAsConst(models)) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // Only desktop files take part; scripts and other types are skipped.
            if (index.data(AutostartModel::TypeRole).toInt() != DesktopFile) {
                continue;
            }
            RunAfterAnalysis::Entry entry;
            entry.app = AutostartModule::getAppFileName(index.data(AutostartModel::FilePathRole).toString());
            // An entry without an application file name cannot be named as a run-after target, so
            // it is left out.
            if (entry.app.isEmpty()) {
                continue;
            }
            entry.name = index.data(Qt::DisplayRole).toString();
            entry.enabled = index.data(AutostartModel::EnableRole).toBool();
            entry.phase = AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt());
            entry.after = index.data(AutostartModel::AppAfterNameRole).toString();
            entries.append(entry);
        }
    }
    return RunAfterAnalysis(entries);
}

void RunAfterColumn::updateItem(ChooseAutoStartItem *item,
                                const QString &appAfterName,
                                const RunAfterAnalysis &analysis,
                                const SharedRunAfterChoices &choices) const
{
    if (!item) {
        return;
    }
    const QModelIndex index = m_module->indexFromItem(item);
    // The box leaves out the entry's own application, so an entry cannot choose itself.
    const QString self = AutostartModule::getAppFileName(item->filePath());
    item->setAppAfterChoices(choices, self);
    // A choice that is not offered (a disabled application) still shows its name.
    item->setCurrentAppAfterName(appAfterName, analysis.label(appAfterName));

    const bool enabled = index.data(AutostartModel::EnableRole).toBool();
    const EntryPhase phase = AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt());
    // The verdict uses the enabled flag and phase the model holds for this row, with the name
    // passed in as the choice.
    const QString warning = warningText(analysis.verdict(self, enabled, phase, appAfterName), analysis);
    // When the verdict finds nothing, no warning is set.
    if (!warning.isEmpty()) {
        item->setWarningForCurrentAppAfterName(warning);
    }
}

QString RunAfterColumn::warningText(const RunAfterAnalysis::Verdict &verdict, const RunAfterAnalysis &analysis)
{
    QStringList warnings;
    // Findings are listed in a fixed order: disabled target, later phase, then loop.
    if (verdict.disabledTarget) {
        warnings.append(i18n("The selected application is not in autostart, or is disabled!\n"
                             "Choose another application in autostart or enable the selected application in autostart."));
    }
    if (verdict.laterPhase) {
        warnings.append(i18n("The selected application is launched at the second phase, and the current application at the first phase!\n"
                             "Due to different phases, the startup sequence of applications is disrupted."));
    }
    if (!verdict.loop.isEmpty()) {
        QStringList labels;
        for (const QString &app : verdict.loop) {
            // Each application of the loop appears as analysis.label() gives it, in double quotes,
            // joined by commas.
            labels.append(QLatin1Char('"') + analysis.label(app) + QLatin1Char('"'));
        }
        warnings.append(i18n("A loop was found in the autostart chain of the selected application: %1!\n"
                             "Remove the loop so that the order of the programs being launched is correct.",
                             labels.join(QStringLiteral(", "))));
    }
    // Two or more findings get a "Warnings:" heading, one per line; a single one is returned as it
    // is, and none gives value(0) of an empty list, an empty string.
    if (warnings.size() > 1) {
        return i18n("Warnings:") + QLatin1Char('\n') + warnings.join(QLatin1Char('\n'));
    }
    return warnings.value(0);
}
