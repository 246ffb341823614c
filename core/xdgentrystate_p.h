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

#include "autostart.h"
#include "autostartsession.h"
#include "desktopentryparser.h"

#include <KDesktopFile>

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    bool readable = true; ///< false when the file was there but could not be read
    bool hasGroup = false; ///< has a desktop entry group
    bool enabled = false; ///< not hidden, and the session lists let the session start it
    bool locked = false; ///< carries "X-VELT-Force-Hidden" (counts only system-wide)
    bool lockedEnabled = false; ///< the lock does not hide it, and neither does anything else
    // What the answers above come from, for saying why; each value text is read only
    // when its key keeps the entry from starting.
    bool hidden = false; ///< "Hidden" is true
    bool autostartDisabled = false; ///< "X-GNOME-Autostart-enabled" is false
    bool forceHidden = false; ///< "X-VELT-Force-Hidden" is there and true
    QString hiddenValue;
    QString autostartEnabledValue;
    QString forceHiddenValue;
    QStringList onlyShowIn; ///< "OnlyShowIn", when it names none of the session's desktops
    QStringList notShowIn; ///< "NotShowIn", when it names one of them
    QString type; ///< "Type"
    QString exec; ///< "Exec"
    QString tryExec; ///< "TryExec"
    Autostart::EntryPhase phase = Autostart::FirstPhase;
    QString after; ///< "X-KDE-autostart-after"
};

/**
 * Reads the state from a KConfigGroup or a DesktopEntryGroup. A file without a desktop
 * entry group is never started, so it reads as disabled.
 *
 * "X-VELT-Force-Hidden" locks the entry whatever its value; true hides it, and any other
 * value leaves the entry to the keys every reader of the file knows, "Hidden" among them.
 */
template<typename Group>
XdgFileState readXdgFileState(const Group &group)
{
    XdgFileState state;
    state.name = group.readEntry("Name", QString());
    if (!group.exists()) {
        return state;
    }
    state.hasGroup = true;
    const QStringList onlyShowIn = group.readXdgListEntry("OnlyShowIn");
    const QStringList notShowIn = group.readXdgListEntry("NotShowIn");
    state.hidden = group.readEntry("Hidden", false);
    state.autostartDisabled = !group.readEntry("X-GNOME-Autostart-enabled", true);
    const bool shownHere = AutostartSession::isShownInCurrentSession(onlyShowIn, QStringList());
    const bool notExcluded = AutostartSession::isShownInCurrentSession(QStringList(), notShowIn);
    state.enabled = !state.hidden && !state.autostartDisabled && shownHere && notExcluded;
    state.locked = group.hasKey("X-VELT-Force-Hidden");
    state.forceHidden = state.locked && group.readEntry("X-VELT-Force-Hidden", false);
    state.lockedEnabled = state.enabled && !state.forceHidden;
    if (state.hidden) {
        state.hiddenValue = group.readEntry("Hidden", QString());
    }
    if (state.autostartDisabled) {
        state.autostartEnabledValue = group.readEntry("X-GNOME-Autostart-enabled", QString());
    }
    if (state.forceHidden) {
        state.forceHiddenValue = group.readEntry("X-VELT-Force-Hidden", QString());
    }
    if (!shownHere) {
        state.onlyShowIn = onlyShowIn;
    }
    if (!notExcluded) {
        state.notShowIn = notShowIn;
    }
    state.type = group.readEntry("Type", QString());
    state.exec = group.readEntry("Exec", QString());
    state.tryExec = group.readEntry("TryExec", QString());
    bool ok = false;
    const ushort phase = group.readEntry("X-KDE-autostart-phase", QString()).toUShort(&ok);
    state.phase = (ok && phase == 2) ? Autostart::SecondPhase : Autostart::FirstPhase;
    state.after = group.readEntry("X-KDE-autostart-after", QString());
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
