/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "dialogpresenter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

namespace {
class MessageBoxPresenter : public DialogPresenter
{
public:
    int showMessage(const Message &message) override
    {
        QMessageBox box(message.icon, message.title, message.text, QMessageBox::NoButton, message.parent);
        QList<QAbstractButton *> custom;
        if (message.customButtons.isEmpty()) {
            box.setStandardButtons(message.buttons);
        } else {
            for (const QString &text : message.customButtons) {
                custom.append(box.addButton(text, QMessageBox::AcceptRole));
            }
        }
        if (!message.detailedText.isEmpty()) {
            box.setDetailedText(message.detailedText);
            if (!message.wrapDetailedText) {
                // QMessageBox offers no switch for this; its details view is its only text edit.
                for (QTextEdit *details : box.findChildren<QTextEdit *>()) {
                    details->setLineWrapMode(QTextEdit::NoWrap);
                }
            }
        }
        const int result = box.exec();
        if (custom.isEmpty()) {
            return result;
        }
        return custom.indexOf(box.clickedButton());
    }

    int execDialog(QDialog *dialog) override
    {
        return dialog->exec();
    }

    void openDialog(QDialog *dialog) override
    {
        dialog->open();
    }
};
} // namespace

DialogPresenter::~DialogPresenter() = default;

void DialogPresenter::warning(QWidget *parent, const QString &title, const QString &text)
{
    Message message;
    message.parent = parent;
    message.icon = QMessageBox::Warning;
    message.title = title;
    message.text = text;
    message.buttons = QMessageBox::Ok;
    showMessage(message);
}

QMessageBox::StandardButton
DialogPresenter::question(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
{
    Message message;
    message.parent = parent;
    message.icon = icon;
    message.title = title;
    message.text = text;
    message.buttons = buttons;
    return static_cast<QMessageBox::StandardButton>(showMessage(message));
}

int DialogPresenter::choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text, const QStringList &buttonTexts)
{
    Message message;
    message.parent = parent;
    message.icon = icon;
    message.title = title;
    message.text = text;
    message.customButtons = buttonTexts;
    return showMessage(message);
}

DialogPresenter *DialogPresenter::defaultPresenter()
{
    static MessageBoxPresenter presenter;
    return &presenter;
}
