#include "autostartmodel.h"
#include "atomicfile.h"
#include "desktopentryeditor.h"
#include "desktopentryparser.h"
#include "xdgautostartscan.h"
#include "xdgentrystate_p.h"

#include <veltcore.h>
#include <veltuidesktopentry.h>

#include <KConfigGroup>
#include <KDesktopFile>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace Autostart;

namespace {
const QString desktopSuffix = QStringLiteral(".desktop");
const char forceHiddenKey[] = "X-VELT-Force-Hidden";
const char hiddenKey[] = "Hidden";
const char onlyShowInKey[] = "OnlyShowIn";
const char notShowInKey[] = "NotShowIn";
const char phaseKey[] = "X-KDE-autostart-phase";
const char afterKey[] = "X-KDE-autostart-after";

QString templateDirPath()
{
    return QStringLiteral("/usr/share/applications");
}

const char autostartEnabledKey[] = "X-GNOME-Autostart-enabled";

bool isPathName(const QString &appName)
{
    return appName.contains(QLatin1Char('/'));
}

bool containsAny(const QStringList &list, const QStringList &names)
{
    for (const QString &name : names) {
        if (list.contains(name, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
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
    readAutostartFile(QFile::encodeName(path), &text);
    return withDesktopEntryGroup(text, path, [](const auto &group) {
        return readXdgFileState(group);
    });
}

// Control characters in a name would fake extra lines in a listing.
QString escapedForListing(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029) {
            escaped += QStringLiteral("\\x{%1}").arg(code, 0, 16);
        } else {
            escaped += c;
        }
    }
    return escaped;
}
} // namespace

QString AutostartModel::sourceDirPath(Scope scope, EntryType type, EntryTrigger trigger)
{
    if (scope == PersonalUser) {
        const QString home = QDir::homePath();
        if (type == DesktopFile && trigger == Startup) {
            return home + QStringLiteral("/.config/autostart");
        }
        if (type == ScriptFile) {
            switch (trigger) {
            case BeforeSessionStartup:
                return home + QStringLiteral("/.config/plasma-workspace/env");
            case Startup:
                return home + QStringLiteral("/.config/autostart-scripts");
            case Logout:
                return home + QStringLiteral("/.config/plasma-workspace/shutdown");
            default:
                break;
            }
        }
        return QString();
    }
    if (scope == SystemWide) {
        if (type == DesktopFile && trigger == Startup) {
            return QStringLiteral("/etc/xdg/autostart");
        }
        if (type == ScriptFile) {
            switch (trigger) {
            case BeforeSessionStartup:
                return QStringLiteral("/etc/xdg/plasma-workspace/env");
            case Logout:
                return QStringLiteral("/etc/xdg/plasma-workspace/shutdown");
            default:
                break;
            }
        }
        if (type == VeltDMFile) {
            switch (trigger) {
            case BeforeShowLoginDialog:
                return QStringLiteral("/usr/share/velt-dm/preload/greeter");
            case AfterShowLoginDialog:
                return QStringLiteral("/usr/share/velt-dm/autostart/greeter");
            default:
                break;
            }
        }
    }
    return QString();
}

QList<EntryTrigger> AutostartModel::statSupportedTriggers(EntryType type)
{
    switch (type) {
    case DesktopFile:
        return {Startup};
    case ScriptFile:
        return {BeforeSessionStartup, Startup, Logout};
    case VeltDMFile:
        return {BeforeShowLoginDialog, AfterShowLoginDialog};
    }
    return {};
}

bool AutostartModel::isEnableChangeSupport(EntryType type)
{
    return type == DesktopFile || type == VeltDMFile;
}

EntryType AutostartModel::typeFromInt(int value)
{
    return static_cast<EntryType>(value);
}

EntryTrigger AutostartModel::triggerFromInt(int value)
{
    return static_cast<EntryTrigger>(value);
}

EntryPhase AutostartModel::phaseFromInt(int value)
{
    return static_cast<EntryPhase>(value);
}

QString AutostartModel::currentSessionName()
{
    static const QString name = [] {
        const char *session = veltSessionName();
        const QString upper = session ? QString::fromLocal8Bit(session).toUpper() : QString();
        return upper.isEmpty() ? QStringLiteral("VELT") : upper;
    }();
    return name;
}

QStringList currentDesktopNames()
{
    static const QStringList names = [] {
        QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const QString session = AutostartModel::currentSessionName();
        if (!desktops.contains(session, Qt::CaseInsensitive)) {
            desktops.prepend(session);
        }
        return desktops;
    }();
    return names;
}

bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn)
{
    const QStringList desktops = currentDesktopNames();
    if (containsAny(notShowIn, desktops)) {
        return false;
    }
    return onlyShowIn.isEmpty() || containsAny(onlyShowIn, desktops);
}

void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn)
{
    const QStringList desktops = currentDesktopNames();
    if (!onlyShowIn->isEmpty() && !containsAny(*onlyShowIn, desktops)) {
        onlyShowIn->append(AutostartModel::currentSessionName());
    }
    for (const QString &desktop : desktops) {
        for (int i = notShowIn->size() - 1; i >= 0; --i) {
            if (notShowIn->at(i).compare(desktop, Qt::CaseInsensitive) == 0) {
                notShowIn->removeAt(i);
            }
        }
    }
}

void ensureDesktopFileReadable(const QString &path)
{
    if (!AtomicFile::addReadPermissionForAll(path)) {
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
                      bool *notDeactivatable)
{
    if (!group.exists()) {
        return;
    }
    if (name) {
        *name = group.readEntry("Name", QString());
    }
    if (command) {
        *command = group.readEntry("Exec", QString());
    }
    const bool forceHiddenPresent = group.hasKey(forceHiddenKey);
    bool isEnabled = (forceHiddenPresent && scope == SystemWide) ? !group.readEntry(forceHiddenKey, false) : !group.readEntry(hiddenKey, false);

    if (type == DesktopFile) {
        const QStringList only = group.readXdgListEntry(onlyShowInKey);
        const QStringList notIn = group.readXdgListEntry(notShowInKey);
        if (notShowIn) {
            *notShowIn = notIn;
        }
        if (onlyShowIn) {
            *onlyShowIn = only;
        }
        if (onlyInPlasma) {
            *onlyInPlasma = only.contains(QStringLiteral("KDE"));
        }
        if (phase) {
            bool ok = false;
            const ushort value = group.readEntry(phaseKey, QString()).toUShort(&ok);
            *phase = (ok && value == 2) ? SecondPhase : FirstPhase;
        }
        if (appAfterName) {
            *appAfterName = group.readEntry(afterKey, QString());
        }
        isEnabled = isEnabled && group.readEntry(autostartEnabledKey, true) && isShownInCurrentSession(only, notIn);
        if (notDeactivatable) {
            *notDeactivatable = forceHiddenPresent && scope == SystemWide;
        }
    } else if (notDeactivatable) {
        *notDeactivatable = forceHiddenPresent;
    }
    if (enabled) {
        *enabled = isEnabled;
    }
}
} // namespace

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
                                        bool *notDeactivatable)
{
    if (type != DesktopFile && type != VeltDMFile) {
        return;
    }
    QByteArray text;
    readAutostartFile(QFile::encodeName(path), &text);
    withDesktopEntryGroup(text, path, [&](const auto &group) {
        readDesktopEntry(group, scope, type, name, command, enabled, onlyInPlasma, phase, appAfterName, onlyShowIn, notShowIn, notDeactivatable);
    });
}

void AutostartModel::getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName)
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

bool AutostartModel::isXdgEnable(const QString &appName)
{
    bool enabled = false;
    getEntryByAppName(appName, &enabled, nullptr, nullptr);
    return enabled;
}

bool AutostartModel::isXdgNotDeactivatable(const QString &appName)
{
    bool notDeactivatable = false;
    getEntryByAppName(appName, nullptr, &notDeactivatable, nullptr);
    return notDeactivatable;
}

QString AutostartModel::xdgUserAppName(const QString &appName)
{
    QString name;
    getEntryByAppName(appName, nullptr, nullptr, &name);
    return name;
}

QString AutostartModel::findXdgAppFilePath(const QString &appName, const QString &dirPath)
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

QString AutostartModel::findXdgAppFilePath(const QString &appName, Scope scope)
{
    return findXdgAppFilePath(appName, sourceDirPath(scope, DesktopFile, Startup));
}

QList<QFileInfo> AutostartModel::xdgFileInfoList(const QString &dirPath)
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

QList<QFileInfo> AutostartModel::xdgFileInfoList(Scope scope)
{
    return xdgFileInfoList(sourceDirPath(scope, DesktopFile, Startup));
}

bool AutostartModel::isAppNameCompare(const QString &a, const QString &b)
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

AutostartModel::XDGExistError AutostartModel::setXdgExist(const QString &appName, bool exist)
{
    if (isXdgNotDeactivatable(appName)) {
        return ExistNotDeactivatable;
    }
    const QString personal = findXdgAppFilePath(appName, PersonalUser);
    if (!personal.isEmpty()) {
        if (exist) {
            return ExistAlreadyExists;
        }
        return QFile::remove(personal) ? ExistNoError : ExistCannotRemove;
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
        return ExistCannotFindTemplate;
    }
    // The content is copied, never a link, and only when it is a desktop entry: anything
    // else in the autostart directory would be listed as an application.
    QByteArray content;
    uint permissions = 0;
    if (!AtomicFile::read(templatePath, &content, &permissions) || !isDesktopEntryText(content, templatePath)) {
        return ExistNotDesktopEntry;
    }
    const QString destination = sourceDirPath(PersonalUser, DesktopFile, Startup) + QLatin1Char('/') + fixedFileName(appName);
    return AtomicFile::create(destination, content, (permissions & 0777) | 0600) ? ExistNoError : ExistCannotCopyTemplate;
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

AutostartModel::XDGEnableError AutostartModel::setXdgEnable(const QString &appName, bool enable)
{
    if (isXdgNotDeactivatable(appName)) {
        return EnableNotDeactivatable;
    }
    const QString personal = findXdgAppFilePath(appName, PersonalUser);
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

QStringList AutostartModel::startupXdgFilePaths()
{
    QStringList paths;
    const XdgAutostartScan scan;
    for (const XdgAutostartEntry &entry : scan.entries()) {
        if (!entry.enabled) {
            continue;
        }
        const QString path = entry.startPath();
        if (path.isEmpty()) {
            continue;
        }
        VeltUIDesktopEntry desktopEntry(path);
        if (!desktopEntry.load()) {
            continue;
        }
        SuitableError error = SuitableNoError;
        if (desktopEntry.isSuitable(&error)) {
            continue;
        }
        if (error >= 1 && error <= 6) {
            std::fprintf(stderr, "%s is invalid due to %d\n", entry.appName.toLocal8Bit().constData(), static_cast<int>(error));
            continue;
        }
        paths.append(path);
    }
    return paths;
}

QStringList AutostartModel::printXdgAutostartStatus()
{
    QStringList lines;
    const XdgAutostartScan scan;
    lines.reserve(scan.entries().size());
    for (const XdgAutostartEntry &entry : scan.entries()) {
        lines.append(
            QStringLiteral("[%1] %2 [%3]")
                .arg(entry.enabled ? QStringLiteral("*") : QStringLiteral(" "), escapedForListing(entry.displayName), escapedForListing(entry.appName)));
    }
    return lines;
}
