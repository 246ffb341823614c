/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTVELTSETTINGS_P_H
#define STARTUPIMPACTVELTSETTINGS_P_H

#include "startupimpactveltsettings.h"

class StartUpImpactVeltSettingsPrivate
{
public:
    explicit StartUpImpactVeltSettingsPrivate(StartUpImpactVeltSettings::Scope scope)
        : scope(scope)
    {
    }

    /* Fixed at construction; it picks the theme file that loading and saving use. */
    const StartUpImpactVeltSettings::Scope scope;
    /* Stays off until it is set directly or loaded from the theme file. */
    bool startupAnalyzeEnable = false;
};

#endif
