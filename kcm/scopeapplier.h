/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Applying the changes of one tab of the settings page.
*/
#ifndef SCOPEAPPLIER_H
#define SCOPEAPPLIER_H

#include <QString>
#include <QVariantMap>

class AutostartModel;
class CopyChangesError;
class HelperActionRunner;
class QWidget;

/**
 * Brings the real folders of a scope into line with the working copy of its model: the
 * personal scope by the model's own copy-back, the system-wide scope through the
 * privileged helper, which mirrors each folder of the working copy onto the real one.
 */
class ScopeApplier
{
public:
    /** @p window parents the helper's authentication; not owned. */
    explicit ScopeApplier(QWidget *window);

    /** Runs the privileged helper's actions; not owned. Null means HelperActionRunner::defaultRunner(). */
    void setActionRunner(HelperActionRunner *runner);
    HelperActionRunner *actionRunner() const;

    /** The id of the privileged helper that applies system-wide changes. */
    static QString helperId();

    /**
     * Applies the changes of @p model. A system-wide change in a folder the working copy
     * could not take at all is refused (logged), as the helper would mirror the empty copy.
     * @param reason when not null, set on failure to what the user is told: why, and
     *        what to do
     * @return false when the changes could not be applied; the model then keeps them
     */
    bool apply(AutostartModel *model, QString *reason = nullptr);

    /**
     * Runs the helper's action @p name; logs and returns false when it fails, with
     * @p reason (when not null) set to failureReason().
     */
    bool runHelperAction(const QString &name, const QVariantMap &arguments, QString *reason = nullptr);

    /**
     * What the user is told of a failed helper action: a refused or cancelled
     * authorization, a helper that is missing or could not be started, or the helper's
     * own description of what it refused or what its copy could not do.
     */
    static QString failureReason(int errorCode, const QString &errorText);
    /** What the user is told of a failed copy of personal changes. */
    static QString copyFailureReason(const CopyChangesError &error);

private:
    /** The helper's arguments for @p model; false (logged) when a change cannot be applied. */
    static bool helperArguments(const AutostartModel &model, QVariantMap *arguments);

    QWidget *m_window;
    HelperActionRunner *m_runner = nullptr;
};

#endif
