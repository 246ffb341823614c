/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartrules.h"
#include "atomicfile.h"
#include "autostartdirectories.h"
#include "autostartsession.h"
#include "desktopentryeditor.h"
#include "desktopentryparser.h"
#include "startdecision_p.h"
#include "uniquefd.h"
#include "xdgautostartscan.h"
#include "xdgentrystate_p.h"

#include <wholefilereader.h>

#include <KConfigGroup>
#include <KDesktopFile>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Autostart;

namespace {
const QString desktopSuffix = QStringLiteral(".desktop");
const char forceHiddenKey[] = "X-VELT-Force-Hidden";
const char hiddenKey[] = "Hidden";
const char onlyShowInKey[] = "OnlyShowIn";
const char notShowInKey[] = "NotShowIn";

QString templateDirPath()
{
    return QStringLiteral("/usr/share/applications");
}

const char autostartEnabledKey[] = "X-GNOME-Autostart-enabled";

bool isPathName(const QString &appName)
{
    return appName.contains(QLatin1Char('/'));
}

// Whether text already read is a desktop entry; KConfig reads the file again only when the
// fast reader leaves the text to it.
bool isDesktopEntryText(const QByteArray &text, const QString &path)
{
    return !text.contains('\0') && withDesktopEntryGroup(text, path, [](const auto &group) {
        return group.exists();
    });
}

// Read as the listing reads: one pass, KConfig only for what the fast reader leaves to it.
XdgFileState readFileState(const QString &path)
{
    QByteArray text;
    readAutostartFile(AT_FDCWD, QFile::encodeName(path).constData(), &text);
    return withDesktopEntryGroup(text, path, [](const auto &group) {
        return readXdgFileState(group);
    });
}

// Why an entry of a directory cannot be used, or NoProblem; links are followed. Only
// looks, never opens.
enum EntryProblem { NoProblem, Missing, NotRegularFile, TooLarge };

EntryProblem entryProblem(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return Missing;
    }
    if (!S_ISREG(info.st_mode)) {
        return NotRegularFile;
    }
    return info.st_size > AtomicFile::desktopEntrySizeLimit ? TooLarge : NoProblem;
}

// The problem of the entry that stands for @p appName in @p dirPath, as
// findXdgAppFilePath() looks it up, for names that it finds no regular file for.
EntryProblem namedEntryProblem(const QString &appName, const QString &dirPath)
{
    if (appName.isEmpty() || dirPath.isEmpty()) {
        return Missing;
    }
    QString fileName = appName;
    if (isPathName(appName)) {
        if (entryProblem(appName) != NoProblem) {
            return Missing;
        }
        fileName = QFileInfo(appName).fileName();
    }
    const EntryProblem exact = entryProblem(dirPath + QLatin1Char('/') + fileName);
    if (exact != Missing || isPathName(appName)) {
        return exact;
    }
    return entryProblem(dirPath + QLatin1Char('/') + fileName + desktopSuffix);
}
} // namespace

namespace AutostartRules {
using AutostartDirectories::sourceDirPath;
using AutostartSession::currentDesktopNames;
using AutostartSession::currentSessionName;
using AutostartSession::isShownInCurrentSession;
using AutostartSession::showInCurrentSession;

bool isEnableChangeSupport(EntryType type)
{
    return type == DesktopFile || type == VeltDMFile;
}

EntryType typeFromInt(int value)
{
    return static_cast<EntryType>(value);
}

EntryTrigger triggerFromInt(int value)
{
    return static_cast<EntryTrigger>(value);
}

EntryPhase phaseFromInt(int value)
{
    return static_cast<EntryPhase>(value);
}

namespace {
// Whether no folder link on the way to @p dirPath leads to a folder of another owner than
// the link's: a link to /etc or to another user's folder must not make what lies there
// readable.
bool isReachedWithoutForeignLinks(const QByteArray &dirPath)
{
    QByteArray prefix;
    const QList<QByteArray> parts = dirPath.split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty()) {
            continue;
        }
        prefix += '/' + part;
        struct stat link;
        if (::lstat(prefix.constData(), &link) != 0) {
            return false;
        }
        if (!S_ISLNK(link.st_mode)) {
            continue;
        }
        struct stat target;
        if (::stat(prefix.constData(), &target) != 0 || !S_ISDIR(target.st_mode) || target.st_uid != link.st_uid) {
            return false;
        }
    }
    return true;
}
} // namespace

void ensureDesktopFileReadable(const QString &path)
{
    // Read bits are only ever added to a desktop entry of one's own that has no other
    // name, in a folder not reached through a link to somebody else's: anything else may
    // be a private file that a link or a second name makes look like an entry.
    const QFileInfo info(path);
    const QByteArray dirPath = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (!name.endsWith(".desktop") || name.startsWith('.') || !isReachedWithoutForeignLinks(dirPath)) {
        return;
    }
    const UniqueFd dir(::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat before;
    if (!dir.isValid() || ::fstatat(dir.get(), name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    auto isCandidate = [](const struct stat &st) {
        return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() && st.st_size <= AtomicFile::desktopEntrySizeLimit;
    };
    if (!isCandidate(before) || (before.st_mode & (S_IRGRP | S_IROTH)) == (S_IRGRP | S_IROTH)) {
        return;
    }
    const UniqueFd fd(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd.isValid() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != before.st_ino || opened.st_dev != before.st_dev || !isCandidate(opened)) {
        return;
    }
    QByteArray text;
    if (!FileIO::readAll(fd.get(), opened.st_size, AtomicFile::desktopEntrySizeLimit, &text) || !isDesktopEntryText(text, path)) {
        return;
    }
    if (::fchmod(fd.get(), (opened.st_mode & 07777) | S_IRGRP | S_IROTH) != 0) {
        qCritical("%s: Failed to change desktop file permissions \"%s\"!", "AutostartModel", qPrintable(path));
    }
}

namespace {
template<typename Group>
void readDesktopEntry(const Group &group,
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
    if (!group.exists()) {
        return;
    }
    if (iconName) {
        *iconName = group.readEntry("Icon", QString());
    }
    const bool forceHiddenPresent = group.hasKey(forceHiddenKey);
    bool isEnabled = false;

    if (type == DesktopFile) {
        // The rule the listing, the start and every explanation decide by, so that the
        // page cannot show another state than they do; it reads the other keys as well.
        const XdgFileState state = readXdgFileState(group);
        isEnabled = (forceHiddenPresent && scope == SystemWide) ? state.lockedEnabled : state.enabled;
        if (name) {
            *name = state.name;
        }
        if (command) {
            *command = state.exec;
        }
        // The state keeps a session list only where it excludes; the page shows them whole.
        const QStringList only = group.readXdgListEntry(onlyShowInKey);
        if (notShowIn) {
            *notShowIn = group.readXdgListEntry(notShowInKey);
        }
        if (onlyShowIn) {
            *onlyShowIn = only;
        }
        if (onlyInPlasma) {
            *onlyInPlasma = only.contains(QStringLiteral("KDE"));
        }
        if (phase) {
            *phase = state.phase;
        }
        if (appAfterName) {
            *appAfterName = state.after;
        }
        if (notDeactivatable) {
            *notDeactivatable = forceHiddenPresent && scope == SystemWide;
        }
    } else {
        if (name) {
            *name = group.readEntry("Name", QString());
        }
        if (command) {
            *command = group.readEntry("Exec", QString());
        }
        isEnabled = (forceHiddenPresent && scope == SystemWide) ? !group.readEntry(forceHiddenKey, false) : !group.readEntry(hiddenKey, false);
        if (notDeactivatable) {
            *notDeactivatable = forceHiddenPresent;
        }
    }
    if (enabled) {
        *enabled = isEnabled;
    }
}
} // namespace

void loadDesktopEntries(const QString &path,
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
    if (type != DesktopFile && type != VeltDMFile) {
        return;
    }
    QByteArray text;
    readAutostartFile(AT_FDCWD, QFile::encodeName(path).constData(), &text);
    withDesktopEntryGroup(text, path, [&](const auto &group) {
        readDesktopEntry(group, scope, type, name, command, enabled, onlyInPlasma, phase, appAfterName, onlyShowIn, notShowIn, notDeactivatable, iconName);
    });
}

void getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName)
{
    XdgFileState system;
    XdgFileState personal;
    const QString systemPath = findXdgAppFilePath(appName, SystemWide);
    if (!systemPath.isEmpty()) {
        system = readFileState(systemPath);
    }
    // A locked system entry is authoritative; personal copies are not even read.
    const bool readPersonal = (enabled || userAppName) && !(!systemPath.isEmpty() && system.locked);
    const QString personalPath = readPersonal ? findXdgAppFilePath(appName, PersonalUser) : QString();
    if (!personalPath.isEmpty()) {
        personal = readFileState(personalPath);
    }
    resolveXdgEntry(systemPath.isEmpty() ? nullptr : &system, personalPath.isEmpty() ? nullptr : &personal, enabled, notDeactivatable, userAppName);
}

bool isXdgEnable(const QString &appName)
{
    bool enabled = false;
    getEntryByAppName(appName, &enabled, nullptr, nullptr);
    return enabled;
}

bool isXdgNotDeactivatable(const QString &appName)
{
    bool notDeactivatable = false;
    getEntryByAppName(appName, nullptr, &notDeactivatable, nullptr);
    return notDeactivatable;
}

QString xdgUserAppName(const QString &appName)
{
    QString name;
    getEntryByAppName(appName, nullptr, nullptr, &name);
    return name;
}

QString findXdgAppFilePath(const QString &appName, const QString &dirPath)
{
    if (appName.isEmpty() || dirPath.isEmpty()) {
        return QString();
    }
    if (isPathName(appName)) {
        // A path stands for the entry of the same file name in the directory, and only
        // when that entry really exists.
        const QFileInfo named(appName);
        if (!named.isFile()) {
            return QString();
        }
        const QFileInfo candidate(dirPath + QLatin1Char('/') + named.fileName());
        return candidate.isFile() ? candidate.filePath() : QString();
    }
    const QFileInfo exact(dirPath + QLatin1Char('/') + appName);
    if (exact.isFile()) {
        return exact.filePath();
    }
    const QFileInfo withSuffix(dirPath + QLatin1Char('/') + appName + desktopSuffix);
    if (withSuffix.isFile()) {
        return withSuffix.filePath();
    }
    return QString();
}

QString findXdgAppFilePath(const QString &appName, Scope scope)
{
    return findXdgAppFilePath(appName, sourceDirPath(scope, DesktopFile, Startup));
}

QList<QFileInfo> xdgFileInfoList(const QString &dirPath)
{
    if (dirPath.isEmpty()) {
        return {};
    }
    QList<QFileInfo> result;
    const QFileInfoList entries = QDir(dirPath).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (!info.fileName().contains(QStringLiteral(".desktop."))) {
            result.append(info);
        }
    }
    return result;
}

QList<QFileInfo> xdgFileInfoList(Scope scope)
{
    return xdgFileInfoList(sourceDirPath(scope, DesktopFile, Startup));
}

bool isAppNameCompare(const QString &a, const QString &b)
{
    const bool aSuffix = a.endsWith(desktopSuffix);
    const bool bSuffix = b.endsWith(desktopSuffix);
    if (aSuffix == bSuffix) {
        return a == b;
    }
    return aSuffix ? a.chopped(desktopSuffix.size()) == b : a == b.chopped(desktopSuffix.size());
}

QString printableAppName(const QFileInfo &fileInfo)
{
    QString name = fileInfo.fileName();
    if (name.endsWith(desktopSuffix)) {
        name.chop(desktopSuffix.size());
    }
    return name;
}

QStringList usedXdgAppNames()
{
    const XdgAutostartScan scan;
    QStringList names;
    names.reserve(scan.entries().size());
    for (const XdgAutostartEntry &entry : scan.entries()) {
        names.append(entry.appName);
    }
    return names;
}

QString fixedFileName(const QString &appName)
{
    // Only a path names a file; a bare name never refers to the working directory.
    if (isPathName(appName)) {
        const QFileInfo info(appName);
        if (info.isFile()) {
            return info.fileName();
        }
    }
    return appName.endsWith(desktopSuffix) ? appName : appName + desktopSuffix;
}

XDGExistError setXdgExist(const QString &appName, bool exist)
{
    // A copy the listing does not show would be an entry nobody sees or starts.
    if (exist && !isListedXdgFileName(QFileInfo(fixedFileName(appName)).fileName())) {
        return ExistInvalidName;
    }
    if (isXdgNotDeactivatable(appName)) {
        return ExistNotDeactivatable;
    }
    const QString personalDir = sourceDirPath(PersonalUser, DesktopFile, Startup);
    const QString personal = findXdgAppFilePath(appName, personalDir);
    if (!personal.isEmpty()) {
        if (exist) {
            return ExistAlreadyExists;
        }
        // Only what every reader can read is removed: the rest was never shown.
        if (entryProblem(personal) == TooLarge) {
            return ExistTooLarge;
        }
        return QFile::remove(personal) ? ExistNoError : ExistCannotRemove;
    }
    switch (namedEntryProblem(appName, personalDir)) {
    case NotRegularFile:
        return ExistNotRegularFile;
    case TooLarge:
        return ExistTooLarge;
    case NoProblem:
    case Missing:
        break;
    }
    if (!exist) {
        return ExistCannotFind;
    }
    // A path names its own template; a bare name is looked up among the installed applications.
    QString templatePath;
    if (isPathName(appName)) {
        if (QFileInfo(appName).isFile()) {
            templatePath = appName;
        }
    } else {
        templatePath = findXdgAppFilePath(appName, templateDirPath());
    }
    if (templatePath.isEmpty()) {
        switch (isPathName(appName) ? entryProblem(appName) : namedEntryProblem(appName, templateDirPath())) {
        case NotRegularFile:
            return ExistNotRegularFile;
        case TooLarge:
            return ExistTooLarge;
        case NoProblem:
        case Missing:
            break;
        }
        return ExistCannotFindTemplate;
    }
    // The content is copied, never a link, and only when it is a desktop entry: anything
    // else in the autostart directory would be listed as an application.
    QByteArray content;
    uint permissions = 0;
    if (!AtomicFile::read(templatePath, &content, &permissions)) {
        return errno == EFBIG ? ExistTooLarge : errno == EINVAL ? ExistNotRegularFile : ExistNotDesktopEntry;
    }
    if (!isDesktopEntryText(content, templatePath)) {
        return ExistNotDesktopEntry;
    }
    // The new entry is the one file whose mode the rules set: readable for everybody, as
    // the session's other readers expect entries to be.
    const QString destination = personalDir + QLatin1Char('/') + fixedFileName(appName);
    return AtomicFile::create(destination, content, (permissions & 0777) | 0644) ? ExistNoError : ExistCannotCopyTemplate;
}

void applyXdgEnable(DesktopEntryEditor &editor, bool enable, QStringList *onlyShowInWritten, QStringList *notShowInWritten)
{
    const QStringList onlyShowIn = editor.readXdgListEntry(onlyShowInKey);
    const QStringList notShowIn = editor.readXdgListEntry(notShowInKey);
    if (onlyShowInWritten) {
        *onlyShowInWritten = onlyShowIn;
    }
    if (notShowInWritten) {
        *notShowInWritten = notShowIn;
    }
    if (!enable) {
        editor.writeEntry(QString::fromLatin1(hiddenKey), true);
        return;
    }
    if (editor.hasKey(hiddenKey)) {
        editor.deleteEntry(QString::fromLatin1(hiddenKey));
    } else {
        editor.writeEntry(QString::fromLatin1(hiddenKey), false);
    }
    if (!editor.readEntry(autostartEnabledKey, true)) {
        editor.deleteEntry(QString::fromLatin1(autostartEnabledKey));
    }
    QStringList newOnlyShowIn = onlyShowIn;
    QStringList newNotShowIn = notShowIn;
    showInCurrentSession(&newOnlyShowIn, &newNotShowIn);
    if (onlyShowInWritten) {
        *onlyShowInWritten = newOnlyShowIn;
    }
    if (notShowInWritten) {
        *notShowInWritten = newNotShowIn;
    }
    if (newOnlyShowIn != onlyShowIn) {
        editor.writeXdgListEntry(QString::fromLatin1(onlyShowInKey), newOnlyShowIn);
    }
    if (newNotShowIn != notShowIn) {
        if (newNotShowIn.isEmpty()) {
            editor.deleteEntry(QString::fromLatin1(notShowInKey));
        } else {
            editor.writeXdgListEntry(QString::fromLatin1(notShowInKey), newNotShowIn);
        }
    }
}

XDGEnableError setXdgEnable(const QString &appName, bool enable)
{
    if (isXdgNotDeactivatable(appName)) {
        return EnableNotDeactivatable;
    }
    const QString personalDir = sourceDirPath(PersonalUser, DesktopFile, Startup);
    const QString personal = findXdgAppFilePath(appName, personalDir);
    const EntryProblem problem = personal.isEmpty() ? namedEntryProblem(appName, personalDir) : entryProblem(personal);
    if (problem == NotRegularFile) {
        return EnableNotRegularFile;
    }
    if (problem == TooLarge) {
        return EnableTooLarge;
    }
    if (personal.isEmpty()) {
        return EnableCannotFind;
    }
    // An unreadable file, or one that is not a desktop entry, is never rewritten.
    DesktopEntryEditor editor(personal);
    if (!editor.isValid()) {
        return EnableCannotWrite;
    }
    applyXdgEnable(editor, enable);
    return editor.commit() ? EnableNoError : EnableCannotWrite;
}

StartDecision startDecision(const QString &appName)
{
    // Through the scan: the run-after state needs every other entry too.
    return findStartDecision(XdgAutostartScan().startDecisions(), appName);
}

StartDecision findStartDecision(const QVector<StartDecision> &decisions, const QString &appName)
{
    QString name = appName;
    if (isPathName(appName)) {
        const QFileInfo named(appName);
        name = named.isFile() ? named.fileName() : QString();
    }
    if (name.endsWith(desktopSuffix)) {
        name.chop(desktopSuffix.size());
    }
    for (const StartDecision &decision : decisions) {
        if (!name.isEmpty() && decision.appName == name) {
            return decision;
        }
    }
    StartDecision missing;
    missing.appName = name;
    return missing;
}

StartDecision fileStartDecision(const QString &path, Scope scope, const QString &shownPath)
{
    QByteArray text;
    XdgFileState state;
    if (readAutostartFile(AT_FDCWD, QFile::encodeName(path).constData(), &text) == AutostartFileRead::Read) {
        state = withDesktopEntryGroup(text, path, [](const auto &group) {
            return readXdgFileState(group);
        });
    } else {
        state.readable = false;
    }
    const QString shown = shownPath.isEmpty() ? path : shownPath;
    // The settings page judges its rows one by one, a thousand of them on one load: the
    // programs they run are looked up once per burst, and again once a program may have
    // been installed or removed since.
    thread_local ProgramLookup programs;
    thread_local QElapsedTimer lookupAge;
    if (!lookupAge.isValid() || lookupAge.hasExpired(2000)) {
        programs = ProgramLookup();
        lookupAge.start();
    }
    const bool system = scope == SystemWide;
    return decideXdgEntry(printableAppName(QFileInfo(path)), system ? &state : nullptr, shown, system ? nullptr : &state, shown, &programs);
}

QStringList startupXdgFilePaths()
{
    return XdgAutostartScan().startPaths();
}

QStringList printXdgAutostartStatus()
{
    return XdgAutostartScan().statusLines();
}
} // namespace AutostartRules
