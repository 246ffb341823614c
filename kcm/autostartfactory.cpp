/*
    The plug-in entry of the settings page: one factory that makes an AutostartModule for
    every request of the settings host.
*/
#include "autostartmodule.h"

#include <KPluginFactory>

K_PLUGIN_FACTORY_WITH_JSON(AutostartFactory, "velt_kcm_autostart.json", registerPlugin<AutostartModule>();)

#include "autostartfactory.moc"
