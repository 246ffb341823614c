/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartcommandlineparser.h"

#include "atomicfile.h"
#include "autostartdirectories.h"
#include "startdecision.h"

#include <startupimpactcategorycalculator.h>
#include <startupimpactcategorycalculatorsettings.h>
#include <startupimpactparser.h>

#include <KLocalizedString>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>

// The launchers started below get this process's own environment through this pointer.
extern char **environ;

using namespace Autostart;

AutostartCommandLineParser::AutostartCommandLineParser()
    : m_out(stdout)
    , m_err(stderr)
{
}

AutostartCommandLineParser::~AutostartCommandLineParser() = default;

// Turns the command line into a map that holds several values per action: flags map to an empty
// string, and each value of a repeatable option is its own item, so "-a x -a y" yields two
// AddAction items.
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
    const QCommandLineOption whyOption(
        {QStringLiteral("w"), QStringLiteral("why")}, i18n("why     <%1> - say why an entry does or does not start in this session", appName), appName);
    const QCommandLineOption jsonOption(QStringLiteral("json"), i18n("with --text-mode, print the autostart items as JSON"));
    parser.addOptions({listOption, startOption, textModeOption, addOption, removeOption, enableOption, disableOption, whyOption, jsonOption});

    ActionMap actions;
    if (!parser.parse(arguments)) {
        actions.insert(ParseErrorAction, parser.errorText());
    }
    parser.process(arguments);

    // Flags only record presence; which action wins is decided in processActions(), not by the
    // order here.
    const std::pair<ActionType, const QCommandLineOption *> flags[] = {
        {ListAction, &listOption},
        {StartAction, &startOption},
        {TextModeAction, &textModeOption},
        {JsonAction, &jsonOption},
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
        {WhyAction, &whyOption},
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
    // The checks run in a fixed order and the first that matches decides: errors, plain -t,
    // --json, -l, -s, -w, and only then the changing actions, which can all run in one call.
    if (actions.contains(ParseErrorAction)) {
        const QStringList errors = actions.values(ParseErrorAction);
        for (const QString &error : errors) {
            printOnErr(error);
        }
        return 1;
    }
    // actions.size() counts every item, values included, so "-t" alone lists the items while "-t
    // -l" has two items and falls through to the directory listing.
    if (actions.contains(TextModeAction) && actions.size() == 1) {
        return show();
    }
    // "--json" shapes the listing, so it counts only with "-t" (or alone, meaning it).
    if (actions.contains(JsonAction) && actions.size() == (actions.contains(TextModeAction) ? 2 : 1)) {
        return showJson();
    }
    if (actions.contains(ListAction)) {
        // An empty user path is an error here, whereas the system path is printed without any
        // check.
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
    if (actions.contains(WhyAction)) {
        return explain(actions.values(WhyAction));
    }
    // The changing actions need both directories; a missing user directory is made here, one level
    // deep.
    if (!checkFileSystem()) {
        return 1;
    }

    // Each value is tried; a failure is reported and does not stop the others.
    auto apply = [this, &actions](ActionType type, const auto &operation, const KLocalizedString &message) {
        // Any code other than 0 counts as a failure and sets m_invalid, so the exit status is 1 as
        // soon as one name fails; getErrorText is picked by overload from the enum type the
        // operation returns.
        const QStringList names = actions.values(type);
        for (const QString &name : names) {
            const auto error = operation(name);
            if (error != 0) {
                m_invalid = true;
                printOnErr(message.subs(name).subs(getErrorText(error)).toString());
            }
        }
    };
    // Each kind handles all its names before the next kind starts: adds, then removes, then
    // enables, then disables.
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
    // m_invalid, set by earlier failed actions of this object, stops the listing just as a broken
    // file system does.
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

namespace {
// The last measured start-up impact of the listed applications, read only for those the
// analyzer stored a result of: one listing of its folder instead of a lookup per entry.
class ImpactResults
{
public:
    ImpactResults()
    {
        // Only the names of files present in the analyzer's folder are kept; an empty folder skips
        // reading the thresholds, since impact() will then find nothing.
        const QStringList names = QDir(m_parser.standartDirPath()).entryList(QDir::Files | QDir::Hidden);
        m_names = QSet<QString>(names.cbegin(), names.cend());
        if (m_names.isEmpty()) {
            return;
        }
        // The category is the reader's to compute, with the administrator's thresholds.
        StartUpImpactCategoryCalculatorSettings settings;
        // The status is checked before and after loading, so a settings file that cannot be read
        // or parsed leaves m_thresholds at its defaults rather than taking what loadData()
        // produced.
        if (settings.status() == QSettings::NoError) {
            settings.loadData();
            if (settings.status() == QSettings::NoError) {
                m_thresholds = settings.data();
            }
        }
    }

    struct Impact
    {
        bool measured = false;
        StartUpImpactProcessData data;
        unsigned int measurements = 0;
    };

    // Gives measured false and zero measurements for any name without a usable stored result;
    // callers test measured before reading data.
    Impact impact(const QString &appName) const
    {
        Impact result;
        // The name is looked up after StartUpImpactParser::fixAppName(), so entries without a
        // stored file cost no file access at all.
        if (!m_names.contains(StartUpImpactParser::fixAppName(appName))) {
            return result;
        }
        result.data = m_parser.loadProperties(appName).data();
        // A stored file whose properties do not load counts as unmeasured, just like a missing
        // one.
        if (result.data.isNull()) {
            return result;
        }
        result.measured = true;
        result.data.setCategory(StartUpImpactCategoryCalculator::fromData(result.data, m_thresholds));
        // A result kept without running means holds exactly one measurement.
        result.measurements = std::max(1u, m_parser.loadMeanMetrics(appName).countCpuTimeMilliseconds());
        return result;
    }

private:
    StartUpImpactParser m_parser;
    QSet<QString> m_names;
    StartUpImpactCategoryCalculatorData m_thresholds; ///< the standard thresholds until the settings say otherwise
};

QString categoryName(StartUpImpact::Category category)
{
    // Fixed English names for the JSON output, whatever the locale; Unknown and any value outside
    // the enum give "unknown".
    switch (category) {
    case StartUpImpact::Low:
        return QStringLiteral("low");
    case StartUpImpact::Medium:
        return QStringLiteral("medium");
    case StartUpImpact::High:
        return QStringLiteral("high");
    case StartUpImpact::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString categoryUserName(StartUpImpact::Category category)
{
    // The translated counterpart of categoryName(), for text meant for people such as the --why
    // output.
    switch (category) {
    case StartUpImpact::Low:
        return i18nc("start-up impact", "low");
    case StartUpImpact::Medium:
        return i18nc("start-up impact", "medium");
    case StartUpImpact::High:
        return i18nc("start-up impact", "high");
    case StartUpImpact::Unknown:
        break;
    }
    return i18nc("start-up impact", "unknown");
}

// The facts that do not stop a start but that someone asking why wants to know.
QStringList explanationFacts(const StartDecision &decision)
{
    QStringList facts;
    const QString file = escapedForListing(decision.filePath);
    // Exactly one origin line always comes first; a personal decision is named personal even when
    // locked is set.
    if (decision.scope == PersonalUser) {
        facts.append(i18n("Decided by %1 (personal)", file));
    } else if (decision.locked) {
        facts.append(i18n("Decided by %1 (system-wide and locked)", file));
    } else {
        facts.append(i18n("Decided by %1 (system-wide)", file));
    }
    // Shadowing and ignoring are independent facts, each added only when its path is set.
    if (!decision.shadowedSystemPath.isEmpty()) {
        facts.append(i18n("It shadows the system-wide file %1", escapedForListing(decision.shadowedSystemPath)));
    }
    if (!decision.ignoredPersonalPath.isEmpty()) {
        facts.append(i18n("The personal file %1 is ignored: the system-wide file is locked", escapedForListing(decision.ignoredPersonalPath)));
    }
    return facts;
}

QStringList explanationNotes(const StartDecision &decision, const ImpactResults &impacts)
{
    QStringList notes;
    // Anything but SecondPhase is reported as phase 1.
    notes.append(decision.phase == SecondPhase ? i18n("Phase 2 (after session restore)") : i18n("Phase 1 (before session restore)"));
    // runAfter is escaped once here and used only by the cases that name it; NoRunAfter adds no
    // note.
    const QString after = escapedForListing(decision.runAfter);
    switch (decision.runAfterState) {
    case StartDecision::NoRunAfter:
        break;
    case StartDecision::RunAfterStarts:
        notes.append(i18n("Runs after %1", after));
        break;
    case StartDecision::RunAfterMissing:
        notes.append(i18n("Runs after %1, which is no autostart entry", after));
        break;
    case StartDecision::RunAfterNotStarting:
        notes.append(i18n("Runs after %1, which does not start in this session", after));
        break;
    case StartDecision::RunAfterLaterPhase:
        notes.append(i18n("Runs after %1, which starts in a later phase", after));
        break;
    case StartDecision::RunAfterLoop:
        notes.append(i18n("Runs after %1, which leads back to this entry in a loop", after));
        break;
    }
    const ImpactResults::Impact impact = impacts.impact(decision.appName);
    if (impact.measured) {
        // i18np takes the count as %1, so category, CPU time and I/O become %2 to %4: with 3
        // measurements of a high entry the note ends "high, CPU time … ms, I/O … bytes, 3
        // measurements".
        notes.append(i18np("Last start-up impact: %2, CPU time %3 ms, I/O %4 bytes, %1 measurement",
                           "Last start-up impact: %2, CPU time %3 ms, I/O %4 bytes, %1 measurements",
                           impact.measurements,
                           categoryUserName(impact.data.category()),
                           QString::number(impact.data.cpuTimeMilliseconds()),
                           QString::number(impact.data.ioReadWriteBytes())));
    }
    return notes;
}
} // namespace

int AutostartCommandLineParser::showJson()
{
    if (!checkFileSystem() || m_invalid) {
        return 1;
    }
    const XdgAutostartScan scan;
    const QVector<StartDecision> decisions = scan.startDecisions();
    const ImpactResults impacts;
    // Every element has the same keys: each is a copy of one blank element whose values
    // are set by position, which costs the JSON classes a third of inserting key by key.
    enum Key { Name, AppName, File, Scope, Locked, Enabled, Starts, Reasons, Phase, After, Impact, KeyCount };
    // The names must follow the order of Key, since position[] and set() index both by the enum.
    const QLatin1String keys[KeyCount] = {QLatin1String("name"),
                                          QLatin1String("appName"),
                                          QLatin1String("file"),
                                          QLatin1String("scope"),
                                          QLatin1String("locked"),
                                          QLatin1String("enabled"),
                                          QLatin1String("starts"),
                                          QLatin1String("reasons"),
                                          QLatin1String("phase"),
                                          QLatin1String("after"),
                                          QLatin1String("impact")};
    QJsonObject blank;
    for (const QLatin1String &key : keys) {
        blank.insert(key, QJsonValue::Null);
    }
    // What most entries share is in the blank already and is set only where it differs.
    blank.insert(keys[Scope], QStringLiteral("system"));
    blank.insert(keys[Locked], false);
    blank.insert(keys[Enabled], false);
    blank.insert(keys[Starts], false);
    blank.insert(keys[Reasons], QJsonArray());
    blank.insert(keys[Phase], 1);
    // QJsonObject keeps its keys sorted, so a key's offset from begin() is the same in every copy
    // of blank: "after" is at 0, "appName" at 1, and so on.
    int position[KeyCount];
    for (int key = 0; key < KeyCount; ++key) {
        position[key] = static_cast<int>(blank.constFind(keys[key]) - blank.constBegin());
    }
    QJsonArray entries;
    for (int i = 0; i < decisions.size(); ++i) {
        // Decision i belongs to entry i of scan.entries(), which supplies the display name, app
        // name and enabled flag, so the two lists must line up one to one.
        const XdgAutostartEntry &entry = scan.entries().at(i);
        const StartDecision &decision = decisions.at(i);
        // The copy shares blank's data until begin() on this non-const object detaches it, so
        // first points into this entry's own storage and set() never alters blank.
        QJsonObject object = blank;
        const QJsonObject::iterator first = object.begin();
        auto set = [&first, &position](Key key, const QJsonValue &value) {
            (first + position[key]).value() = value;
        };
        set(Name, entry.displayName);
        set(AppName, entry.appName);
        set(File, decision.filePath);
        if (decision.scope == PersonalUser) {
            set(Scope, QStringLiteral("personal"));
        }
        if (decision.locked) {
            set(Locked, true);
        }
        if (entry.enabled) {
            set(Enabled, true);
        }
        if (decision.starts) {
            set(Starts, true);
        }
        // Without reasons, the key keeps the empty array from blank, so "reasons" is always an
        // array.
        if (!decision.reasons.isEmpty()) {
            set(Reasons, QJsonArray::fromStringList(decision.reasonTexts()));
        }
        if (decision.phase == SecondPhase) {
            set(Phase, 2);
        }
        // "after" stays null when there is no run-after entry.
        if (!decision.runAfter.isEmpty()) {
            set(After, decision.runAfter);
        }
        const ImpactResults::Impact measured = impacts.impact(entry.appName);
        // Unmeasured entries keep impact null; measured ones get an object whose numbers are
        // stored as 64-bit integers.
        if (measured.measured) {
            set(Impact,
                QJsonObject {
                    {QStringLiteral("category"), categoryName(measured.data.category())},
                    {QStringLiteral("cpuMs"), static_cast<qint64>(measured.data.cpuTimeMilliseconds())},
                    {QStringLiteral("ioBytes"), static_cast<qint64>(measured.data.ioReadWriteBytes())},
                    {QStringLiteral("measurements"), static_cast<qint64>(measured.measurements)},
                });
        }
        entries.append(object);
    }
    // The whole array goes out as one compact line on standard output, and skipped files are
    // reported on standard error afterwards, so standard output holds only the JSON.
    m_out << QJsonDocument(entries).toJson(QJsonDocument::Compact) << Qt::endl;
    for (const XdgSkippedFile &file : scan.skippedFiles()) {
        printOnErr(i18n("Not listed: \"%1\": %2", file.displayPath(), skipReason(file)));
    }
    return 0;
}

int AutostartCommandLineParser::explain(const QStringList &appNames)
{
    if (!checkFileSystem() || m_invalid) {
        return 1;
    }
    const XdgAutostartScan scan;
    const QVector<StartDecision> decisions = scan.startDecisions();
    const ImpactResults impacts;
    int status = 0;
    for (const QString &appName : appNames) {
        // Each name is looked up in decisions computed once, so asking about several names scans
        // the directories only once.
        const StartDecision decision = AutostartRules::findStartDecision(decisions, appName);
        if (!decision.found) {
            status = 1;
            printOnErr(i18n("Error while explaining \"%1\", error text: \"%2\"!", appName, getErrorText(AutostartRules::EnableCannotFind)));
            // A file of that name that could not be read is why, and is named.
            for (const XdgSkippedFile &file : scan.skippedFiles()) {
                const QString fileName = QFile::decodeName(file.fileName);
                // An empty looked-up name matches no file; otherwise a skipped file matches the
                // name with or without ".desktop", so "foo" points at an unreadable foo.desktop.
                if (!decision.appName.isEmpty() && (fileName == decision.appName || fileName == decision.appName + QStringLiteral(".desktop"))) {
                    printOnErr(i18n("Not listed: \"%1\": %2", file.displayPath(), skipReason(file)));
                }
            }
            continue;
        }
        // The status is 0 when every name starts, 3 when a found entry does not start, and 1 when
        // a name cannot be found; a later 3 never replaces 1, but a later 1 replaces 3.
        if (!decision.starts && status == 0) {
            status = 3;
        }
        const QString name = escapedForListing(appName);
        printOnOut(decision.starts ? i18n("%1: starts in this session", name) : i18n("%1: does not start in this session", name));
        QStringList lines = explanationFacts(decision);
        // Output order: the facts, then each reason for the decision translated in this program's
        // domain, then the phase, run-after and impact notes, each indented by two spaces.
        for (const StartReason &reason : decision.reasons) {
            lines.append(reason.translatedText(TRANSLATION_DOMAIN));
        }
        lines += explanationNotes(decision, impacts);
        for (const QString &line : qAsConst(lines)) {
            printOnOut(QStringLiteral("  ") + line);
        }
    }
    return status;
}

int AutostartCommandLineParser::startItems()
{
    if (!checkFileSystem() || m_invalid) {
        return 1;
    }
    const XdgAutostartScan scan;
    // Files the scan could not read are reported and make the exit status 1, but the readable
    // entries are still started.
    for (const XdgSkippedFile &file : scan.skippedFiles()) {
        m_invalid = true;
        printOnErr(i18n("Not started: \"%1\": %2", file.displayPath(), skipReason(file)));
    }
    const QStringList paths = scan.startPaths();
    // With nothing to start, SIGCHLD handling is left untouched.
    if (paths.isEmpty()) {
        return m_invalid ? 1 : 0;
    }
    // The launcher detaches the application itself, so its process is not waited for;
    // SA_NOCLDWAIT lets the kernel reap it instead of leaving a zombie behind.
    struct sigaction reap = {};
    reap.sa_handler = SIG_DFL;
    reap.sa_flags = SA_NOCLDWAIT;
    struct sigaction previous = {};
    // previous keeps the caller's SIGCHLD handling so that it is restored once every launcher has
    // been spawned.
    sigaction(SIGCHLD, &reap, &previous);

    // posix_spawn does not copy the process's page tables as fork() does, which is most
    // of the cost of starting a few hundred launchers.
    const QByteArray launcher = QByteArrayLiteral("velt-open");
    const QByteArray option = QByteArrayLiteral("-e");
    for (const QString &path : paths) {
        const QByteArray file = QFile::encodeName(path);
        // posix_spawnp takes non-const strings; the byte arrays outlive the call, and the launcher
        // is looked up on PATH.
        char *argv[] = {const_cast<char *>(launcher.constData()), const_cast<char *>(option.constData()), const_cast<char *>(file.constData()), nullptr};
        pid_t pid = 0;
        // On failure the returned number, not errno, names the cause; that path is reported and
        // the loop goes on with the next one.
        const int error = posix_spawnp(&pid, launcher.constData(), nullptr, nullptr, argv, environ);
        if (error != 0) {
            m_invalid = true;
            printOnErr(i18n("Cannot start \"%1\" for \"%2\": %3", QStringLiteral("velt-open"), path, QString::fromLocal8Bit(std::strerror(error))));
            continue;
        }
        // Printed only after a successful spawn; it does not tell whether the application itself
        // started.
        printOnOut(QStringLiteral("execute velt-open -e ") + path);
    }
    sigaction(SIGCHLD, &previous, nullptr);
    return m_invalid ? 1 : 0;
}

// Called before each action that reads or changes entries; it prints the cause itself, so callers
// only return 1.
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
    // The system directory is only checked, never made.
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

// Qt::endl flushes, so lines on standard output and standard error keep their order when both go
// to one terminal.
void AutostartCommandLineParser::printOnOut(const QString &text)
{
    m_out << text << Qt::endl;
}

void AutostartCommandLineParser::printOnErr(const QString &text)
{
    m_err << text << Qt::endl;
}

// The personal and system-wide directories for desktop files run at startup, named by
// AutostartDirectories; callers treat an empty result as an error.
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
    // Unreadable files carry an errno value in file.error, which strerror turns into the system's
    // message; the other reasons have fixed texts.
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
    // Each enumerator has a text; a value outside the enum falls out of the switch and gives an
    // empty string.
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
