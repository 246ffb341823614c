/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The rows of AutostartModel: what one autostart file says.
*/
#ifndef AUTOSTARTMODELITEM_H
#define AUTOSTARTMODELITEM_H

#include "autostart.h"

#include <startupimpactprocessdata.h>

#include <QString>
#include <QStringList>

/** A row; used as it is for scripts. */
class AutostartModelItem
{
public:
    virtual ~AutostartModelItem() = default;

    Autostart::EntryType type = Autostart::DesktopFile;
    Autostart::EntryTrigger trigger = Autostart::Startup;
    QString name; ///< the entry's localized "Name"; a script's file name
    QString command; ///< "Exec"; for a script the target of a link, else empty
    QString filePath; ///< the file as found in the folder the model reads (the working copy, if any)
    QString iconName; ///< the theme icon: a desktop entry's "Icon"; a script's MIME type's, found when first asked for
};

/** A desktop entry with an enabled state; used as it is for login-manager entries. */
class AutostartModelDesktopItem : public AutostartModelItem
{
public:
    bool enabled = false;
};

/** An autostart desktop entry. */
class AutostartModelXdgDesktopItem : public AutostartModelDesktopItem
{
public:
    bool onlyInPlasma = false; ///< "OnlyShowIn" holds the exact word "KDE"
    Autostart::EntryPhase phase = Autostart::FirstPhase;
    QString appAfterName; ///< "X-KDE-autostart-after"
    QStringList onlyShowIn;
    QStringList notShowIn;
    bool notDeactivatable = false; ///< locked by the administrator (system-wide "X-VELT-Force-Hidden")
    StartUpImpactProcessData impactData; ///< the stored measurement, its category set
};

#endif
