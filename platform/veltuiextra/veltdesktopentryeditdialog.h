/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    The desktop's editor of desktop entries.
*/
#ifndef VELTDESKTOPENTRYEDITDIALOG_H
#define VELTDESKTOPENTRYEDITDIALOG_H

#include "veltuiextra_export.h"

#include <QDialog>
#include <QPointer>

class KPropertiesDialog;

/**
 * A modal editor of one desktop entry file. Give it the file with setDesktopEntryPath(),
 * then exec(): an accepted edit (exec() returns 1) has been written into that file; any
 * other result changed nothing. The window title names the file's path, so a caller may
 * replace that path in it by another spelling of the same file.
 *
 * The editing itself is the file properties dialog of KDE Frameworks, with the file name
 * fixed. It writes through KConfig, which follows a symbolic link: give it a regular file.
 */
class VELTUIEXTRA_EXPORT VeltDesktopEntryEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VeltDesktopEntryEditDialog(QWidget *parent = nullptr);
    ~VeltDesktopEntryEditDialog() override;

    /**
     * The file to edit. @p readOnly shows it without letting it be changed; @p caption,
     * when not empty, is shown above the path in the title.
     */
    void setDesktopEntryPath(const QString &path, bool readOnly, const QString &caption);
    QString desktopEntryPath() const;

    /** Runs the editor modally; 1 when the edit was accepted and written, else 0. */
    int exec() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    QString m_path;
    bool m_readOnly = false;
    QPointer<KPropertiesDialog> m_properties;
};

#endif
