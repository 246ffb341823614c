/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The rule that decides what the session makes of one application name, shared by the
    per-name queries (which read one name's files) and the scan (which reads each file of
    both folders once). Both read with the fast reader, and KConfig reads a file again only
    when its text uses what the fast reader leaves to it.
*/
#ifndef XDGENTRYSTATE_P_H
#define XDGENTRYSTATE_P_H

#include "autostartsession.h"
#include "desktopentryparser.h"

#include <KDesktopFile>

#include <QByteArray>
#include <QString>

/** How reading one autostart file went. */
enum class AutostartFileRead {
    Read, ///< the text is complete
    NotRegularFile, ///< a FIFO, socket, device or folder (or a link to one); never opened
    TooLarge, ///< beyond AtomicFile::desktopEntrySizeLimit
    Failed, ///< missing or unreadable; the error tells why
};

/**
 * Reads the autostart file @p name of the folder @p dirFd (AT_FDCWD for a path) whole; a
 * link is read through. Only what a look at the entry shows to be a regular file is
 * opened, without blocking. Reading never changes the file or its mode. On any failure
 * @p text is empty and @p error, when given, receives the errno.
 */
AutostartFileRead readAutostartFile(int dirFd, const char *name, QByteArray *text, int *error = nullptr);

/** What one desktop file says about starting its application. */
struct XdgFileState
{
    QString name; ///< "Name", localized
    bool enabled = false; ///< not hidden, and the session lists let the session start it
    bool locked = false; ///< carries "X-VELT-Force-Hidden" (counts only system-wide)
    bool lockedEnabled = false; ///< the lock says shown, and the session lists agree
};

/**
 * Reads the state from a KConfigGroup or a DesktopEntryGroup. A file without a desktop
 * entry group is never started, so it reads as disabled.
 */
template<typename Group>
XdgFileState readXdgFileState(const Group &group)
{
    XdgFileState state;
    state.name = group.readEntry("Name", QString());
    if (!group.exists()) {
        return state;
    }
    const bool startsHere = group.readEntry("X-GNOME-Autostart-enabled", true) &&
        AutostartSession::isShownInCurrentSession(group.readXdgListEntry("OnlyShowIn"), group.readXdgListEntry("NotShowIn"));
    state.enabled = !group.readEntry("Hidden", false) && startsHere;
    state.locked = group.hasKey("X-VELT-Force-Hidden");
    state.lockedEnabled = !group.readEntry("X-VELT-Force-Hidden", false) && startsHere;
    return state;
}

/**
 * Calls @p read with the desktop entry group of @p text, a file's whole content: the fast
 * reader's, or KConfig's from @p path when the text uses what only KConfig reads.
 * @p read takes either group type (a generic lambda) and returns the same type for both.
 */
template<typename Read>
auto withDesktopEntryGroup(const QByteArray &text, const QString &path, Read read)
{
    const DesktopEntryGroup group = DesktopEntryGroup::parse(text);
    if (group.isExact()) {
        return read(group);
    }
    const KDesktopFile file(path);
    return read(file.desktopGroup());
}

/**
 * The cross-scope rule: a personal file shadows the system-wide one of the same name,
 * unless that carries the administrator's lock. Either file may be absent (null). Each
 * out-parameter may be null; @p userAppName is left alone when neither file exists.
 */
inline void resolveXdgEntry(const XdgFileState *system, const XdgFileState *personal, bool *enabled, bool *notDeactivatable, QString *userAppName)
{
    bool result = false;
    const bool locked = system && system->locked;
    if (system) {
        result = locked ? system->lockedEnabled : system->enabled;
        if (userAppName) {
            *userAppName = system->name;
        }
    }
    if (personal && !locked) {
        result = personal->enabled;
        if (userAppName) {
            *userAppName = personal->name;
        }
    }
    if (enabled) {
        *enabled = result;
    }
    if (notDeactivatable) {
        *notDeactivatable = locked;
    }
}

#endif
