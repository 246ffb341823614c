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
        return QProcess::execute(QStringLiteral("quen-kcm-open"),
                                 {QStringLiteral("--args"), arguments.join(QLatin1Char(' ')), QStringLiteral("velt_kcm_autostart")});
    }
    AutostartCommandLineParser parser;
    return actions.isEmpty() ? parser.show() : parser.processActions(actions);
}
