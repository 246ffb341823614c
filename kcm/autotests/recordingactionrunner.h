/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A helper-action runner for tests: records every action and answers from a script.
*/
#ifndef RECORDINGACTIONRUNNER_H
#define RECORDINGACTIONRUNNER_H

#include "helperactionrunner.h"

#include <QList>

/**
 * Runs nothing. Every action is appended to actions; the answer is the next value of
 * results, or success when the script has run out.
 */
class RecordingActionRunner : public HelperActionRunner
{
public:
    struct Action
    {
        QString helperId;
        QString name;
        QVariantMap arguments;
    };

    Result execute(const QString &helperId, const QString &actionName, const QVariantMap &arguments, QWidget *parent) override
    {
        Q_UNUSED(parent)
        actions.append({helperId, actionName, arguments});
        return results.isEmpty() ? Result() : results.takeFirst();
    }

    static Result failure(int errorCode, const QString &errorText)
    {
        Result result;
        result.errorCode = errorCode;
        result.errorText = errorText;
        return result;
    }

    QList<Action> actions;
    QList<Result> results;
};

#endif
