/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Asks for a shell script to add to the workspace startup scripts.
*/
#ifndef ADDSCRIPTDIALOG_H
#define ADDSCRIPTDIALOG_H

#include <QDialog>
#include <QUrl>

class DialogPresenter;
class KUrlRequester;
class QCheckBox;
class QDialogButtonBox;

/**
 * Asks for the path of a shell script and whether to add it as a symbolic link (the
 * default) or as a copy. OK is enabled only while the path field holds text, and the
 * dialog closes as accepted only for a path that passes doBasicSanityCheck().
 */
class AddScriptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddScriptDialog(QWidget *parent = nullptr);
    ~AddScriptDialog() override;

    /** The script chosen, as the path field gives it. */
    QUrl importUrl() const;
    /** Whether the script is to be added as a symbolic link. */
    bool symLink() const;

    /** Shows the path warnings; not owned. Null means DialogPresenter::defaultPresenter(). */
    void setDialogPresenter(DialogPresenter *presenter);
    DialogPresenter *dialogPresenter() const;

    /**
     * Whether the entered path, with a leading tilde expanded, is an absolute path of an
     * existing, readable file. The first check that fails is reported in a warning that
     * names the expanded path.
     */
    virtual bool doBasicSanityCheck();

public Q_SLOTS:
    /** Closes the dialog as accepted only when the path passes doBasicSanityCheck(). */
    void accept() override;

private Q_SLOTS:
    void textChanged(const QString &text);

private:
    KUrlRequester *m_url = nullptr;
    QCheckBox *m_symlink = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    DialogPresenter *m_presenter = nullptr;
};

#endif
