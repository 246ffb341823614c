/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartusernames.h"

#include <KLocalizedString>

// Each call translates its label afresh through i18n; nothing is cached here, so every call
// returns a newly translated string.
QString AutostartUserNames::typeUserName(Autostart::EntryType type)
{
    switch (type) {
    case Autostart::DesktopFile:
        return i18n("Desktop File");
    case Autostart::ScriptFile:
        return i18n("Script File");
    case Autostart::VeltDMFile:
        return i18n("Velt login manager");
    }
    // Reached only by a value that no case names, such as an integer cast into the enumeration.
    return QString();
}

// Five triggers have labels, two of them for the login dialog. The switch has no default, so an
// unnamed value falls through to the return after it.
QString AutostartUserNames::triggerUserName(Autostart::EntryTrigger trigger)
{
    switch (trigger) {
    case Autostart::BeforeSessionStartup:
        return i18n("Before session startup");
    case Autostart::Startup:
        return i18n("Startup");
    case Autostart::Logout:
        return i18n("Logout");
    case Autostart::BeforeShowLoginDialog:
        return i18n("Before show login dialog");
    case Autostart::AfterShowLoginDialog:
        return i18n("After show login dialog");
    }
    return QString();
}

// Only the first and second phases have labels; any other phase value gives the string returned
// below.
QString AutostartUserNames::phaseUserName(Autostart::EntryPhase phase)
{
    switch (phase) {
    case Autostart::FirstPhase:
        return i18n("First");
    case Autostart::SecondPhase:
        return i18n("Second");
    }
    return QString();
}

// Four categories, one word each, with the same fall-through to an empty string after the switch
// as the other functions.
QString AutostartUserNames::startUpImpactCategoryUserName(StartUpImpact::Category category)
{
    switch (category) {
    case StartUpImpact::Unknown:
        // Spelled so on purpose: the column has always shown this text.
        return i18n("Unknow");
    case StartUpImpact::Low:
        return i18n("Low");
    case StartUpImpact::Medium:
        return i18n("Medium");
    case StartUpImpact::High:
        return i18n("High");
    }
    return QString();
}
