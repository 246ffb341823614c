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
#include <QTemporaryDir>

#include <memory>

class KPropertiesDialog;

/**
 * Defined where the dialog has what this stand-in adds to the desktop's own dialog:
 * setDisplayedPath() and errorString(). Callers that may be built against the desktop's
 * own library test it and do without them there.
 */
#define VELTUIEXTRA_STANDIN_EXTENSIONS 1

/**
 * A modal editor of one desktop entry file. Give it the file with setDesktopEntryPath(),
 * then exec(): an accepted edit (exec() returns 1) has been written into that file; any
 * other result changed nothing. The window title names the file's path, so a caller may
 * replace that path in it by another spelling of the same file.
 *
 * The editing itself is the file properties dialog of KDE Frameworks, with the file name
 * fixed, on a private copy of the file. An accepted edit goes back into the file key by
 * key: only the lines of the keys whose values the dialog changed or added change, every
 * other byte stays, and no key is written twice whatever the session's language. The file
 * is replaced in one step; a link at its name is replaced, not followed.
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

    /**
     * The path the dialog shows as the file's location, for a file that stands in for
     * another (a working copy); by default the path given to setDesktopEntryPath().
     */
    void setDisplayedPath(const QString &path);
    QString displayedPath() const;

    /** Runs the editor modally; 1 when the edit was accepted and written, else 0. */
    int exec() override;

    /**
     * Why the last accepted edit could not be written (exec() then returned 0), with the
     * file named; empty after a written or cancelled edit.
     */
    QString errorString() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    /** Shows displayedPath() where the dialog shows where its private copy lies. */
    void showDisplayedPath();
    /** Writes the keys the dialog changed in the copy into the file; false when it cannot. */
    bool mergeBack();

    QString m_path;
    QString m_displayedPath;
    QString m_errorString;
    QString m_shownDir; ///< the folder the dialog shows now; empty while it shows its copy's
    bool m_readOnly = false;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    QString m_copyPath;
    QByteArray m_original;
    QPointer<KPropertiesDialog> m_properties;
};

#endif
