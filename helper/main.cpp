#include "autostarthelper.h"

#include <KAuth/HelperSupport>

KAUTH_HELPER_MAIN("ru.vivoridir.velt.autostart", AutostartHelper)
