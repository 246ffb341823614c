/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

/**
 * Turns the program's options into actions on the stored results
 * ("-c"/"--clear", "-e"/"--erase <appName>") and carries them out.
 */
class StartUpImpactCommandLineParser
{
public:
    enum ActionType {
        ErrorAction = 1, ///< carries a parser error message
        ClearAction = 2, ///< carries nothing
        EraseAction = 3, ///< carries one application name
    };

    StartUpImpactCommandLineParser();
    virtual ~StartUpImpactCommandLineParser();

    /**
     * The actions asked for by @p arguments (the program name first). Help and
     * invalid options print their text and end the program (status 0 and 1).
     * An empty map means: start the service.
     */
    static QMultiMap<ActionType, QString> parseAruments(const QStringList &arguments);

    /**
     * Carries out @p actions on the default result directory; returns the exit
     * status. A name that does not stand for a stored result in that directory,
     * or a directory of another user, is refused on standard error and makes
     * the status 1; the other names are still handled.
     */
    int processActions(const QMultiMap<ActionType, QString> &actions);

    /// Writes @p text and a line end to standard output and flushes.
    void printOnOut(const QString &text);
    /// Writes @p text and a line end to standard error and flushes.
    void printOnErr(const QString &text);

private:
    QTextStream m_out;
    QTextStream m_err;
};
