/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The autostart helper with no time at all for the checks of an apply, started by the
    end-to-end test in place of the real one: every apply must be refused with nothing
    changed.
*/
#include "autostarthelper.h"

#include <KAuth/HelperSupport>

#include <chrono>

namespace {
class ImpatientHelper : public AutostartHelper
{
public:
    ImpatientHelper()
    {
        setCheckTimeLimit(std::chrono::milliseconds(0));
    }
};
} // namespace

KAUTH_HELPER_MAIN("ru.vivoridir.velt.autostart", ImpatientHelper)
