/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    An entry row with check boxes and a warning marker.
*/
#ifndef CHECKABLEAUTOSTARTITEM_H
#define CHECKABLEAUTOSTARTITEM_H

#include "autostartitem.h"

struct StartDecision;

/**
 * An entry row whose status column (and, where the page asks for it, its deactivatable
 * column) holds a check box.
 *
 * A check box is ordinary item data: a column has one while its Qt::CheckStateRole data
 * is not null, and it is ticked while that data is Qt::Checked.
 */
class CheckableAutoStartItem : public AutostartItem
{
public:
    /** An item of type CheckableItemType; the status column gets an unticked box. */
    CheckableAutoStartItem(const QString &filePath, QTreeWidgetItem *parent);
    /** The same with another item type, for subclasses. */
    CheckableAutoStartItem(const QString &filePath, Autostart::CustomItemType type, QTreeWidgetItem *parent);

    bool isCheckable(int column) const;
    /** Gives @p column an unticked box, or removes its box. */
    void setCheckable(int column, bool checkable);
    bool isChecked(int column) const;
    /**
     * Ticks or unticks the box of @p column. Does nothing, in any column, while the
     * status column has no box: an entry whose status cannot be changed shows no other
     * state either.
     */
    void setChecked(int column, bool checked);

    bool isStatusCheckable() const;
    void setStatusCheckable(bool checkable);
    bool isStatusChecked() const;
    void setStatusChecked(bool checked);

    bool isDeactivatableCheckable() const;
    void setDeactivatableCheckable(bool checkable);
    bool isDeactivatableChecked() const;
    void setDeactivatableChecked(bool checked);

    /**
     * Puts @p text as tool tip on the status column, with the style's warning icon when
     * the text is not empty and the item is in a tree; an empty text removes both.
     */
    void setWarningForStatusCoulmn(const QString &text);
    void resetWarningForStatusColumn();

    /**
     * Shows on the status column whether the entry starts in this session: @p toolTip,
     * then every reason of @p decision that keeps it from starting, one a line. An entry
     * that is enabled but will not start (its program is missing, say) gets the warning
     * icon; any other loses it.
     */
    void setStartDecision(const StartDecision &decision, const QString &toolTip);
};

#endif
