/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "advanceddialog.h"

#include <KLocalizedString>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

AdvancedDialog::AdvancedDialog(QWidget *parent, bool onlyInPlasma)
    : QDialog(parent)
{
    setWindowTitle(i18nc("@title:window", "Advanced Options"));
    auto *layout = new QVBoxLayout(this);

    // Starts from the caller's current setting, so opening the dialog and accepting without a
    // click keeps that setting.
    m_onlyInKde = new QCheckBox(i18n("Autostart only in Plasma"), this);
    m_onlyInKde->setChecked(onlyInPlasma);
    layout->addWidget(m_onlyInKde);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AdvancedDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AdvancedDialog::reject);
}

AdvancedDialog::~AdvancedDialog() = default;

// Reads the box at call time; Cancel does not reset it, so the value reflects the user's last
// click whichever button closed the dialog.
bool AdvancedDialog::onlyInKde() const
{
    return m_onlyInKde->isChecked();
}
