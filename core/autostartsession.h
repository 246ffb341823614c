/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The session an entry is started in: its name, the desktops it runs as, and the rule
    that decides from an entry's session lists whether it starts there.
*/
#ifndef AUTOSTARTSESSION_H
#define AUTOSTARTSESSION_H

#include <QString>
#include <QStringList>

namespace AutostartSession {
/**
 * The upper-cased name of the running session, "VELT" when none is reported.
 * Computed once per process.
 */
QString currentSessionName();

/**
 * The desktops this session runs as, which "OnlyShowIn" and "NotShowIn" are compared
 * with (ignoring case): every element of XDG_CURRENT_DESKTOP, and the session's own name.
 * The listing, the editing rules and the start list all decide through this one rule.
 * Computed once per process.
 */
QStringList currentDesktopNames();

/** Whether session lists let the current session start an entry. */
bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn);

/**
 * Changes session lists so that the current session starts the entry: the session's name
 * is added to an "OnlyShowIn" that names none of its desktops, and every element of
 * "NotShowIn" that names one of them is removed.
 */
void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn);
} // namespace AutostartSession

#endif
