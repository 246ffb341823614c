/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartitem.h"

// The item type is handed to QTreeWidgetItem, so it becomes the row's type().
AutostartItem::AutostartItem(const QString &filePath, Autostart::CustomItemType type, QTreeWidgetItem *parent)
    : QTreeWidgetItem(parent, type)
    , m_filePath(filePath)
{
}

AutostartItem::~AutostartItem() = default;

QString AutostartItem::filePath() const
{
    return m_filePath;
}

void AutostartItem::setFilePath(const QString &filePath)
{
    // Only the stored path changes; the row's texts and cells are not touched here.
    m_filePath = filePath;
}
