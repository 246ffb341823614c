/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartdirectories.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

using namespace Autostart;

namespace AutostartDirectories {
namespace {
// The home folder: HOME when it is set, else the user database's entry. Without either,
// no personal folder is known, rather than one below "/".
QString homeDirPath()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty()) {
        return QFile::decodeName(home);
    }
    // sysconf gives -1 when the system sets no limit. In that case a 16384-byte buffer is tried
    // first.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? static_cast<int>(size) : 16384, Qt::Uninitialized);
    struct passwd entry;
    struct passwd *found = nullptr;
    // ERANGE means the entry did not fit. The buffer then doubles and the call is repeated, until
    // the buffer reaches 1 << 20 bytes (1 MiB). If the entry still does not fit at that size,
    // found stays null and no home is known.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), static_cast<size_t>(buffer.size()), &found) == ERANGE && buffer.size() < (1 << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // A missing entry, a null home or a relative one (for example "" or "home/u") all count as
    // unknown. Paths are only ever built on an absolute home.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') {
        return QString();
    }
    return QFile::decodeName(found->pw_dir);
}

} // namespace

// Personal folders are built on the home folder. System-wide ones are fixed absolute paths. Some
// combinations have no folder and give an empty string: personal login-manager entries,
// system-wide scripts with Startup, and any desktop file whose trigger is not Startup.
QString sourceDirPath(Scope scope, EntryType type, EntryTrigger trigger)
{
    if (scope == PersonalUser) {
        // cleanPath: a home of "/" must not give "//.config".
        const QString home = homeDirPath();
        if (home.isEmpty()) {
            return QString();
        }
        if (type == DesktopFile && trigger == Startup) {
            return QDir::cleanPath(home + QStringLiteral("/.config/autostart"));
        }
        if (type == ScriptFile) {
            switch (trigger) {
            case BeforeSessionStartup:
                return QDir::cleanPath(home + QStringLiteral("/.config/plasma-workspace/env"));
            case Startup:
                return QDir::cleanPath(home + QStringLiteral("/.config/autostart-scripts"));
            case Logout:
                return QDir::cleanPath(home + QStringLiteral("/.config/plasma-workspace/shutdown"));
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

// Each trigger listed here has a folder in at least one scope of sourceDirPath. Callers walk the
// triggers in this order.
QList<EntryTrigger> supportedTriggers(EntryType type)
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

// This gives five paths: /etc/xdg/autostart, the env and shutdown folders, then the two greeter
// folders. ScriptFile with Startup adds nothing, because the system-wide scope has no folder for
// it.
QStringList systemWidePaths()
{
    QStringList paths;
    for (const EntryType type : {DesktopFile, ScriptFile, VeltDMFile}) {
        const QList<EntryTrigger> triggers = supportedTriggers(type);
        for (const EntryTrigger trigger : triggers) {
            const QString path = sourceDirPath(SystemWide, type, trigger);
            if (!path.isEmpty()) {
                paths.append(path);
            }
        }
    }
    return paths;
}
} // namespace AutostartDirectories
