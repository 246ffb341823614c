/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The terminal front end of the autostart model.
*/
#ifndef AUTOSTARTCOMMANDLINEPARSER_H
#define AUTOSTARTCOMMANDLINEPARSER_H

#include "autostartrules.h"
#include "xdgautostartscan.h"

#include <QMultiMap>
#include <QStringList>
#include <QTextStream>

class AutostartCommandLineParser
{
public:
    enum ActionType {
        ListAction = 1,
        StartAction = 2,
        TextModeAction = 3,
        AddAction = 4,
        RemoveAction = 5,
        EnableAction = 6,
        DisableAction = 7,
        ParseErrorAction = 8,
        WhyAction = 9,
        JsonAction = 10,
    };
    using ActionMap = QMultiMap<ActionType, QString>;

    AutostartCommandLineParser();
    virtual ~AutostartCommandLineParser();

    /**
     * Parses the command line into actions. Ends the process on "--help" (status 0) and
     * on a parse error (status 1, the error on standard error). Several values of one
     * option come back most recent first.
     */
    static ActionMap parseAruments(const QStringList &arguments);

    /** Carries out the actions; returns the exit status (0 or 1). */
    int processActions(const ActionMap &actions);
    /**
     * Prints every application with its state, and on standard error every file that
     * could not be listed with the reason; returns the exit status.
     */
    int show();
    /**
     * Prints the listing of show() as one JSON array, one object per application with
     * its decision (StartDecision) and its last measured start-up impact; files that
     * could not be listed are named on standard error as show() names them.
     */
    int showJson();
    /**
     * Says for each of @p appNames (most recent first) whether and why it starts in
     * this session. Returns 0 when every one starts, 3 when one does not, and 1 when one
     * is no autostart entry (named on standard error).
     */
    int explain(const QStringList &appNames);
    /**
     * Starts every enabled application through "velt-open"; returns the exit status,
     * 1 when a launcher could not be started or a file could not be read.
     */
    int startItems();
    /**
     * Makes sure the personal directory exists (creating one level) and the system-wide
     * one is there. Prints the reason and returns false otherwise.
     */
    bool checkFileSystem();

    bool invalid() const;

    void printOnOut(const QString &text);
    void printOnErr(const QString &text);

    static QString userDirPath();
    static QString systemDirPath();

private:
    bool m_invalid = false;
    QTextStream m_out;
    QTextStream m_err;
};

/** Why a file of an autostart folder was not listed or started, for the user. */
QString skipReason(const XdgSkippedFile &file);
QString getErrorText(AutostartRules::XDGExistError error);
QString getErrorText(AutostartRules::XDGEnableError error);

#endif
