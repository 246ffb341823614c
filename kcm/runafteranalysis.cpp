/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "runafteranalysis.h"

#include <algorithm>

using namespace Autostart;

RunAfterAnalysis::RunAfterAnalysis(const QVector<Entry> &entries)
{
    QHash<QString, QString> nameByApp;
    m_nodes.reserve(entries.size());
    for (const Entry &entry : entries) {
        if (entry.app.isEmpty()) {
            continue;
        }
        const bool known = m_nodes.contains(entry.app);
        Node &node = m_nodes[entry.app];
        node.after = entry.after;
        // A row that switches the application off wins over every other row of its name:
        // a system-wide lock keeps it off whatever a personal copy says, and a personal
        // copy that is off hides the system-wide one.
        node.enabled = entry.enabled && (!known || node.enabled);
        node.phase = entry.phase;
        nameByApp.insert(entry.app, entry.name);
    }

    // Applications that share a name are told apart by their file names.
    QHash<QString, int> appsByName;
    appsByName.reserve(nameByApp.size());
    for (const QString &name : qAsConst(nameByApp)) {
        ++appsByName[name];
    }
    QStringList apps = m_nodes.keys();
    std::sort(apps.begin(), apps.end());
    m_choices.reserve(apps.size());
    for (const QString &app : qAsConst(apps)) {
        Node &node = m_nodes[app];
        const QString name = nameByApp.value(app);
        node.label = appsByName.value(name) > 1 ? QStringLiteral("%1 (%2)").arg(name, app) : name;
        if (!node.after.isEmpty()) {
            m_afterByApp.insert(app, node.after);
        }
        if (node.enabled) {
            m_choices.append(AppNameData(node.label, app));
        } else {
            m_disabledApps.insert(app);
        }
    }
    std::stable_sort(m_choices.begin(), m_choices.end(), appNameLessThan);
}

QList<AppNameData> RunAfterAnalysis::allChoices() const
{
    return m_choices;
}

QList<AppNameData> RunAfterAnalysis::choices(const QString &self) const
{
    QList<AppNameData> choices;
    choices.reserve(m_choices.size());
    for (const AppNameData &choice : m_choices) {
        if (choice.second != self) {
            choices.append(choice);
        }
    }
    return choices;
}

QString RunAfterAnalysis::label(const QString &app) const
{
    return m_nodes.value(app).label;
}

RunAfterAnalysis::Verdict RunAfterAnalysis::verdict(const QString &self, bool enabled, EntryPhase phase, const QString &after) const
{
    Verdict verdict;
    if (!enabled) {
        return verdict;
    }
    verdict.disabledTarget = !after.isEmpty() && m_disabledApps.contains(after);
    const auto target = after.isEmpty() ? m_nodes.constEnd() : m_nodes.constFind(after);
    verdict.laterPhase = target != m_nodes.constEnd() && target->phase == SecondPhase && phase == FirstPhase;
    verdict.loop = loopFrom(self);
    return verdict;
}

QStringList RunAfterAnalysis::loopFrom(const QString &self) const
{
    // The first pass through a cycle marks its members, the second collects them in walk
    // order, and meeting a collected member ends the walk. A walk without a cycle ends
    // within as many steps as there are choices.
    QString current = self;
    QSet<QString> visited;
    QStringList loop;
    const int steps = 2 * m_afterByApp.size();
    for (int step = 0; step < steps; ++step) {
        if (current.isEmpty() || m_disabledApps.contains(current)) {
            break;
        }
        if (visited.contains(current)) {
            if (loop.contains(current)) {
                break;
            }
            loop.append(current);
        }
        visited.insert(current);
        current = m_afterByApp.value(current);
    }
    return loop;
}
