/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The entries of one run-after combo box, over a list shared by every box of a tab.
*/
#ifndef RUNAFTERCHOICEMODEL_H
#define RUNAFTERCHOICEMODEL_H

#include "appnamedata.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QVector>

/**
 * The applications the entries of one tab may run after, in the order they are offered.
 * Never changed once made: every run-after box of the tab shows the same one, and a
 * refresh makes a new one.
 */
class RunAfterChoices
{
public:
    explicit RunAfterChoices(const QList<AppNameData> &choices);

    const QList<AppNameData> &choices() const;
    /** The index of @p app in choices(), or -1. */
    int indexOf(const QString &app) const;

private:
    QList<AppNameData> m_choices;
    QHash<QString, int> m_indexByApp;
};

using SharedRunAfterChoices = QSharedPointer<const RunAfterChoices>;

/**
 * The entries of one run-after box: "(Not set)" with an empty name, then every shared
 * choice but the entry's own application. Each row keeps the text shown as
 * Qt::DisplayRole and the application name as Qt::UserRole.
 *
 * What differs from box to box is held here without copying the shared list: the
 * application left out, entries inserted above the list (a choice the list does not
 * offer, as QComboBox::insertItem() places it), and the icons set on rows (the warning
 * marker). The shared rows themselves cannot be removed or edited.
 */
class RunAfterChoiceModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /** Offers @p choices but @p hiddenApp, after an entry reading @p notSetText. */
    RunAfterChoiceModel(const SharedRunAfterChoices &choices, const QString &hiddenApp, const QString &notSetText, QObject *parent);
    ~RunAfterChoiceModel() override;

    /** Offers another list, with another application left out; drops the inserted entries and icons. */
    void setChoices(const SharedRunAfterChoices &choices, const QString &hiddenApp);
    SharedRunAfterChoices choices() const;

    /**
     * The first row whose Qt::UserRole data equals @p data exactly, as
     * QComboBox::findData() finds it but without reading every row; -1 when none does.
     */
    int rowOf(const QVariant &data) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** Icons on any row; text and name only on an inserted row. */
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    /** Empty entries above the shared list only, at the top or among the inserted ones. */
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    /** Inserted entries only. */
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Inserted
    {
        QString text;
        QVariant data;
    };

    /** The index in the shared list of @p row below the inserted entries and "(Not set)". */
    int sharedIndex(int row) const;

    SharedRunAfterChoices m_choices;
    int m_hiddenIndex = -1;
    QString m_notSetText;
    QVector<Inserted> m_inserted;
    QHash<int, QVariant> m_icons;
};

#endif
