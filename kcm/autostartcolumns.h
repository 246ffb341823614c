/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The columns of the settings page's trees.
*/
#ifndef AUTOSTARTCOLUMNS_H
#define AUTOSTARTCOLUMNS_H

namespace AutostartColumns {
enum Column : int {
    NameColumn = 0, ///< the entry's name; the group name on a group header
    CommandColumn = 1,
    StatusColumn = 2, ///< the status check box, with a warning marker
    TriggerColumn = 3, ///< combo box of Autostart::EntryTrigger values
    DeactivatableColumn = 4, ///< the deactivatable check box
    PhaseColumn = 5, ///< combo box of Autostart::EntryPhase values
    AppAfterColumn = 6, ///< combo box of the applications to start after, with a warning marker
    StartUpImpactColumn = 7,
    ColumnCount = 8,
};
} // namespace AutostartColumns

#endif
