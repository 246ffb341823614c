/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The banner that offers to switch startup analysis on.
*/
#ifndef STARTUPANALYSISSWITCH_H
#define STARTUPANALYSISSWITCH_H

#include <QObject>

#include <memory>

class AutostartModule;
class KMessageWidget;
class ScopeApplier;
class StartUpImpactVeltSettings;

/**
 * Shows the banner while startup analysis is off for this user, and switches it on from
 * the banner's link: for this user in the user's own settings, for new users through the
 * privileged helper. A failure is shown as a warning; the banner then stays.
 */
class StartupAnalysisSwitch : public QObject
{
    Q_OBJECT

public:
    /**
     * Reads this user's setting and shows or hides @p banner by it. Questions and
     * warnings go through @p module's presenter, the helper's action through @p applier;
     * none is owned, and @p module is the parent.
     */
    StartupAnalysisSwitch(KMessageWidget *banner, ScopeApplier *applier, AutostartModule *module);
    ~StartupAnalysisSwitch() override;

    /** Whether analysis is on for this user, as last read or set. */
    bool isEnabledForUser() const;

    /** Asks for whom to switch analysis on, and does it. Nothing when it is on for this user. */
    void enable();

private:
    KMessageWidget *m_banner;
    ScopeApplier *m_applier;
    AutostartModule *m_module;
    std::unique_ptr<StartUpImpactVeltSettings> m_userSettings;
};

#endif
