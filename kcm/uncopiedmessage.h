/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The message above a tree that names what its working copy could not take.
*/
#ifndef UNCOPIEDMESSAGE_H
#define UNCOPIEDMESSAGE_H

#include "autostartmodel.h"

#include <QObject>
#include <QVector>

class KMessageWidget;

/**
 * Names, in a message widget, every entry a model's working copy could not take, and
 * tells that Apply leaves them as they are. The first few are named in the message, all
 * of them in its tool tip; names are escaped and shown on one line each.
 */
class UncopiedMessage : public QObject
{
    Q_OBJECT

public:
    /** Fills @p widget, which is also the parent. */
    explicit UncopiedMessage(KMessageWidget *widget);

    /** Shows @p entries; hides the message when there is none. */
    void show(const QVector<AutostartModel::UncopiedEntry> &entries);

    /** The rich text of the message for @p entries. */
    static QString text(const QVector<AutostartModel::UncopiedEntry> &entries);
    /** The rich text of the tool tip for @p entries, which names them all. */
    static QString toolTip(const QVector<AutostartModel::UncopiedEntry> &entries);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KMessageWidget *m_widget;
};

#endif
