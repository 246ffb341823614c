/*
    velt-open: the session's application launcher. "velt-open -e <desktop file>" starts
    the entry's program detached and returns at once.
*/
#include <KConfigGroup>
#include <KDesktopFile>
#include <KIO/DesktopExecParser>
#include <KLocalizedString>
#include <KService>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

namespace {
int fail(const QString &message)
{
    QTextStream(stderr) << "velt-open: " << message << Qt::endl;
    return 1;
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
    return 0;
}
