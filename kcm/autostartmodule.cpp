/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartmodule.h"
#include "ui_autostartconfig.h"

#include "autostartcolumns.h"
#include "autostartitem.h"
#include "autostartmodel.h"
#include "autostarttreemirror.h"
#include "autostarttreewidget.h"
#include "autostartusernames.h"
#include "dialogpresenter.h"
#include "entryactions.h"
#include "helperactionrunner.h"
#include "runaftercolumn.h"
#include "scopeapplier.h"
#include "startupanalysisswitch.h"
#include "uncopiedmessage.h"

#include <KAboutData>
#include <KCMultiDialog>
#include <KLocalizedString>
#include <KMessageWidget>
#include <KPageWidgetItem>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <unistd.h>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
// Null makes isRootCurrentUser() ask geteuid(); being file-wide, a reader set through
// setEffectiveUserIdReader() holds for every page in the process until it is set back to null.
uid_t (*effectiveUserIdReader)() = nullptr;

// getAppFileName() chops this suffix's length off the file name: ".desktop" is 8 characters, so
// "kate.desktop" becomes "kate".
const QString desktopSuffix = QStringLiteral(".desktop");
// The about data's component name; the privileged helper's id (ScopeApplier::helperId()) ends in it.
const QString componentName = QStringLiteral("autostart");
} // namespace

// The steps depend on their order: m_applier exists before setUpTabs() hands it to the
// StartupAnalysisSwitch, the models exist before the mirrors are given them, the tabs are enabled
// or disabled before the uncopied banners check them, and EntryActions is built in
// connectWidgets() before updateCurrentScope() asks it to update the buttons.
AutostartModule::AutostartModule(QWidget *parent, const QVariantList &args)
    : KCModule(parent, args)
    , m_applier(std::make_unique<ScopeApplier>(this))
{
    // window() is the top-level widget at the time the page is built; only when that is a
    // KCMultiDialog does the page follow its page changes, to hide the dialog's Reset button while
    // this page is current.
    if (auto *dialog = qobject_cast<KCMultiDialog *>(window())) {
        m_multiDialog = dialog;
        connect(dialog, &KPageDialog::currentPageChanged, this, &AutostartModule::multiDialogCurrentPageChanged);
    }
    // Every changed(bool), from modified(), unmodified() or the host, is copied into
    // m_modifiedStatus, which isModified() and the guards read.
    connect(this, QOverload<bool>::of(&KCModule::changed), this, &AutostartModule::updateModifiedStatus);

    createModels();
    m_ui = std::make_unique<Ui_AutostartConfig>();
    m_ui->setupUi(this);
    setUpTabs();
    setUpUncopiedMessages();

    // Kept in a QPointer so eventFilter() can recognise this window's Close event and put the same
    // unsaved-changes question as closeEvent().
    m_filteredWindow = window();
    m_filteredWindow->installEventFilter(this);
    // Hidden, but still handed to EntryActions, connected to slotAdvanced() and chained in
    // refreshTabOrder().
    m_ui->btnAdvanced->hide();

    connectWidgets();
    addShortcuts();

    auto *about = new KAboutData(componentName,
                                 i18n("Autostart"),
                                 QStringLiteral(VELT_AUTOSTART_VERSION),
                                 i18n("Programs and scripts that start with the session, for you and for every user"),
                                 KAboutLicense::GPL_V2);
    about->setLicense(KAboutLicense::GPL_V2, KAboutLicense::OrLaterVersions);
    setAboutData(about);
    // Sets the host's buttons for the tab chosen in setUpTabs(): Help, plus Apply when that tab's
    // model is in TemporaryEditMode.
    updateCurrentScope();

    if (m_multiDialog) {
        // The dialog may have made its page current before this page existed.
        multiDialogCurrentPageUpdate(m_multiDialog->currentPage());
    }
}

AutostartModule::~AutostartModule() = default;

void AutostartModule::createModels()
{
    // A model knows only the folders that exist when it is built. A new account has no
    // autostart folder of its own yet, and its user could add nothing without one.
    if (!isRootCurrentUser()) {
        // Skipped for the administrator, whose personal tab is disabled and never loaded.
        const QString personalDesktopDir = AutostartModel::sourceDirPath(PersonalUser, DesktopFile, Startup);
        if (!QDir().mkpath(personalDesktopDir)) {
            // A failure is only logged; the personal model is built all the same.
            qWarning("%s: Failed to create directory \"%s\"!", "AutostartModule", QFile::encodeName(personalDesktopDir).constData());
        }
    }
    // Both models are children of the page and start in TemporaryEditMode, where edits stay in a
    // working copy until applyCurrentScope().
    m_systemWideModel = new AutostartModel(SystemWide, TemporaryEditMode, this);
    m_personalUserModel = new AutostartModel(PersonalUser, TemporaryEditMode, this);
}

void AutostartModule::setUpTabs()
{
    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        // Each tree is told where focus enters it from (the tab widget) and where it leaves to
        // (the Add button).
        tree->setStartFocusWidget(m_ui->tabWidget);
        tree->setNextFocusWidget(m_ui->btnAdd);
    }
    // The switch is given the same ScopeApplier that saving uses.
    m_analysisSwitch = new StartupAnalysisSwitch(m_ui->kAnalyzeEnableMessageWidget, m_applier.get(), this);
    // Queued, so the order is rebuilt only after every direct handler of the tab change has run,
    // including checkTabApplyChanges(), which may switch the tab back; it then follows the tab
    // finally shown.
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::refreshTabOrder, Qt::QueuedConnection);

    // One RunAfterColumn is shared by both mirrors, so one refresh covers both trees.
    m_runAfter = new RunAfterColumn(this);
    m_systemWideMirror = new AutostartTreeMirror(SystemWide, m_systemWideModel, m_ui->listSystemWideCMD, m_runAfter, this);
    m_personalUserMirror = new AutostartTreeMirror(PersonalUser, m_personalUserModel, m_ui->listPersonalUserCMD, m_runAfter, this);
    // The run-after boxes are filled after the rows, once control returns to the event loop.
    connect(m_runAfter, &RunAfterColumn::updated, this, [this] {
        m_ui->listSystemWideCMD->fitColumn(AppAfterColumn);
        m_ui->listPersonalUserCMD->fitColumn(AppAfterColumn);
    });
    for (AutostartTreeMirror *mirror : {m_systemWideMirror, m_personalUserMirror}) {
        // prepare() runs before rowsChanged is connected, so nothing it emits marks the page
        // modified.
        mirror->prepare();
        connect(mirror, &AutostartTreeMirror::rowsChanged, this, [this, mirror] {
            // Row changes of a model in any other edit mode leave the modified state alone.
            if (mirror->model()->editMode() == TemporaryEditMode) {
                modified();
            }
        });
    }

    if (isRootCurrentUser()) {
        // The administrator sees only the system-wide tab; with the personal tab disabled,
        // reload(), updateUncopiedMessage() and sizeHint() all pass it over.
        setCurrentScope(SystemWide);
        m_ui->listSystemWideCMD->setFocus();
        const int personalTab = m_ui->tabWidget->indexOf(m_ui->tabPersonalUser);
        m_ui->tabWidget->setTabEnabled(personalTab, false);
        m_ui->tabWidget->setTabToolTip(personalTab, i18n("Access to the autorun folder in \"/root\" is not support"));
        m_ui->kRootMessageWidget->hide();
    } else {
        setCurrentScope(PersonalUser);
        m_ui->listPersonalUserCMD->setFocus();
        // The root banner shows for every other user; only a successful system-wide apply hides it
        // again.
        m_ui->kRootMessageWidget->show();
    }
}

void AutostartModule::setUpUncopiedMessages()
{
    // One banner per tab, each driving its own message widget from the form.
    m_systemWideUncopied = new UncopiedMessage(m_ui->kSystemWideUncopiedMessageWidget);
    m_personalUserUncopied = new UncopiedMessage(m_ui->kPersonalUserUncopiedMessageWidget);
    // Each tab names what its working copy could not take, after every load of its model.
    for (Scope scope : {PersonalUser, SystemWide}) {
        // Filled once now, then after each modelReset of that scope's model.
        updateUncopiedMessage(scope);
        connect(model(scope), &QAbstractItemModel::modelReset, this, [this, scope] {
            updateUncopiedMessage(scope);
        });
    }
}

void AutostartModule::connectWidgets()
{
    // EntryActions gets the four buttons; updateCurrentScope() has it update them.
    m_entryActions = new EntryActions(this, {m_ui->btnAdd, m_ui->btnRemove, m_ui->btnProperties, m_ui->btnAdvanced});
    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        // A new selection in either tree, like a tab change, refreshes the buttons and the host's
        // Apply button.
        connect(tree, &QTreeWidget::itemSelectionChanged, this, &AutostartModule::updateCurrentScope);
    }
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::updateCurrentScope);
    // Connected after updateCurrentScope(), so on a tab change the buttons follow the new tab
    // before the guard runs; the handle lets the guard disconnect itself while it moves between
    // tabs.
    m_tabGuard = connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::checkTabApplyChanges);

    connect(m_ui->kAnalyzeEnableMessageWidget, &KMessageWidget::linkActivated, this, &AutostartModule::enableStartupAnalyze);
    connect(m_ui->btnProperties, &QPushButton::clicked, this, QOverload<>::of(&AutostartModule::slotEditCMD));
    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        // The lambda picks the slotEditCMD(QTreeWidgetItem *) overload and passes whichever row
        // was double-clicked, entry row or not.
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
            slotEditCMD(item);
        });
    }
    connect(m_ui->btnAdd, &QPushButton::clicked, this, &AutostartModule::slotAdd);
    connect(m_ui->btnRemove, &QPushButton::clicked, this, &AutostartModule::slotRemoveCMD);
    connect(m_ui->btnAdvanced, &QPushButton::clicked, this, &AutostartModule::slotAdvanced);
}

void AutostartModule::addShortcuts()
{
    // The shortcuts click the button instead of calling its slot, so a disabled button also
    // disables its key, and the 100 ms press shows which button acted.
    const auto clickWhenEnabled = [](QPushButton *button) {
        if (button->isEnabled()) {
            button->animateClick(100);
        }
    };
    // Qt::WindowShortcut makes the key work anywhere in the page's window, not only when the page
    // has focus.
    auto *addShortcut = new QShortcut(QKeySequence::New, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(addShortcut, &QShortcut::activated, this, [this, clickWhenEnabled] {
        clickWhenEnabled(m_ui->btnAdd);
    });
    auto *removeShortcut = new QShortcut(QKeySequence::Delete, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(removeShortcut, &QShortcut::activated, this, [this, clickWhenEnabled] {
        clickWhenEnabled(m_ui->btnRemove);
    });
}

// Names

QString AutostartModule::typeUserName(EntryType type)
{
    return AutostartUserNames::typeUserName(type);
}

QString AutostartModule::triggerUserName(EntryTrigger trigger)
{
    return AutostartUserNames::triggerUserName(trigger);
}

QString AutostartModule::phaseUserName(EntryPhase phase)
{
    return AutostartUserNames::phaseUserName(phase);
}

QString AutostartModule::startUpImpactCategoryUserName(StartUpImpact::Category category)
{
    return AutostartUserNames::startUpImpactCategoryUserName(category);
}

QString AutostartModule::textAddByType(EntryType type)
{
    switch (type) {
    case DesktopFile:
        return i18n("Add Program...");
    case ScriptFile:
        return i18n("Add Script...");
    case VeltDMFile:
        return i18n("Add for Velt login manager...");
    }
    return i18n("Add...");
}

QString AutostartModule::getAppFileName(const QString &path)
{
    const QFileInfo info(path);
    // suffix() is the text after the last dot and is compared case-sensitively:
    // "/usr/share/applications/org.kde.kate.desktop" gives "org.kde.kate", while "Kate.DESKTOP"
    // gives an empty string.
    if (info.suffix() != QLatin1String("desktop")) {
        return QString();
    }
    return info.fileName().chopped(desktopSuffix.size());
}

bool AutostartModule::isRootCurrentUser()
{
    // Only user id 0 counts; a reader that returns any other id shows the ordinary user's page
    // even to the administrator.
    return (effectiveUserIdReader ? effectiveUserIdReader() : ::geteuid()) == 0;
}

void AutostartModule::setEffectiveUserIdReader(uid_t (*reader)())
{
    effectiveUserIdReader = reader;
}

// Modified state

bool AutostartModule::isModified() const
{
    // Follows changed(bool) through updateModifiedStatus(); closeEvent() also clears it directly,
    // without emitting anything.
    return m_modifiedStatus;
}

void AutostartModule::modified()
{
    Q_EMIT changed(true);
}

void AutostartModule::unmodified()
{
    Q_EMIT changed(false);
}

void AutostartModule::updateModifiedStatus(bool modified)
{
    m_modifiedStatus = modified;
}

// Scopes

Scope AutostartModule::currentScope() const
{
    // Any widget shown other than the system-wide tab counts as the personal scope.
    return m_ui->tabWidget->currentWidget() == m_ui->tabSystemWide ? SystemWide : PersonalUser;
}

Scope AutostartModule::scope(const AutostartModel *model) const
{
    // Any other model, null included, counts as personal; the tree overload below follows the same
    // rule.
    return model == m_systemWideModel ? SystemWide : PersonalUser;
}

Scope AutostartModule::scope(const QTreeWidget *tree) const
{
    return tree == m_ui->listSystemWideCMD ? SystemWide : PersonalUser;
}

void AutostartModule::setCurrentScope(Scope scope)
{
    m_ui->tabWidget->setCurrentWidget(tab(scope));
}

void AutostartModule::switchScope()
{
    setCurrentScope(currentScope() == SystemWide ? PersonalUser : SystemWide);
}

QWidget *AutostartModule::tab(Scope scope) const
{
    return scope == SystemWide ? m_ui->tabSystemWide : m_ui->tabPersonalUser;
}

AutostartTreeWidget *AutostartModule::treeWidget(Scope scope) const
{
    return scope == SystemWide ? m_ui->listSystemWideCMD : m_ui->listPersonalUserCMD;
}

AutostartModel *AutostartModule::model(Scope scope) const
{
    return scope == SystemWide ? m_systemWideModel : m_personalUserModel;
}

EditMode AutostartModule::editMode(Scope scope) const
{
    return model(scope)->editMode();
}

EditMode AutostartModule::currentEditMode() const
{
    return editMode(currentScope());
}

AutostartModel *AutostartModule::currentModel() const
{
    return model(currentScope());
}

AutostartTreeWidget *AutostartModule::currentTreeWidget() const
{
    return treeWidget(currentScope());
}

QHash<EntryType, AutostartTopItem *> AutostartModule::hashTopItems(Scope scope) const
{
    return mirror(scope)->topItems();
}

AutostartTopItem *AutostartModule::topItem(Scope scope, EntryType type) const
{
    return mirror(scope)->topItem(type);
}

AutostartTopItem *AutostartModule::currentTopItem(EntryType type) const
{
    return topItem(currentScope(), type);
}

AutostartTreeMirror *AutostartModule::mirror(Scope scope) const
{
    return scope == SystemWide ? m_systemWideMirror : m_personalUserMirror;
}

QModelIndex AutostartModule::indexFromItem(QTreeWidgetItem *item) const
{
    // Rows that are not an AutostartItem, and rows already taken out of their tree, give an
    // invalid index.
    const auto *entry = dynamic_cast<const AutostartItem *>(item);
    if (!entry || !entry->treeWidget()) {
        return QModelIndex();
    }
    return mirror(scope(entry->treeWidget()))->indexFromItem(item);
}

AutostartItem *AutostartModule::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return nullptr;
    }
    // The index's model picks the mirror: the system-wide one for m_systemWideModel, the personal
    // one for any other model.
    return mirror(index.model() == m_systemWideModel ? SystemWide : PersonalUser)->itemFromIndex(index);
}

void AutostartModule::setDialogPresenter(DialogPresenter *presenter)
{
    m_presenter = presenter;
    // The presenter also goes to both trees, so their own message boxes use it too.
    m_ui->listSystemWideCMD->setDialogPresenter(presenter);
    m_ui->listPersonalUserCMD->setDialogPresenter(presenter);
}

DialogPresenter *AutostartModule::dialogPresenter() const
{
    return m_presenter ? m_presenter : DialogPresenter::defaultPresenter();
}

void AutostartModule::setActionRunner(HelperActionRunner *runner)
{
    // The runner is kept by m_applier, which saving and the StartupAnalysisSwitch both use.
    m_applier->setActionRunner(runner);
}

HelperActionRunner *AutostartModule::actionRunner() const
{
    return m_applier->actionRunner();
}

QString AutostartModule::helperId()
{
    return ScopeApplier::helperId();
}

// Loading and applying

void AutostartModule::load()
{
    // Both mirrors forget their rows before either tree reloads; reload() then passes over a
    // disabled tab, so for the administrator only the system-wide tree is refilled.
    m_systemWideMirror->forgetItems();
    m_personalUserMirror->forgetItems();
    reload(SystemWide);
    reload(PersonalUser);
    // The buttons and Apply then follow the reloaded tab.
    updateCurrentScope();
}

void AutostartModule::save()
{
    // Only the tab shown is applied; checkTabApplyChanges() keeps unsaved changes from staying in
    // a tab that is not shown.
    applyCurrentScope();
}

bool AutostartModule::applyCurrentScope()
{
    const Scope scope = currentScope();
    // A model that is not in TemporaryEditMode has nothing to apply, which counts as success.
    if (editMode(scope) != TemporaryEditMode) {
        return true;
    }
    QString reason;
    // reason receives the applier's account of the failure and is passed on to the warning.
    if (!m_applier->apply(model(scope), &reason)) {
        // The working copy and the tree stay as they are, so the user may try again.
        dialogPresenter()->warning(this, i18n("Warning"), i18n("Failed to apply changes!"), reason);
        // After the host's own apply handling, which would otherwise take the mark away again.
        QTimer::singleShot(0, this, &AutostartModule::modified);
        return false;
    }
    // Success clears the modified mark, and the banner is refreshed at once rather than at the
    // model's next reset.
    unmodified();
    updateUncopiedMessage(scope);
    if (scope == SystemWide) {
        // Nothing on the page shows this banner again once it is hidden here.
        m_ui->kRootMessageWidget->hide();
        // A personal entry may depend on a system-wide one (a lock, a run-after choice).
        reload(PersonalUser);
    }
    return true;
}

void AutostartModule::defaults()
{
}

QSize AutostartModule::sizeHint() const
{
    const QSize base = KCModule::sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // Column widths are counted in average character widths: with 7-pixel characters the name
    // column is held between 168 and 252 pixels and the command column between 196 and 308.
    const int character = metrics.averageCharWidth();
    // The personal tab's columns as they are, or as a first load will make them: names
    // and commands of an ordinary length, every other column as wide as its header or
    // contents.
    const AutostartTreeWidget *tree = isTabEnabled(PersonalUser) ? m_ui->listPersonalUserCMD : m_ui->listSystemWideCMD;
    // The tree's frame on both sides plus a vertical scroll bar.
    int treeWidth = 2 * tree->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < tree->columnCount(); ++column) {
        // Hidden columns add nothing.
        if (tree->isColumnHidden(column)) {
            continue;
        }
        int width = tree->sizeHintForColumn(column);
        if (column == NameColumn) {
            width = qBound(24 * character, width, 36 * character);
        } else if (column == CommandColumn) {
            width = qBound(28 * character, width, 44 * character);
        } else if (column == AppAfterColumn) {
            // Its boxes are filled after the first load: room for a name and the box's arrow.
            width = qMax(width, 20 * character + 3 * metrics.height());
        }
        treeWidth += width;
    }
    // Cell boxes come with the first load and the run-after refresh after it, and are
    // wider than the texts the columns are measured by before.
    treeWidth += 12 * character;
    // The margins of the page and of the tab around the tree.
    const int margins = base.width() - tree->sizeHint().width();
    // The margins are held at zero or more, in case the tree's own hint is wider than the page's.
    int width = qMax(base.width(), treeWidth + qMax(0, margins));

    const QScreen *screen = this->screen();
    // Without a screen a 1280 by 800 one is assumed: with 16-pixel lines the width is then capped
    // at 1152 - 32 = 1120 and the height at 600.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The host's window frame, side panel and buttons come around the page.
    width = qMin(width, available.width() * 9 / 10 - 2 * metrics.height());

    // A dozen rows below the header, with the banners wrapped to the width above.
    const int rowHeight = qMax(metrics.height() + 8, tree->sizeHintForRow(0));
    const int treeHeight = tree->header()->sizeHint().height() + 12 * rowHeight + 2 * tree->frameWidth();
    // With a height-for-width layout the height comes from the layout at the chosen width, so
    // wrapped banners are counted; otherwise the base hint's height is used.
    int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : base.height();
    // Only the shortfall of the tree's own hint against a dozen rows is added; a tree hint already
    // that tall adds nothing.
    height += qMax(0, treeHeight - tree->sizeHint().height());
    // The host's title and buttons come above and below.
    height = qMin(height, available.height() * 3 / 4);
    return QSize(width, height);
}

bool AutostartModule::isTabEnabled(Scope scope) const
{
    return m_ui->tabWidget->isTabEnabled(m_ui->tabWidget->indexOf(tab(scope)));
}

void AutostartModule::reload(Scope scope)
{
    // A disabled tab is never filled.
    if (!isTabEnabled(scope)) {
        return;
    }
    mirror(scope)->reload();
    // Every reload, of either tab, clears the modified mark, as reloading drops the unsaved
    // changes.
    unmodified();
}

void AutostartModule::updateUncopiedMessage(Scope scope)
{
    UncopiedMessage *message = scope == SystemWide ? m_systemWideUncopied : m_personalUserUncopied;
    // A disabled tab is never loaded and never shown.
    message->show(isTabEnabled(scope) ? model(scope)->uncopiedEntries() : QVector<AutostartModel::UncopiedEntry>());
}
void AutostartModule::updateCurrentScope()
{
    m_entryActions->updateButtons();
    // Help always, Apply only while the tab shown edits a working copy.
    setButtons(currentEditMode() == TemporaryEditMode ? Help | Apply : Help);
}

void AutostartModule::refreshTabOrder()
{
    // The tree orders its own widgets first; the four buttons then follow one another in a fixed
    // chain, the hidden Advanced button included.
    currentTreeWidget()->updateTabOrder();
    setTabOrder(m_ui->btnAdd, m_ui->btnRemove);
    setTabOrder(m_ui->btnRemove, m_ui->btnProperties);
    setTabOrder(m_ui->btnProperties, m_ui->btnAdvanced);
}

// Adding, removing and editing

void AutostartModule::slotAdd()
{
    m_entryActions->add();
}

void AutostartModule::slotAddByType(EntryType type)
{
    m_entryActions->addByType(type);
}

void AutostartModule::addXdgProgram()
{
    m_entryActions->addByType(DesktopFile);
}

void AutostartModule::addVeltDMProgram()
{
    m_entryActions->addByType(VeltDMFile);
}

void AutostartModule::addPlasmaScript()
{
    m_entryActions->addByType(ScriptFile);
}

void AutostartModule::slotRemoveCMD()
{
    m_entryActions->removeSelected();
}

bool AutostartModule::deleteMessageBoxExec(const QList<QModelIndex> &indexes)
{
    return m_entryActions->confirmRemoval(indexes);
}

void AutostartModule::slotEditCMD()
{
    // With no current row, or one that is not an AutostartItem, nothing opens.
    if (auto *item = dynamic_cast<AutostartItem *>(currentTreeWidget()->currentItem())) {
        slotEditCMD(item);
    }
}

void AutostartModule::slotEditCMD(QTreeWidgetItem *item)
{
    m_entryActions->edit(item);
}

void AutostartModule::slotAdvanced()
{
    m_entryActions->editAdvanced();
}

// Startup analysis

void AutostartModule::enableStartupAnalyze()
{
    m_analysisSwitch->enable();
}

// Guards

void AutostartModule::checkTabApplyChanges()
{
    // Without unsaved changes the switch goes ahead unasked.
    if (!isModified()) {
        return;
    }
    // By the time currentChanged arrives the requested tab is already shown, so it is noted and
    // the view switched back to the tab holding the changes; the guard is disconnected first so
    // this switch, and those below, do not call it again, while updateCurrentScope() and
    // refreshTabOrder() still follow each one.
    disconnect(m_tabGuard);
    const Scope requested = currentScope();
    switchScope();
    const QMessageBox::StandardButton answer = dialogPresenter()->question(this,
                                                                           QMessageBox::Warning,
                                                                           i18n("Warning"),
                                                                           i18n("To switch to another tab, you must save the changes. Apply the changes?"),
                                                                           QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Apply:
        // Only one tab may hold unsaved changes: after a failed apply the user stays with them.
        if (applyCurrentScope()) {
            setCurrentScope(requested);
        }
        break;
    case QMessageBox::Discard:
        // Reloading the tab with the changes drops them and emits changed(false) before the
        // requested tab is shown.
        reload(currentScope());
        setCurrentScope(requested);
        break;
    // Cancel, or closing the box, leaves the user on the tab that holds the changes.
    default:
        break;
    }
    // Reconnected after every switch above, so only the user's next tab change is guarded.
    m_tabGuard = connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::checkTabApplyChanges);
}

void AutostartModule::closeEvent(QCloseEvent *event)
{
    // The question is asked only when the tab shown edits a working copy and holds changes;
    // otherwise the close goes ahead at once.
    if (currentEditMode() == TemporaryEditMode && isModified()) {
        const QMessageBox::StandardButton answer = dialogPresenter()->question(this,
                                                                               QMessageBox::Warning,
                                                                               i18n("Warning"),
                                                                               i18n("Save autostart changes before closing?"),
                                                                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        switch (answer) {
        case QMessageBox::Yes:
            // Applies the tab shown, as save() does.
            if (!applyCurrentScope()) {
                // The changes are still on screen; closing now would drop them unasked.
                event->ignore();
                return;
            }
            break;
        case QMessageBox::No:
            // Quietly: the host is closing and must not offer Apply for what was dropped.
            m_modifiedStatus = false;
            break;
        default:
            // Cancel, or closing the box, keeps the page open with its changes.
            event->ignore();
            return;
        }
    }
    event->accept();
}

bool AutostartModule::eventFilter(QObject *watched, QEvent *event)
{
    // The page's own close arrives through closeEvent(); only a window around it is watched here.
    if (watched != this && watched == m_filteredWindow && event->type() == QEvent::Close) {
        auto *close = static_cast<QCloseEvent *>(event);
        closeEvent(close);
        // The state closeEvent() left decides: true stops an ignored close from reaching the
        // window, false lets an accepted one close it.
        return !close->isAccepted();
    }
    if (watched == m_multiDialogResetButton && event->type() == QEvent::Show && m_multiDialog) {
        // When the host shows its Reset button again, the update hides it anew if this page is
        // current; the Show event is consumed either way.
        multiDialogCurrentPageUpdate(m_multiDialog->currentPage());
        return true;
    }
    return KCModule::eventFilter(watched, event);
}

bool AutostartModule::isAutostartCurrentPage(KCMultiDialog *dialog) const
{
    // No dialog, or a dialog with no current page, means this page is not current.
    if (!dialog || !dialog->currentPage()) {
        return false;
    }
    // The dialog's page wraps the module; the module itself is no ancestor of its own.
    const QWidget *page = dialog->currentPage()->widget();
    return page && page != this && page->isAncestorOf(this);
}

void AutostartModule::multiDialogCurrentPageChanged(KPageWidgetItem *current, KPageWidgetItem *before)
{
    Q_UNUSED(before)
    multiDialogCurrentPageUpdate(current);
}

void AutostartModule::multiDialogCurrentPageUpdate(KPageWidgetItem *page)
{
    Q_UNUSED(page)
    if (!isAutostartCurrentPage(m_multiDialog)) {
        return;
    }
    QPushButton *reset = m_multiDialog->button(QDialogButtonBox::Reset);
    if (!reset) {
        return;
    }
    // The filter moves from an earlier Reset button to the one the dialog has now, so
    // eventFilter() hears that button's Show events.
    if (m_multiDialogResetButton && m_multiDialogResetButton != reset) {
        m_multiDialogResetButton->removeEventFilter(this);
    }
    m_multiDialogResetButton = reset;
    reset->installEventFilter(this);
    // Hidden while this page is current; eventFilter() hides it again whenever it is shown.
    reset->hide();
}

// Run-after column

void AutostartModule::sendUpdateAppAfterColumn()
{
    // The RunAfterColumn's updated signal, connected in setUpTabs(), then widens the run-after
    // column of both trees to fit.
    m_runAfter->scheduleUpdate();
}

void AutostartModule::updateAppAfterColumn()
{
    // The same refresh as sendUpdateAppAfterColumn() asks for, done at once.
    m_runAfter->update();
}

void AutostartModule::updateAppAfterColumnForItems(const QString &appName)
{
    m_runAfter->updateItemsAfter(appName);
}

void AutostartModule::updateAppAfterColumnForItem(ChooseAutoStartItem *item, const QString &appAfterName) const
{
    // Const although the item's combo box changes: the change is in the row, not in the page.
    m_runAfter->updateItem(item, appAfterName);
}
