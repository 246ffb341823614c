/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Adding, removing and editing the entries of the settings page's current tab.
*/
#ifndef ENTRYACTIONS_H
#define ENTRYACTIONS_H

#include "autostart.h"

#include <QList>
#include <QModelIndex>
#include <QObject>

class AutostartModule;
class QPushButton;
class QTreeWidgetItem;

/**
 * The page's buttons and double click on entries: each asks what it needs in a dialog
 * and changes the model of the tab shown, whose tree then follows. A failure is shown
 * as a warning.
 */
class EntryActions : public QObject
{
    Q_OBJECT

public:
    /** The page's buttons; not owned. */
    struct Buttons
    {
        QPushButton *add;
        QPushButton *remove;
        QPushButton *properties;
        QPushButton *advanced;
    };

    /** Works on the tabs of @p module, which is also the parent; the menu of types opens above the Add button. */
    EntryActions(AutostartModule *module, const Buttons &buttons);

    /** Enables the buttons for what may be done in the tab shown and to its current entry. */
    void updateButtons();

    /** Adds an entry to the current tab: of its one writable type, or of a type chosen from a menu. */
    void add();
    /** Asks, window-modal, for an entry of @p type and adds it to the tab shown when the dialog finishes. */
    void addByType(Autostart::EntryType type);
    /** Removes the entries selected in the current tab, after asking when there are several. */
    void removeSelected();
    /**
     * Asks whether to remove the entries of @p indexes (rows of the current model). One
     * entry of a working copy is removed without asking, as nothing is lost before Apply.
     * @return whether to go on
     */
    bool confirmRemoval(const QList<QModelIndex> &indexes);
    /** Opens the desktop-entry editor on @p item; an accepted edit reloads its row. */
    void edit(QTreeWidgetItem *item);
    /** Asks whether the current entry starts only in Plasma. */
    void editAdvanced();

private:
    void addProgram(Autostart::EntryType type);
    void addScript();

    AutostartModule *m_module;
    Buttons m_buttons;
};

#endif
