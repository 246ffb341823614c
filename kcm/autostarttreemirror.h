/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    One tab's tree as a mirror of its model.
*/
#ifndef AUTOSTARTTREEMIRROR_H
#define AUTOSTARTTREEMIRROR_H

#include "autostart.h"

#include <QHash>
#include <QIcon>
#include <QModelIndex>
#include <QObject>

class AutostartItem;
class AutostartModel;
class AutostartTopItem;
class AutostartTreeWidget;
class ChooseAutoStartItem;
class CheckableAutoStartItem;
class QTreeWidgetItem;
class RunAfterColumn;

/**
 * Keeps the tree of one scope in line with that scope's model: a group header per entry
 * type, a row per entry, every column written from the model's roles. Rows follow the
 * model's inserted and changed rows; a click on a check box or a choice in a combo box
 * goes to the model, and the row shows the file's value again when the model refuses it.
 * The run-after column is left to @p runAfter, which is told when it may be stale.
 */
class AutostartTreeMirror : public QObject
{
    Q_OBJECT

public:
    /** Mirrors @p model in @p tree; neither is owned. Call prepare() once, then reload(). */
    AutostartTreeMirror(Autostart::Scope scope, AutostartModel *model, AutostartTreeWidget *tree, RunAfterColumn *runAfter, QObject *parent);

    Autostart::Scope scope() const;
    AutostartModel *model() const;
    AutostartTreeWidget *tree() const;

    /** Sets up the tree's columns, headers and sorting. */
    void prepare();
    /** Loads the model afresh and rebuilds every row and header. */
    void reload();
    /** Forgets every row, without touching the tree. */
    void forgetItems();

    QHash<Autostart::EntryType, AutostartTopItem *> topItems() const;
    /** The group header of @p type, or null. */
    AutostartTopItem *topItem(Autostart::EntryType type) const;

    /** The model row of an entry row of the tree (column 0), or an invalid index. */
    QModelIndex indexFromItem(QTreeWidgetItem *item) const;
    /** The entry row that shows a model row, or null. */
    AutostartItem *itemFromIndex(const QModelIndex &index) const;

    /**
     * Writes every column of one row. @p triggers is the model's
     * writableSupportedTriggers() of the row's type when the caller has it already;
     * null looks it up.
     */
    void updateItem(AutostartItem *item, const QModelIndex &index, const QList<Autostart::EntryTrigger> *triggers = nullptr);
    /** Deletes the entry row @p item, whose model row is gone. */
    void removeItem(AutostartItem *item, Autostart::EntryType type, const QString &filePath);
    /** Fits the columns to what the rows hold, but for the command's. */
    void resizeColumns();

Q_SIGNALS:
    /** Rows were added or changed in the model, by the page or by itself. */
    void rowsChanged();

private:
    void addTopItem(Autostart::EntryType type);
    void rowsInserted(const QModelIndex &parent, int first, int last);
    /** Creates and fills the rows of @p first to @p last; the caller resizes the columns. */
    void insertItems(int first, int last);
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    void updateNameColumn(AutostartItem *item, const QModelIndex &index);
    void updateStatusColumn(CheckableAutoStartItem *item, const QModelIndex &index, bool enabled);
    void updateStatusState(QTreeWidgetItem *item, bool enabled);
    /** Whether @p item is a personal entry that a system-wide lock makes the session ignore. */
    bool isIgnored(const AutostartItem *item, Autostart::EntryType type) const;
    void updateDeactivatableColumn(CheckableAutoStartItem *item, const QModelIndex &index, bool statusCheckable);
    void updateNotDeactivatableState(QTreeWidgetItem *item, bool notDeactivatable);
    void updatePhaseColumn(AutostartItem *item, const QModelIndex &index);
    void updateImpactColumn(AutostartItem *item, const QModelIndex &index);
    void updateComboBoxes(ChooseAutoStartItem *item, const QModelIndex &index, const QList<Autostart::EntryTrigger> *triggers);

    void itemClicked(QTreeWidgetItem *item, int column);
    void comboBoxChanged(ChooseAutoStartItem *item, int column, const QVariant &value);
    /** Makes @p item stand for the file its row now has, after a change that moved the file. */
    void followFilePath(AutostartItem *item, const QModelIndex &index);

    Autostart::Scope m_scope;
    AutostartModel *m_model;
    AutostartTreeWidget *m_tree;
    RunAfterColumn *m_runAfter;
    QHash<Autostart::EntryType, AutostartTopItem *> m_topItems;
    QHash<QString, AutostartItem *> m_itemsByFilePath;
    QIcon m_fallbackIcon;
};

#endif
