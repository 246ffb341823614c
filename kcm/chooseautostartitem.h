/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    An entry row with combo boxes in its cells.
*/
#ifndef CHOOSEAUTOSTARTITEM_H
#define CHOOSEAUTOSTARTITEM_H

#include "appnamedata.h"
#include "checkableautostartitem.h"
#include "runafterchoicemodel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

class QComboBox;

/**
 * An entry row that can carry combo boxes: triggers in the trigger column, phases in the
 * phase column, and the applications to start after in the run-after column.
 *
 * The item owns its combo boxes and deletes them with itself; a box deleted from
 * elsewhere is forgotten at once. Filling a box and setting its current entry never
 * emits askChange(): only a choice the user makes does.
 */
class ChooseAutoStartItem : public CheckableAutoStartItem
{
    Q_OBJECT

public:
    /** An item of type ChooseItemType with an unticked status box and no combo boxes. */
    ChooseAutoStartItem(const QString &filePath, QTreeWidgetItem *parent);
    ~ChooseAutoStartItem() override;

    /**
     * Creates or deletes the combo box of @p column. A box is only created while the item
     * is in a tree: it lives in a cell of that tree.
     */
    void setComboBoxExist(int column, bool exist);
    bool isComboBoxExist(int column) const;
    /** The combo box of @p column, or null. */
    QComboBox *findComboBox(int column) const;
    /** The column of one of this item's combo boxes, or -1. */
    int findComboBoxColumn(QComboBox *comboBox) const;
    /** False without a combo box. */
    bool isComboBoxEnabled(int column) const;
    void setComboBoxEnable(int column, bool enable);

    void setTriggers(const QList<Autostart::EntryTrigger> &triggers);
    void setPhases(const QList<Autostart::EntryPhase> &phases);
    /** Both phases, first and second. */
    void setStandartPhases();
    /** "(Not set)" with an empty name, then @p names in their order; clears the run-after warning. */
    void setAppAfterNames(const QList<AppNameData> &names);
    /**
     * "(Not set)" with an empty name, then every entry of @p choices but @p hiddenApp,
     * in their order, without copying them: the boxes of a whole tab share one list.
     * Clears the run-after warning; the current entry is to be set again.
     */
    void setAppAfterChoices(const SharedRunAfterChoices &choices, const QString &hiddenApp);
    /**
     * Replaces the entries of @p comboBox by (text, data) pairs, the data in Qt::UserRole.
     * A pair whose data holds an int is inserted at that index (past the end: appended);
     * any other pair is appended. Nothing for a null box.
     */
    void setItems(QComboBox *comboBox, const QList<QPair<QString, QVariant>> &items);

    void setCurrentTrigger(Autostart::EntryTrigger trigger);
    /** The chosen trigger; BeforeSessionStartup (0) without a trigger box. */
    Autostart::EntryTrigger currentTrigger() const;
    void setCurrentPhase(Autostart::EntryPhase phase);
    /** The chosen phase; FirstPhase (0) without a phase box. */
    Autostart::EntryPhase currentPhase() const;
    /** Selects @p appName (added at the top under its own name when missing); clears the run-after warning. */
    void setCurrentAppAfterName(const QString &appName);
    /** The same, but a missing @p appName is added under @p text (its own name when empty). */
    void setCurrentAppAfterName(const QString &appName, const QString &text);
    /** The chosen application file name; empty for "(Not set)" or without a box. */
    QString currentAppAfterName() const;

    /**
     * Makes the entry whose data equals @p data (exactly) current; when there is none, a
     * new first entry of @p text and @p data is inserted and made current. Nothing for a
     * null box.
     */
    void setCurrentData(QComboBox *comboBox, const QVariant &data, const QString &text);
    /** The current entry's Qt::UserRole data; null for a null box. */
    QVariant getCurrentData(QComboBox *comboBox) const;

    /**
     * Puts @p text as tool tip on the run-after box, and the style's warning icon on its
     * current entry when the text is not empty; an empty text removes both.
     */
    void setWarningForCurrentAppAfterName(const QString &text);
    void resetWarningForCurrentAppAfterName();

    /**
     * For a column with a combo box: no display text (nothing is painted under the box)
     * and the box's size hint as Qt::SizeHintRole. Otherwise the ordinary data.
     */
    QVariant data(int column, int role) const override;
    /** Compares the current data of combo boxes, or the display data, with variantLessThan(). */
    bool operator<(const QTreeWidgetItem &other) const override;

    /**
     * Numbers (bool, the integer types, QChar) compare as 64-bit integers, as doubles
     * when one side is floating; everything else by its string form in the locale's
     * collation.
     */
    static bool variantLessThan(const QVariant &a, const QVariant &b);

Q_SIGNALS:
    /** The user chose an entry with @p data in the combo box of @p column. */
    void askChange(ChooseAutoStartItem *item, int column, const QVariant &data);

private Q_SLOTS:
    void slotIndexChanged(int index);
    void removeComboBoxStartup(QObject *object);

private:
    QHash<int, QComboBox *> m_comboBoxes;
    QHash<QComboBox *, int> m_comboBoxColumns;
};

#endif
