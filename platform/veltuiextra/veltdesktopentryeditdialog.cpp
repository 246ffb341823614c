/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "veltdesktopentryeditdialog.h"

#include <KLocalizedString>
#include <KPropertiesDialog>

#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QUrl>

VeltDesktopEntryEditDialog::VeltDesktopEntryEditDialog(QWidget *parent)
    : QDialog(parent)
{
}

VeltDesktopEntryEditDialog::~VeltDesktopEntryEditDialog()
{
    delete m_properties;
}

void VeltDesktopEntryEditDialog::setDesktopEntryPath(const QString &path, bool readOnly, const QString &caption)
{
    m_path = path;
    m_readOnly = readOnly;
    delete m_properties;
    m_properties = new KPropertiesDialog(QUrl::fromLocalFile(path), this);
    // The properties dialog deletes itself when closed; this object owns it instead.
    m_properties->setAttribute(Qt::WA_DeleteOnClose, false);
    // Renaming would move the entry away from under its caller.
    m_properties->setFileNameReadOnly(true);
    if (readOnly) {
        const auto *buttons = m_properties->findChild<QDialogButtonBox *>();
        if (QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr) {
            ok->setEnabled(false);
        }
    }
    setWindowTitle(caption.isEmpty() ? i18nc("@title:window", "Edit %1", path) : i18nc("@title:window caption, then path", "%1 - %2", caption, path));
}

QString VeltDesktopEntryEditDialog::desktopEntryPath() const
{
    return m_path;
}

int VeltDesktopEntryEditDialog::exec()
{
    if (!m_properties) {
        setResult(QDialog::Rejected);
        return 0;
    }
    m_properties->setWindowModality(Qt::ApplicationModal);
    const int result = m_properties->exec();
    const bool accepted = result == QDialog::Accepted && !m_readOnly;
    setResult(accepted ? QDialog::Accepted : QDialog::Rejected);
    return accepted ? 1 : 0;
}

void VeltDesktopEntryEditDialog::changeEvent(QEvent *event)
{
    // The caller titles this object; the window the user sees is the properties dialog.
    if (event->type() == QEvent::WindowTitleChange && m_properties) {
        m_properties->setWindowTitle(windowTitle());
    }
    QDialog::changeEvent(event);
}
