/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A dialog presenter for tests: records every message box and dialog, answers from a script.
*/
#ifndef SCRIPTEDDIALOGPRESENTER_H
#define SCRIPTEDDIALOGPRESENTER_H

#include "dialogpresenter.h"

#include <QList>
#include <QPointer>

#include <functional>

class QDialog;

/**
 * Shows nothing and never waits.
 *
 * Every message is appended to messages; the answer is the next value of answers, or,
 * when the script has run out, what closing the box gives: the escape button (or -1)
 * for custom buttons, else Cancel, No or Ok, the first the box has. Every dialog is appended to dialogs and handed
 * to the next function of dialogScripts, which may fill it in and returns its result;
 * without one the dialog is rejected. An opened dialog is finished with that result once
 * control returns to the event loop, as a real one would be later, the way its buttons
 * finish it: Accepted through accept(), which may check what was entered and keep the
 * dialog open, Rejected through reject(), any other result through done().
 */
class ScriptedDialogPresenter : public DialogPresenter
{
public:
    int showMessage(const Message &message) override;
    int execDialog(QDialog *dialog) override;
    void openDialog(QDialog *dialog) override;

    /** The texts of the messages shown so far. */
    QStringList texts() const;

    QList<Message> messages;
    QList<int> answers;
    QList<QPointer<QDialog>> dialogs;
    QList<std::function<int(QDialog *)>> dialogScripts;

private:
    int runScript(QDialog *dialog);
};

#endif
