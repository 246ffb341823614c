/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "runafterchoicemodel.h"

// Supplies the list behind a run-after choice box. Rows come in three bands: rows inserted by the
// owner at the top, then one "not set" row, then the shared list of applications with one hidden
// application left out. RunAfterChoices holds that list and an index by application and is shared
// through SharedRunAfterChoices, so many boxes can use one list. Each model keeps only its hidden
// index, its inserted rows and its per-row icons. Display and Edit roles give the text shown and
// UserRole the application's file name; only inserted rows can be changed, and icons move with
// their rows.
RunAfterChoices::RunAfterChoices(const QList<AppNameData> &choices)
    : m_choices(choices)
{
    m_indexByApp.reserve(choices.size());
    for (int i = 0; i < choices.size(); ++i) {
        // If an application appears twice, its later position wins.
        m_indexByApp.insert(choices.at(i).second, i);
    }
}

const QList<AppNameData> &RunAfterChoices::choices() const
{
    return m_choices;
}

int RunAfterChoices::indexOf(const QString &app) const
{
    return m_indexByApp.value(app, -1);
}

RunAfterChoiceModel::RunAfterChoiceModel(const SharedRunAfterChoices &choices, const QString &hiddenApp, const QString &notSetText, QObject *parent)
    : QAbstractListModel(parent)
    , m_notSetText(notSetText)
{
    // A null pointer is replaced by an empty list, so m_choices is never null.
    m_choices = choices ? choices : SharedRunAfterChoices::create(QList<AppNameData>());
    // -1 when hiddenApp is empty or not in the list; then nothing is hidden.
    m_hiddenIndex = m_choices->indexOf(hiddenApp);
}

RunAfterChoiceModel::~RunAfterChoiceModel() = default;

void RunAfterChoiceModel::setChoices(const SharedRunAfterChoices &choices, const QString &hiddenApp)
{
    beginResetModel();
    m_choices = choices ? choices : SharedRunAfterChoices::create(QList<AppNameData>());
    m_hiddenIndex = m_choices->indexOf(hiddenApp);
    // Inserted rows and icons are dropped because the reset renumbers every row.
    m_inserted.clear();
    m_icons.clear();
    endResetModel();
}

SharedRunAfterChoices RunAfterChoiceModel::choices() const
{
    return m_choices;
}

int RunAfterChoiceModel::rowOf(const QVariant &data) const
{
    // Inserted rows are matched first, by their exact data.
    for (int row = 0; row < m_inserted.size(); ++row) {
        if (m_inserted.at(row).data == data) {
            return row;
        }
    }
    if (data.userType() != QMetaType::QString) {
        return -1;
    }
    const QString app = data.toString();
    if (app.isEmpty()) {
        // An empty name stands for the "not set" row, which sits directly after the inserted rows.
        return m_inserted.size();
    }
    const int index = m_choices->indexOf(app);
    if (index < 0 || index == m_hiddenIndex) {
        return -1;
    }
    // Example: with 2 inserted rows and the hidden application at index 1, the application at
    // index 3 is on row 2 + 1 + 2 = 5.
    return m_inserted.size() + 1 + (m_hiddenIndex >= 0 && index > m_hiddenIndex ? index - 1 : index);
}

int RunAfterChoiceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // Example: 2 inserted rows, 1 "not set" row and 5 choices with one hidden gives 7 rows.
    return m_inserted.size() + 1 + m_choices->choices().size() - (m_hiddenIndex >= 0 ? 1 : 0);
}

int RunAfterChoiceModel::sharedIndex(int row) const
{
    // This is the inverse of rowOf(): with 2 inserted rows and hidden index 1, row 5 gives index
    // 2, which is shifted past the hidden one to 3.
    const int index = row - m_inserted.size() - 1;
    return m_hiddenIndex >= 0 && index >= m_hiddenIndex ? index + 1 : index;
}

QVariant RunAfterChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= rowCount()) {
        return QVariant();
    }
    const int row = index.row();
    if (role == Qt::DecorationRole) {
        // Icons are looked up by row number, so any row, "not set" included, can have one.
        return m_icons.value(row);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole) {
        return QVariant();
    }
    const bool isText = role != Qt::UserRole;
    if (row < m_inserted.size()) {
        const Inserted &inserted = m_inserted.at(row);
        return isText ? QVariant(inserted.text) : inserted.data;
    }
    if (row == m_inserted.size()) {
        // The "not set" row's data is an empty string, which rowOf() maps back to this row.
        return isText ? m_notSetText : QString(QLatin1String(""));
    }
    const AppNameData &choice = m_choices->choices().at(sharedIndex(row));
    return isText ? choice.first : choice.second;
}

bool RunAfterChoiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= rowCount()) {
        return false;
    }
    const int row = index.row();
    if (role == Qt::DecorationRole) {
        if (value.isNull()) {
            m_icons.remove(row);
        } else {
            m_icons.insert(row, value);
        }
    } else if (row < m_inserted.size() && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        m_inserted[row].text = value.toString();
    } else if (row < m_inserted.size() && role == Qt::UserRole) {
        m_inserted[row].data = value;
    } else {
        return false;
    }
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

bool RunAfterChoiceModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // New rows go only into the inserted band: inserting at m_inserted.size() places them just
    // above the "not set" row.
    if (parent.isValid() || row < 0 || row > m_inserted.size() || count < 1) {
        return false;
    }
    beginInsertRows(parent, row, row + count - 1);
    m_inserted.insert(row, count, Inserted());
    // The icons belong to rows, which move down.
    QHash<int, QVariant> icons;
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        // Example: inserting 2 rows at row 1 moves the icon of row 3 to row 5, while the icon of
        // row 0 stays.
        icons.insert(it.key() >= row ? it.key() + count : it.key(), it.value());
    }
    m_icons = icons;
    endInsertRows();
    return true;
}

bool RunAfterChoiceModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Only inserted rows can be removed.
    if (parent.isValid() || row < 0 || count < 1 || row + count > m_inserted.size()) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    m_inserted.remove(row, count);
    QHash<int, QVariant> icons;
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        // Icons of the removed rows are dropped, and those below move up by count.
        if (it.key() >= row + count) {
            icons.insert(it.key() - count, it.value());
        } else if (it.key() < row) {
            icons.insert(it.key(), it.value());
        }
    }
    m_icons = icons;
    endRemoveRows();
    return true;
}

Qt::ItemFlags RunAfterChoiceModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Rows are not flagged editable, so a view will not open an editor even on rows that setData()
    // accepts.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
