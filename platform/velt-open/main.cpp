/*
    velt-open: the session's application launcher. "velt-open -e <desktop file>" starts
    the entry's program detached and returns. When the user has switched start-up
    analysis on, it then tells the analyzer which process it started.
*/
#include <startupimpactveltsettings.h>

#include <KConfigGroup>
#include <KDesktopFile>
#include <KIO/DesktopExecParser>
#include <KLocalizedString>
#include <KService>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

namespace {
int fail(const QString &message)
{
    QTextStream(stderr) << "velt-open: " << message << Qt::endl;
    return 1;
}

// The program is already running when this is called: a missing bus or analyzer only
// costs the measurement, never the start.
void reportStart(qint64 pid, const QString &desktopFileName)
{
    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::UserScope);
    settings.loadStartupAnalyzeEnable();
    if (!settings.isStartupAnalyzeEnable()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    const QString analyzer = QStringLiteral("ru.vivoridir.velt.StartupAnalyze");
    QDBusMessage call =
        QDBusMessage::createMethodCall(analyzer, QStringLiteral("/ru/vivoridir/velt/StartupAnalyze"), analyzer, QStringLiteral("startAnalyzeProcess"));
    call << pid << desktopFileName;
    // Waiting for the reply makes sure the bus has delivered the call (and started the
    // analyzer) before we exit; the time limit keeps a stuck bus from holding us.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        QTextStream(stderr) << "velt-open: " << i18n("start-up analysis not available: %1", reply.errorMessage()) << Qt::endl;
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("velt_open");
    QCoreApplication::setApplicationName(QStringLiteral("velt-open"));

    QCommandLineParser parser;
    parser.setApplicationDescription(i18n("Starts the program of a desktop entry."));
    parser.addHelpOption();
    const QCommandLineOption entryOption({QStringLiteral("e"), QStringLiteral("entry")}, i18n("desktop entry file to start"), i18n("file"));
    parser.addOption(entryOption);
    parser.process(app);

    if (!parser.isSet(entryOption)) {
        return fail(i18n("no desktop entry given, use -e <file>"));
    }
    const QString path = QFileInfo(parser.value(entryOption)).absoluteFilePath();
    const QFileInfo info(path);
    if (!info.exists()) {
        return fail(i18n("\"%1\" does not exist", path));
    }
    if (!info.isFile() || !info.isReadable()) {
        return fail(i18n("\"%1\" is not a readable file", path));
    }
    if (!KDesktopFile::isDesktopFile(path) || !KDesktopFile(path).desktopGroup().exists()) {
        return fail(i18n("\"%1\" is not a desktop entry", path));
    }

    const KService service(path);
    if (!service.isValid() || !service.isApplication()) {
        return fail(i18n("\"%1\" does not describe an application", path));
    }
    if (service.exec().trimmed().isEmpty()) {
        return fail(i18n("\"%1\" has no Exec line", path));
    }

    // The parser expands the field codes (%f, %u, %i, %c, %k, ...) the way the
    // freedesktop.org rules say; we pass no files or URLs to open.
    const KIO::DesktopExecParser execParser(service, {});
    QStringList arguments = execParser.resultingArguments();
    if (arguments.isEmpty()) {
        return fail(i18n("cannot start \"%1\": %2", path, execParser.errorMessage()));
    }
    const QString program = arguments.takeFirst();

    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, service.workingDirectory(), &pid)) {
        return fail(i18n("cannot start \"%1\" for \"%2\"", program, path));
    }
    reportStart(pid, info.fileName());
    return 0;
}
