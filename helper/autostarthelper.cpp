#include "autostarthelper.h"

#include "callerfileaccess.h"
#include "systemwidedirectories.h"

#include <changeshelper.h>
#include <startupimpactveltsettings.h>
#include <uniquefd.h>

#include <KAuth/HelperSupport>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>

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

enum class PairResult {
    Copied,
    CopyFailed, ///< the change copier failed; see the error
    NoCallerRights, ///< the caller's rights could not be taken
};

// Mirrors @p source onto the checked @p destination in two runs of the change copier.
//
// The working copy belongs to the caller, who may put links in it to files that only
// root can read, or swap its files for such links while the helper works. So it is first
// copied, with the caller's own file access rights and view (CallerFileAccess), into a
// directory that nobody but root can reach; only that private copy is then mirrored onto the destination with
// root's rights. What the caller cannot read never gets copied, and nothing the caller
// does during the run can change what is mirrored.
//
// The first run copies every file, so that the private copy has all the names the
// destination must keep; the second run applies the changed-file filter. Error paths
// are given back in the caller's terms.
PairResult
copyPair(const QString &source, const QString &destination, const QSet<QString> &changedFilePaths, const CallerIdentity &caller, CopyChangesError *error)
{
    // Relative to what? The helper's directory is nobody's business, and the first run
    // below works from inside the private copy.
    if (!QDir::isAbsolutePath(source)) {
        *error = CopyChangesError::makeSourceDirNotExistError(source);
        return PairResult::CopyFailed;
    }
    QTemporaryDir privateDir(QDir::tempPath() + QStringLiteral("/velt-autostart-helper-XXXXXX"));
    const QString copyPath = privateDir.path() + QStringLiteral("/copy");
    const QByteArray copyName = QFile::encodeName(copyPath);
    // QTemporaryDir makes its directory for the owner only.
    if (!privateDir.isValid() || ::mkdir(copyName.constData(), 0700) != 0 || ::chown(copyName.constData(), caller.uid, caller.gid) != 0) {
        *error = CopyChangesError::makeCreateDirError(privateDir.isValid() ? copyPath : privateDir.path());
        return PairResult::CopyFailed;
    }
    const UniqueFd copyDir(::open(copyName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (copyDir.get() < 0) {
        *error = CopyChangesError::makeCreateDirError(copyPath);
        return PairResult::CopyFailed;
    }
    {
        const CallerFileAccess access(caller);
        if (!access.isActive()) {
            return PairResult::NoCallerRights;
        }
        // With the caller's rights the thread cannot pass the root-only directory around
        // the copy, so it works from inside it; the access object takes it back out.
        if (::fchdir(copyDir.get()) != 0) {
            *error = CopyChangesError::makeCreateDirError(copyPath);
            return PairResult::CopyFailed;
        }
        // The private copy is thrown away after the request, so it need not reach the disk.
        ChangesHelper::Options options;
        options.durability = ChangesHelper::Durability::Unsynced;
        *error = ChangesHelper::copy(source, QStringLiteral("."), QSet<QString>(), options);
    }
    if (error->type() != CopyChangesError::NoError) {
        *error = moved(*error, QStringLiteral("."), destination);
        return PairResult::CopyFailed;
    }

    const QString sourceBase = entryBase(source);
    QSet<QString> changedCopyPaths;
    // Paths of other working copies stay in the set: a set that is not empty must not
    // become empty, which would mean "copy every file".
    for (const QString &path : changedFilePaths) {
        changedCopyPaths.insert(moved(path, sourceBase, copyPath));
    }
    *error = moved(ChangesHelper::copy(copyPath, destination, changedCopyPaths), copyPath, sourceBase);
    return error->type() == CopyChangesError::NoError ? PairResult::Copied : PairResult::CopyFailed;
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
} // namespace

AutostartHelper::AutostartHelper(QObject *parent)
    : QObject(parent)
{
}

AutostartHelper::~AutostartHelper() = default;

KAuth::ActionReply AutostartHelper::applychanges(const QVariantMap &args)
{
    const QString pairsKey = QStringLiteral("listPseudoPairPaths");
    if (!args.contains(pairsKey)) {
        return errorReply(QStringLiteral("Program error: no \"%1\" field in the passed arguments!").arg(pairsKey));
    }

    QSet<QString> changedFilePaths;
    const QVariantList changedItems = args.value(QStringLiteral("listChangedFilePaths")).toList();
    for (const QVariant &item : changedItems) {
        if (item.userType() == QMetaType::QString) {
            changedFilePaths.insert(item.toString());
        }
    }

    // Every destination is checked before the first pair is copied. Malformed items are
    // left to the loop below, which reports them in their place, after the pairs before
    // them, as callers expect.
    const QVariantList pairs = args.value(pairsKey).toList();
    QVector<QString> destinations(pairs.size());
    for (int i = 0; i < pairs.size(); ++i) {
        const QVariantList pair = pairs.at(i).toList();
        if (pair.size() != 2 || pair.at(0).toString().isEmpty() || pair.at(1).toString().isEmpty()) {
            continue;
        }
        destinations[i] = SystemWideDirectories::resolvedDestination(pair.at(1).toString());
        if (destinations.at(i).isEmpty()) {
            return errorReply(QStringLiteral("Refused: \"%1\" is not a system-wide autostart directory!").arg(pair.at(1).toString()));
        }
    }

    CallerIdentity caller;
    bool callerKnown = false;
    for (int i = 0; i < pairs.size(); ++i) {
        const QVariantList pair = pairs.at(i).toList();
        if (pair.size() != 2) {
            return errorReply(QStringLiteral("Program error: number of elements when parsing paths must be equal to two!"));
        }
        const QString source = pair.at(0).toString();
        if (source.isEmpty() || pair.at(1).toString().isEmpty()) {
            return errorReply(QStringLiteral("One or both paths are empty!"));
        }
        if (!callerKnown) {
            if (!CallerIdentity::lookup(callerUid(), &caller)) {
                return errorReply(QStringLiteral("Program error: the calling user is unknown!"));
            }
            callerKnown = true;
        }
        // The checked destination, not the caller's spelling of it: what was compared is
        // what gets written.
        CopyChangesError error;
        switch (copyPair(source, destinations.at(i), changedFilePaths, caller, &error)) {
        case PairResult::Copied:
            break;
        case PairResult::NoCallerRights:
            return errorReply(QStringLiteral("Program error: failed to take the rights of the calling user!"));
        case PairResult::CopyFailed:
            CopyChangesError::printError(error);
            KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply(error.type());
            reply.setErrorDescription(QStringLiteral("Error while saving changes!"));
            return reply;
        }
    }
    return KAuth::ActionReply::SuccessReply();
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
