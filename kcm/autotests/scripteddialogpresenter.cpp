#include "scripteddialogpresenter.h"

#include <QDialog>

int ScriptedDialogPresenter::showMessage(const Message &message)
{
    messages.append(message);
    if (!answers.isEmpty()) {
        return answers.takeFirst();
    }
    if (!message.customButtons.isEmpty()) {
        return -1;
    }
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
    QPointer<QDialog> guard(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [guard, result] {
            if (guard) {
                guard->done(result);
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

int ScriptedDialogPresenter::runScript(QDialog *dialog)
{
    dialogs.append(dialog);
    if (dialogScripts.isEmpty()) {
        return QDialog::Rejected;
    }
    return dialogScripts.takeFirst()(dialog);
}
