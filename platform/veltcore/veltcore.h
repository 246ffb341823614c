/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Desktop session services of the Velt desktop: the running session's name and
    the desktop's own directories.
*/
#ifndef VELTCORE_H
#define VELTCORE_H

#include "veltcore_export.h"

#include <string>

/**
 * Kinds of directories the desktop knows about.
 */
enum VeltDir {
    VeltDataDir = 0, ///< system-wide data directory, "/usr/share/velt"
    VeltSystemConfigDir = 1, ///< not provided: an empty path
    VeltUserDataDir = 2, ///< not provided: an empty path
    VeltUserConfigDir = 3, ///< the user's desktop configuration directory, "$XDG_CONFIG_HOME/velt" or "~/.config/velt"
};

/**
 * The name of the running desktop session: the first element of the colon-separated
 * XDG_CURRENT_DESKTOP, in the local 8-bit encoding.
 *
 * @return a NUL-terminated string owned by the library (valid until the next call on the
 *         same thread), or a null pointer when no session name is reported.
 */
VELTCORE_EXPORT const char *veltSessionName();

/**
 * The path of a desktop directory, UTF-8 encoded, without a trailing slash.
 *
 * The environment is read on every call. The returned reference stays valid until the
 * next call for the same kind on the same thread. Kinds the desktop does not provide
 * give an empty string.
 */
VELTCORE_EXPORT const std::string &veltGetPath(VeltDir kind);

#endif
