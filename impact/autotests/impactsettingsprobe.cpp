/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Reads or writes the startup-impact settings files at their real system locations,
    for tests that run it inside a private mount namespace.

    impactsettingsprobe thresholds           prints the file name, the status and the four thresholds
    impactsettingsprobe theme-load SCOPE     prints "on" or "off"
    impactsettingsprobe theme-save SCOPE on|off   exits with 0 when the switch was saved, 1 otherwise
    impactsettingsprobe theme-save-file PATH on|off   the same for the theme file at PATH
*/
#include "startupimpactcategorycalculatorsettings.h"
#include "startupimpactveltsettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    QTextStream out(stdout);

    if (mode == QLatin1String("thresholds")) {
        StartUpImpactCategoryCalculatorSettings settings;
        settings.loadData();
        const StartUpImpactCategoryCalculatorData data = settings.data();
        out << settings.fileName() << '\n'
            << settings.status() << '\n'
            << data.startMediumIOReadWriteBytes() << ' ' << data.startMediumCpuTimeMilliseconds() << ' ' << data.startHighIOReadWriteBytes() << ' '
            << data.startHighCpuTimeMilliseconds() << '\n';
        return 0;
    }

    if (mode == QLatin1String("theme-save-file")) {
        StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
        const QByteArray path = QFile::encodeName(arguments.value(2));
        return settings.setAutoStartModitorEnable(path.constData(), arguments.value(3) == QLatin1String("on")) ? 0 : 1;
    }

    const auto scope = static_cast<StartUpImpactVeltSettings::Scope>(arguments.value(2).toInt());
    StartUpImpactVeltSettings settings(scope);
    if (mode == QLatin1String("theme-load")) {
        settings.loadStartupAnalyzeEnable();
        out << (settings.isStartupAnalyzeEnable() ? "on" : "off") << '\n';
        return 0;
    }
    if (mode == QLatin1String("theme-save")) {
        settings.setStartupAnalyzeEnable(arguments.value(3) == QLatin1String("on"));
        return settings.saveStartupAnalyzeEnable() ? 0 : 1;
    }
    return 2;
}
