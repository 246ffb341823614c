/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostarttopitem.h"

#include "autostartcolumns.h"
#include "autostartusernames.h"

AutostartTopItem::AutostartTopItem(QTreeWidget *tree, Autostart::EntryType type)
    : QTreeWidgetItem(tree, Autostart::TopItemType)
    , m_entryType(type)
{
    setText(AutostartColumns::NameColumn, AutostartUserNames::typeUserName(type));
    setFlags(flags() & ~Qt::ItemIsSelectable);
}

Autostart::EntryType AutostartTopItem::entryType() const
{
    return m_entryType;
}

bool AutostartTopItem::operator<(const QTreeWidgetItem &other) const
{
    // Both sort orders ask "less" only; a stable sort then keeps the headers in place.
    if (other.type() == Autostart::TopItemType) {
        return false;
    }
    return QTreeWidgetItem::operator<(other);
}
