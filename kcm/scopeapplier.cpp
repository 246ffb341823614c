/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "scopeapplier.h"

#include "autostartmodel.h"
#include "helperactionrunner.h"

#include <copychangeserror.h>

#include <KAuth/ActionReply>
#include <KLocalizedString>

#include <QFile>

// Applies one tab's changes. apply() sends every non-system-wide scope through the model's own
// copyChanges(), and the system-wide scope to the privileged helper's "applychanges" action.
// helperArguments() builds that action's arguments from the model's folders, changed paths and
// seen paths. runHelperAction() runs an action through the set or default HelperActionRunner with
// the window as parent. On failure it logs and turns the code into user text with failureReason();
// copyFailureReason() does the same for a failed personal copy.
ScopeApplier::ScopeApplier(QWidget *window)
    : m_window(window)
{
}

void ScopeApplier::setActionRunner(HelperActionRunner *runner)
{
    // Null is allowed: actionRunner() falls back to the default runner on each call.
    m_runner = runner;
}

HelperActionRunner *ScopeApplier::actionRunner() const
{
    // Resolved on each call, so a runner set later is used by the next action.
    return m_runner ? m_runner : HelperActionRunner::defaultRunner();
}

QString ScopeApplier::helperId()
{
    // Named after the page's component, "autostart".
    return QStringLiteral("ru.vivoridir.velt.autostart");
}

bool ScopeApplier::apply(AutostartModel *model, QString *reason)
{
    // Every scope other than SystemWide is written back by the model itself.
    if (model->scope() != Autostart::SystemWide) {
        if (model->copyChanges()) {
            return true;
        }
        if (reason) {
            *reason = copyFailureReason(model->lastCopyError());
        }
        return false;
    }
    // Only the privileged helper may write the system-wide folders.
    QVariantMap arguments;
    // Fails before any helper is started when a changed file lies in a folder the working copy
    // could not take.
    if (!helperArguments(*model, &arguments)) {
        if (reason) {
            *reason = i18n("A changed entry lies in a folder that could not be read when the page was loaded. Reload the page and make the change again.");
        }
        return false;
    }
    if (!runHelperAction(QStringLiteral("applychanges"), arguments, reason)) {
        return false;
    }
    // Only after the helper succeeds; on any failure the model keeps its changes, so Apply can be
    // tried again.
    model->markChangesApplied();
    return true;
}

bool ScopeApplier::helperArguments(const AutostartModel &model, QVariantMap *arguments)
{
    // A folder the working copy could not take at all is no folder the user emptied: it is
    // left out of the mirror, and a change made in its empty copy cannot be applied.
    QSet<QString> uncopiedFolders;
    // Only folder entries count here; these are the real paths, compared below with each working
    // folder's original absolute path.
    const QVector<AutostartModel::UncopiedEntry> uncopied = model.uncopiedEntries();
    for (const AutostartModel::UncopiedEntry &entry : uncopied) {
        if (entry.kind == AutostartModel::UncopiedEntry::Folder) {
            uncopiedFolders.insert(entry.path);
        }
    }
    const QSet<QString> changedFilePaths = model.getChangedFilePaths();
    QVariantList pairs;
    const QStringList dirPaths = model.dirPaths();
    for (const QString &dirPath : dirPaths) {
        // Each working-copy folder is paired with its real folder, as a two-element list {dirPath,
        // realPath}.
        const QString realPath = model.getOriginalAbsolutePath(dirPath);
        if (!uncopiedFolders.contains(realPath)) {
            pairs.append(QVariant(QVariantList {dirPath, realPath}));
            continue;
        }
        // The trailing slash keeps a folder "…/auto" from matching changed files under
        // "…/autostart-scripts".
        const QString prefix = dirPath + QLatin1Char('/');
        for (const QString &path : changedFilePaths) {
            // One changed file inside an uncopied folder refuses the whole apply; an uncopied
            // folder with no changes is only left out of the pairs.
            if (path.startsWith(prefix)) {
                qCritical("%s: Cannot apply \"%s\": its folder \"%s\" could not be read!",
                          "AutostartModule",
                          QFile::encodeName(model.getOriginalAbsolutePath(path)).constData(),
                          QFile::encodeName(realPath).constData());
                return false;
            }
        }
    }
    QVariantList changed;
    // The sets become QVariantLists in the sets' iteration order, which is unspecified.
    for (const QString &path : changedFilePaths) {
        changed.append(path);
    }
    // Only what the working copy took may be deleted or replaced; what appeared in the
    // real folders since the page read them stays.
    QVariantList seen;
    const QSet<QString> seenPaths = model.seenPaths();
    for (const QString &path : seenPaths) {
        seen.append(path);
    }
    // The helper's action receives the pairs, changed paths and seen paths under these three keys.
    arguments->insert(QStringLiteral("listPseudoPairPaths"), pairs);
    arguments->insert(QStringLiteral("listChangedFilePaths"), changed);
    arguments->insert(QStringLiteral("listSeenFilePaths"), seen);
    return true;
}

bool ScopeApplier::runHelperAction(const QString &name, const QVariantMap &arguments, QString *reason)
{
    const QString id = helperId();
    // The action id is the helper id, a dot, then the name, for example
    // "ru.vivoridir.velt.autostart.applychanges".
    const HelperActionRunner::Result result = actionRunner()->execute(id, id + QLatin1Char('.') + name, arguments, m_window);
    if (result.isSuccess()) {
        return true;
    }
    // The code and text are logged before being turned into user text.
    qCritical("Error code %s, text: \"%s\"!", QString::number(result.errorCode).toLocal8Bit().constData(), result.errorText.toLocal8Bit().constData());
    if (reason) {
        *reason = failureReason(result.errorCode, result.errorText);
    }
    return false;
}

QString ScopeApplier::failureReason(int errorCode, const QString &errorText)
{
    // The helper's copy failures have codes of their own; every smaller positive code is
    // the authorization framework's.
    if (CopyChangesError::isHelperErrorCode(errorCode)) {
        return i18n("The changes could not be copied to the system folders: %1", errorText);
    }
    switch (errorCode) {
    case KAuth::ActionReply::AuthorizationDeniedError:
        return i18n("You are not authorized to change system-wide autostart. Nothing was changed.");
    case KAuth::ActionReply::UserCancelledError:
        return i18n("The authorization was cancelled. Nothing was changed.");
    case KAuth::ActionReply::NoResponderError:
    case KAuth::ActionReply::NoSuchActionError:
    case KAuth::ActionReply::InvalidActionError:
    case KAuth::ActionReply::DBusError:
    case KAuth::ActionReply::BackendError: {
        const QString missing = i18n("The privileged helper is missing or could not be started; check that this program is fully installed.");
        // The helper's text, when there is one, follows the message after a space.
        return errorText.isEmpty() ? missing : missing + QLatin1Char(' ') + errorText;
    }
    case KAuth::ActionReply::HelperBusyError:
    case KAuth::ActionReply::AlreadyStartedError:
        return i18n("The privileged helper is busy. Try again in a moment.");
    default:
        // Any other code falls through to the helper's own text below.
        break;
    }
    // The helper's own refusal, which says what it refused and why.
    return errorText.isEmpty() ? i18n("The privileged helper failed (error %1).", errorCode) : errorText;
}

QString ScopeApplier::copyFailureReason(const CopyChangesError &error)
{
    // Each copy failure names the folder or file it concerns.
    switch (error.type()) {
    case CopyChangesError::SourceDirNotExistError:
        return i18n("The working copy \"%1\" is gone. Reload the page and make the changes again.", error.dirPath());
    case CopyChangesError::CreateDirError:
        return i18n("The folder \"%1\" could not be created. Check its rights and the free space.", error.dirPath());
    case CopyChangesError::RemoveDirError:
        return i18n("The folder \"%1\" could not be removed. Check its rights.", error.dirPath());
    case CopyChangesError::CopyFileError:
        return i18n("The file \"%1\" could not be written. Check its rights and the free space.", error.destFilePath());
    case CopyChangesError::RemoveFileError:
        return i18n("The file \"%1\" could not be removed or replaced. Check its rights.", error.filePath());
    // NoError, and any type not listed, falls through to the same message apply() gives for an
    // uncopied folder.
    case CopyChangesError::NoError:
        break;
    }
    return i18n("A changed entry lies in a folder that could not be read when the page was loaded. Reload the page and make the change again.");
}
