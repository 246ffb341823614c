/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "kcmtestmain.h"
#include "scripteddialogpresenter.h"

#include "addscriptdialog.h"
#include "advanceddialog.h"

#include <KLineEdit>
#include <KUrlRequester>

#include <testfiles.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

#include <unistd.h>

namespace {
// Returns the path line edit inside the dialog's URL requester. findChild() takes the first
// requester, so the dialog must hold one.
QLineEdit *pathField(AddScriptDialog &dialog)
{
    QLineEdit *field = dialog.findChild<KUrlRequester *>()->lineEdit();
    // The clear button fades in with an animation that has no parent; a dialog destroyed
    // before the fade ends would leave it behind.
    field->setClearButtonEnabled(false);
    return field;
}

// Returns the standard button of the dialog's button box. Tests click it as a user would, so the
// dialog's own accept and reject handling runs.
QPushButton *button(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox *>()->button(which);
}

/**
 * Takes the identity of an ordinary user while it lives, when the test runs as root:
 * root reads every file, whatever its permission bits. The saved user id stays root,
 * so the destructor can return to it.
 */
class OrdinaryIdentity
{
public:
    // Switches only when the effective id is root; for an ordinary user nothing changes and
    // m_switched stays false.
    OrdinaryIdentity()
    {
        if (::geteuid() == 0) {
            // Real and effective ids change together. Only a zero return counts as a switch, so
            // after a failure the destructor has nothing to undo.
            m_switched = ::setresuid(65534, 65534, 0) == 0;
        }
    }
    // Returning to root works because the saved id kept it. The result is cast away because a
    // destructor has no way to report a failure.
    ~OrdinaryIdentity()
    {
        if (m_switched) {
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_GCC("-Wunused-result")
            (void)::setresuid(0, 0, 0);
            QT_WARNING_POP
        }
    }
    // Reads both ids instead of m_switched, so a run by an ordinary user passes and a failed
    // switch under root shows as false.
    bool isOrdinary() const
    {
        return ::geteuid() != 0 && ::getuid() != 0;
    }

private:
    bool m_switched = false;
};

/** Answers the next modal box with the button whose text is @p text, and records what it showed. */
struct BoxAnswer
{
    // Filled in by the timer callback from the box it finds, and read by the test once the
    // blocking call has returned.
    QString title;
    QString text;
    QStringList buttons;
    // Stays WidgetWidth when the box holds no QTextEdit.
    QTextEdit::LineWrapMode detailsWrap = QTextEdit::WidgetWidth;

    // Must be called before the call that opens the box. The zero-delay timer fires inside that
    // box's event loop, once the box is the active modal widget. The lambda captures this, so the
    // BoxAnswer must outlive the box.
    void clickOnceShown(const QString &buttonText)
    {
        QTimer::singleShot(0, [this, buttonText] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // On failure QVERIFY returns from the lambda only, so no button is clicked.
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            QAbstractButton *chosen = nullptr;
            // Every button text is collected in the box's order, mnemonic ampersands included (for
            // example "&No"), so a test can compare the whole list.
            for (QAbstractButton *button : box->buttons()) {
                buttons.append(button->text());
                if (button->text() == buttonText) {
                    chosen = button;
                }
            }
            if (QTextEdit *details = box->findChild<QTextEdit *>()) {
                detailsWrap = details->lineWrapMode();
            }
            QVERIFY(chosen);
            chosen->click();
        });
    }
};
} // namespace

// Covers the add-script and advanced-options dialogs and both presenters: the scripted one that
// records messages and replays answers, and the default one that opens real boxes.
class AutostartDialogsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the scripts made in initTestCase(); QTemporaryDir removes the directory and its files
    // when the test object is destroyed.
    QTemporaryDir m_files;

private Q_SLOTS:
    // Makes a readable script, a script whose only permission bit is owner write, and a script
    // under the home directory for the tilde rows.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Open to everybody, so that the unreadable file is judged by its own bits.
        QVERIFY(QFile::setPermissions(
            m_files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(TestFiles::write(m_files.filePath(QStringLiteral("script.sh")), "#!/bin/sh\n"));
        QVERIFY(TestFiles::write(m_files.filePath(QStringLiteral("locked.sh")), "#!/bin/sh\n"));
        // With owner write as the only bit left, the file exists but cannot be read. The
        // "unreadable" row therefore reads it as an ordinary user, because root ignores these
        // bits.
        QVERIFY(QFile::setPermissions(m_files.filePath(QStringLiteral("locked.sh")), QFile::WriteOwner));
        // The tilde rows resolve against QDir::homePath(), so this script must exist there and not
        // in the temporary directory.
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/scripts")));
        QVERIFY(TestFiles::write(QDir::homePath() + QStringLiteral("/scripts/home.sh"), "#!/bin/sh\n"));
    }

    // Expects a new dialog to have an empty path, symLink() true, focus in the path field, OK
    // disabled and Cancel enabled.
    void addScriptDialogStartsEmpty()
    {
        AddScriptDialog dialog;
        // A title of its own, not the host's name from the window manager.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Script"));
        // A path of a typical length fits the field.
        dialog.show();
        // Waits until the window is exposed, so the layout has given the field its real width
        // before the width is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString typical = QStringLiteral("/home/user/.local/bin/mount-shares-now.sh");
        // Pins the sample at 41 characters, so the width check keeps its meaning if the string is
        // edited.
        QCOMPARE(typical.size(), 41);
        QVERIFY(pathField(dialog)->width() >= pathField(dialog)->fontMetrics().horizontalAdvance(typical));
        QVERIFY(dialog.symLink());
        QCOMPARE(dialog.focusWidget(), pathField(dialog));
        QVERIFY(!button(dialog, QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(button(dialog, QDialogButtonBox::Cancel)->isEnabled());
    }

    // OK follows only whether the field holds text: a lone "/" or "x" enables it and clearing
    // disables it. The path's validity plays no part here.
    void okNeedsText()
    {
        AddScriptDialog dialog;
        QPushButton *ok = button(dialog, QDialogButtonBox::Ok);
        // Typing and setText() are both covered, so OK follows the text however it changes.
        QTest::keyClicks(pathField(dialog), QStringLiteral("/"));
        QVERIFY(ok->isEnabled());
        QTest::keyClicks(pathField(dialog), QStringLiteral("tmp"));
        QVERIFY(ok->isEnabled());
        pathField(dialog)->clear();
        QVERIFY(!ok->isEnabled());
        pathField(dialog)->setText(QStringLiteral("x"));
        QVERIFY(ok->isEnabled());
    }

    // Each row gives the text entered, the expected warning (empty when the dialog should accept)
    // and whether OK is pressed as an ordinary user.
    void pathChecks_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("asOrdinaryUser");
        const QString files = m_files.path();
        const QString home = QDir::homePath();
        auto warning = [](const QString &path, const QString &problem) {
            // The expected warning is the quoted path, a space, then the problem, e.g.
            // "\"/tmp/x.sh\" does not exist."
            return QStringLiteral("\"%1\" %2").arg(path, problem);
        };
        const QString relative = QStringLiteral("is not an absolute path.");
        const QString missing = QStringLiteral("does not exist.");
        const QString notFile = QStringLiteral("is not a file.");
        const QString unreadable = QStringLiteral("is not readable.");
        // Reported as entered, although scripts/home.sh exists under the home directory, so a
        // relative path is not resolved there.
        QTest::newRow("relative") << QStringLiteral("scripts/home.sh") << warning(QStringLiteral("scripts/home.sh"), relative) << false;
        QTest::newRow("missing") << files + QStringLiteral("/missing.sh") << warning(files + QStringLiteral("/missing.sh"), missing) << false;
        // A path below a regular file counts as missing, not as "not a file".
        QTest::newRow("missing below a file") << files + QStringLiteral("/script.sh/x") << warning(files + QStringLiteral("/script.sh/x"), missing) << false;
        QTest::newRow("directory") << files << warning(files, notFile) << false;
        QTest::newRow("unreadable") << files + QStringLiteral("/locked.sh") << warning(files + QStringLiteral("/locked.sh"), unreadable) << true;
        QTest::newRow("good") << files + QStringLiteral("/script.sh") << QString() << false;
        // In the tilde rows the warning names the expanded path, with the home directory in place
        // of "~".
        QTest::newRow("tilde, missing") << QStringLiteral("~/nothing.sh") << warning(home + QStringLiteral("/nothing.sh"), missing) << false;
        QTest::newRow("tilde, directory") << QStringLiteral("~/scripts") << warning(home + QStringLiteral("/scripts"), notFile) << false;
        QTest::newRow("tilde alone") << QStringLiteral("~") << warning(home, notFile) << false;
        QTest::newRow("tilde, good") << QStringLiteral("~/scripts/home.sh") << QString() << false;
    }

    // For a bad path, expects exactly one warning titled "Warning" with only an Ok button and no
    // parent, the dialog still open and the text unchanged. For a good path, expects Accepted and
    // no message.
    void pathChecks()
    {
        QFETCH(QString, entered);
        QFETCH(QString, warning);
        QFETCH(bool, asOrdinaryUser);

        AddScriptDialog dialog;
        ScriptedDialogPresenter presenter;
        dialog.setDialogPresenter(&presenter);
        QSignalSpy finished(&dialog, &QDialog::finished);
        pathField(dialog)->setText(entered);

        if (asOrdinaryUser) {
            // The identity lives only for this block, so root is back before the checks run and
            // before the dialog is destroyed.
            OrdinaryIdentity user;
            QVERIFY(user.isOrdinary());
            button(dialog, QDialogButtonBox::Ok)->click();
        } else {
            button(dialog, QDialogButtonBox::Ok)->click();
        }

        if (warning.isEmpty()) {
            QVERIFY(presenter.messages.isEmpty());
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(presenter.texts(), QStringList {warning});
            const DialogPresenter::Message &message = presenter.messages.constFirst();
            QCOMPARE(message.title, QStringLiteral("Warning"));
            QCOMPARE(message.parent, nullptr);
            QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(finished.count(), 0);
            // The field keeps the text as typed, "~" unexpanded, so the user can correct it.
            QCOMPARE(pathField(dialog)->text(), entered);
        }
    }

    // Calls accept() directly, not through the button. Expects the tilde path expanded in
    // importUrl(), and symLink() cleared by clicking the dialog's only check box.
    void acceptedScript()
    {
        AddScriptDialog dialog;
        ScriptedDialogPresenter presenter;
        dialog.setDialogPresenter(&presenter);
        pathField(dialog)->setText(QStringLiteral("~/scripts/home.sh"));
        dialog.findChild<QCheckBox *>()->click();
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.symLink());
        QCOMPARE(dialog.importUrl(), QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/scripts/home.sh")));
    }

    // Cancel finishes with Rejected and shows no warning, even for a relative path that OK would
    // refuse.
    void cancelNeedsNoCheck()
    {
        AddScriptDialog dialog;
        ScriptedDialogPresenter presenter;
        dialog.setDialogPresenter(&presenter);
        QSignalSpy finished(&dialog, &QDialog::finished);
        pathField(dialog)->setText(QStringLiteral("relative"));
        button(dialog, QDialogButtonBox::Cancel)->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(presenter.messages.isEmpty());
    }

    // The check box starts in each state, so the toggle is tested in both directions.
    void advancedDialog_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    // The check box mirrors the flag the dialog is built with. Clicking it and then OK gives
    // Accepted with onlyInKde() inverted; Cancel on a second dialog gives Rejected.
    void advancedDialog()
    {
        QFETCH(bool, initial);
        AdvancedDialog dialog(nullptr, initial);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Options"));
        auto *onlyInPlasma = dialog.findChild<QCheckBox *>();
        QCOMPARE(onlyInPlasma->text(), QStringLiteral("Autostart only in Plasma"));
        QCOMPARE(onlyInPlasma->isChecked(), initial);
        QCOMPARE(dialog.onlyInKde(), initial);

        QSignalSpy finished(&dialog, &QDialog::finished);
        onlyInPlasma->click();
        button(dialog, QDialogButtonBox::Ok)->click();
        QCOMPARE(finished.count(), 1);
        // The first argument of finished() is the result code.
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(dialog.onlyInKde(), !initial);

        AdvancedDialog cancelled(nullptr, initial);
        QSignalSpy cancelledFinished(&cancelled, &QDialog::finished);
        button(cancelled, QDialogButtonBox::Cancel)->click();
        QCOMPARE(cancelledFinished.at(0).at(0).toInt(), int(QDialog::Rejected));
    }

    // Drives the default presenter's real boxes: question() and showMessage() return the clicked
    // standard button, choice() the index of the clicked text, and execDialog() the dialog's
    // result.
    void defaultPresenterShowsRealBoxes()
    {
        DialogPresenter *presenter = DialogPresenter::defaultPresenter();

        BoxAnswer question;
        // Each answer is armed before its call, because the call blocks in the box's event loop
        // until a button is clicked.
        question.clickOnceShown(QStringLiteral("&No"));
        QCOMPARE(presenter->question(nullptr,
                                     QMessageBox::Warning,
                                     QStringLiteral("Warning"),
                                     QStringLiteral("Apply the changes?"),
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
                 QMessageBox::No);
        QCOMPARE(question.title, QStringLiteral("Warning"));
        QCOMPARE(question.text, QStringLiteral("Apply the changes?"));
        QCOMPARE(question.buttons.size(), 3);

        BoxAnswer choice;
        choice.clickOnceShown(QStringLiteral("For current user (me)"));
        QCOMPARE(presenter->choice(nullptr,
                                   QMessageBox::Question,
                                   QStringLiteral("Question"),
                                   QStringLiteral("Enable?"),
                                   {QStringLiteral("For new users"), QStringLiteral("For current user (me)"), QStringLiteral("Cancel")}),
                 1);
        // The texts come back in the order given, and the clicked second text gave index 1.
        QCOMPARE(choice.buttons, QStringList({QStringLiteral("For new users"), QStringLiteral("For current user (me)"), QStringLiteral("Cancel")}));

        DialogPresenter::Message message;
        message.icon = QMessageBox::Question;
        message.title = QStringLiteral("Deleting items from autostart");
        message.text = QStringLiteral("Delete?");
        message.detailedText = QStringLiteral("1. A (/a)\n2. B (/b)");
        // wrapDetailedText false must reach the box's details editor as NoWrap, which detailsWrap
        // reports.
        message.wrapDetailedText = false;
        message.buttons = QMessageBox::Yes | QMessageBox::No;
        BoxAnswer details;
        details.clickOnceShown(QStringLiteral("&Yes"));
        QCOMPARE(presenter->showMessage(message), int(QMessageBox::Yes));
        QCOMPARE(details.detailsWrap, QTextEdit::NoWrap);

        AdvancedDialog dialog(nullptr, false);
        // With the dialog as context, the queued click is dropped if the dialog is destroyed
        // first; otherwise it fires inside execDialog()'s loop.
        QTimer::singleShot(0, &dialog, [&dialog] {
            button(dialog, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(presenter->execDialog(&dialog), int(QDialog::Accepted));
    }

    // expected is an index into the choice's texts: 1 is the default button and 2 the escape
    // button, "Cancel".
    void messageBoxKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closeInstead");
        QTest::addColumn<int>("expected");

        QTest::newRow("Escape means the escape button") << int(Qt::Key_Escape) << false << 2;
        // The key column is unused when closeInstead is set.
        QTest::newRow("closing means the escape button") << 0 << true << 2;
        QTest::newRow("Enter means the default button") << int(Qt::Key_Return) << false << 1;
    }

    // Real boxes: a question whose buttons all carry texts of their own still closes.
    void messageBoxKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, closeInstead);
        DialogPresenter *presenter = DialogPresenter::defaultPresenter();
        // Polls every 10 ms until a modal box is active, then stops, so exactly one key press or
        // close reaches the box.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box) {
                return;
            }
            answer.stop();
            if (closeInstead) {
                box->close();
            } else {
                QTest::keyClick(box, Qt::Key(key));
            }
        });
        answer.start();
        // The last two arguments make "For me" (1) the default button and "Cancel" (2) the escape
        // button, which the rows expect.
        const int result = presenter->choice(nullptr,
                                             QMessageBox::Question,
                                             QStringLiteral("Question"),
                                             QStringLiteral("Which?"),
                                             {QStringLiteral("For everyone"), QStringLiteral("For me"), QStringLiteral("Cancel")},
                                             1,
                                             2);
        QTEST(result, "expected");
    }

    // The scripted presenter uses its answers in order and records every text it was shown,
    // answered or not.
    void scriptedPresenterAnswers()
    {
        ScriptedDialogPresenter presenter;
        // One answer only, used up by the first question.
        presenter.answers = {QMessageBox::Yes};
        QCOMPARE(presenter.question(nullptr, QMessageBox::Warning, QString(), QStringLiteral("first"), QMessageBox::Yes | QMessageBox::No), QMessageBox::Yes);
        // Out of answers, a box is closed: Cancel, else No.
        QCOMPARE(
            presenter.question(nullptr, QMessageBox::Warning, QString(), QStringLiteral("second"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
            QMessageBox::Cancel);
        QCOMPARE(presenter.question(nullptr, QMessageBox::Warning, QString(), QStringLiteral("third"), QMessageBox::Yes | QMessageBox::No), QMessageBox::No);
        // A choice with one text and no escape button gives -1 once the presenter is out of
        // answers.
        QCOMPARE(presenter.choice(nullptr, QMessageBox::Question, QString(), QStringLiteral("fourth"), {QStringLiteral("A")}), -1);
        // Closed, a box with an escape button gives that one.
        QCOMPARE(presenter.choice(nullptr, QMessageBox::Question, QString(), QStringLiteral("fifth"), {QStringLiteral("A"), QStringLiteral("B")}, 0, 1), 1);
        QCOMPARE(presenter.texts(),
                 QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("fourth"), QStringLiteral("fifth")}));

        AdvancedDialog dialog(nullptr, false);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // The script acts on the dialog it is given, and its return value becomes the dialog's
        // result.
        presenter.dialogScripts.append([](QDialog *opened) {
            opened->findChild<QCheckBox *>()->setChecked(true);
            return int(QDialog::Accepted);
        });
        presenter.openDialog(&dialog);
        // openDialog() does not finish the dialog at once: finished() arrives later from the event
        // loop, which wait() spins.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait());
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(dialog.onlyInKde());
        // With no script left, execDialog() gives Rejected, and both openings are recorded in
        // dialogs.
        QCOMPARE(presenter.execDialog(&dialog), int(QDialog::Rejected));
        QCOMPARE(presenter.dialogs.size(), 2);
    }
};

VELT_KCM_TEST_MAIN(AutostartDialogsTest)

#include "autostartdialogstest.moc"
