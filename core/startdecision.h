/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Why an autostart desktop entry does or does not start in this session: one value that
    the listing, the start, the terminal's explanation and the settings page all read.
*/
#ifndef STARTDECISION_H
#define STARTDECISION_H

#include "autostart.h"

#include <KLazyLocalizedString>

#include <QString>
#include <QStringList>
#include <QVector>

/** One thing that keeps an entry from starting, naming the key, its value and the file. */
class StartReason
{
public:
    enum Kind {
        Unreadable, ///< the file is there but cannot be read
        NoDesktopEntry, ///< the file has no desktop entry group
        ForceHidden, ///< the administrator's lock hides it
        Hidden, ///< "Hidden" is true
        AutostartDisabled, ///< "X-GNOME-Autostart-enabled" is false
        OnlyShowIn, ///< "OnlyShowIn" names none of the session's desktops
        NotShowIn, ///< "NotShowIn" names one of them
        NotApplication, ///< "Type" is not "Application"
        NoExec, ///< "Exec" is missing or empty
        BadExec, ///< "Exec" cannot be split into arguments
        TryExecNotFound, ///< the program of "TryExec" is not installed
        ExecNotFound, ///< the program of "Exec" is not installed
    };

    /** @p text holds "%1" for the file, and "%2" and so on for @p arguments in order. */
    StartReason(Kind kind, const KLazyLocalizedString &text, const QString &filePath, const QStringList &arguments = QStringList());
    virtual ~StartReason();

    Kind kind() const;
    /** The English text, stable for tools that read it; one line whatever the values hold. */
    QString text() const;
    /** The text translated in @p domain, the translation domain of the caller's deliverable. */
    QString translatedText(const char *domain) const;

private:
    Kind m_kind;
    KLazyLocalizedString m_text;
    QStringList m_arguments; ///< the file first, every value escaped to one line
};

/**
 * What the session makes of one application name: whether it starts it, which file
 * decides, and every reason that keeps it from starting. A personal file shadows the
 * system-wide one of the same name unless that carries the administrator's lock
 * ("X-VELT-Force-Hidden", whatever its value), which then decides alone.
 */
struct StartDecision
{
    /** How the entry named by "X-KDE-autostart-after" stands; none of these stop a start. */
    enum RunAfterState {
        NoRunAfter, ///< the entry names none
        RunAfterStarts, ///< it starts in this session, in this phase or an earlier one
        RunAfterMissing, ///< no autostart entry has that name
        RunAfterNotStarting, ///< it does not start in this session
        RunAfterLaterPhase, ///< it starts in a later phase than this entry
        RunAfterLoop, ///< following the entries each runs after leads back to this one
    };

    QString appName; ///< file name without ".desktop"
    QString displayName; ///< "Name" of the deciding file
    bool found = false; ///< whether either scope has the name at all
    /** What the listing marks "[*]": not hidden, not locked off and shown in this session. */
    bool enabled = false;
    /** Whether the session starts it: enabled, and the launcher can start the file. */
    bool starts = false;
    QString filePath; ///< the file that decides
    Autostart::Scope scope = Autostart::SystemWide; ///< the scope of filePath
    bool locked = false; ///< the system-wide file carries the administrator's lock
    QString shadowedSystemPath; ///< the system-wide file the personal one shadows
    QString ignoredPersonalPath; ///< the personal file the lock makes the session ignore
    QVector<StartReason> reasons; ///< empty exactly when the entry starts
    /** The launcher's code (1 to 6) of the first fault that stops a start; 0 for none. */
    int invalidCode = 0;
    Autostart::EntryPhase phase = Autostart::FirstPhase;
    QString runAfter; ///< "X-KDE-autostart-after", or empty
    RunAfterState runAfterState = NoRunAfter;

    /** The English texts of the reasons, in order. */
    QStringList reasonTexts() const;
};

#endif
