/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupanalysisswitch.h"

#include "autostartmodule.h"
#include "dialogpresenter.h"
#include "scopeapplier.h"

#include <startupimpactveltsettings.h>

#include <KLocalizedString>
#include <KMessageWidget>

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {
// The login name of the effective user, else of the session; empty when neither is known.
QString currentUserName()
{
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_name) {
        return QString::fromLatin1(user->pw_name);
    }
    if (const char *login = ::getlogin()) {
        return QString::fromLatin1(login);
    }
    return QString();
}
} // namespace

StartupAnalysisSwitch::StartupAnalysisSwitch(KMessageWidget *banner, ScopeApplier *applier, AutostartModule *module)
    : QObject(module)
    , m_banner(banner)
    , m_applier(applier)
    , m_module(module)
    , m_userSettings(std::make_unique<StartUpImpactVeltSettings>(StartUpImpactVeltSettings::UserScope))
{
    m_userSettings->loadStartupAnalyzeEnable();
    m_banner->setVisible(!m_userSettings->isStartupAnalyzeEnable());
}

StartupAnalysisSwitch::~StartupAnalysisSwitch() = default;

bool StartupAnalysisSwitch::isEnabledForUser() const
{
    return m_userSettings->isStartupAnalyzeEnable();
}

void StartupAnalysisSwitch::enable()
{
    if (m_userSettings->isStartupAnalyzeEnable()) {
        return;
    }
    StartUpImpactVeltSettings systemSettings(StartUpImpactVeltSettings::SystemScope);
    systemSettings.loadStartupAnalyzeEnable();
    const bool enabledForNewUsers = systemSettings.isStartupAnalyzeEnable();

    QStringList buttons;
    if (!enabledForNewUsers) {
        buttons.append(i18n("For new users"));
    }
    const int forCurrentUser = buttons.size();
    buttons.append(i18n("For current user (%1)", currentUserName()));
    const int cancel = buttons.size();
    buttons.append(i18n("Cancel"));
    DialogPresenter *presenter = m_module->dialogPresenter();
    // Enter takes the choice that needs no administrator; Escape and closing change nothing.
    const int answer = presenter->choice(m_module,
                                         QMessageBox::Question,
                                         i18n("Question"),
                                         i18n("Enable the option to analyze startup applications at user login?"),
                                         buttons,
                                         forCurrentUser,
                                         cancel);
    if (!enabledForNewUsers && answer == 0) {
        // The banner stays: this user's own switch is still off.
        QString reason;
        if (!m_applier->runHelperAction(QStringLiteral("analyzingenable"), QVariantMap(), &reason)) {
            presenter->warning(m_module, i18n("Warning"), i18n("Failed to enable analysis on new users!"), reason);
        }
    } else if (answer == forCurrentUser) {
        m_userSettings->setStartupAnalyzeEnable(true);
        if (!m_userSettings->saveStartupAnalyzeEnable()) {
            m_userSettings->setStartupAnalyzeEnable(false);
            // The desktop writes this file; the page only changes one switch in it.
            const QString path = StartUpImpactVeltSettings::themeConfigFilePath(StartUpImpactVeltSettings::UserScope);
            const QString reason = QFileInfo::exists(path) ? i18n("The file \"%1\" could not be written.", path)
                                                           : i18n("The file \"%1\" does not exist. It is made when the desktop's appearance is first set; open "
                                                                  "the appearance settings once, then try again.",
                                                                  path);
            presenter->warning(m_module, i18n("Warning"), i18n("Failed to enable analysis on current user!"), reason);
            return;
        }
        m_banner->animatedHide();
    }
}
