/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "dialogpresenter.h"

#include <KGuiItem>
#include <KStandardGuiItem>

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

namespace {
// The presenter that defaultPresenter() hands out: it shows each message as a modal QMessageBox
// and runs dialogs directly.
class MessageBoxPresenter : public DialogPresenter
{
public:
    int showMessage(const Message &message) override
    {
        // Starts with no buttons; one of the two branches below adds them.
        QMessageBox box(message.icon, message.title, message.text, QMessageBox::NoButton, message.parent);
        box.setInformativeText(message.informativeText);
        QList<QPushButton *> custom;
        // Standard buttons are used only when no custom texts are given; with custom texts,
        // message.buttons is ignored.
        if (message.customButtons.isEmpty()) {
            box.setStandardButtons(message.buttons);
            // Texts and icons of the desktop's own for the buttons that say what they do.
            const QList<QPair<QMessageBox::StandardButton, KGuiItem>> items {
                {QMessageBox::Apply, KStandardGuiItem::apply()},
                {QMessageBox::Discard, KStandardGuiItem::discard()},
                {QMessageBox::Cancel, KStandardGuiItem::cancel()},
            };
            for (const auto &item : items) {
                // button() returns null for a button that is not in the set; the cast skips it.
                if (auto *button = qobject_cast<QPushButton *>(box.button(item.first))) {
                    KGuiItem::assign(button, item.second);
                }
            }
        } else {
            for (int i = 0; i < message.customButtons.size(); ++i) {
                // Only the escape button rejects: Escape and the close button then mean it.
                const bool escape = i == message.escapeButton;
                // With the texts Save, Discard, Cancel and escapeButton 2, Cancel gets RejectRole
                // and the other two get AcceptRole.
                custom.append(box.addButton(message.customButtons.at(i), escape ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
            }
            // An index out of range, such as -1, leaves QMessageBox's own choice of default button
            // in place.
            if (message.defaultButton >= 0 && message.defaultButton < custom.size()) {
                box.setDefaultButton(custom.at(message.defaultButton));
            }
            if (message.escapeButton >= 0 && message.escapeButton < custom.size()) {
                box.setEscapeButton(custom.at(message.escapeButton));
            }
        }
        if (!message.detailedText.isEmpty()) {
            box.setDetailedText(message.detailedText);
            if (!message.wrapDetailedText) {
                // QMessageBox offers no switch for this; its details view is its only text edit.
                for (QTextEdit *details : box.findChildren<QTextEdit *>()) {
                    // NoWrap keeps each long line whole and scrolls it horizontally.
                    details->setLineWrapMode(QTextEdit::NoWrap);
                }
            }
        }
        const int result = box.exec();
        if (custom.isEmpty()) {
            // In standard mode, exec() returns the StandardButton that was clicked.
            return result;
        }
        // In custom mode, the result is the index of the clicked button: Discard in the example
        // above gives 1. With no clicked button, indexOf(nullptr) gives -1.
        return custom.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    }

    int execDialog(QDialog *dialog) override
    {
        // Blocks in a local event loop until the dialog closes.
        return dialog->exec();
    }

    void openDialog(QDialog *dialog) override
    {
        // Returns at once; the dialog is shown window-modal.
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
    // The only button is Ok, so the result is dropped.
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
    // The cast is valid because only standard buttons are set here, so showMessage() returns
    // exec()'s StandardButton.
    return static_cast<QMessageBox::StandardButton>(showMessage(message));
}

int DialogPresenter::choice(
    QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text, const QStringList &buttonTexts, int defaultButton, int escapeButton)
{
    Message message;
    message.parent = parent;
    message.icon = icon;
    message.title = title;
    message.text = text;
    message.customButtons = buttonTexts;
    message.defaultButton = defaultButton;
    message.escapeButton = escapeButton;
    // Returns the index of the chosen text, or -1.
    return showMessage(message);
}

void DialogPresenter::warning(QWidget *parent, const QString &title, const QString &text, const QString &informativeText)
{
    Message message;
    message.parent = parent;
    message.icon = QMessageBox::Warning;
    message.title = title;
    message.text = text;
    message.informativeText = informativeText;
    message.buttons = QMessageBox::Ok;
    showMessage(message);
}

DialogPresenter *DialogPresenter::defaultPresenter()
{
    // A function-local static, created on the first call and shared by every caller after that.
    static MessageBoxPresenter presenter;
    return &presenter;
}
