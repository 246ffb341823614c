/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The one way the settings page runs actions of its privileged helper.
*/
#ifndef HELPERACTIONRUNNER_H
#define HELPERACTIONRUNNER_H

#include <QString>
#include <QVariantMap>

class QWidget;

/**
 * Runs one action of a privileged helper through the authorization framework and waits
 * for its end. The default runner asks the system (polkit authorizes the user, the
 * system bus starts the helper); a test gives the page a runner of its own
 * (AutostartModule::setActionRunner()) to see what was asked and answer without a bus.
 *
 * A runner is not owned by the pages it is given to and must outlive them.
 */
class HelperActionRunner
{
public:
    /** How an action ended. */
    struct Result
    {
        int errorCode = 0; ///< 0 on success; else the error of the job (a helper's own code, or the framework's)
        QString errorText; ///< what the job says of its error; may be empty
        bool isSuccess() const
        {
            return errorCode == 0;
        }
    };

    virtual ~HelperActionRunner();

    /**
     * Runs the action @p actionName (the helper id, a dot and the action's own name) of
     * the helper @p helperId with @p arguments, and waits until it has ended. @p parent is
     * the window an authentication dialog belongs to; may be null.
     */
    virtual Result execute(const QString &helperId, const QString &actionName, const QVariantMap &arguments, QWidget *parent) = 0;

    /** The runner that asks the system; it lives as long as the process. */
    static HelperActionRunner *defaultRunner();
};

#endif
