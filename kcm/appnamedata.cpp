/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "appnamedata.h"

// Texts differing only in case are equivalent: ("Kate","b") and ("kate","a") are neither less than
// the other.
bool appNameLessThan(const AppNameData &a, const AppNameData &b)
{
    if (a.first == b.first) {
        return a.second.toLower() < b.second.toLower();
    }
    return a.first.toLower() < b.first.toLower();
}
