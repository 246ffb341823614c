/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Classification of autostart entries. The numeric values travel through item roles
    and are compared as integers: they are part of the interface.
*/
#ifndef AUTOSTART_H
#define AUTOSTART_H

namespace Autostart {
enum Scope {
    PersonalUser = 0, ///< the user's own directories under the home directory
    SystemWide = 1, ///< the machine-wide directories
};

enum EntryType {
    DesktopFile = 0, ///< freedesktop.org autostart desktop entries
    ScriptFile = 1, ///< workspace scripts (any regular file)
    VeltDMFile = 2, ///< login-manager greeter desktop entries
};

enum EntryTrigger {
    BeforeSessionStartup = 0,
    Startup = 1,
    Logout = 2,
    BeforeShowLoginDialog = 3,
    AfterShowLoginDialog = 4,
};

enum EntryPhase {
    FirstPhase = 0, ///< "X-KDE-autostart-phase" absent or anything but 2
    SecondPhase = 1, ///< "X-KDE-autostart-phase" equal to 2
};

enum EditMode {
    DirectEditMode = 0, ///< works on the real directories
    TemporaryEditMode = 1, ///< works on a private copy of the directories
};

/** Item types of the settings page's tree, above the tree widget's user type 1000. */
enum CustomItemType {
    TopItemType = 1001,
    CheckableItemType = 1002,
    ChooseItemType = 1003,
};
} // namespace Autostart

#endif
