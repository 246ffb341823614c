/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The state of one AutostartModel.
*/
#ifndef AUTOSTARTMODEL_P_H
#define AUTOSTARTMODEL_P_H

#include "autostart.h"
#include "autostartmodel.h"
#include "autostartmodelitem.h"

#include <startupimpactcategorycalculatordata.h>
#include <startupimpactparser.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class AutostartModelPrivate
{
public:
    AutostartModelPrivate(Autostart::Scope scope, Autostart::EditMode editMode, QWidget *parentWidget);
    ~AutostartModelPrivate();

    /** A new temporary directory "velt-admin-autostart-XXXXXX" in the temporary path. */
    static std::unique_ptr<QTemporaryDir> createTemporaryDir();
    void removeTemporaryDir();
    /** Makes the directory exist exactly in TemporaryEditMode. */
    void updateTemporaryDir();
    /** Drops the directory; a fresh one in TemporaryEditMode. */
    void resetTemporaryDir();

    std::vector<std::unique_ptr<AutostartModelItem>> items;
    QPointer<QWidget> parentWidget;
    std::unique_ptr<QTemporaryDir> temporaryDir;
    Autostart::EditMode editMode;
    Autostart::Scope scope;
    // Type to trigger to folder; ints, since the enumerations have no hash of their own.
    QHash<int, QHash<int, QString>> dirPaths;
    QHash<QString, int> rowByFilePath;
    QSet<QString> changedFilePaths;
    CopyChangesError lastCopyError; ///< what stopped the last copy back

    // What resetTemporaryDir() could not copy, with real paths.
    QVector<AutostartModel::UncopiedEntry> uncopiedEntries;
    // The real paths of what the working copy took, and of what Apply wrote since.
    QSet<QString> seenPaths;
    StartUpImpactCategoryCalculatorData calculatorData;
    std::unique_ptr<StartUpImpactParser> impactParser;
    // The link targets of the working-copy entries detachLink() made regular files, by path.
    QHash<QString, QByteArray> detachedLinks;
    // The result files there are, listed once per load().
    std::optional<QSet<QString>> knownResults;
};

#endif
