/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Edits whether a desktop entry starts only in a Plasma session.
*/
#ifndef ADVANCEDDIALOG_H
#define ADVANCEDDIALOG_H

#include <QDialog>

class QCheckBox;

/** One switch: whether the entry is started only in a Plasma session. */
class AdvancedDialog : public QDialog
{
    Q_OBJECT

public:
    AdvancedDialog(QWidget *parent, bool onlyInPlasma);
    ~AdvancedDialog() override;

    /** Whether the switch is on. */
    bool onlyInKde() const;

private:
    QCheckBox *m_onlyInKde = nullptr;
};

#endif
