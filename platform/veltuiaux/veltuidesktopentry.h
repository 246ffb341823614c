/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Desktop entry checks of the Velt desktop: whether an entry may be started in the
    running session.
*/
#ifndef VELTUIDESKTOPENTRY_H
#define VELTUIDESKTOPENTRY_H

#include "veltuiaux_export.h"

#include <QString>
#include <QStringList>

/**
 * Why an entry cannot be started. The values are stable: callers print them.
 */
enum SuitableError {
    SuitableNoError = 0, ///< the entry can be started
    SuitableInvalidFile = 1, ///< not loaded, unreadable, or without a "Desktop Entry" group
    SuitableNotApplication = 2, ///< "Type" is not "Application"
    SuitableNoExec = 3, ///< "Exec" is missing or empty
    SuitableBadExec = 4, ///< "Exec" cannot be split into arguments (unbalanced quotes, shell syntax)
    SuitableTryExecNotFound = 5, ///< "TryExec" names a program that is not installed or not executable
    SuitableExecNotFound = 6, ///< the program of "Exec" is not installed or not executable
};

/**
 * One desktop entry file, checked the way the session checks it before starting it.
 */
class VELTUIAUX_EXPORT VeltUIDesktopEntry
{
public:
    /** @param path absolute path of the desktop entry file */
    explicit VeltUIDesktopEntry(const QString &path);
    virtual ~VeltUIDesktopEntry();

    QString path() const;

    /**
     * Reads the file. Returns false when it does not exist, cannot be read, or has no
     * "Desktop Entry" group.
     */
    bool load();

    /**
     * Answers whether the session leaves this entry out.
     *
     * Returns true when the entry must not run in this session for a reason that is not
     * a fault: it is hidden ("Hidden" true, "X-GNOME-Autostart-enabled" false) or its
     * "OnlyShowIn"/"NotShowIn" lists exclude the running session. @p error is then 0.
     *
     * Returns false otherwise, with @p error set to SuitableNoError when the entry can
     * be started, or to one of the codes 1 to 6 when it is broken. An entry that was not
     * loaded gives false with SuitableInvalidFile.
     *
     * @param error receives the code; may be null
     */
    bool isSuitable(SuitableError *error) const;

private:
    QString m_path;
    bool m_loaded = false;
    QString m_type;
    QString m_exec;
    QString m_tryExec;
    bool m_hidden = false;
    bool m_autostartEnabled = true;
    QStringList m_onlyShowIn;
    QStringList m_notShowIn;
};

#endif
