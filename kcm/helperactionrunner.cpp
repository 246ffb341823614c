/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "helperactionrunner.h"

#include <KAuth/Action>
#include <KAuth/ExecuteJob>

#include <chrono>

namespace {
class AuthorizationRunner : public HelperActionRunner
{
public:
    Result execute(const QString &helperId, const QString &actionName, const QVariantMap &arguments, QWidget *parent) override
    {
        KAuth::Action action(actionName);
        action.setHelperId(helperId);
        action.setParentWidget(parent);
        // The bus's default of about 25 s is shorter than a large apply may take; the page
        // would report a failure while the helper goes on and lands the changes. The
        // helper refuses, with nothing changed, when its checks take longer than 60 s,
        // which leaves the copy onto the real folders the other half of this timeout.
        action.setTimeout(std::chrono::milliseconds(120000));
        for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
            action.addArgument(it.key(), it.value());
        }
        // The job deletes itself once control returns to the event loop.
        KAuth::ExecuteJob *job = action.execute();
        Result result;
        if (!job->exec()) {
            result.errorCode = job->error();
            result.errorText = job->errorString();
        }
        return result;
    }
};
} // namespace

HelperActionRunner::~HelperActionRunner() = default;

HelperActionRunner *HelperActionRunner::defaultRunner()
{
    static AuthorizationRunner runner;
    return &runner;
}
