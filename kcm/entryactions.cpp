/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "entryactions.h"

#include "addscriptdialog.h"
#include "advanceddialog.h"
#include "autostartitem.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttreemirror.h"
#include "autostarttreewidget.h"
#include "dialogpresenter.h"
#include "runaftercolumn.h"

#include <veltdesktopentryeditdialog.h>

#include <KLocalizedString>
#include <KOpenWithDialog>
#include <KService>

#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

using namespace Autostart;

// Turns the page's Add, Remove, Properties and Advanced buttons and item activation into changes
// to a tab's model, and keeps the buttons' enabled state in step with the current tab and entry.
// Adding and the advanced dialog open window-modal through the module's dialog presenter and act
// only in a lambda connected to QDialog::finished(), so the model changes after the dialog closes.
// Editing runs the desktop-entry editor modally and always ends with the model's endEdit().
// Removal asks first through confirmRemoval(), then removes row by row and lets the tree mirror
// follow. A failed add, remove or edit is reported as a presenter warning.
EntryActions::EntryActions(AutostartModule *module, const Buttons &buttons)
    : QObject(module)
    , m_module(module)
    , m_buttons(buttons)
{
}

void EntryActions::updateButtons()
{
    // With exactly one writable type the button names it, so a click adds that type at once; with
    // several it reads "Add..." and opens a menu; with none it is disabled.
    const QList<EntryType> types = m_module->currentModel()->writableSupportedTypes();
    m_buttons.add->setText(types.size() == 1 ? AutostartModule::textAddByType(types.constFirst()) : i18n("Add..."));
    m_buttons.add->setEnabled(!types.isEmpty());

    bool canRemove = false;
    bool canEdit = false;
    bool canEditAdvanced = false;
    // Only an AutostartItem counts; no current item, or an item of another kind, leaves Remove,
    // Properties and Advanced all disabled.
    if (auto *item = dynamic_cast<AutostartItem *>(m_module->currentTreeWidget()->currentItem())) {
        // Removing deletes a file from its folder, so the test is on the containing folder
        // existing and being writable, not on the file's own permissions.
        const QFileInfo dir(QFileInfo(item->filePath()).absolutePath());
        // Remove acts on the selection: a current row that is not selected is not removed.
        canRemove = item->isSelected() && dir.isDir() && dir.isWritable();
        // An item without a model row may still pass the folder test for Remove, but it gets
        // neither editor.
        const QModelIndex index = m_module->indexFromItem(item);
        if (index.isValid()) {
            // Desktop files get both editors, VeltDM files only the property editor, and script
            // files neither.
            switch (AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt())) {
            case DesktopFile:
                canEdit = true;
                canEditAdvanced = true;
                break;
            case VeltDMFile:
                canEdit = true;
                break;
            case ScriptFile:
                break;
            }
        }
    }
    m_buttons.remove->setEnabled(canRemove);
    m_buttons.properties->setEnabled(canEdit);
    m_buttons.advanced->setEnabled(canEditAdvanced);
}

void EntryActions::add()
{
    const QList<EntryType> types = m_module->currentModel()->writableSupportedTypes();
    // add() may be called with the button disabled; then there is nothing to offer.
    if (types.isEmpty()) {
        return;
    }
    if (types.size() == 1) {
        addByType(types.constFirst());
        return;
    }
    // The menu lives on the stack because exec() blocks until an action is chosen or the menu is
    // dismissed; each action carries its type as an int in data().
    QMenu menu(m_buttons.add);
    for (EntryType type : types) {
        menu.addAction(AutostartModule::textAddByType(type))->setData(int(type));
    }
    // Above the button: it sits at the bottom of the page.
    menu.adjustSize();
    const QAction *chosen = menu.exec(m_buttons.add->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.height()));
    // A null action means the menu was dismissed, so nothing is added.
    if (chosen) {
        addByType(AutostartModel::typeFromInt(chosen->data().toInt()));
    }
}

void EntryActions::addByType(EntryType type)
{
    switch (type) {
    case DesktopFile:
    case VeltDMFile:
        addProgram(type);
        break;
    case ScriptFile:
        addScript();
        break;
    }
}

void EntryActions::addProgram(EntryType type)
{
    // The dialog is parented to the module and deleted with deleteLater() in the slot; the
    // connection is made before openDialog() so that finished() is never missed.
    auto *dialog = new KOpenWithDialog(m_module);
    connect(dialog, &QDialog::finished, m_module, [this, dialog, type](int result) {
        dialog->deleteLater();
        // A rejected dialog, or one accepted without a chosen service, leaves a null pointer and
        // nothing is added.
        const KService::Ptr service = result == QDialog::Accepted ? dialog->service() : KService::Ptr();
        if (!service) {
            return;
        }
        AutostartModel *model = m_module->currentModel();
        const bool added = type == VeltDMFile ? model->addVeltDMItem(service) : model->addXdgItem(service);
        if (!added) {
            m_module->dialogPresenter()->warning(m_module, i18n("Warning"), i18n("Could not add program!"));
        }
    });
    m_module->dialogPresenter()->openDialog(dialog);
}

void EntryActions::addScript()
{
    auto *dialog = new AddScriptDialog(m_module);
    // The script dialog gets the page's presenter, so that its own boxes also go through it.
    dialog->setDialogPresenter(m_module->m_presenter);
    connect(dialog, &QDialog::finished, m_module, [this, dialog](int result) {
        dialog->deleteLater();
        if (result != QDialog::Accepted) {
            return;
        }
        // The URL and link choice are read inside the slot, before deleteLater() takes effect.
        if (!m_module->currentModel()->addPlasmaScriptItem(dialog->importUrl(), dialog->symLink())) {
            m_module->dialogPresenter()->warning(m_module, i18n("Warning"), i18n("Could not add script!"));
        }
    });
    m_module->dialogPresenter()->openDialog(dialog);
}

void EntryActions::removeSelected()
{
    AutostartTreeMirror *mirror = m_module->mirror(m_module->currentScope());
    AutostartModel *model = mirror->model();
    QList<AutostartItem *> items;
    QList<QModelIndex> indexes;
    // Items whose row cannot be found are dropped here, so they are neither listed in the
    // confirmation nor removed.
    const QList<QTreeWidgetItem *> selected = mirror->tree()->selectedItems();
    for (QTreeWidgetItem *treeItem : selected) {
        auto *item = dynamic_cast<AutostartItem *>(treeItem);
        const QModelIndex index = m_module->indexFromItem(item);
        if (index.isValid()) {
            items.append(item);
            indexes.append(index);
        }
    }
    // On cancel the selection is left as it was.
    if (!confirmRemoval(indexes)) {
        return;
    }
    // Item pointers are kept rather than indexes, because indexes go stale; the walk runs from the
    // last selected item to the first.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        AutostartItem *item = *it;
        // Every removal renumbers the rows after it, so the row is looked up afresh.
        const QModelIndex index = m_module->indexFromItem(item);
        if (!index.isValid()) {
            continue;
        }
        // Type and path are read before removeItem(), because the row no longer exists afterwards
        // and the mirror needs both to find its tree entry.
        const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
        const QString filePath = index.data(AutostartModel::FilePathRole).toString();
        if (!model->removeItem(index)) {
            // The warning names the original file, not the working copy; the loop goes on with the
            // remaining items.
            m_module->dialogPresenter()->warning(m_module, i18n("Warning"), i18n("Could not remove file \"%1\"!", model->getOriginalAbsolutePath(filePath)));
            continue;
        }
        mirror->removeItem(item, type, filePath);
        // In temporary edit mode the removal exists only in the working copy, so the page is
        // marked modified to await Apply.
        if (model->editMode() == TemporaryEditMode) {
            m_module->modified();
        }
        // The run-after column is refreshed after each removal so it follows the rows that are
        // gone.
        m_module->sendUpdateAppAfterColumn();
    }
    mirror->tree()->clearSelection();
}

bool EntryActions::confirmRemoval(const QList<QModelIndex> &indexes)
{
    // An empty list needs no question; removeSelected() then has nothing to remove.
    if (indexes.isEmpty()) {
        return true;
    }
    const AutostartModel *model = m_module->currentModel();
    const auto realPath = [model](const QModelIndex &index) {
        return model->getOriginalAbsolutePath(index.data(AutostartModel::FilePathRole).toString());
    };
    DialogPresenter *presenter = m_module->dialogPresenter();
    // One entry: direct edit mode asks Yes/No, naming the entry and its real file; temporary edit
    // mode goes ahead without asking.
    if (indexes.size() == 1) {
        const QModelIndex &index = indexes.constFirst();
        switch (m_module->currentEditMode()) {
        case DirectEditMode:
            return presenter->question(
                       m_module,
                       QMessageBox::Question,
                       i18n("Question"),
                       i18n("Do you want to remove a file \"%1 (%2)\" from autostart?", index.data(Qt::DisplayRole).toString(), realPath(index)),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        case TemporaryEditMode:
            return true;
        }
    }
    // Two or more entries get a numbered list in the details, e.g. "1. Foo (path of foo)" then "2.
    // Bar (path of bar)".
    QStringList lines;
    lines.reserve(indexes.size());
    for (int i = 0; i < indexes.size(); ++i) {
        lines.append(QStringLiteral("%1. %2 (%3)").arg(i + 1).arg(indexes.at(i).data(Qt::DisplayRole).toString(), realPath(indexes.at(i))));
    }
    DialogPresenter::Message message;
    message.icon = QMessageBox::Question;
    message.title = i18n("Deleting items from autostart");
    message.text = i18n("Do you want to delete autostart items in the amount %1 items?", indexes.size());
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.detailedText = i18n("List of items to remove from autostart:") + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    // Paths are read best one to a line.
    message.wrapDetailedText = false;
    // Any answer but Yes, including closing the box, cancels the removal.
    return presenter->showMessage(message) == QMessageBox::Yes;
}

void EntryActions::edit(QTreeWidgetItem *treeItem)
{
    auto *item = dynamic_cast<AutostartItem *>(treeItem);
    const QModelIndex index = m_module->indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    // The mirror comes from the tree the item belongs to, not from the current tab.
    AutostartTreeMirror *mirror = m_module->mirror(m_module->scope(item->treeWidget()));
    AutostartModel *model = mirror->model();
    // The real path is taken before detachLink(), for the messages and the title below.
    const QString realPath = model->getOriginalAbsolutePath(index.data(AutostartModel::FilePathRole).toString());

    // The editor writes through KConfig, which follows links: the model makes a linked
    // entry of its working copy a file of its own first, so that the edit lands there.
    const QString path = model->detachLink(index);
    if (path.isEmpty()) {
        m_module->dialogPresenter()->warning(m_module, i18n("Warning"), i18n("Could not open file \"%1\" for editing!", realPath));
        return;
    }

    // QPointer, because execDialog() runs a nested event loop in which the dialog could be
    // deleted; it then reads as null, and deleting null does nothing.
    QPointer<VeltDesktopEntryEditDialog> dialog = new VeltDesktopEntryEditDialog(m_module);
    dialog->setDesktopEntryPath(path, false, QString());
#ifdef VELTUIEXTRA_STANDIN_EXTENSIONS
    // The working copy is the page's own business: the dialog names the file it stands for.
    dialog->setDisplayedPath(realPath);
#endif
    // The editor's title shows the working-copy path; it is swapped for the real one when present.
    QString title = dialog->windowTitle();
    if (title.contains(path)) {
        dialog->setWindowTitle(title.replace(path, realPath));
    }
    // A result of 1 is QDialog::Accepted.
    const int result = m_module->dialogPresenter()->execDialog(dialog);
#ifdef VELTUIEXTRA_STANDIN_EXTENSIONS
    const QString error = dialog ? dialog->errorString() : QString();
#else
    const QString error;
#endif
    delete dialog;
    if (!error.isEmpty()) {
        // The user accepted the edit; it must not look as if it had been cancelled.
        m_module->dialogPresenter()->warning(m_module, i18n("Warning"), i18n("Could not save the changes of \"%1\"!", realPath), error);
    }

    // endEdit() runs whether or not the edit was accepted, so the model can settle the detached
    // copy either way.
    model->endEdit(index, result == 1);
    // Only an accepted edit reloads the tree row and the run-after column.
    if (result == 1) {
        mirror->updateItem(item, index);
        m_module->sendUpdateAppAfterColumn();
    }
}

void EntryActions::editAdvanced()
{
    auto *item = dynamic_cast<AutostartItem *>(m_module->currentTreeWidget()->currentItem());
    const QModelIndex index = m_module->indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    AutostartModel *model = m_module->currentModel();
    // The file path is captured by value instead of the index, since the index may be stale when
    // the dialog finishes.
    const QString filePath = item->filePath();
    auto *dialog = new AdvancedDialog(m_module, index.data(AutostartModel::OnlyInPlasmaRole).toBool());
    connect(dialog, &QDialog::finished, m_module, [dialog, model, filePath](int result) {
        dialog->deleteLater();
        // The row is found by its file: rows may have come and gone meanwhile.
        const int row = model->row(filePath);
        // row() gives -1 once the entry has gone; then nothing is written.
        if (result == QDialog::Accepted && row >= 0) {
            model->setData(model->index(row, 0), dialog->onlyInKde(), AutostartModel::OnlyInPlasmaRole);
        }
    });
    m_module->dialogPresenter()->openDialog(dialog);
}
