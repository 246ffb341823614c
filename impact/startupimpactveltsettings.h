/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTVELTSETTINGS_H
#define STARTUPIMPACTVELTSETTINGS_H

#include "mervish_export.h"

#include <QString>

#include <memory>

class StartUpImpactVeltSettingsPrivate;

/**
 * The desktop switch that asks the session to report started applications to the
 * analyzer: key autostartMonitorParamName() in section variablesGroupName() of a
 * desktop theme file. Section and key names are matched without regard to case;
 * everything else in the theme file is kept when the switch is written.
 */
class MERVISH_EXPORT StartUpImpactVeltSettings
{
public:
    /// Values other than these are accepted and have no theme file.
    enum Scope : int {
        UserScope = 0, ///< the user's "current.themerc"
        SystemScope = 1, ///< the desktop's "theme/default.themerc", the default for new users
    };

    /// Records @p scope; the switch starts off and no file is read.
    explicit StartUpImpactVeltSettings(Scope scope);
    virtual ~StartUpImpactVeltSettings();

    void setStartupAnalyzeEnable(bool enable);
    bool isStartupAnalyzeEnable() const;

    /// Sets the in-memory switch from the theme file of this scope; off when it cannot be read.
    void loadStartupAnalyzeEnable();
    /**
     * Writes the in-memory switch into the theme file of this scope.
     * @return false when the file is missing, unreadable, a symbolic link or cannot be
     *         replaced; see setAutoStartModitorEnable().
     */
    bool saveStartupAnalyzeEnable();

    /**
     * @return the theme file of @p scope: the user's desktop configuration directory
     *         followed by "/current.themerc", or the desktop's data directory followed
     *         by "/theme/default.themerc"; empty for any other scope or when the
     *         desktop does not report the directory.
     */
    static QString themeConfigFilePath(Scope scope);

    /**
     * Reads the switch from the theme file at @p path (local 8-bit encoding).
     * @return true for a value starting with 1, t, y or "on" in any case; false for
     *         any other value, a missing key or section, and a missing, unreadable or
     *         malformed file. Logs nothing.
     */
    bool isAutoStartModitorEnable(const char *path) const;

    /**
     * Writes "true" or "false" as the switch into the existing theme file at @p path
     * (local 8-bit encoding).
     *
     * Only the switch changes: the value of the entry the reader takes (the last one in
     * any section of that name) is replaced in place; a missing key is added after the
     * last line of the last such section, a missing section at the end of the file, with
     * the file's own line breaks. Every other byte of the file stays as it was: comments,
     * blank lines, spacing, line endings, lines the reader ignores, duplicate keys and
     * sections that differ only in case.
     *
     * The new content goes to a temporary file beside the old one, which then takes its
     * place in one rename with the old file's mode, owner and group. The file is not
     * touched when nothing changes.
     *
     * Fails, leaving everything as it was:
     * - "Can't read config file" when the file is missing (it is never created) or cannot
     *   be read or parsed;
     * - "Can't change value(...)" when the edited text would not read back as the old
     *   settings plus the switch (only for text the reader itself mangles: a NUL byte
     *   before the end, or a lone "[" at the end where a new section would go);
     * - "Can't save config file" when @p path is a symbolic link or not a regular file,
     *   the file is not writable for us, or the new file cannot be written in full
     *   (full disk, read-only file system). A link is refused rather than followed or
     *   replaced: writing through it would change a file elsewhere, replacing it would
     *   break the user's link.
     *
     * @return true on success; false after a critical log message otherwise.
     */
    bool setAutoStartModitorEnable(const char *path, bool enable);

    static QString variablesGroupName();
    static QString autostartMonitorParamName();

private:
    Q_DISABLE_COPY(StartUpImpactVeltSettings)

    const std::unique_ptr<StartUpImpactVeltSettingsPrivate> d;
};

#endif
