/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The plug-in entry of the settings page: one factory that makes an AutostartModule for
    every request of the settings host.
*/
#include "autostartmodule.h"

#include <KPluginFactory>

K_PLUGIN_FACTORY_WITH_JSON(AutostartFactory, "velt_kcm_autostart.json", registerPlugin<AutostartModule>();)

#include "autostartfactory.moc"
