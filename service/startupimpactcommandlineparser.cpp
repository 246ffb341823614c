/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactcommandlineparser.h"

#include "startupimpactserializer.h"

#include <startupimpactparser.h>

#include <KLocalizedString>

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

StartUpImpactCommandLineParser::StartUpImpactCommandLineParser()
    : m_out(stdout)
    , m_err(stderr)
{
}

StartUpImpactCommandLineParser::~StartUpImpactCommandLineParser() = default;

// parse() runs first so that an error text can be kept in the map; process() then handles --help
// and invalid options itself, as the Qt parser does.
QMultiMap<StartUpImpactCommandLineParser::ActionType, QString> StartUpImpactCommandLineParser::parseAruments(const QStringList &arguments)
{
    QMultiMap<ActionType, QString> actions;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        i18n("Utility for analyzing the impact on system startup. Receives signals about running applications via DBus connection."));
    parser.addHelpOption();
    const QCommandLineOption clearOption(QStringList {QStringLiteral("c"), QStringLiteral("clear")}, i18n("Clear all cache."));
    const QCommandLineOption eraseOption(
        QStringList {QStringLiteral("e"), QStringLiteral("erase")}, i18n("Erase cache for one application."), QStringLiteral("appName"));
    parser.addOption(clearOption);
    parser.addOption(eraseOption);

    if (!parser.parse(arguments)) {
        actions.insert(ErrorAction, parser.errorText());
    }
    parser.process(arguments);

    if (parser.isSet(clearOption)) {
        // Only the presence of the clear action matters, so its value is empty; isSet() makes a
        // repeated "-c" count once.
        actions.insert(ClearAction, QString());
    }
    // Each "-e" value becomes its own entry: "-e a -e b" gives two erase actions, and a name given
    // twice is handled twice.
    const QStringList eraseNames = parser.values(eraseOption);
    for (const QString &name : eraseNames) {
        actions.insert(EraseAction, name);
    }
    return actions;
}

// Errors are checked before anything else: every error text is printed, the status is 1 and
// nothing is erased. Clear combined with erase is likewise refused before any removal.
int StartUpImpactCommandLineParser::processActions(const QMultiMap<ActionType, QString> &actions)
{
    if (actions.contains(ErrorAction)) {
        const QStringList errors = actions.values(ErrorAction);
        for (const QString &error : errors) {
            printOnErr(error);
        }
        return 1;
    }
    if (actions.contains(ClearAction) && actions.contains(EraseAction)) {
        printOnErr(i18n("Option \"c, clear\" conflicts with option \"e, erase\". Run the program with one of these options."));
        return 1;
    }

    // A multi-map lists the most recent insertion first, so the last erase
    // option on the command line is handled first.
    const QStringList names = actions.contains(ClearAction) ? StartUpImpactParser().appNames() : actions.values(EraseAction);
    // When clear finds no stored application, the serializer is never created and the status stays
    // 0.
    if (names.isEmpty()) {
        return 0;
    }

    StartUpImpactSerializer serializer;
    int status = 0;
    // The loop never stops early. NotFound and RemoveFailed only print to standard output and
    // leave the status alone, so only a refusal sets it to 1. For example, names "a" (Removed) and
    // "../x" (NotAResultFile) still erase "a" and return 1.
    for (const QString &name : names) {
        switch (serializer.tryRemoveApplicationProperties(name)) {
        case StartUpImpactSerializer::Removed:
            printOnOut(i18n("Cache erased for application \"%1\".", name));
            break;
        case StartUpImpactSerializer::NotFound:
        case StartUpImpactSerializer::RemoveFailed:
            printOnOut(i18n("Failed to erase cache for application \"%1\"!", name));
            break;
        // A name that reaches out of the result directory is an attempt on
        // some other file, not a stored result that happens to be missing.
        case StartUpImpactSerializer::NotAResultFile:
            printOnErr(i18n("Refusing to erase \"%1\": it is not a stored result in \"%2\".", name, serializer.dir().path()));
            status = 1;
            break;
        case StartUpImpactSerializer::ForeignDirectory:
            printOnErr(i18n("Refusing to erase cache for application \"%1\": the directory \"%2\" belongs to another user.", name, serializer.dir().path()));
            status = 1;
            break;
        }
    }
    return status;
}

// Flushing after each line makes the text appear at once, whatever is written to the other stream.
void StartUpImpactCommandLineParser::printOnOut(const QString &text)
{
    m_out << text << '\n';
    m_out.flush();
}

void StartUpImpactCommandLineParser::printOnErr(const QString &text)
{
    m_err << text << '\n';
    m_err.flush();
}
