/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "scopeapplier.h"

#include "autostartmodel.h"
#include "helperactionrunner.h"

#include <QFile>

ScopeApplier::ScopeApplier(QWidget *window)
    : m_window(window)
{
}

void ScopeApplier::setActionRunner(HelperActionRunner *runner)
{
    m_runner = runner;
}

HelperActionRunner *ScopeApplier::actionRunner() const
{
    return m_runner ? m_runner : HelperActionRunner::defaultRunner();
}

QString ScopeApplier::helperId()
{
    // Named after the page's component, "autostart".
    return QStringLiteral("ru.vivoridir.velt.autostart");
}

bool ScopeApplier::apply(AutostartModel *model)
{
    if (model->scope() != Autostart::SystemWide) {
        return model->copyChanges();
    }
    // Only the privileged helper may write the system-wide folders.
    QVariantMap arguments;
    if (!helperArguments(*model, &arguments) || !runHelperAction(QStringLiteral("applychanges"), arguments)) {
        return false;
    }
    model->markChangesApplied();
    return true;
}

bool ScopeApplier::helperArguments(const AutostartModel &model, QVariantMap *arguments)
{
    // A folder the working copy could not take at all is no folder the user emptied: it is
    // left out of the mirror, and a change made in its empty copy cannot be applied.
    QSet<QString> uncopiedFolders;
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
        const QString realPath = model.getOriginalAbsolutePath(dirPath);
        if (!uncopiedFolders.contains(realPath)) {
            pairs.append(QVariant(QVariantList {dirPath, realPath}));
            continue;
        }
        const QString prefix = dirPath + QLatin1Char('/');
        for (const QString &path : changedFilePaths) {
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
    arguments->insert(QStringLiteral("listPseudoPairPaths"), pairs);
    arguments->insert(QStringLiteral("listChangedFilePaths"), changed);
    arguments->insert(QStringLiteral("listSeenFilePaths"), seen);
    return true;
}

bool ScopeApplier::runHelperAction(const QString &name, const QVariantMap &arguments)
{
    const QString id = helperId();
    const HelperActionRunner::Result result = actionRunner()->execute(id, id + QLatin1Char('.') + name, arguments, m_window);
    if (result.isSuccess()) {
        return true;
    }
    qCritical("Error code %s, text: \"%s\"!", QString::number(result.errorCode).toLocal8Bit().constData(), result.errorText.toLocal8Bit().constData());
    return false;
}
