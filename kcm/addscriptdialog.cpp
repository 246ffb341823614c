/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "addscriptdialog.h"

#include "dialogpresenter.h"

#include <KLineEdit>
#include <KLocalizedString>
#include <KShell>
#include <KUrlRequester>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AddScriptDialog::AddScriptDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(i18nc("@title:window", "Add Script"));
    auto *layout = new QVBoxLayout(this);

    auto *label = new QLabel(i18n("Shell script path:"), this);
    layout->addWidget(label);

    m_url = new KUrlRequester(this);
    // Room for a path of a typical length, beside the requester's button.
    m_url->lineEdit()->setMinimumWidth(m_url->lineEdit()->fontMetrics().averageCharWidth() * 44);
    layout->addWidget(m_url);

    m_symlink = new QCheckBox(i18n("Create as symlink"), this);
    // Starts checked, so a script is added as a link unless the user opts for a copy.
    m_symlink->setChecked(true);
    layout->addWidget(m_symlink);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Disabled at first because the field starts empty and textChanged only fires on later edits.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(m_buttons);

    connect(m_url->lineEdit(), &QLineEdit::textChanged, this, &AddScriptDialog::textChanged);
    // Routed to the overridden accept(), so OK closes the dialog only after the path checks pass.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AddScriptDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &AddScriptDialog::reject);

    m_url->lineEdit()->setFocus();
}

AddScriptDialog::~AddScriptDialog() = default;

QUrl AddScriptDialog::importUrl() const
{
    return m_url->url();
}

bool AddScriptDialog::symLink() const
{
    return m_symlink->isChecked();
}

void AddScriptDialog::setDialogPresenter(DialogPresenter *presenter)
{
    m_presenter = presenter;
}

DialogPresenter *AddScriptDialog::dialogPresenter() const
{
    // Falls back to the shared presenter whenever none was set or null was passed.
    return m_presenter ? m_presenter : DialogPresenter::defaultPresenter();
}

bool AddScriptDialog::doBasicSanityCheck()
{
    // Reads the field's raw text and expands a leading tilde, so a path such as ~/start.sh is
    // checked as the absolute path under the home directory.
    const QString path = KShell::tildeExpand(m_url->text());
    const QFileInfo file(path);
    QString problem;
    // The relative check comes first, so exists() is never resolved against the working directory.
    if (file.isRelative()) {
        problem = i18n("\"%1\" is not an absolute path.", path);
    } else if (!file.exists()) {
        problem = i18n("\"%1\" does not exist.", path);
    } else if (!file.isFile()) {
        problem = i18n("\"%1\" is not a file.", path);
    } else if (!file.isReadable()) {
        problem = i18n("\"%1\" is not readable.", path);
    } else {
        return true;
    }
    dialogPresenter()->warning(nullptr, i18n("Warning"), problem);
    // Returning false keeps the dialog open so the path can be corrected.
    return false;
}

void AddScriptDialog::accept()
{
    if (doBasicSanityCheck()) {
        QDialog::accept();
    }
}

void AddScriptDialog::textChanged(const QString &text)
{
    // Any text, even spaces only, enables OK; doBasicSanityCheck() then rejects what is not an
    // absolute path.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}
