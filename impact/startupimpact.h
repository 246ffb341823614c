/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Shared enumerations of the startup-impact library.
*/
#ifndef STARTUPIMPACT_H
#define STARTUPIMPACT_H

namespace StartUpImpact {

/**
 * How much an application weighs on session start-up. The numeric values are
 * stable: they are stored and passed through item roles as plain integers. The fixed
 * underlying type makes any integer that arrives a valid value; unknown ones are
 * treated as Unknown.
 */
enum Category : int {
    Unknown = 0, ///< nothing was measured
    Low = 1,
    Medium = 2,
    High = 3,
};

} // namespace StartUpImpact

#endif
