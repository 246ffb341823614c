/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactanalyzer.h"
#include "startupimpactcommandlineparser.h"

#include <KLocalizedString>

#include <QCoreApplication>
#include <QDBusConnection>

// Runs the startup impact service. If the arguments parse to any command-line actions, those are
// processed and their result is the exit code. Otherwise, without a session bus connection the
// program warns and exits with 1; with one, the analyzer registers itself on the bus and serves
// calls until the event loop quits.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("velt_startup_impact_service");

    const auto actions = StartUpImpactCommandLineParser::parseAruments(QCoreApplication::arguments());
    if (!actions.isEmpty()) {
        StartUpImpactCommandLineParser parser;
        return parser.processActions(actions);
    }

    if (!QDBusConnection::sessionBus().isConnected()) {
        qWarning("%s", qPrintable(i18n("Cannot connect to the D-Bus session bus.\nPlease check your system settings and try again.")));
        return 1;
    }

    StartUpImpactAnalyzer analyzer(nullptr);
    return app.exec();
}
