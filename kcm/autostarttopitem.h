/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The group header of one entry type in the settings page's tree.
*/
#ifndef AUTOSTARTTOPITEM_H
#define AUTOSTARTTOPITEM_H

#include "autostart.h"

#include <QTreeWidgetItem>

/**
 * A top-level row that names an entry type. It cannot be selected, and sorting the tree
 * never moves group headers among themselves: they keep the order they were created in.
 */
class AutostartTopItem : public QTreeWidgetItem
{
public:
    /** Appends the header to @p tree, showing the type's name in the first column. */
    AutostartTopItem(QTreeWidget *tree, Autostart::EntryType type);

    Autostart::EntryType entryType() const;

    /** Never less than another group header; otherwise the ordinary comparison. */
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    const Autostart::EntryType m_entryType;
};

#endif
