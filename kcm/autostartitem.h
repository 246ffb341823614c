/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    An entry row of the settings page's tree.
*/
#ifndef AUTOSTARTITEM_H
#define AUTOSTARTITEM_H

#include "autostart.h"

#include <QObject>
#include <QString>
#include <QTreeWidgetItem>

/**
 * A row that stands for one autostart file. It is also a QObject, so that rows with
 * widgets in their cells can connect to them; it has no meta-object of its own.
 */
class AutostartItem : public QTreeWidgetItem, public QObject
{
public:
    /** A child of @p parent of the given item type. */
    AutostartItem(const QString &filePath, Autostart::CustomItemType type, QTreeWidgetItem *parent);
    ~AutostartItem() override;

    /** The file as the model reports it (in the model's working copy, if it has one). */
    QString filePath() const;
    void setFilePath(const QString &filePath);

private:
    QString m_filePath;
};

#endif
