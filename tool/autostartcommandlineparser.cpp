/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartcommandlineparser.h"

#include "atomicfile.h"
#include "autostartdirectories.h"

#include <KLocalizedString>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>

extern char **environ;

using namespace Autostart;

AutostartCommandLineParser::AutostartCommandLineParser()
    : m_out(stdout)
    , m_err(stderr)
{
}

AutostartCommandLineParser::~AutostartCommandLineParser() = default;

AutostartCommandLineParser::ActionMap AutostartCommandLineParser::parseAruments(const QStringList &arguments)
{
    const QString appName = i18n("app_name");
    QCommandLineParser parser;
    parser.setApplicationDescription(i18n("Utility to manage user and system-wide autostart. Launching without options shows a graphical utility."));
    parser.addHelpOption();

    const QCommandLineOption listOption({QStringLiteral("l"), QStringLiteral("list")}, i18n("list autostart directories"));
    const QCommandLineOption startOption({QStringLiteral("s"), QStringLiteral("start")}, i18n("start all enabled autostart items"));
    const QCommandLineOption textModeOption({QStringLiteral("t"), QStringLiteral("text-mode")}, i18n("text mode, print autostart items"));
    const QCommandLineOption addOption(
        {QStringLiteral("a"), QStringLiteral("add")}, i18n("add     <%1> - full file path or file name in /usr/share/applications", appName), appName);
    const QCommandLineOption removeOption(
        {QStringLiteral("r"), QStringLiteral("remove")}, i18n("remove  <%1> - full file path or file name in $HOME/.config/autostart", appName), appName);
    const QCommandLineOption enableOption({QStringLiteral("e"), QStringLiteral("enable")}, i18n("enable  <%1> - desktop file name", appName), appName);
    const QCommandLineOption disableOption({QStringLiteral("d"), QStringLiteral("disable")}, i18n("disable <%1> - desktop file name", appName), appName);
    parser.addOptions({listOption, startOption, textModeOption, addOption, removeOption, enableOption, disableOption});

    ActionMap actions;
    if (!parser.parse(arguments)) {
        actions.insert(ParseErrorAction, parser.errorText());
    }
    parser.process(arguments);

    const std::pair<ActionType, const QCommandLineOption *> flags[] = {
        {ListAction, &listOption},
        {StartAction, &startOption},
        {TextModeAction, &textModeOption},
    };
    for (const auto &flag : flags) {
        if (parser.isSet(*flag.second)) {
            actions.insert(flag.first, QString());
        }
    }
    const std::pair<ActionType, const QCommandLineOption *> valueOptions[] = {
        {AddAction, &addOption},
        {RemoveAction, &removeOption},
        {EnableAction, &enableOption},
        {DisableAction, &disableOption},
    };
    for (const auto &option : valueOptions) {
        const QStringList values = parser.values(*option.second);
        for (const QString &value : values) {
            actions.insert(option.first, value);
        }
    }
    return actions;
}

int AutostartCommandLineParser::processActions(const ActionMap &actions)
{
    if (actions.contains(ParseErrorAction)) {
        const QStringList errors = actions.values(ParseErrorAction);
        for (const QString &error : errors) {
            printOnErr(error);
        }
        return 1;
    }
    if (actions.contains(TextModeAction) && actions.size() == 1) {
        return show();
    }
    if (actions.contains(ListAction)) {
        const QString user = userDirPath();
        if (user.isEmpty()) {
            printOnErr(i18n("Application error: %1!", i18n("User autostart directory does not exist")));
            return 1;
        }
        printOnOut(user);
        printOnOut(systemDirPath());
        return 0;
    }
    if (actions.contains(StartAction)) {
        return startItems();
    }
    if (!checkFileSystem()) {
        return 1;
    }

    // Each value is tried; a failure is reported and does not stop the others.
    auto apply = [this, &actions](ActionType type, const auto &operation, const KLocalizedString &message) {
        const QStringList names = actions.values(type);
        for (const QString &name : names) {
            const auto error = operation(name);
            if (error != 0) {
                m_invalid = true;
                printOnErr(message.subs(name).subs(getErrorText(error)).toString());
            }
        }
    };
    apply(
        AddAction,
        [](const QString &name) {
            return AutostartRules::setXdgExist(name, true);
        },
        ki18n("Error while adding \"%1\", error text: \"%2\"!"));
    apply(
        RemoveAction,
        [](const QString &name) {
            return AutostartRules::setXdgExist(name, false);
        },
        ki18n("Error while remove \"%1\", error text: \"%2\"!"));
    apply(
        EnableAction,
        [](const QString &name) {
            return AutostartRules::setXdgEnable(name, true);
        },
        ki18n("Error while enabling \"%1\", error text: \"%2\"!"));
    apply(
        DisableAction,
        [](const QString &name) {
            return AutostartRules::setXdgEnable(name, false);
        },
        ki18n("Error while disabling \"%1\", error text: \"%2\"!"));
    return m_invalid ? 1 : 0;
}

int AutostartCommandLineParser::show()
{
    if (!checkFileSystem() || m_invalid) {
        return 1;
    }
    const XdgAutostartScan scan;
    const QStringList lines = scan.statusLines();
    for (const QString &line : lines) {
        printOnOut(line);
    }
    // A file that is there but cannot be listed is named, so that nobody wonders where
    // it went; the listing itself did its work.
    for (const XdgSkippedFile &file : scan.skippedFiles()) {
        printOnErr(i18n("Not listed: \"%1\": %2", file.displayPath(), skipReason(file)));
    }
    return 0;
}

int AutostartCommandLineParser::startItems()
{
    if (!checkFileSystem() || m_invalid) {
        return 1;
    }
    const XdgAutostartScan scan;
    for (const XdgSkippedFile &file : scan.skippedFiles()) {
        m_invalid = true;
        printOnErr(i18n("Not started: \"%1\": %2", file.displayPath(), skipReason(file)));
    }
    const QStringList paths = scan.startPaths();
    if (paths.isEmpty()) {
        return m_invalid ? 1 : 0;
    }
    // The launcher detaches the application itself, so its process is not waited for;
    // SA_NOCLDWAIT lets the kernel reap it instead of leaving a zombie behind.
    struct sigaction reap = {};
    reap.sa_handler = SIG_DFL;
    reap.sa_flags = SA_NOCLDWAIT;
    struct sigaction previous = {};
    sigaction(SIGCHLD, &reap, &previous);

    // posix_spawn does not copy the process's page tables as fork() does, which is most
    // of the cost of starting a few hundred launchers.
    const QByteArray launcher = QByteArrayLiteral("velt-open");
    const QByteArray option = QByteArrayLiteral("-e");
    for (const QString &path : paths) {
        const QByteArray file = QFile::encodeName(path);
        char *argv[] = {const_cast<char *>(launcher.constData()), const_cast<char *>(option.constData()), const_cast<char *>(file.constData()), nullptr};
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, launcher.constData(), nullptr, nullptr, argv, environ);
        if (error != 0) {
            m_invalid = true;
            printOnErr(i18n("Cannot start \"%1\" for \"%2\": %3", QStringLiteral("velt-open"), path, QString::fromLocal8Bit(std::strerror(error))));
            continue;
        }
        printOnOut(QStringLiteral("execute velt-open -e ") + path);
    }
    sigaction(SIGCHLD, &previous, nullptr);
    return m_invalid ? 1 : 0;
}

bool AutostartCommandLineParser::checkFileSystem()
{
    const QString user = userDirPath();
    if (user.isEmpty()) {
        printOnErr(i18n("Application error: %1!", i18n("User autostart directory does not exist")));
        return false;
    }
    QDir userDir(user);
    if (!userDir.exists()) {
        // One level only: a missing configuration directory means a broken home.
        if (!QDir().mkdir(user) || !userDir.exists()) {
            printOnErr(i18n("Application error: %1!", i18n("Can't create user autostart directory")));
            return false;
        }
    }
    const QString system = systemDirPath();
    if (system.isEmpty() || !QDir(system).exists()) {
        printOnErr(i18n("Application error: %1!", i18n("System autostart directory does not exist")));
        return false;
    }
    return true;
}

bool AutostartCommandLineParser::invalid() const
{
    return m_invalid;
}

void AutostartCommandLineParser::printOnOut(const QString &text)
{
    m_out << text << Qt::endl;
}

void AutostartCommandLineParser::printOnErr(const QString &text)
{
    m_err << text << Qt::endl;
}

QString AutostartCommandLineParser::userDirPath()
{
    return AutostartDirectories::sourceDirPath(PersonalUser, DesktopFile, Startup);
}

QString AutostartCommandLineParser::systemDirPath()
{
    return AutostartDirectories::sourceDirPath(SystemWide, DesktopFile, Startup);
}

QString skipReason(const XdgSkippedFile &file)
{
    switch (file.reason) {
    case XdgSkippedFile::NotRegularFile:
        return i18n("Not a regular file");
    case XdgSkippedFile::TooLarge:
        return i18n("Larger than %1 bytes", QString::number(AtomicFile::desktopEntrySizeLimit));
    case XdgSkippedFile::Unreadable:
        return QString::fromLocal8Bit(std::strerror(file.error));
    case XdgSkippedFile::UnusableName:
        return i18n("The name is not valid in the system's encoding; rename the file");
    }
    return QString();
}

QString getErrorText(AutostartRules::XDGExistError error)
{
    switch (error) {
    case AutostartRules::ExistNoError:
        return i18n("No error");
    case AutostartRules::ExistNotDeactivatable:
        return i18n("Not deactivatable application");
    case AutostartRules::ExistCannotFind:
        return i18n("Cannot find application file");
    case AutostartRules::ExistAlreadyExists:
        return i18n("Application file already exists");
    case AutostartRules::ExistCannotRemove:
        return i18n("Cannot remove application file");
    case AutostartRules::ExistCannotFindTemplate:
        return i18n("Cannot find template application file");
    case AutostartRules::ExistCannotCopyTemplate:
        return i18n("Cannot copy template application file");
    case AutostartRules::ExistNotDesktopEntry:
        return i18n("Not a readable desktop entry file");
    case AutostartRules::ExistInvalidName:
        return i18n("The name would be hidden from the list; choose a name that does not start with a dot or contain \".desktop.\"");
    case AutostartRules::ExistNotRegularFile:
        return i18n("Not a regular file");
    case AutostartRules::ExistTooLarge:
        return i18n("Larger than %1 bytes", QString::number(AtomicFile::desktopEntrySizeLimit));
    }
    return QString();
}

QString getErrorText(AutostartRules::XDGEnableError error)
{
    switch (error) {
    case AutostartRules::EnableNoError:
        return i18n("No error");
    case AutostartRules::EnableNotDeactivatable:
        return i18n("Not deactivatable application");
    case AutostartRules::EnableCannotFind:
        return i18n("Cannot find application file");
    case AutostartRules::EnableCannotWrite:
        return i18n("Cannot write application file");
    case AutostartRules::EnableNotRegularFile:
        return i18n("Not a regular file");
    case AutostartRules::EnableTooLarge:
        return i18n("Larger than %1 bytes", QString::number(AtomicFile::desktopEntrySizeLimit));
    }
    return QString();
}
