#include "helperactionrunner.h"

#include <KAuth/Action>
#include <KAuth/ExecuteJob>

namespace {
class AuthorizationRunner : public HelperActionRunner
{
public:
    Result execute(const QString &helperId, const QString &actionName, const QVariantMap &arguments, QWidget *parent) override
    {
        KAuth::Action action(actionName);
        action.setHelperId(helperId);
        action.setParentWidget(parent);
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
