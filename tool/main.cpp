#include "autostartcommandlineparser.h"

#include <KLocalizedString>

#include <QCoreApplication>
#include <QProcess>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("velt_autostart_bin");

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
