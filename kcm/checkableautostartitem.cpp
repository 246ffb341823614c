/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "checkableautostartitem.h"

#include "autostartcolumns.h"
#include "startdecision.h"

#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

using namespace AutostartColumns;

// Passes CheckableItemType to the typed constructor, so a plain checkable row and a subclass row
// go through the same set-up of the status box.
CheckableAutoStartItem::CheckableAutoStartItem(const QString &filePath, QTreeWidgetItem *parent)
    : CheckableAutoStartItem(filePath, Autostart::CheckableItemType, parent)
{
}

CheckableAutoStartItem::CheckableAutoStartItem(const QString &filePath, Autostart::CustomItemType type, QTreeWidgetItem *parent)
    : AutostartItem(filePath, type, parent)
{
    // Set here rather than in the delegating constructor so subclasses that pass their own type
    // also start with an unticked status box; without it, setChecked() would ignore every call,
    // since it needs a status box.
    setStatusCheckable(true);
}

bool CheckableAutoStartItem::isCheckable(int column) const
{
    // A null check state is how Qt marks a cell without a box; Qt::Unchecked is still a non-null
    // value, so an unticked box counts as checkable.
    return !data(column, Qt::CheckStateRole).isNull();
}

void CheckableAutoStartItem::setCheckable(int column, bool checkable)
{
    // Storing a null QVariant removes the box altogether, so the cell paints no indicator.
    setData(column, Qt::CheckStateRole, checkable ? QVariant(Qt::Unchecked) : QVariant());
}

bool CheckableAutoStartItem::isChecked(int column) const
{
    const QVariant state = data(column, Qt::CheckStateRole);
    // A column without a box reports false, the same as an unticked one.
    return !state.isNull() && state.toInt() == Qt::Checked;
}

void CheckableAutoStartItem::setChecked(int column, bool checked)
{
    if (!isStatusCheckable()) {
        return;
    }
    // Writing a check state to a column that had no box gives it one, so this can also make a
    // column checkable while the status column has a box.
    setData(column, Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
}

bool CheckableAutoStartItem::isStatusCheckable() const
{
    return isCheckable(StatusColumn);
}

void CheckableAutoStartItem::setStatusCheckable(bool checkable)
{
    setCheckable(StatusColumn, checkable);
}

bool CheckableAutoStartItem::isStatusChecked() const
{
    return isChecked(StatusColumn);
}

void CheckableAutoStartItem::setStatusChecked(bool checked)
{
    setChecked(StatusColumn, checked);
}

bool CheckableAutoStartItem::isDeactivatableCheckable() const
{
    return isCheckable(DeactivatableColumn);
}

void CheckableAutoStartItem::setDeactivatableCheckable(bool checkable)
{
    setCheckable(DeactivatableColumn, checkable);
}

bool CheckableAutoStartItem::isDeactivatableChecked() const
{
    return isChecked(DeactivatableColumn);
}

void CheckableAutoStartItem::setDeactivatableChecked(bool checked)
{
    setChecked(DeactivatableColumn, checked);
}

void CheckableAutoStartItem::setWarningForStatusCoulmn(const QString &text)
{
    setToolTip(StatusColumn, text);
    QTreeWidget *tree = treeWidget();
    // Without a tree there is no style to take the icon from, so a detached item keeps the tool
    // tip but gets no icon, and none is added when it is later inserted.
    setIcon(StatusColumn, tree && !text.isEmpty() ? tree->style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}

void CheckableAutoStartItem::resetWarningForStatusColumn()
{
    setWarningForStatusCoulmn(QString());
}

void CheckableAutoStartItem::setStartDecision(const StartDecision &decision, const QString &toolTip)
{
    // The given tool tip is always the first line. For example, "Enabled" with reasons A and B
    // gives "Enabled\nA\nB".
    QStringList lines {toolTip};
    for (const StartReason &reason : decision.reasons) {
        lines.append(reason.translatedText(TRANSLATION_DOMAIN));
    }
    setToolTip(StatusColumn, lines.join(QLatin1Char('\n')));
    // Ticked but never started looks fine otherwise; a disabled entry is expected not to start.
    QTreeWidget *tree = treeWidget();
    // Only enabled-but-not-starting counts: enabled true and starts false shows the warning, while
    // a disabled entry never does.
    const bool broken = decision.enabled && !decision.starts;
    // This replaces any icon left by setWarningForStatusCoulmn() on the same column.
    setIcon(StatusColumn, tree && broken ? tree->style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}
