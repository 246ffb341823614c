/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostarttreemirror.h"

#include "autostartcolumns.h"
#include "autostartitem.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostartrules.h"
#include "autostarttopitem.h"
#include "autostarttreewidget.h"
#include "autostartusernames.h"
#include "checkableautostartitem.h"
#include "chooseautostartitem.h"
#include "runaftercolumn.h"

#include <startupimpactprocessdata.h>

#include <KLocalizedString>
#include <KShell>

#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QStyle>

#include <algorithm>

using namespace Autostart;
using namespace AutostartColumns;

AutostartTreeMirror::AutostartTreeMirror(Scope scope, AutostartModel *model, AutostartTreeWidget *tree, RunAfterColumn *runAfter, QObject *parent)
    : QObject(parent)
    , m_scope(scope)
    , m_model(model)
    , m_tree(tree)
    , m_runAfter(runAfter)
{
    // The view has already flipped a check box when itemClicked arrives, so itemClicked reads the
    // box's new state and must put it back when the model refuses the change.
    connect(tree, &QTreeWidget::itemClicked, this, &AutostartTreeMirror::itemClicked);
    // Rows appear through rowsInserted and are redrawn through dataChanged without the page
    // calling in; each of these looks rows up by file path, not by row number.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AutostartTreeMirror::rowsInserted);
    connect(model, &QAbstractItemModel::dataChanged, this, &AutostartTreeMirror::dataChanged);
}

Scope AutostartTreeMirror::scope() const
{
    return m_scope;
}

AutostartModel *AutostartTreeMirror::model() const
{
    return m_model;
}

AutostartTreeWidget *AutostartTreeMirror::tree() const
{
    return m_tree;
}

void AutostartTreeMirror::prepare()
{
    m_tree->setAutostartModel(m_model);
    // The labels' order must match the column numbers in AutostartColumns, since every update
    // method writes a cell by those numbers.
    m_tree->setHeaderLabels({
        i18n("Name"),
        i18n("Command"),
        i18n("Status"),
        i18nc("@title:column The name of the column that decides if the program is run on session startup, on session shutdown, etc", "Run On"),
        i18n("Deactivated option for user"),
        i18n("Run phase"),
        i18n("Run application after"),
        i18n("Startup system impact"),
    });
    // Locking an entry against personal deactivation only means something in the system-wide tree,
    // so the personal tree hides that column.
    if (m_scope == SystemWide) {
        m_tree->headerItem()->setToolTip(DeactivatableColumn,
                                         i18n("The column provides the ability to deactivate or not deactivate\n"
                                              "personal user autostart for current application."));
    } else {
        m_tree->setColumnHidden(DeactivatableColumn, true);
    }
    m_tree->headerItem()->setToolTip(PhaseColumn,
                                     i18n("Applications can be scheduled to start automatically when a session starts,\n"
                                          "either in the first or second autorun phase.\n"
                                          "If you need to automatically launch an application that can also be restored\n"
                                          "when the session is restored, you must schedule it to auto-launch in\n"
                                          "the second phase."));
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click picks an entry, not one of its cells.
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Names and commands take what the short columns leave.
    m_tree->setStretchColumns({NameColumn, CommandColumn});
    m_tree->setPlaceholderText(i18n("Nothing starts here yet.\nTo add a program or a script, click \"Add\" below, or drop a desktop file here."));
    // Sorting is switched on once the headers exist; insertItems turns it off around each batch
    // and restores it afterwards.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(NameColumn, Qt::AscendingOrder);
}

void AutostartTreeMirror::reload()
{
    // The rows go with the tree; their paths lie in the working copy that load() replaces.
    forgetItems();
    // clear() deletes every header and row item, so the header map must be emptied with it, and
    // the file-path map before it, or both would hold dangling pointers.
    m_tree->clear();
    m_topItems.clear();
    // Headers are made before load() so that insertItems finds one for each row's type; a row
    // whose type has no header gets no item.
    const QList<EntryType> types = m_model->supportedTypes();
    for (EntryType type : types) {
        addTopItem(type);
    }

    m_model->load();
    // The trigger column starts hidden each time; updateComboBoxes shows it again for the first
    // row that offers two or more writable triggers.
    m_tree->setColumnHidden(TriggerColumn, true);
    // With an empty model last is -1, so the loop in insertItems runs no row and no run-after
    // update is scheduled.
    insertItems(0, m_model->rowCount() - 1);
    resizeColumns();
}

void AutostartTreeMirror::forgetItems()
{
    // The items stay in the tree, but until rows are inserted again itemFromIndex returns null for
    // every index, so dataChanged redraws none of them.
    m_itemsByFilePath.clear();
}

QHash<EntryType, AutostartTopItem *> AutostartTreeMirror::topItems() const
{
    // A copy of the map; the headers themselves belong to the tree, and reload() deletes them
    // through clear().
    return m_topItems;
}

AutostartTopItem *AutostartTreeMirror::topItem(EntryType type) const
{
    // value() gives null for a type without a header, which insertItems and removeItem both check
    // before using it.
    return m_topItems.value(type);
}

QModelIndex AutostartTreeMirror::indexFromItem(QTreeWidgetItem *item) const
{
    // Headers and any other non-entry items fail the cast. An item already taken out of the tree
    // gives an invalid index as well.
    const auto *entry = dynamic_cast<const AutostartItem *>(item);
    if (!entry || !entry->treeWidget()) {
        return QModelIndex();
    }
    // The row is looked up by path on every call, so it stays correct after the model's rows
    // shift.
    const int row = m_model->row(entry->filePath());
    // A negative row means the model has no entry under the item's path, as happens between a
    // trigger change and followFilePath.
    return row < 0 ? QModelIndex() : m_model->index(row, 0);
}

AutostartItem *AutostartTreeMirror::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return nullptr;
    }
    // Found by the row's file path, not its position, so sorting the tree does not matter; a path
    // that is not in the map gives null.
    return m_itemsByFilePath.value(index.data(AutostartModel::FilePathRole).toString());
}

void AutostartTreeMirror::removeItem(AutostartItem *item, EntryType type, const QString &filePath)
{
    if (AutostartTopItem *header = topItem(type)) {
        header->removeChild(item);
    }
    // The entry is only dropped when it points at this very item, so a different item already
    // registered under the same path is kept.
    if (m_itemsByFilePath.value(filePath) == item) {
        m_itemsByFilePath.remove(filePath);
    }
    // The caller's pointer is dangling after this line.
    delete item;
    m_tree->scheduleFitColumns();
}

void AutostartTreeMirror::resizeColumns()
{
    m_tree->fitColumns();
}

void AutostartTreeMirror::addTopItem(EntryType type)
{
    // A type that is listed twice still gets only one header.
    if (m_topItems.contains(type)) {
        return;
    }
    // The constructor appends the header at the tree's top level, so headers stand in the order
    // supportedTypes() gives, and AutostartTopItem's comparison keeps that order when the tree is
    // sorted.
    auto *item = new AutostartTopItem(m_tree, type);
    QFont font = item->font(NameColumn);
    font.setWeight(QFont::Bold);
    item->setFont(NameColumn, font);
    // Expanded when created, so new rows are visible without a click.
    item->setExpanded(true);
    m_topItems.insert(type, item);
}

void AutostartTreeMirror::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // The parent is not used: each row is placed under the header of the type read from the row
    // itself.
    Q_UNUSED(parent)
    insertItems(first, last);
    // Once for the whole batch: the widths depend only on what the rows hold at the end.
    resizeColumns();
    // Sent only after both the rows and the column widths are in place.
    Q_EMIT rowsChanged();
}

void AutostartTreeMirror::insertItems(int first, int last)
{
    // Every row goes into the tree before any of them is filled: a row inserted into a
    // shown tree makes the view place every cell widget there is anew, so inserting among
    // the combo boxes of the rows before it would cost time in the square of the rows.
    // The writable folders of a type are looked up once for the whole batch.
    QHash<EntryType, QList<EntryTrigger>> triggersByType;
    struct InsertedRow
    {
        AutostartItem *item;
        QModelIndex index;
        QList<EntryTrigger> triggers;
    };
    QVector<InsertedRow> inserted;
    // For an empty range, first 0 and last -1, this reserves nothing.
    inserted.reserve(last - first + 1);
    // A sorted tree places every row anew whenever its name is set; one sort at the end
    // places them all.
    const bool sorted = m_tree->isSortingEnabled();
    // Restored at the end of the function to whatever it was on entry, so a batch inserted into an
    // unsorted tree leaves it unsorted.
    m_tree->setSortingEnabled(false);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
        AutostartTopItem *header = topItem(type);
        // A row of a type without a header gets no item and no map entry, so itemFromIndex later
        // returns null for it.
        if (!header) {
            continue;
        }
        auto triggers = triggersByType.find(type);
        if (triggers == triggersByType.end()) {
            // insert() returns an iterator to the new entry, so triggers points at the cached list
            // in both branches. Ten desktop files in one batch cost a single model lookup.
            triggers = triggersByType.insert(type, m_model->writableSupportedTriggers(type));
        }
        const QString filePath = index.data(AutostartModel::FilePathRole).toString();
        AutostartItem *item = nullptr;
        // Desktop files always get the combo-box kind, because their phase can be chosen even with
        // a single trigger. Other types get it only when there is a trigger to choose: a type with
        // one writable trigger gets a plain check-box row.
        if (type == DesktopFile || triggers->size() > 1) {
            auto *chooseItem = new ChooseAutoStartItem(filePath, header);
            // Combo box choices reach the model through comboBoxChanged, and only this kind of row
            // sends them.
            connect(chooseItem, &ChooseAutoStartItem::askChange, this, &AutostartTreeMirror::comboBoxChanged);
            item = chooseItem;
        } else {
            item = new CheckableAutoStartItem(filePath, header);
        }
        // The list is copied into the row, because later inserts into triggersByType may move the
        // hash's data while the second pass still needs it.
        inserted.append({item, index, *triggers});
    }
    for (const InsertedRow &row : qAsConst(inserted)) {
        // The cached triggers are passed along, so updateComboBoxes does not ask the model again
        // for each row.
        updateItem(row.item, row.index, &row.triggers);
        // Registered only after the row is filled; until then itemFromIndex would not find it.
        m_itemsByFilePath.insert(row.item->filePath(), row.item);
    }
    // Switching sorting back on sorts the tree at once, so the whole batch is placed in a single
    // sort.
    m_tree->setSortingEnabled(sorted);
    if (!inserted.isEmpty()) {
        m_runAfter->scheduleUpdate();
    }
}

void AutostartTreeMirror::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Each changed row is redrawn whole, from column 0, whatever columns the signal names. Rows
    // with no item are passed over.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (AutostartItem *item = itemFromIndex(index)) {
            updateItem(item, index);
            m_runAfter->scheduleUpdate();
        }
    }
    // A new status or choice may be wider or narrower than the one before.
    m_tree->scheduleFitColumns();
    Q_EMIT rowsChanged();
}

// Columns

void AutostartTreeMirror::updateItem(AutostartItem *item, const QModelIndex &index, const QList<EntryTrigger> *triggers)
{
    // Callers may pass an item or index they did not check first; both cases do nothing.
    if (!item || !index.isValid()) {
        return;
    }
    // An item that is not a CheckableAutoStartItem gets no column written at all, its combo boxes
    // included.
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    if (!checkable) {
        return;
    }
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    const EntryTrigger trigger = AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt());
    // Scripts have no enabled state of their own: they run while they exist.
    const bool enabled = !AutostartModel::isEnableChangeSupport(type) || index.data(AutostartModel::EnableRole).toBool();

    updateNameColumn(item, index);
    item->setText(TriggerColumn, AutostartUserNames::triggerUserName(trigger));
    item->setText(CommandColumn, KShell::tildeCollapse(index.data(AutostartModel::CommandRole).toString()));
    // The status text and tool tip are written before the check box, which updateStatusColumn sets
    // from the same enabled value.
    updateStatusState(item, enabled);
    // Phase and run-after cells are written only for desktop files; other rows leave them as they
    // are.
    if (type == DesktopFile) {
        updatePhaseColumn(item, index);
        item->setText(AppAfterColumn, index.data(AutostartModel::AppAfterNameRole).toString());
    }
    updateStatusColumn(checkable, index, enabled);
    if (type == DesktopFile) {
        updateImpactColumn(item, index);
    }
    // Combo boxes come last, and only for rows of that kind; a plain check-box row has none to
    // set.
    if (auto *chooseItem = dynamic_cast<ChooseAutoStartItem *>(item)) {
        updateComboBoxes(chooseItem, index, triggers);
    }
}

void AutostartTreeMirror::updateNameColumn(AutostartItem *item, const QModelIndex &index)
{
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (icon.isNull()) {
        // The theme has neither the entry's icon nor the usual stand-in: every theme has
        // this one, and the style has one for a theme that has not. Looked up once: a
        // lookup searches the theme's folders.
        if (m_fallbackIcon.isNull()) {
            // The style's file icon is only used when the theme lacks the named one. The result is
            // cached in m_fallbackIcon for every later row.
            m_fallbackIcon = QIcon::fromTheme(QStringLiteral("application-x-executable"), m_tree->style()->standardIcon(QStyle::SP_FileIcon));
        }
        icon = m_fallbackIcon;
    }
    item->setIcon(NameColumn, icon);
    item->setText(NameColumn, index.data(Qt::DisplayRole).toString());
    // The tool tip names the real file, with the home folder collapsed to "~", not the
    // working-copy path that the item holds.
    item->setToolTip(NameColumn, KShell::tildeCollapse(m_model->getOriginalAbsolutePath(item->filePath())));
}

void AutostartTreeMirror::updateStatusColumn(CheckableAutoStartItem *item, const QModelIndex &index, bool enabled)
{
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    // Stays false in the ignored and unsupported branches, so the lock column is made unclickable
    // along with the status.
    bool statusCheckable = false;
    if (isIgnored(item, type)) {
        // Its box would change a file the session does not read; the tool tip says why.
        item->setStatusCheckable(false);
    } else if (AutostartModel::isEnableChangeSupport(type)) {
        // A link is replaced by an edited copy, so what counts is its folder, not its target.
        const QFileInfo file(item->filePath());
        // Example: a link in a writable folder can be switched even when its target is read-only,
        // while a plain read-only file cannot.
        statusCheckable = file.isSymLink() ? QFileInfo(file.absolutePath()).isWritable() : file.isWritable();
        item->setStatusCheckable(statusCheckable);
        if (statusCheckable) {
            // A box that cannot be switched keeps whatever check state it already had.
            item->setStatusChecked(enabled);
        }
    } else {
        item->setStatusCheckable(false);
    }
    // The lock follows the status: who may not switch an entry may not lock it either.
    updateDeactivatableColumn(item, index, statusCheckable);
}

void AutostartTreeMirror::updateStatusState(QTreeWidgetItem *item, bool enabled)
{
    // The index comes back through the item's path, so an item outside the tree gets no status at
    // all.
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    // Only personal desktop files can be ignored, so any warning is reset only for them.
    if (checkable && type == DesktopFile && m_scope == PersonalUser) {
        if (isIgnored(checkable, type)) {
            item->setText(StatusColumn, i18n("Ignored"));
            checkable->setWarningForStatusCoulmn(
                i18n("Autostart of this program is controlled in the system-wide autostart, personal user autostart for this program will be ignored."));
            // Returns before the enabled or disabled text, so an ignored entry shows only
            // "Ignored" and its warning.
            return;
        }
        // Clears a warning left over from an earlier lock that has since been lifted.
        checkable->resetWarningForStatusColumn();
    }

    const QStringList onlyShowIn = index.data(AutostartModel::OnlyShowInRole).toStringList();
    const QStringList notShowIn = index.data(AutostartModel::NotShowInRole).toStringList();
    const QString session = AutostartModel::currentSessionName();
    // The same desktops the model decides "enabled" by, so that the tip names the reason.
    const QStringList desktops = currentDesktopNames();
    // True when any current desktop name appears in the list, ignoring case: desktops {"KDE"}
    // against OnlyShowIn {"kde", "GNOME"} gives true.
    const auto namesThisSession = [&desktops](const QStringList &sessions) {
        return std::any_of(desktops.cbegin(), desktops.cend(), [&sessions](const QString &desktop) {
            return sessions.contains(desktop, Qt::CaseInsensitive);
        });
    };
    QString toolTip;
    if (!enabled) {
        item->setText(StatusColumn, i18nc("The program won't be run", "Disabled"));
        // The session is named only when NotShowIn lists it; otherwise the entry is off for some
        // other reason and the tip just says "Disabled".
        toolTip = namesThisSession(notShowIn) ? i18n("Disabled for current session \"%1\"", session) : i18nc("The program won't be run", "Disabled");
    } else {
        item->setText(StatusColumn, i18nc("The program will be run", "Enabled"));
        toolTip = namesThisSession(onlyShowIn) ? i18n("Enabled for current session \"%1\"", session) : i18nc("The program will be run", "Enabled");
    }
    const QString separator = QStringLiteral(", ");
    if (!onlyShowIn.isEmpty()) {
        // OnlyShowIn {"KDE", "XFCE"} adds the line "Enabled only in sessions: KDE, XFCE."
        toolTip += QLatin1Char('\n') + i18n("Enabled only in sessions: %1.", onlyShowIn.join(separator));
    }
    if (!notShowIn.isEmpty()) {
        toolTip += QLatin1Char('\n') + i18n("Disabled in sessions: %1.", notShowIn.join(separator));
    }
    if (checkable && type == DesktopFile) {
        // The working copy is judged, by the rule the session starts entries by; the
        // reasons name the real file.
        const QString path = checkable->filePath();
        // For desktop files the tip goes to the item together with the rules' start decision,
        // instead of straight onto the status cell.
        checkable->setStartDecision(AutostartRules::fileStartDecision(path, m_scope, m_model->getOriginalAbsolutePath(path)), toolTip);
    } else {
        item->setToolTip(StatusColumn, toolTip);
    }
}

bool AutostartTreeMirror::isIgnored(const AutostartItem *item, EntryType type) const
{
    // Decided by the file name alone; the result is always false in the system-wide tree and for
    // types other than desktop files.
    return m_scope == PersonalUser && type == DesktopFile && AutostartModel::isXdgNotDeactivatable(QFileInfo(item->filePath()).fileName());
}

void AutostartTreeMirror::updateDeactivatableColumn(CheckableAutoStartItem *item, const QModelIndex &index, bool statusCheckable)
{
    // The lock can only be set in the system-wide tree, and only for desktop files.
    if (m_scope == SystemWide && index.data(AutostartModel::TypeRole).toInt() == DesktopFile) {
        const bool notDeactivatable = index.data(AutostartModel::NotDeactivatableRole).toBool();
        // A ticked box means "deactivatable", the inverse of NotDeactivatableRole, and it can be
        // clicked only while the status can be switched.
        item->setDeactivatableCheckable(statusCheckable);
        item->setDeactivatableChecked(!notDeactivatable);
        updateNotDeactivatableState(item, notDeactivatable);
    } else {
        // Personal entries and other types get a lock box that cannot be clicked.
        item->setDeactivatableCheckable(false);
        updateNotDeactivatableState(item, false);
    }
}

void AutostartTreeMirror::updateNotDeactivatableState(QTreeWidgetItem *item, bool notDeactivatable)
{
    // A personal tree never writes the lock column, which prepare() hid there.
    if (!item || m_scope != SystemWide) {
        return;
    }
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid() || index.data(AutostartModel::TypeRole).toInt() != DesktopFile) {
        return;
    }
    if (notDeactivatable) {
        item->setText(DeactivatableColumn, i18n("Not deactivatable"));
        item->setToolTip(DeactivatableColumn, i18n("Personal user autostart ignore for current application."));
    } else {
        item->setText(DeactivatableColumn, i18n("Deactivatable"));
        item->setToolTip(DeactivatableColumn, i18n("Personal user autostart not ignore for current application."));
    }
}

void AutostartTreeMirror::updatePhaseColumn(AutostartItem *item, const QModelIndex &index)
{
    const EntryPhase phase = AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt());
    item->setText(PhaseColumn, AutostartUserNames::phaseUserName(phase));
    // The switch has no default, so any other phase value leaves the earlier tool tip in place.
    switch (phase) {
    case FirstPhase:
        item->setToolTip(PhaseColumn, i18n("First phase - before session restore"));
        break;
    case SecondPhase:
        item->setToolTip(PhaseColumn, i18n("Second phase - after session restore"));
        break;
    }
}

void AutostartTreeMirror::updateImpactColumn(AutostartItem *item, const QModelIndex &index)
{
    const auto impact = index.data(AutostartModel::StartUpImpactRole).value<StartUpImpactProcessData>();
    item->setText(StartUpImpactColumn, AutostartUserNames::startUpImpactCategoryUserName(impact.category()));
    QString toolTip;
    // A null impact gives an empty tip, which also clears any tip written before.
    if (!impact.isNull()) {
        // CPU time is shown in seconds with three decimals: 1536 ms reads "1.536".
        toolTip = i18n("I/O read + write: %1\nStartup CPU time: %2 seconds",
                       QLocale::system().formattedDataSize(impact.ioReadWriteBytes(), 2, QLocale::DataSizeTraditionalFormat),
                       QString::number(impact.cpuTimeMilliseconds() / 1000.0, 'f', 3));
    }
    item->setToolTip(StartUpImpactColumn, toolTip);
}

void AutostartTreeMirror::updateComboBoxes(ChooseAutoStartItem *item, const QModelIndex &index, const QList<EntryTrigger> *triggers)
{
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    const EntryTrigger trigger = AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt());
    // A null triggers pointer makes this ask the model; insertItems passes its cached list
    // instead.
    const QList<EntryTrigger> writable = triggers ? *triggers : m_model->writableSupportedTriggers(type);
    // With one writable trigger or none, there is nothing to choose, so the row gets no trigger
    // combo box.
    if (writable.size() < 2) {
        item->setComboBoxExist(TriggerColumn, false);
    } else {
        // Once shown, the column stays visible until the next reload() hides it again.
        if (m_tree->isColumnHidden(TriggerColumn)) {
            m_tree->setColumnHidden(TriggerColumn, false);
        }
        item->setComboBoxExist(TriggerColumn, true);
        item->setTriggers(writable);
        item->setCurrentTrigger(trigger);
    }
    // The phase is offered for a choice only when the current trigger's folder is writable;
    // otherwise the phase stays as the text that updatePhaseColumn wrote.
    if (type == DesktopFile && writable.contains(trigger)) {
        item->setComboBoxExist(PhaseColumn, true);
        item->setStandartPhases();
        item->setCurrentPhase(AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt()));
    } else {
        item->setComboBoxExist(PhaseColumn, false);
    }
}

// Edits made in the tree

void AutostartTreeMirror::itemClicked(QTreeWidgetItem *item, int column)
{
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    const QModelIndex index = indexFromItem(item);
    // Header rows, and rows that the model no longer has, ignore clicks.
    if (!checkable || !index.isValid()) {
        return;
    }
    const bool isDesktopFile = index.data(AutostartModel::TypeRole).toInt() == DesktopFile;

    // A click on a status box that cannot be switched changes nothing.
    if (column == StatusColumn && checkable->isStatusCheckable()) {
        if (!m_model->setData(index, checkable->isStatusChecked(), AutostartModel::EnableRole)) {
            // The box was ticked by the click already; it must not claim what the file does not say.
            const bool enabled = index.data(AutostartModel::EnableRole).toBool();
            checkable->setStatusChecked(enabled);
            updateStatusState(item, enabled);
            m_tree->scheduleFitColumns();
            return;
        }
        // Rows that run after this application may need their run-after cells redrawn.
        m_runAfter->updateItemsAfter(AutostartModule::getAppFileName(checkable->filePath()));
    } else if (column == DeactivatableColumn && m_scope == SystemWide && isDesktopFile && checkable->isDeactivatableCheckable()) {
        // The box shows "deactivatable", so a ticked box writes false to NotDeactivatableRole.
        if (!m_model->setData(index, !checkable->isDeactivatableChecked(), AutostartModel::NotDeactivatableRole)) {
            const bool notDeactivatable = index.data(AutostartModel::NotDeactivatableRole).toBool();
            // On refusal both the box and the text go back to the model's value.
            checkable->setDeactivatableChecked(!notDeactivatable);
            updateNotDeactivatableState(item, notDeactivatable);
            return;
        }
        m_runAfter->updateItemsAfter(AutostartModule::getAppFileName(checkable->filePath()));
    }
}

void AutostartTreeMirror::comboBoxChanged(ChooseAutoStartItem *item, int column, const QVariant &value)
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    // Only the phase, run-after and trigger columns carry a choice; a change in any other column
    // is dropped.
    int role = -1;
    switch (column) {
    case PhaseColumn:
        role = AutostartModel::PhaseRole;
        break;
    case AppAfterColumn:
        role = AutostartModel::AppAfterNameRole;
        break;
    case TriggerColumn:
        role = AutostartModel::TriggerRole;
        break;
    default:
        return;
    }
    if (m_model->setData(index, value, role)) {
        if (role == AutostartModel::TriggerRole) {
            // Only a trigger change can move the file, so only that case needs the item to follow
            // the new path.
            followFilePath(item, index);
        }
        return;
    }
    // Refused: the combo box goes back to the value the model still holds.
    switch (column) {
    case PhaseColumn:
        item->setCurrentPhase(AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt()));
        break;
    case AppAfterColumn:
        item->setCurrentAppAfterName(index.data(AutostartModel::AppAfterNameRole).toString());
        break;
    case TriggerColumn:
        item->setCurrentTrigger(AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt()));
        break;
    }
}

void AutostartTreeMirror::followFilePath(AutostartItem *item, const QModelIndex &index)
{
    // A trigger change moves the file to the folder of the new trigger. The row keeps its
    // number, so it is found by that; the row's change signal, sent while the item still
    // stood under the old path, found no item and drew nothing.
    const QString filePath = index.data(AutostartModel::FilePathRole).toString();
    // An empty path, or one the item already has, needs no follow-up.
    if (filePath.isEmpty() || filePath == item->filePath()) {
        return;
    }
    // The old entry is dropped only if it is this item, so another item registered under that path
    // is kept.
    if (m_itemsByFilePath.value(item->filePath()) == item) {
        m_itemsByFilePath.remove(item->filePath());
    }
    item->setFilePath(filePath);
    m_itemsByFilePath.insert(filePath, item);
    // Redraws the row now, because the model's earlier change signal could not find it under the
    // old path.
    updateItem(item, index);
    m_runAfter->scheduleUpdate();
}
