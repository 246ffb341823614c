/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The directory table: which real folder holds the entries of each scope, type and
    trigger. Qt Core and POSIX only, so that the privileged helper takes its list of
    writable folders from the same table as the model.
*/
#ifndef AUTOSTARTDIRECTORIES_H
#define AUTOSTARTDIRECTORIES_H

#include "autostart.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace AutostartDirectories {
/**
 * The real directory of a scope, type and trigger, or an empty string for a combination
 * that has none. Personal paths are below HOME, or, when that is unset or empty, below the
 * home folder of the user database; empty when neither is known.
 */
QString sourceDirPath(Autostart::Scope scope, Autostart::EntryType type, Autostart::EntryTrigger trigger);

/** The triggers an entry type can have, in their fixed order. */
QList<Autostart::EntryTrigger> supportedTriggers(Autostart::EntryType type);

/** Every system-wide directory of the table, absolute, in the order of types and triggers. */
QStringList systemWidePaths();
} // namespace AutostartDirectories

#endif
