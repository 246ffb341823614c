/*
    The autostart model: the rules that read and write autostart entries, and the table
    of the directories they live in.
*/
#ifndef AUTOSTARTMODEL_H
#define AUTOSTARTMODEL_H

#include "autostart.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

class AutostartModel
{
public:
    /** Result of setXdgExist(). */
    enum XDGExistError {
        ExistNoError = 0,
        ExistNotDeactivatable = 1, ///< the system-wide entry carries "X-VELT-Force-Hidden"
        ExistCannotFind = 2, ///< removal asked, but there is no personal file
        ExistAlreadyExists = 3, ///< addition asked, but a personal file is already there
        ExistCannotRemove = 4, ///< deleting the personal file failed
        ExistCannotFindTemplate = 5, ///< no template to copy
        ExistCannotCopyTemplate = 6, ///< copying the template failed
        ExistNotDesktopEntry = 7, ///< the file to add is not a readable desktop entry
    };

    /** Result of setXdgEnable(). */
    enum XDGEnableError {
        EnableNoError = 0,
        EnableNotDeactivatable = 1, ///< the system-wide entry carries "X-VELT-Force-Hidden"
        EnableCannotFind = 2, ///< there is no personal file
        EnableCannotWrite = 3, ///< the file could not be written
    };

    // Directory table

    /**
     * The real directory of a scope, type and trigger, or an empty string for a
     * combination that has none. Personal paths are below QDir::homePath().
     */
    static QString sourceDirPath(Autostart::Scope scope, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    /** The triggers an entry type can have, in their fixed order. */
    static QList<Autostart::EntryTrigger> statSupportedTriggers(Autostart::EntryType type);
    /** Whether entries of this type have an enabled state (scripts are enabled by existing). */
    static bool isEnableChangeSupport(Autostart::EntryType type);

    // Unchecked integer conversions, for values that came through integer item roles.
    static Autostart::EntryType typeFromInt(int value);
    static Autostart::EntryTrigger triggerFromInt(int value);
    static Autostart::EntryPhase phaseFromInt(int value);

    // Reading rules

    /**
     * The upper-cased name of the running session, "VELT" when none is reported.
     * Computed once per process.
     */
    static QString currentSessionName();

    /**
     * Reads one desktop entry of type DesktopFile or VeltDMFile. Every out-parameter may
     * be null. An unreadable file, or one without a desktop entry group, leaves all
     * out-parameters as the caller set them. Also makes the file readable for everybody.
     */
    static void loadDesktopEntries(const QString &path,
                                   Autostart::Scope scope,
                                   Autostart::EntryType type,
                                   QString *name,
                                   QString *command,
                                   bool *enabled,
                                   bool *onlyInPlasma,
                                   Autostart::EntryPhase *phase,
                                   QString *appAfterName,
                                   QStringList *onlyShowIn,
                                   QStringList *notShowIn,
                                   bool *notDeactivatable);

    /**
     * Looks an application up in both desktop-file scopes: a personal file shadows the
     * system-wide entry of the same name unless that carries "X-VELT-Force-Hidden".
     *
     * @param appName a file name with or without ".desktop", or the path of a file
     *        (then the entries of that file name are looked up)
     * @param enabled whether the session starts it; false when neither scope has it
     * @param notDeactivatable whether the system-wide entry carries "X-VELT-Force-Hidden"
     * @param userAppName the display name of the entry that wins; left alone when none exists
     */
    static void getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName);
    static bool isXdgEnable(const QString &appName);
    static bool isXdgNotDeactivatable(const QString &appName);
    static QString xdgUserAppName(const QString &appName);

    /**
     * The file that stands for @p appName in @p dirPath, or an empty string.
     *
     * A bare name is looked up as it is, then with ".desktop" appended. A name with a
     * directory separator is a path: when it names an existing file, the file of the same
     * name in @p dirPath is returned if it exists. Only regular files are found.
     */
    static QString findXdgAppFilePath(const QString &appName, const QString &dirPath);
    static QString findXdgAppFilePath(const QString &appName, Autostart::Scope scope);

    /**
     * Readable regular files of a directory, hidden files excluded, in name order; names
     * containing ".desktop." (backup copies) are dropped.
     */
    static QList<QFileInfo> xdgFileInfoList(const QString &dirPath);
    static QList<QFileInfo> xdgFileInfoList(Autostart::Scope scope);

    /** Compares two application names, ignoring a ".desktop" that only one of them has. */
    static bool isAppNameCompare(const QString &a, const QString &b);

    // Editing rules, on the personal desktop-file directory

    /**
     * Adds (@p exist true) or removes the user's personal entry of an application.
     * A bare name is added from the template of that name in "/usr/share/applications";
     * a path of an existing file is added by copying that file.
     */
    static XDGExistError setXdgExist(const QString &appName, bool exist);

    /**
     * Enables or disables the user's personal entry for the running session. The file is
     * replaced in one step (a link is replaced, never written through); any failure,
     * an immutable key included, leaves it as it was and gives EnableCannotWrite.
     */
    static XDGEnableError setXdgEnable(const QString &appName, bool enable);

    /** Desktop files the session would start now, with the file that wins per name. */
    static QStringList startupXdgFilePaths();

    /**
     * One line "[*] Name [appName]" per known application ("[ ]" when disabled). Control
     * characters and backslashes in names are escaped, so every entry is one line.
     */
    static QStringList printXdgAutostartStatus();
};

/** File name without a trailing ".desktop". */
QString printableAppName(const QFileInfo &fileInfo);

/** Every application name of both desktop-file scopes, sorted, without duplicates. */
QStringList usedXdgAppNames();

/**
 * The file name under which an application is added to the personal directory: the file
 * name of a path that names an existing file, otherwise the name with ".desktop" ensured.
 */
QString fixedFileName(const QString &appName);

/**
 * The desktops this session runs as, which "OnlyShowIn" and "NotShowIn" are compared
 * with (ignoring case): every element of XDG_CURRENT_DESKTOP, and the session's own name.
 * The listing, the editing rules and the start list all decide through this one rule.
 */
QStringList currentDesktopNames();

/** Whether session lists let the current session start an entry. */
bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn);

/**
 * Changes session lists so that the current session starts the entry: the session's name
 * is added to an "OnlyShowIn" that names none of its desktops, and every element of
 * "NotShowIn" that names one of them is removed.
 */
void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn);

class DesktopEntryEditor;
/**
 * Collects in @p editor what enabling or disabling an entry for the current session
 * changes: "Hidden", "X-GNOME-Autostart-enabled" and the session lists.
 */
void applyXdgEnable(DesktopEntryEditor &editor, bool enable);

/**
 * Adds read permission for group and others where it is missing. Failures are logged,
 * not returned: reading goes on either way.
 */
void ensureDesktopFileReadable(const QString &path);

#endif
