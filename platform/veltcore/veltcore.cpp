/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "veltcore.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {
std::string homeDirectory()
{
    const char *home = std::getenv("HOME");
    // An empty HOME is treated like an unset one.
    if (home && *home) {
        return home;
    }
    // Same fallback as the C library's own tilde expansion.
    if (const passwd *pw = getpwuid(geteuid())) {
        if (pw->pw_dir) {
            return pw->pw_dir;
        }
    }
    // With neither HOME nor a password entry, the caller gets an empty string and
    // userConfigDirectory returns empty too.
    return std::string();
}

std::string userConfigDirectory()
{
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG base directory rules and must be ignored.
    if (configHome && configHome[0] == '/') {
        // For example "/elsewhere/config" becomes "/elsewhere/config/velt".
        return std::string(configHome) + "/velt";
    }
    const std::string home = homeDirectory();
    if (home.empty()) {
        return std::string();
    }
    return home + "/.config/velt";
}
} // namespace

const char *veltSessionName()
{
    // A per-thread buffer keeps the returned pointer valid until the next call on the same thread.
    thread_local std::string name;
    const char *desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) {
        return nullptr;
    }
    name = desktops;
    // Without a colon, find gives npos and substr keeps the whole string; "Velt:KDE" gives "Velt".
    name = name.substr(0, name.find(':'));
    if (name.empty()) {
        return nullptr;
    }
    return name.c_str();
}

const std::string &veltGetPath(VeltDir kind)
{
    // One slot per kind, refilled on every call so changes of the environment are seen.
    thread_local std::string paths[4];
    const int index = static_cast<int>(kind);
    if (index < 0 || index > 3) {
        // Out-of-range kinds get a separate empty string, so no slot is written.
        thread_local const std::string empty;
        return empty;
    }
    switch (kind) {
    case VeltDataDir:
        paths[index] = "/usr/share/velt";
        break;
    case VeltUserConfigDir:
        paths[index] = userConfigDirectory();
        break;
    // VeltSystemConfigDir and VeltUserDataDir always come back empty.
    default:
        paths[index].clear();
        break;
    }
    return paths[index];
}
