/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostarthelper.h"

#include "applychecks.h"
#include "callerfileaccess.h"
#include "systemwidedirectories.h"

#include <changeshelper.h>
#include <startupimpactveltsettings.h>
#include <uniquefd.h>

#include <KAuth/HelperSupport>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
KAuth::ActionReply errorReply(const QString &description)
{
    KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(description);
    return reply;
}

QString entryBase(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

// @p path with the directory @p from at its start replaced by @p to.
QString moved(const QString &path, const QString &from, const QString &to)
{
    if (path == from) {
        return to;
    }
    if (path.startsWith(from + QLatin1Char('/'))) {
        return to + path.mid(from.size());
    }
    return path;
}

CopyChangesError moved(const CopyChangesError &error, const QString &from, const QString &to)
{
    switch (error.type()) {
    case CopyChangesError::SourceDirNotExistError:
    case CopyChangesError::CreateDirError:
    case CopyChangesError::RemoveDirError:
        return CopyChangesError(error.type(), moved(error.dirPath(), from, to), QString());
    case CopyChangesError::CopyFileError:
        return CopyChangesError(error.type(), moved(error.sourceFilePath(), from, to), moved(error.destFilePath(), from, to));
    case CopyChangesError::RemoveFileError:
        return CopyChangesError(error.type(), moved(error.filePath(), from, to), QString());
    default:
        return error;
    }
}

KAuth::ActionReply copyFailureReply(const CopyChangesError &error)
{
    CopyChangesError::printError(error);
    // Its own range of codes: the framework reports a refused authorization with a small
    // number, which the copier's types would otherwise share.
    KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply(CopyChangesError::helperErrorCode(error.type()));
    reply.setErrorDescription(QStringLiteral("Error while saving changes! ") + CopyChangesError::describe(error));
    return reply;
}

KAuth::ActionReply tooLargeReply(const QString &folder)
{
    return errorReply(QStringLiteral("Refused: \"%1\" holds more than %2 entries, %3 MiB or %4 levels of folders!")
                          .arg(folder)
                          .arg(ApplyChecks::maximumEntries)
                          .arg(ApplyChecks::maximumBytes / (1024 * 1024))
                          .arg(ApplyChecks::maximumDepth));
}

KAuth::ActionReply timedOutReply(std::chrono::milliseconds limit)
{
    return errorReply(QStringLiteral("Refused: the changes could not be checked within %1 ms; nothing was changed!").arg(limit.count()));
}

// One working copy on its way to its real folder.
struct StagedPair
{
    QString source; ///< the caller's spelling, for messages
    QString destination; ///< checked and resolved
    std::unique_ptr<QTemporaryDir> privateDir;
    QString copyPath; ///< the private copy of the working copy
    QSet<QString> changedCopyPaths; ///< the changed-file filter, spelled for the private copy
    QSet<QString> keptPaths; ///< destination entries the caller cannot read
    bool onlySeen = false; ///< whether only seenPaths may be deleted or replaced
    QSet<QString> seenPaths; ///< destination entries the caller's working copy took
};

// Makes the private folder of @p pair, owned by root, with the folder "copy" in it that
// belongs to the caller. @return the copy's descriptor, invalid with the refusal in
// @p reply.
UniqueFd makePrivateCopyDir(StagedPair *pair, const CallerIdentity &caller, KAuth::ActionReply *reply)
{
    pair->privateDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velt-autostart-helper-XXXXXX"));
    pair->copyPath = pair->privateDir->path() + QStringLiteral("/copy");
    const QByteArray copyName = QFile::encodeName(pair->copyPath);
    // QTemporaryDir makes its folder for the owner only.
    if (!pair->privateDir->isValid() || ::mkdir(copyName.constData(), 0700) != 0 || ::chown(copyName.constData(), caller.uid, caller.gid) != 0) {
        *reply = copyFailureReply(CopyChangesError::makeCreateDirError(pair->privateDir->isValid() ? pair->copyPath : pair->privateDir->path()));
        return UniqueFd();
    }
    UniqueFd copyDir(::open(copyName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (copyDir.get() < 0) {
        *reply = copyFailureReply(CopyChangesError::makeCreateDirError(pair->copyPath));
    }
    return copyDir;
}

// The part of phase 1 done with the caller's rights: measures the working copy, collects
// what the caller cannot read in the destination and copies the working copy into
// @p copyDir. @p destinationUnseen tells whether the caller cannot list the destination.
// @return false with the refusal in @p reply; a failure of the copy itself is left in
// @p error.
bool copyAsCaller(StagedPair *pair,
                  int copyDir,
                  const CallerIdentity &caller,
                  const QDeadlineTimer &deadline,
                  std::chrono::milliseconds limit,
                  bool *destinationUnseen,
                  CopyChangesError *error,
                  KAuth::ActionReply *reply)
{
    const CallerFileAccess access(caller);
    if (!access.isActive()) {
        *reply = errorReply(QStringLiteral("Program error: failed to take the rights of the calling user!"));
        return false;
    }
    // Measured before the copy, so that a huge working copy is never copied at all;
    // one the copier cannot list is left to the copier, which reports it.
    switch (ApplyChecks::measure(pair->source, deadline)) {
    case ApplyChecks::Verdict::TooLarge:
        *reply = tooLargeReply(pair->source);
        return false;
    case ApplyChecks::Verdict::TimedOut:
        *reply = timedOutReply(limit);
        return false;
    default:
        break;
    }
    switch (ApplyChecks::collectUnreadable(pair->destination, deadline, &pair->keptPaths)) {
    case ApplyChecks::Verdict::TooLarge:
        *reply = tooLargeReply(pair->destination);
        return false;
    case ApplyChecks::Verdict::TimedOut:
        *reply = timedOutReply(limit);
        return false;
    case ApplyChecks::Verdict::Unlistable:
        *destinationUnseen = true;
        break;
    default:
        break;
    }
    // With the caller's rights the thread cannot pass the root-only folder around
    // the copy, so it works from inside it; the access object takes it back out.
    if (::fchdir(copyDir) != 0) {
        *reply = copyFailureReply(CopyChangesError::makeCreateDirError(pair->copyPath));
        return false;
    }
    // The private copy is thrown away after the request, so it need not reach the disk.
    ChangesHelper::Options options;
    options.durability = ChangesHelper::Durability::Unsynced;
    *error = ChangesHelper::copy(pair->source, QStringLiteral("."), QSet<QString>(), options);
    return true;
}

// Phase 1 for one pair: copies @p pair.source into a private folder and finds what the
// caller cannot read in the destination, both with the caller's own rights. Changes no
// system folder. @return false with the refusal in @p reply.
//
// The working copy belongs to the caller, who may put in it what only root can read (a
// file of root's, or a link in place of the working copy itself), or swap its entries
// while the helper works. So it is copied, with the caller's own file access rights and
// view (CallerFileAccess), into a folder that nobody but root can reach; only that
// private copy is checked and mirrored onto the destination later, with root's rights.
// What the caller cannot read never gets copied, and nothing the caller does during the
// run can change what is checked and mirrored.
//
// The copy takes every file, so that the private copy has all the names the destination
// must keep; the mirror applies the changed-file filter.
bool stagePair(StagedPair *pair,
               const QSet<QString> &changedFilePaths,
               const CallerIdentity &caller,
               const QDeadlineTimer &deadline,
               std::chrono::milliseconds limit,
               KAuth::ActionReply *reply)
{
    // Relative to what? The helper's directory is nobody's business, and the copy below
    // works from inside the private folder.
    if (!QDir::isAbsolutePath(pair->source)) {
        *reply = copyFailureReply(CopyChangesError::makeSourceDirNotExistError(pair->source));
        return false;
    }
    const UniqueFd copyDir = makePrivateCopyDir(pair, caller, reply);
    if (!copyDir.isValid()) {
        return false;
    }
    bool destinationUnseen = false;
    CopyChangesError error;
    if (!copyAsCaller(pair, copyDir.get(), caller, deadline, limit, &destinationUnseen, &error, reply)) {
        return false;
    }
    if (error.type() != CopyChangesError::NoError) {
        *reply = copyFailureReply(moved(error, QStringLiteral("."), pair->destination));
        return false;
    }
    // A real folder the caller cannot even list: the working copy was made without
    // seeing any of it, so nothing there may go.
    if (destinationUnseen && !ApplyChecks::listTopLevel(pair->destination, &pair->keptPaths)) {
        *reply = tooLargeReply(pair->destination);
        return false;
    }

    const QString sourceBase = entryBase(pair->source);
    // Paths of other working copies stay in the set: a set that is not empty must not
    // become empty, which would mean "copy every file".
    for (const QString &path : changedFilePaths) {
        pair->changedCopyPaths.insert(moved(path, sourceBase, pair->copyPath));
    }
    return true;
}

// Phase 2 for one staged pair, as root. @return false with the refusal in @p reply.
bool checkPair(const StagedPair &pair, const QDeadlineTimer &deadline, std::chrono::milliseconds limit, KAuth::ActionReply *reply)
{
    // The private copy is what gets mirrored; the caller may have added to the working
    // copy after it was measured.
    switch (ApplyChecks::measure(pair.copyPath, deadline)) {
    case ApplyChecks::Verdict::Passed:
        break;
    case ApplyChecks::Verdict::TimedOut:
        *reply = timedOutReply(limit);
        return false;
    default:
        *reply = tooLargeReply(pair.source);
        return false;
    }
    ApplyChecks::CopyRefusal refusal;
    switch (ApplyChecks::checkCopy(pair.copyPath, pair.destination, pair.changedCopyPaths, pair.keptPaths, deadline, &refusal)) {
    case ApplyChecks::Verdict::Passed:
        return true;
    case ApplyChecks::Verdict::Refused:
        switch (refusal.reason) {
        case ApplyChecks::CopyRefusal::Unreadable:
            *reply = errorReply(QStringLiteral("Refused: \"%1\" cannot be replaced, as the calling user cannot read it!").arg(refusal.path));
            break;
        case ApplyChecks::CopyRefusal::ChangeableTarget:
            *reply = errorReply(
                QStringLiteral("Refused: the link \"%1\" points to \"%2\", which a user other than root can change!").arg(refusal.path, refusal.target));
            break;
        case ApplyChecks::CopyRefusal::MissingTarget:
            *reply = errorReply(QStringLiteral("Refused: the link \"%1\" points to \"%2\", which does not exist!").arg(refusal.path, refusal.target));
            break;
        case ApplyChecks::CopyRefusal::SpecialTarget:
            *reply = errorReply(
                QStringLiteral("Refused: the link \"%1\" points to \"%2\", which is neither a file nor a folder!").arg(refusal.path, refusal.target));
            break;
        }
        return false;
    case ApplyChecks::Verdict::TimedOut:
        *reply = timedOutReply(limit);
        return false;
    default:
        *reply = copyFailureReply(CopyChangesError::makeSourceDirNotExistError(pair.source));
        return false;
    }
}

// Phase 3 for one checked pair, as root.
CopyChangesError mirrorPair(const StagedPair &pair)
{
    ChangesHelper::Options options;
    options.modes = ChangesHelper::Modes::SystemOwned;
    options.keptPaths = pair.keptPaths;
    options.onlySeen = pair.onlySeen;
    options.seenPaths = pair.seenPaths;
    // Error paths are given back in the caller's terms.
    return moved(ChangesHelper::copy(pair.copyPath, pair.destination, pair.changedCopyPaths, options), pair.copyPath, entryBase(pair.source));
}

KAuth::ActionReply setSystemAnalysis(bool enable)
{
    StartUpImpactVeltSettings settings(StartUpImpactVeltSettings::SystemScope);
    settings.setStartupAnalyzeEnable(enable);
    if (!settings.saveStartupAnalyzeEnable()) {
        return errorReply(QStringLiteral("Program error: failed on save value!"));
    }
    return KAuth::ActionReply::SuccessReply();
}
// The strings of a list argument; other items are dropped.
QStringList stringItems(const QVariant &list)
{
    QStringList strings;
    const QVariantList items = list.toList();
    for (const QVariant &item : items) {
        if (item.userType() == QMetaType::QString) {
            strings.append(item.toString());
        }
    }
    return strings;
}

// The resolved destination of every well-formed pair of @p items, in their places (empty
// for malformed items, which the pairs report in their place). @return an empty string,
// or the first destination that is not a system-wide autostart folder, as given.
QString resolveDestinations(const QVariantList &items, QVector<QString> *destinations)
{
    destinations->resize(items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QVariantList pair = items.at(i).toList();
        if (pair.size() != 2 || pair.at(0).toString().isEmpty() || pair.at(1).toString().isEmpty()) {
            continue;
        }
        (*destinations)[i] = SystemWideDirectories::resolvedDestination(pair.at(1).toString());
        if (destinations->at(i).isEmpty()) {
            return pair.at(1).toString();
        }
    }
    return QString();
}

// The pairs of @p items up to the first malformed one. @return success, or the refusal
// of the first malformed item.
KAuth::ActionReply
readPairs(const QVariantList &items, const QVector<QString> &destinations, bool onlySeen, const QStringList &seenFilePaths, std::vector<StagedPair> *pairs)
{
    for (int i = 0; i < items.size(); ++i) {
        const QVariantList pair = items.at(i).toList();
        if (pair.size() != 2) {
            return errorReply(QStringLiteral("Program error: number of elements when parsing paths must be equal to two!"));
        }
        if (pair.at(0).toString().isEmpty() || pair.at(1).toString().isEmpty()) {
            return errorReply(QStringLiteral("One or both paths are empty!"));
        }
        StagedPair staged;
        staged.source = pair.at(0).toString();
        // The checked destination, not the caller's spelling of it: what was compared is
        // what gets written.
        staged.destination = destinations.at(i);
        staged.onlySeen = onlySeen;
        const QString given = entryBase(pair.at(1).toString());
        for (const QString &path : seenFilePaths) {
            if (path.startsWith(given + QLatin1Char('/'))) {
                staged.seenPaths.insert(staged.destination + path.mid(given.size()));
            }
        }
        pairs->push_back(std::move(staged));
    }
    return KAuth::ActionReply::SuccessReply();
}

// The three phases for every pair, the first for all pairs before the second begins.
// @return success, or the refusal or failure that stopped them.
KAuth::ActionReply stageCheckAndMirror(
    std::vector<StagedPair> *pairs, const QSet<QString> &changedFilePaths, int callerUid, const QDeadlineTimer &deadline, std::chrono::milliseconds limit)
{
    CallerIdentity caller;
    if (!CallerIdentity::lookup(callerUid, &caller)) {
        return errorReply(QStringLiteral("Program error: the calling user is unknown!"));
    }
    KAuth::ActionReply reply;
    for (StagedPair &pair : *pairs) {
        if (!stagePair(&pair, changedFilePaths, caller, deadline, limit, &reply)) {
            return reply;
        }
    }
    for (const StagedPair &pair : qAsConst(*pairs)) {
        if (!checkPair(pair, deadline, limit, &reply)) {
            return reply;
        }
    }
    // Past this point the real folders change. A client may have given up on a request
    // that took longer, and would report a failure for changes that land all the same.
    if (deadline.hasExpired()) {
        return timedOutReply(limit);
    }
    for (const StagedPair &pair : qAsConst(*pairs)) {
        const CopyChangesError error = mirrorPair(pair);
        if (error.type() != CopyChangesError::NoError) {
            return copyFailureReply(error);
        }
    }
    return KAuth::ActionReply::SuccessReply();
}
} // namespace

AutostartHelper::AutostartHelper(QObject *parent)
    : QObject(parent)
    , m_checkTimeLimit(std::chrono::seconds(60))
{
}

AutostartHelper::~AutostartHelper() = default;

std::chrono::milliseconds AutostartHelper::checkTimeLimit() const
{
    return m_checkTimeLimit;
}

void AutostartHelper::setCheckTimeLimit(std::chrono::milliseconds limit)
{
    m_checkTimeLimit = limit;
}

KAuth::ActionReply AutostartHelper::applychanges(const QVariantMap &args)
{
    const QDeadlineTimer deadline(m_checkTimeLimit);
    const QString pairsKey = QStringLiteral("listPseudoPairPaths");
    if (!args.contains(pairsKey)) {
        return errorReply(QStringLiteral("Program error: no \"%1\" field in the passed arguments!").arg(pairsKey));
    }
    const QStringList changedItems = stringItems(args.value(QStringLiteral("listChangedFilePaths")));
    const QSet<QString> changedFilePaths(changedItems.cbegin(), changedItems.cend());
    // What the caller's working copy took from the real folders: only that may go. The
    // caller can only narrow what is deleted with it, never widen it.
    const QString seenKey = QStringLiteral("listSeenFilePaths");
    const bool onlySeen = args.contains(seenKey);
    const QStringList seenFilePaths = stringItems(args.value(seenKey));

    // Every destination is checked before the first pair is copied. Malformed items are
    // left to readPairs(), which reports them in their place, after the pairs before
    // them have been applied, as callers expect.
    const QVariantList items = args.value(pairsKey).toList();
    QVector<QString> destinations;
    const QString refused = resolveDestinations(items, &destinations);
    if (!refused.isEmpty()) {
        return errorReply(QStringLiteral("Refused: \"%1\" is not a system-wide autostart directory!").arg(refused));
    }
    std::vector<StagedPair> pairs;
    const KAuth::ActionReply malformed = readPairs(items, destinations, onlySeen, seenFilePaths, &pairs);
    if (pairs.empty()) {
        return malformed;
    }
    const KAuth::ActionReply reply = stageCheckAndMirror(&pairs, changedFilePaths, callerUid(), deadline, m_checkTimeLimit);
    return reply.failed() ? reply : malformed;
}

KAuth::ActionReply AutostartHelper::analyzingenable(const QVariantMap &args)
{
    Q_UNUSED(args)
    return setSystemAnalysis(true);
}

KAuth::ActionReply AutostartHelper::analyzingdisable(const QVariantMap &args)
{
    Q_UNUSED(args)
    return setSystemAnalysis(false);
}

int AutostartHelper::callerUid() const
{
    return KAuth::HelperSupport::callerUid();
}
