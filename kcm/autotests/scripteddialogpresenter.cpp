/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "scripteddialogpresenter.h"

#include <QDialog>

// Records the message, then answers from the script; once the script runs out, it answers as
// closing the box would.
int ScriptedDialogPresenter::showMessage(const Message &message)
{
    messages.append(message);
    if (!answers.isEmpty()) {
        return answers.takeFirst();
    }
    // A box with custom buttons answers with its escape button.
    if (!message.customButtons.isEmpty()) {
        return message.escapeButton;
    }
    // The first of Cancel, No, Ok that the box has wins: Ok|Cancel gives Cancel, Yes|No gives No,
    // and a box with none of them gives NoButton.
    for (QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (message.buttons & button) {
            return button;
        }
    }
    return QMessageBox::NoButton;
}

int ScriptedDialogPresenter::execDialog(QDialog *dialog)
{
    return runScript(dialog);
}

void ScriptedDialogPresenter::openDialog(QDialog *dialog)
{
    const int result = runScript(dialog);
    // The guard lets the queued call skip the dialog if it is deleted before the event loop runs
    // again.
    QPointer<QDialog> guard(dialog);
    // As its buttons would: a dialog may check what was entered when it is accepted, and stay open.
    QMetaObject::invokeMethod(
        dialog,
        [guard, result] {
            if (!guard) {
                return;
            }
            // Accepted goes through accept(), so a dialog that checks its input can refuse and
            // stay open, as with its real button.
            switch (result) {
            case QDialog::Accepted:
                guard->accept();
                break;
            case QDialog::Rejected:
                guard->reject();
                break;
            default:
                guard->done(result);
                break;
            }
        },
        Qt::QueuedConnection);
}

QStringList ScriptedDialogPresenter::texts() const
{
    QStringList result;
    for (const Message &message : messages) {
        result.append(message.text);
    }
    return result;
}

// Records the dialog even when no script is left; without one the result is Rejected.
int ScriptedDialogPresenter::runScript(QDialog *dialog)
{
    dialogs.append(dialog);
    if (dialogScripts.isEmpty()) {
        return QDialog::Rejected;
    }
    return dialogScripts.takeFirst()(dialog);
}
