/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartcommandlineparser.h"

#include <KLocalizedString>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

int main(int argc, char **argv)
{
    // Arguments reach the rules as text: one whose bytes the system's encoding cannot
    // carry would name another file, or none, so it is refused before anything is done.
    QByteArrayList rawArguments;
    for (int i = 1; i < argc; ++i) {
        rawArguments.append(QByteArray(argv[i]));
    }
    QCoreApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("velt_autostart_bin");
    for (const QByteArray &raw : qAsConst(rawArguments)) {
        if (QFile::encodeName(QFile::decodeName(raw)) != raw) {
            AutostartCommandLineParser().printOnErr(
                i18n("The argument \"%1\" is not valid in the system's encoding; rename the file it names.", printableFileName(raw)));
            return 1;
        }
    }

    const QStringList arguments = QCoreApplication::arguments();
    const AutostartCommandLineParser::ActionMap actions = AutostartCommandLineParser::parseAruments(arguments);
    if (actions.isEmpty() && qEnvironmentVariableIsSet("DISPLAY")) {
        const QString opener = QStringLiteral("quen-kcm-open");
        const int status = QProcess::execute(opener, {QStringLiteral("--args"), arguments.join(QLatin1Char(' ')), QStringLiteral("velt_kcm_autostart")});
        if (status == -2) {
            // The opener's own failures are its to report; a missing opener is ours.
            AutostartCommandLineParser().printOnErr(i18n("Cannot start \"%1\"; use --text-mode to list the autostart items.", opener));
        }
        return status;
    }
    AutostartCommandLineParser parser;
    return actions.isEmpty() ? parser.show() : parser.processActions(actions);
}
