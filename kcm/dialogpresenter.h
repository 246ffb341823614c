/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The one way the settings page and its widgets show message boxes and run dialogs.
*/
#ifndef DIALOGPRESENTER_H
#define DIALOGPRESENTER_H

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

/**
 * Shows message boxes and runs dialogs on behalf of the settings page and its widgets.
 *
 * Every warning, question and modal dialog of the page goes through a presenter, never
 * straight to QMessageBox or QDialog::exec(). The default presenter shows real boxes; a
 * test installs its own on the widget under test (setDialogPresenter()) to read every
 * text and give scripted answers, so that no box can wait for a click that never comes.
 *
 * A widget that was given no presenter uses defaultPresenter(). A presenter is not owned
 * by the widgets it is given to and must outlive them.
 */
class DialogPresenter
{
public:
    /** Everything a message box shows. */
    struct Message
    {
        QWidget *parent = nullptr; ///< may be null: a box of its own
        QMessageBox::Icon icon = QMessageBox::Warning;
        QString title;
        QString text;
        QString informativeText; ///< shown below the text when not empty: why, and what to do
        QString detailedText; ///< shown behind a details button when not empty
        bool wrapDetailedText = true;
        /** The buttons, when customButtons is empty. */
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        /** Buttons with texts of their own, in this order; they replace buttons. */
        QStringList customButtons;
        /** The custom button Enter presses, or -1 for the first. */
        int defaultButton = -1;
        /**
         * The custom button that Escape and the window's close button stand for, or -1:
         * then the box cannot be closed without a choice.
         */
        int escapeButton = -1;
    };

    virtual ~DialogPresenter();

    /**
     * Shows @p message and waits for the answer.
     *
     * @return the QMessageBox::StandardButton that was pressed; with custom buttons, the
     *         index of the one pressed (the escape button's when the box was closed), or
     *         -1 when the box was closed without a choice.
     */
    virtual int showMessage(const Message &message) = 0;

    /** Runs @p dialog modally and returns its result (QDialog::exec()). */
    virtual int execDialog(QDialog *dialog) = 0;

    /**
     * Opens @p dialog window-modal without waiting (QDialog::open()). Its result arrives
     * later through QDialog::finished(), so connect to that first.
     */
    virtual void openDialog(QDialog *dialog) = 0;

    /** A box with one OK button. */
    void warning(QWidget *parent, const QString &title, const QString &text);
    /**
     * A box with the given standard buttons.
     * @return the button pressed
     */
    QMessageBox::StandardButton
    question(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons);
    /**
     * A box whose buttons carry @p buttonTexts; Enter presses @p defaultButton, and
     * Escape or closing the box gives @p escapeButton (indexes into @p buttonTexts, -1 for
     * none).
     * @return the index of the button pressed, or -1 when the box was closed without one
     */
    int choice(QWidget *parent,
               QMessageBox::Icon icon,
               const QString &title,
               const QString &text,
               const QStringList &buttonTexts,
               int defaultButton = -1,
               int escapeButton = -1);
    /** A warning with one OK button, and @p informativeText below its text. */
    void warning(QWidget *parent, const QString &title, const QString &text, const QString &informativeText);

    /** The presenter that shows real boxes; it lives as long as the process. */
    static DialogPresenter *defaultPresenter();
};

#endif
