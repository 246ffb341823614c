/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startdecision.h"
#include "startdecision_p.h"

#include "autostartsession.h"
#include "xdgautostartscan.h"

#include <KLocalizedString>
#include <KShell>

#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <veltuidesktopentry.h>

#include <algorithm>

using namespace Autostart;

// The file path is stored as the first argument so that "%1" names it and the caller's values
// become "%2" onwards; each is passed through escapedForListing(), so a path holding a newline,
// say "/a\nb", is kept as the two characters backslash and n.
StartReason::StartReason(Kind kind, const KLazyLocalizedString &text, const QString &filePath, const QStringList &arguments)
    : m_kind(kind)
    , m_text(text)
{
    // Paths and values are the user's own bytes: escaped, they cannot break a line of
    // the explanation or fake another one.
    m_arguments.reserve(arguments.size() + 1);
    m_arguments.append(escapedForListing(filePath));
    for (const QString &argument : arguments) {
        m_arguments.append(escapedForListing(argument));
    }
}

StartReason::~StartReason() = default;

StartReason::Kind StartReason::kind() const
{
    return m_kind;
}

// Substitution is done here rather than by the localization library, so the English text stays the
// same whatever the translation setup.
QString StartReason::text() const
{
    QString text = QString::fromUtf8(m_text.untranslatedText());
    // One pass over the placeholders, so that a value holding "%2" stays as it is.
    QString result;
    result.reserve(text.size() + 64);
    // Each placeholder is replaced once and the inserted value is never scanned again. Example:
    // "Hidden=%2 in %1" with arguments "/x.desktop" and "true" gives "Hidden=true in /x.desktop".
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only one digit after "%" is read, so "%1" to "%9" can be filled; "%10" becomes the first
        // argument followed by "0".
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            const int index = text.at(i + 1).digitValue() - 1;
            // "%0", or a digit beyond the stored arguments, fails this check and is copied as it
            // stands.
            if (index >= 0 && index < m_arguments.size()) {
                result += m_arguments.at(index);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString StartReason::translatedText(const char *domain) const
{
    // subs() fills "%1", "%2" and so on in call order, which matches the order the constructor
    // stored the path and values in.
    KLocalizedString text = m_text;
    for (const QString &argument : m_arguments) {
        text = text.subs(argument);
    }
    return text.toString(domain);
}

QStringList StartDecision::reasonTexts() const
{
    QStringList texts;
    texts.reserve(reasons.size());
    for (const StartReason &reason : reasons) {
        texts.append(reason.text());
    }
    return texts;
}

// Both answers are cached, including "not installed", so a program installed while one lookup
// object lives is not noticed through it.
bool ProgramLookup::isInstalled(const QString &program)
{
    const auto known = m_known.constFind(program);
    if (known != m_known.constEnd()) {
        return known.value();
    }
    // As the launcher looks: a path is taken as it is, a bare name is searched on PATH.
    bool installed = false;
    // A relative path with a slash is resolved by QFileInfo against the current working directory.
    // isFile() follows symbolic links.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        installed = info.isFile() && info.isExecutable();
    } else {
        installed = !QStandardPaths::findExecutable(program).isEmpty();
    }
    m_known.insert(program, installed);
    return installed;
}

namespace {
// Lists are shown in desktop-entry form with a closing separator: ["KDE", "GNOME"] becomes
// "KDE;GNOME;".
QString listText(const QStringList &list)
{
    return list.join(QLatin1Char(';')) + QLatin1Char(';');
}

// What keeps the deciding file from being shown in this session: the lock, "Hidden",
// the other desktops' switch and the session lists, each named.
void addHidingReasons(const XdgFileState &file, const QString &path, bool locked, StartDecision *decision)
{
    // The force-hidden flag only counts when resolveXdgEntry() reported the entry as locked.
    if (locked && file.forceHidden) {
        decision->reasons.append(StartReason(
            StartReason::ForceHidden, kli18n("X-VELT-Force-Hidden=%2 in %1: the administrator keeps it from starting"), path, {file.forceHiddenValue}));
    }
    if (file.hidden) {
        decision->reasons.append(StartReason(StartReason::Hidden, kli18n("Hidden=%2 in %1"), path, {file.hiddenValue}));
    }
    if (file.autostartDisabled) {
        decision->reasons.append(StartReason(StartReason::AutostartDisabled, kli18n("X-GNOME-Autostart-enabled=%2 in %1"), path, {file.autostartEnabledValue}));
    }
    // Computed once for both desktop-list messages, where it fills "%3".
    const QString desktops = AutostartSession::currentDesktopNames().join(QStringLiteral(", "));
    if (!file.onlyShowIn.isEmpty()) {
        decision->reasons.append(StartReason(
            StartReason::OnlyShowIn, kli18n("OnlyShowIn=%2 in %1 names none of the session's desktops (%3)"), path, {listText(file.onlyShowIn), desktops}));
    }
    if (!file.notShowIn.isEmpty()) {
        decision->reasons.append(
            StartReason(StartReason::NotShowIn, kli18n("NotShowIn=%2 in %1 names a desktop of the session (%3)"), path, {listText(file.notShowIn), desktops}));
    }
}

// What keeps the launcher from starting the file, with the launcher's code of the first.
void addFaultReasons(const XdgFileState &file, const QString &path, ProgramLookup *programs, StartDecision *decision)
{
    // Every fault adds its reason, but only the first sets the code. Example: Type=Link and an
    // empty Exec give invalidCode SuitableNotApplication, with both reasons listed.
    auto fault = [decision](int code, const StartReason &reason) {
        if (decision->invalidCode == 0) {
            decision->invalidCode = code;
        }
        decision->reasons.append(reason);
    };
    if (file.type.isEmpty()) {
        fault(SuitableNotApplication, StartReason(StartReason::NotApplication, kli18n("Type is missing in %1"), path));
    } else if (file.type != QLatin1String("Application")) {
        fault(SuitableNotApplication, StartReason(StartReason::NotApplication, kli18n("Type=%2 in %1 is not Application"), path, {file.type}));
    }
    QStringList arguments;
    if (file.exec.trimmed().isEmpty()) {
        fault(SuitableNoExec, StartReason(StartReason::NoExec, kli18n("Exec is missing or empty in %1"), path));
    } else {
        KShell::Errors error = KShell::NoError;
        // AbortOnMeta makes shell metacharacters an error, so such an Exec is reported as BadExec
        // rather than guessed at. The arguments are cleared on any failure, so the ExecNotFound
        // check below is skipped.
        arguments = KShell::splitArgs(file.exec, KShell::AbortOnMeta | KShell::TildeExpand, &error);
        if (error != KShell::NoError || arguments.isEmpty()) {
            arguments.clear();
            fault(SuitableBadExec, StartReason(StartReason::BadExec, kli18n("Exec=%2 in %1 cannot be split into arguments"), path, {file.exec}));
        }
    }
    // TryExec is checked independently of Exec, so both can be reported for one file.
    if (!file.tryExec.isEmpty() && !programs->isInstalled(file.tryExec)) {
        fault(SuitableTryExecNotFound,
              StartReason(StartReason::TryExecNotFound, kli18n("TryExec=%2 in %1: the program %2 is not installed"), path, {file.tryExec}));
    }
    // Only the program, the first argument, is looked up. The message shows the whole Exec as "%2"
    // and the program as "%3".
    if (!arguments.isEmpty() && !programs->isInstalled(arguments.constFirst())) {
        fault(SuitableExecNotFound,
              StartReason(StartReason::ExecNotFound, kli18n("Exec=%2 in %1: the program %3 is not installed"), path, {file.exec, arguments.constFirst()}));
    }
}

// The position of @p name among decisions sorted by application name, or -1.
int indexOf(const QVector<StartDecision> &decisions, QString name)
{
    // The name is a copy, so chopping it leaves the caller's string untouched. "foo.desktop" and
    // "foo" both find the decision whose appName is "foo". lower_bound needs @p decisions sorted
    // by appName.
    if (name.endsWith(QLatin1String(".desktop"))) {
        name.chop(8);
    }
    const auto it = std::lower_bound(decisions.cbegin(), decisions.cend(), name, [](const StartDecision &decision, const QString &value) {
        return decision.appName < value;
    });
    return (it != decisions.cend() && it->appName == name) ? static_cast<int>(it - decisions.cbegin()) : -1;
}
} // namespace

StartDecision decideXdgEntry(const QString &appName,
                             const XdgFileState *system,
                             const QString &systemPath,
                             const XdgFileState *personal,
                             const QString &personalPath,
                             ProgramLookup *programs)
{
    StartDecision decision;
    decision.appName = appName;
    // With neither file there, every other field keeps its default: starts stays false and no
    // reason is recorded.
    decision.found = system || personal;
    if (!decision.found) {
        return decision;
    }
    // The same rule the listing marks entries by, so that the two cannot disagree.
    resolveXdgEntry(system, personal, &decision.enabled, &decision.locked, &decision.displayName);
    const XdgFileState *file = nullptr;
    // A lock makes the system-wide file decide even when a personal one exists; that personal path
    // is kept for the explanation. Without a lock, the personal file shadows the system one.
    if (decision.locked || !personal) {
        file = system;
        decision.filePath = systemPath;
        decision.scope = SystemWide;
        if (decision.locked && personal) {
            decision.ignoredPersonalPath = personalPath;
        }
    } else {
        file = personal;
        decision.filePath = personalPath;
        decision.scope = PersonalUser;
        if (system) {
            decision.shadowedSystemPath = systemPath;
        }
    }
    // Phase and run-after are copied before the readability check, so an unreadable file
    // contributes the defaults of its state.
    decision.phase = file->phase;
    decision.runAfter = file->after;
    // An unreadable file, or one without the group, gets no hiding or fault checks, since there
    // are no keys to inspect.
    if (!file->readable) {
        decision.reasons.append(StartReason(StartReason::Unreadable, kli18n("%1 cannot be read"), decision.filePath));
        decision.invalidCode = SuitableInvalidFile;
    } else if (!file->hasGroup) {
        decision.reasons.append(StartReason(StartReason::NoDesktopEntry, kli18n("%1 has no [Desktop Entry] group"), decision.filePath));
        decision.invalidCode = SuitableInvalidFile;
    } else {
        addHidingReasons(*file, decision.filePath, decision.locked, &decision);
        addFaultReasons(*file, decision.filePath, programs, &decision);
    }
    // Hiding reasons do not set invalidCode; they stop a start only through enabled being false.
    decision.starts = decision.enabled && decision.invalidCode == 0;
    return decision;
}

void resolveRunAfter(QVector<StartDecision> *decisions)
{
    for (int i = 0; i < decisions->size(); ++i) {
        StartDecision &decision = (*decisions)[i];
        if (decision.runAfter.isEmpty()) {
            decision.runAfterState = StartDecision::NoRunAfter;
            continue;
        }
        // The target is looked up by name among the same sorted decisions, with any ".desktop"
        // suffix ignored.
        const int target = indexOf(*decisions, decision.runAfter);
        if (target < 0) {
            decision.runAfterState = StartDecision::RunAfterMissing;
            continue;
        }
        // Each entry names at most one other, so the chain from the target either ends,
        // comes back here, or runs into a loop of others.
        bool loop = false;
        QSet<int> seen;
        // The chain stops at a missing name, where indexOf() returns -1, or at an index seen
        // before. Example: A after B and B after A; for A, B is visited and then A itself, so it
        // is a loop. A after B, B after C and C after B stops at B's second visit without reaching
        // A, so it is not a loop for A. A entry naming itself is a loop at once.
        for (int next = target; next >= 0 && !seen.contains(next); next = indexOf(*decisions, decisions->at(next).runAfter)) {
            if (next == i) {
                loop = true;
                break;
            }
            seen.insert(next);
            if (decisions->at(next).runAfter.isEmpty()) {
                break;
            }
        }
        const StartDecision &after = decisions->at(target);
        // The checks are in priority order: a loop wins over a target that does not start, which
        // wins over a later phase, compared by the enum's order.
        if (loop) {
            decision.runAfterState = StartDecision::RunAfterLoop;
        } else if (!after.starts) {
            decision.runAfterState = StartDecision::RunAfterNotStarting;
        } else if (after.phase > decision.phase) {
            decision.runAfterState = StartDecision::RunAfterLaterPhase;
        } else {
            decision.runAfterState = StartDecision::RunAfterStarts;
        }
    }
}
