/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The rules and tables as the model class and its header have always offered them, for
    the settings page and its tests; each passes straight on to the rules.
*/
#include "autostartdirectories.h"
#include "autostartmodel.h"
#include "autostartrules.h"
#include "autostartsession.h"

using namespace Autostart;

// Passes to AutostartDirectories; the rules use the DesktopFile/Startup folder of a scope as that
// scope's autostart folder.
QString AutostartModel::sourceDirPath(Scope scope, EntryType type, EntryTrigger trigger)
{
    return AutostartDirectories::sourceDirPath(scope, type, trigger);
}

QList<EntryTrigger> AutostartModel::statSupportedTriggers(EntryType type)
{
    return AutostartDirectories::supportedTriggers(type);
}

// True only for DesktopFile and VeltDMFile, the two kinds whose enabled state loadDesktopEntries()
// reads.
bool AutostartModel::isEnableChangeSupport(EntryType type)
{
    return AutostartRules::isEnableChangeSupport(type);
}

// Each of these three casts the integer unchanged, so callers pass only values of the enumeration.
EntryType AutostartModel::typeFromInt(int value)
{
    return AutostartRules::typeFromInt(value);
}

EntryTrigger AutostartModel::triggerFromInt(int value)
{
    return AutostartRules::triggerFromInt(value);
}

EntryPhase AutostartModel::phaseFromInt(int value)
{
    return AutostartRules::phaseFromInt(value);
}

QString AutostartModel::currentSessionName()
{
    return AutostartSession::currentSessionName();
}

// Any null out-pointer is skipped. Types other than DesktopFile and VeltDMFile leave every output
// untouched, as does a file without a desktop entry group. For a system-wide entry carrying
// X-VELT-Force-Hidden, that lock decides enabled and notDeactivatable.
void AutostartModel::loadDesktopEntries(const QString &path,
                                        Scope scope,
                                        EntryType type,
                                        QString *name,
                                        QString *command,
                                        bool *enabled,
                                        bool *onlyInPlasma,
                                        EntryPhase *phase,
                                        QString *appAfterName,
                                        QStringList *onlyShowIn,
                                        QStringList *notShowIn,
                                        bool *notDeactivatable,
                                        QString *iconName)
{
    AutostartRules::loadDesktopEntries(
        path, scope, type, name, command, enabled, onlyInPlasma, phase, appAfterName, onlyShowIn, notShowIn, notDeactivatable, iconName);
}

// Reads the system-wide and personal entries for the name and lets resolveXdgEntry() combine them;
// a locked system entry keeps the personal copy from being read at all.
void AutostartModel::getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName)
{
    AutostartRules::getEntryByAppName(appName, enabled, notDeactivatable, userAppName);
}

// Each of these three runs the full lookup and keeps only one of its outputs.
bool AutostartModel::isXdgEnable(const QString &appName)
{
    return AutostartRules::isXdgEnable(appName);
}

bool AutostartModel::isXdgNotDeactivatable(const QString &appName)
{
    return AutostartRules::isXdgNotDeactivatable(appName);
}

QString AutostartModel::xdgUserAppName(const QString &appName)
{
    return AutostartRules::xdgUserAppName(appName);
}

// A bare name matches dir/name, else dir/name.desktop, e.g. "foo" then "foo.desktop". A name with
// a slash matches only dir/<its file name>, and only while the named file itself exists. Empty
// input gives an empty string.
QString AutostartModel::findXdgAppFilePath(const QString &appName, const QString &dirPath)
{
    return AutostartRules::findXdgAppFilePath(appName, dirPath);
}

QString AutostartModel::findXdgAppFilePath(const QString &appName, Scope scope)
{
    return AutostartRules::findXdgAppFilePath(appName, scope);
}

// Readable files sorted by name, leaving out any whose name contains ".desktop.".
QList<QFileInfo> AutostartModel::xdgFileInfoList(const QString &dirPath)
{
    return AutostartRules::xdgFileInfoList(dirPath);
}

QList<QFileInfo> AutostartModel::xdgFileInfoList(Scope scope)
{
    return AutostartRules::xdgFileInfoList(scope);
}

// A single .desktop suffix on one side is ignored: "foo" equals "foo.desktop", while two suffixed
// or two bare names must match exactly.
bool AutostartModel::isAppNameCompare(const QString &a, const QString &b)
{
    return AutostartRules::isAppNameCompare(a, b);
}

// The two enumerations hold the same values under the same names.
AutostartModel::XDGExistError AutostartModel::setXdgExist(const QString &appName, bool exist)
{
    // Creating copies a template's desktop-entry content into the personal folder, with mode at
    // least 0644. Removing deletes only the personal file. A locked entry refuses both.
    return static_cast<XDGExistError>(AutostartRules::setXdgExist(appName, exist));
}

AutostartModel::XDGEnableError AutostartModel::setXdgEnable(const QString &appName, bool enable)
{
    // Edits only an existing personal copy; a file the editor cannot read as a desktop entry is
    // never rewritten.
    return static_cast<XDGEnableError>(AutostartRules::setXdgEnable(appName, enable));
}

// Both construct a new XdgAutostartScan on every call.
QStringList AutostartModel::startupXdgFilePaths()
{
    return AutostartRules::startupXdgFilePaths();
}

QStringList AutostartModel::printXdgAutostartStatus()
{
    return AutostartRules::printXdgAutostartStatus();
}

QString printableAppName(const QFileInfo &fileInfo)
{
    return AutostartRules::printableAppName(fileInfo);
}

QStringList usedXdgAppNames()
{
    return AutostartRules::usedXdgAppNames();
}

// A slash path to an existing file yields its file name; otherwise ".desktop" is appended unless
// present, e.g. "foo" gives "foo.desktop".
QString fixedFileName(const QString &appName)
{
    return AutostartRules::fixedFileName(appName);
}

QStringList currentDesktopNames()
{
    return AutostartSession::currentDesktopNames();
}

bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn)
{
    return AutostartSession::isShownInCurrentSession(onlyShowIn, notShowIn);
}

void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn)
{
    AutostartSession::showInCurrentSession(onlyShowIn, notShowIn);
}

// Disabling only writes Hidden=true. Enabling removes Hidden (or writes false), drops a false
// X-GNOME-Autostart-enabled, and rewrites the show-in lists only where showing in the current
// session changed them. The out-lists receive the final lists.
void applyXdgEnable(DesktopEntryEditor &editor, bool enable, QStringList *onlyShowIn, QStringList *notShowIn)
{
    AutostartRules::applyXdgEnable(editor, enable, onlyShowIn, notShowIn);
}

// Adds group and other read bits only to a regular .desktop file with one link, owned by the
// effective user and within the size limit, holding a desktop entry and reached without links into
// another owner's folder; otherwise does nothing.
void ensureDesktopFileReadable(const QString &path)
{
    AutostartRules::ensureDesktopFileReadable(path);
}
