#ifndef STARTUPIMPACTVELTSETTINGS_P_H
#define STARTUPIMPACTVELTSETTINGS_P_H

#include "startupimpactveltsettings.h"

class StartUpImpactVeltSettingsPrivate
{
public:
    explicit StartUpImpactVeltSettingsPrivate(StartUpImpactVeltSettings::Scope scope)
        : scope(scope)
    {
    }

    const StartUpImpactVeltSettings::Scope scope;
    bool startupAnalyzeEnable = false;
};

#endif
