/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The names under which the settings page shows entry types, triggers, phases and
    startup-impact categories.
*/
#ifndef AUTOSTARTUSERNAMES_H
#define AUTOSTARTUSERNAMES_H

#include "autostart.h"

#include <startupimpact.h>

#include <QString>

/**
 * Translated, user-visible names of the autostart enumerations.
 *
 * The settings page and its tree items both take every such text from here; the page
 * class offers the same operations under its own name. Every value outside an
 * enumeration gives an empty string, never a number.
 */
class AutostartUserNames
{
public:
    static QString typeUserName(Autostart::EntryType type);
    static QString triggerUserName(Autostart::EntryTrigger trigger);
    static QString phaseUserName(Autostart::EntryPhase phase);
    static QString startUpImpactCategoryUserName(StartUpImpact::Category category);
};

#endif
