/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostarthelper.h"

#include <KAuth/HelperSupport>

KAUTH_HELPER_MAIN("ru.vivoridir.velt.autostart", AutostartHelper)
