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
     * @return false when the file is missing, unreadable or cannot be replaced.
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
     * (local 8-bit encoding), creating the section or key when needed. The file is
     * replaced as a whole: the new content goes to a temporary file beside it, which
     * then takes the old file's place and permissions; on failure the old file is left
     * as it was. A missing file is never created.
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
