/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactanalyzesettings.h"

#include <limits>

namespace {
constexpr int s_defaultAnalyzeTimeIntervalMsec = 50;
constexpr int s_defaultAnalyzeTimeLimitMSec = 10000;
constexpr int s_defaultAppQuitTimeLimitMSec = 300000;
} // namespace

class StartUpImpactAnalyzeSettingsPrivate
{
public:
    int analyzeTimeIntervalMsec = s_defaultAnalyzeTimeIntervalMsec;
    int analyzeTimeLimitMSec = s_defaultAnalyzeTimeLimitMSec;
    int appQuitTimeLimitMSec = s_defaultAppQuitTimeLimitMSec;
};

// The constructor only opens the system-scope INI store (organization "velt-admin-startup-impact",
// application "analyze_config") and reads nothing; until loadSettings() runs, the getters report
// the built-in defaults held in the private part.
StartUpImpactAnalyzeSettings::StartUpImpactAnalyzeSettings(QObject *parent)
    : QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("velt-admin-startup-impact"), QStringLiteral("analyze_config"), parent)
    , d(std::make_unique<StartUpImpactAnalyzeSettingsPrivate>())
{
}

StartUpImpactAnalyzeSettings::~StartUpImpactAnalyzeSettings() = default;

void StartUpImpactAnalyzeSettings::beginMainGroup()
{
    beginGroup(mainGroupName());
}

// The main group is entered and left around the single read, so the group stack is balanced again
// before return. A missing key yields defaultValue, which then passes the checks. Text such as
// "abc" yields 0, and so does "3000000000", which is above 2147483647. loadSettings() then
// replaces that 0 with a default or clamps it.
int StartUpImpactAnalyzeSettings::loadValue(const QString &key, int defaultValue)
{
    beginMainGroup();
    const QVariant stored = value(key, defaultValue);
    endGroup();
    // QVariant narrows a long number to int by wrapping, which would turn a
    // huge interval into some arbitrary other one. A value beyond int counts
    // as no number at all, as any other text that is not one.
    bool ok = false;
    const qlonglong number = stored.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(number);
}

void StartUpImpactAnalyzeSettings::saveValue(const QString &key, int value)
{
    beginMainGroup();
    setValue(key, value);
    endGroup();
}

// Each value is corrected on its own. An interval or time limit below 1, such as 0 from unreadable
// text, falls back to 50 or 10000. The quit time is treated differently in the next step.
void StartUpImpactAnalyzeSettings::loadSettings()
{
    d->analyzeTimeIntervalMsec = loadValue(analyzeTimeIntervalMsecParamName(), s_defaultAnalyzeTimeIntervalMsec);
    if (d->analyzeTimeIntervalMsec < 1) {
        d->analyzeTimeIntervalMsec = s_defaultAnalyzeTimeIntervalMsec;
    }
    d->analyzeTimeLimitMSec = loadValue(analyzeTimeLimitMSecParamName(), s_defaultAnalyzeTimeLimitMSec);
    if (d->analyzeTimeLimitMSec < 1) {
        d->analyzeTimeLimitMSec = s_defaultAnalyzeTimeLimitMSec;
    }
    d->appQuitTimeLimitMSec = loadValue(appQuitTimeLimitMSecParamName(), s_defaultAppQuitTimeLimitMSec);
    // A negative quit time is clamped to 0 rather than reset to the default, so a stored "-5" ends
    // up meaning the service never quits.
    if (d->appQuitTimeLimitMSec < 0) {
        d->appQuitTimeLimitMSec = 0;
    }
}

// The values are written exactly as they are held. The setters accept any int, so a value saved
// here, such as an interval of 0, is only corrected at the next loadSettings().
void StartUpImpactAnalyzeSettings::saveSettings()
{
    saveValue(analyzeTimeIntervalMsecParamName(), d->analyzeTimeIntervalMsec);
    saveValue(analyzeTimeLimitMSecParamName(), d->analyzeTimeLimitMSec);
    saveValue(appQuitTimeLimitMSecParamName(), d->appQuitTimeLimitMSec);
}

int StartUpImpactAnalyzeSettings::analyzeTimeIntervalMsec() const
{
    return d->analyzeTimeIntervalMsec;
}

void StartUpImpactAnalyzeSettings::setAnalyzeTimeIntervalMsec(int value)
{
    d->analyzeTimeIntervalMsec = value;
}

int StartUpImpactAnalyzeSettings::analyzeTimeLimitMSec() const
{
    return d->analyzeTimeLimitMSec;
}

void StartUpImpactAnalyzeSettings::setAnalyzeTimeLimitMSec(int value)
{
    d->analyzeTimeLimitMSec = value;
}

int StartUpImpactAnalyzeSettings::appQuitTimeLimitMSec() const
{
    return d->appQuitTimeLimitMSec;
}

void StartUpImpactAnalyzeSettings::setAppQuitTimeLimitMSec(int value)
{
    d->appQuitTimeLimitMSec = value;
}

// These strings are the group and key names in the INI file; renaming one makes existing stored
// values unreachable, and the defaults take over.
QString StartUpImpactAnalyzeSettings::mainGroupName()
{
    return QStringLiteral("MainSettings");
}

QString StartUpImpactAnalyzeSettings::analyzeTimeIntervalMsecParamName()
{
    return QStringLiteral("analyzeTimeIntervalMsec");
}

QString StartUpImpactAnalyzeSettings::analyzeTimeLimitMSecParamName()
{
    return QStringLiteral("analyzeTimeLimitMSec");
}

QString StartUpImpactAnalyzeSettings::appQuitTimeLimitMSecParamName()
{
    return QStringLiteral("appQuitTimeLimitMSec");
}
