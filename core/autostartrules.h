/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The rules that read and write single autostart entries on the real folders: the
    lookup of an application in both desktop-file scopes, the listing, and adding,
    removing, enabling and disabling the user's personal entries. The terminal tool uses
    them as they are; the model of the settings page builds on them.
*/
#ifndef AUTOSTARTRULES_H
#define AUTOSTARTRULES_H

#include "autostart.h"
#include "startdecision.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

class DesktopEntryEditor;

namespace AutostartRules {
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
    ExistInvalidName = 8, ///< the copy's name would be hidden or a backup's, so never listed
    ExistNotRegularFile = 9, ///< the entry or the file to add is a FIFO, socket, device or folder
    ExistTooLarge = 10, ///< the entry or the file to add is beyond AtomicFile::desktopEntrySizeLimit
};

/** Result of setXdgEnable(). */
enum XDGEnableError {
    EnableNoError = 0,
    EnableNotDeactivatable = 1, ///< the system-wide entry carries "X-VELT-Force-Hidden"
    EnableCannotFind = 2, ///< there is no personal file
    EnableCannotWrite = 3, ///< the file could not be written
    EnableNotRegularFile = 4, ///< the personal entry is a FIFO, socket, device or folder
    EnableTooLarge = 5, ///< the personal entry is beyond AtomicFile::desktopEntrySizeLimit
};

/** Whether entries of this type have an enabled state (scripts are enabled by existing). */
bool isEnableChangeSupport(Autostart::EntryType type);

// Unchecked integer conversions, for values that came through integer item roles.
Autostart::EntryType typeFromInt(int value);
Autostart::EntryTrigger triggerFromInt(int value);
Autostart::EntryPhase phaseFromInt(int value);

/**
 * Reads one desktop entry of type DesktopFile or VeltDMFile. Every out-parameter may
 * be null. An unreadable file, one beyond the size limit or without a desktop entry
 * group, leaves all out-parameters as the caller set them. Reading never changes a
 * file or its mode. @p iconName receives the "Icon" key.
 */
void loadDesktopEntries(const QString &path,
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
                        bool *notDeactivatable,
                        QString *iconName = nullptr);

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
void getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName);
bool isXdgEnable(const QString &appName);
bool isXdgNotDeactivatable(const QString &appName);
QString xdgUserAppName(const QString &appName);

/**
 * The file that stands for @p appName in @p dirPath, or an empty string.
 *
 * A bare name is looked up as it is, then with ".desktop" appended. A name with a
 * directory separator is a path: when it names an existing file, the file of the same
 * name in @p dirPath is returned if it exists. Only regular files are found.
 */
QString findXdgAppFilePath(const QString &appName, const QString &dirPath);
QString findXdgAppFilePath(const QString &appName, Autostart::Scope scope);

/**
 * Readable regular files of a directory, hidden files excluded, in name order; names
 * containing ".desktop." (backup copies) are dropped.
 */
QList<QFileInfo> xdgFileInfoList(const QString &dirPath);
QList<QFileInfo> xdgFileInfoList(Autostart::Scope scope);

/** Compares two application names, ignoring a ".desktop" that only one of them has. */
bool isAppNameCompare(const QString &a, const QString &b);

// Editing rules, on the personal desktop-file directory

/**
 * Adds (@p exist true) or removes the user's personal entry of an application.
 * A bare name is added from the template of that name in "/usr/share/applications";
 * a path of an existing file is added by copying that file. A copy gets the
 * template's mode plus read permission for everybody. Names the listing would not
 * show (hidden, backup copies) are refused; so are entries and templates that are
 * no regular files or are beyond the size limit, which are never opened.
 */
XDGExistError setXdgExist(const QString &appName, bool exist);

/**
 * Enables or disables the user's personal entry for the running session. The file is
 * replaced in one step (a link is replaced, never written through); any failure,
 * an immutable key included, leaves it as it was and gives EnableCannotWrite.
 */
XDGEnableError setXdgEnable(const QString &appName, bool enable);

/**
 * Why the session does or does not start @p appName (a file name with or without
 * ".desktop", or the path of a file, whose file name is then looked up), from both
 * scopes' real folders. found is false when neither scope has such an entry.
 */
StartDecision startDecision(const QString &appName);

/**
 * The decision for @p appName, named as for startDecision(), among @p decisions as
 * XdgAutostartScan::startDecisions() gives them; found is false when it is not there.
 */
StartDecision findStartDecision(const QVector<StartDecision> &decisions, const QString &appName);

/**
 * Why the desktop entry at @p path would or would not start in this session, judged on
 * that file alone as a file of @p scope (the lock counts only system-wide). Reasons name
 * the file @p shownPath, by default @p path: a working copy names the real file.
 */
StartDecision fileStartDecision(const QString &path, Autostart::Scope scope, const QString &shownPath = QString());

/** Desktop files the session would start now, with the file that wins per name. */
QStringList startupXdgFilePaths();

/**
 * One line "[*] Name [appName]" per known application ("[ ]" when disabled). Control
 * characters and backslashes in names are escaped, so every entry is one line.
 */
QStringList printXdgAutostartStatus();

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
 * Collects in @p editor what enabling or disabling an entry for the current session
 * changes: "Hidden", "X-GNOME-Autostart-enabled" and the session lists. The lists as
 * they will be written go to @p onlyShowIn and @p notShowIn when given.
 */
void applyXdgEnable(DesktopEntryEditor &editor, bool enable, QStringList *onlyShowIn = nullptr, QStringList *notShowIn = nullptr);

/**
 * Adds read permission for group and others to a desktop entry that was just written,
 * where it is missing, and only when it is: a regular file with a single link, owned by
 * the effective user, named "*.desktop" and holding a desktop entry, in a folder that no
 * link on the way leads to a folder of another owner. Anything else is left exactly as
 * it is. Reading never calls this. Failures are logged, not returned.
 */
void ensureDesktopFileReadable(const QString &path);
} // namespace AutostartRules

#endif
