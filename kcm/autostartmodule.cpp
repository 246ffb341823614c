#include "autostartmodule.h"
#include "ui_autostartconfig.h"

#include "addscriptdialog.h"
#include "advanceddialog.h"
#include "appnamedata.h"
#include "autostartcolumns.h"
#include "autostartitem.h"
#include "autostartmodel.h"
#include "autostarttopitem.h"
#include "autostarttreewidget.h"
#include "autostartusernames.h"
#include "checkableautostartitem.h"
#include "chooseautostartitem.h"
#include "dialogpresenter.h"
#include "helperactionrunner.h"

#include <veltdesktopentryeditdialog.h>

#include <startupimpactprocessdata.h>
#include <startupimpactveltsettings.h>

#include <KAboutData>
#include <KCMultiDialog>
#include <KConfigGroup>
#include <KLocalizedString>
#include <KMessageWidget>
#include <KOpenWithDialog>
#include <KPageWidgetItem>
#include <KService>
#include <KShell>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

using namespace Autostart;
using namespace AutostartColumns;

namespace AutostartModuleDetail {
/** What the run-after column needs to know of the entry that decides for one application. */
struct AppAfterEntry
{
    QString label; ///< the name shown, told apart from other applications of the same name
    QString after; ///< the application it runs after, or empty
    bool enabled = false;
    EntryPhase phase = FirstPhase;
};

struct AppAfterTables
{
    QHash<QString, AppAfterEntry> entryByApp;
    QHash<QString, QString> afterByApp; ///< non-empty values only
    QSet<QString> disabledApps;
    /** Every enabled application, in the order the combo box lists them. */
    QList<AppNameData> choices;
};
} // namespace AutostartModuleDetail

using AutostartModuleDetail::AppAfterEntry;
using AutostartModuleDetail::AppAfterTables;

namespace {
uid_t (*effectiveUserIdReader)() = nullptr;

const QString desktopSuffix = QStringLiteral(".desktop");
// The about data's component name; it also names the privileged helper.
const QString componentName = QStringLiteral("autostart");

// The login name of the effective user, else of the session; empty when neither is known.
QString currentUserName()
{
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_name) {
        return QString::fromLatin1(user->pw_name);
    }
    if (const char *login = ::getlogin()) {
        return QString::fromLatin1(login);
    }
    return QString();
}

// The entries named in the message itself; the tool tip names them all.
constexpr int uncopiedNamedInMessage = 5;

QString uncopiedReason(const AutostartModel::UncopiedEntry &entry)
{
    const QString error = entry.error != 0 ? QString::fromLocal8Bit(std::strerror(entry.error)) : QString();
    switch (entry.kind) {
    case AutostartModel::UncopiedEntry::Special:
        return i18n("a FIFO, socket or device, which is never opened");
    case AutostartModel::UncopiedEntry::Folder:
        return error.isEmpty() ? i18n("the folder cannot be listed") : i18n("the folder cannot be listed: %1", error);
    case AutostartModel::UncopiedEntry::File:
        break;
    }
    return error.isEmpty() ? i18n("the file cannot be read") : error;
}

// A path as one line: control characters, a line break above all, are shown as \xNN.
QString printablePath(const QString &path)
{
    QString printable;
    printable.reserve(path.size());
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            printable += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            printable += c;
        }
    }
    return printable;
}

// The message is rich text, one name to a line; every line is escaped, so that a name
// that looks like markup shows as it is.
QString uncopiedLines(const QVector<AutostartModel::UncopiedEntry> &entries, int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const AutostartModel::UncopiedEntry &entry = entries.at(i);
        lines.append(
            i18nc("@item an entry that could not be read: its path, then why", "%1: %2", printablePath(entry.path), uncopiedReason(entry)).toHtmlEscaped());
    }
    return lines.join(QStringLiteral("<br>"));
}

} // namespace

AutostartModule::AutostartModule(QWidget *parent, const QVariantList &args)
    : KCModule(parent, args)
{
    if (auto *dialog = qobject_cast<KCMultiDialog *>(window())) {
        m_multiDialog = dialog;
        connect(dialog, &KPageDialog::currentPageChanged, this, &AutostartModule::multiDialogCurrentPageChanged);
    }
    connect(this, QOverload<bool>::of(&KCModule::changed), this, &AutostartModule::updateModifiedStatus);

    m_analyzeSettings = std::make_unique<StartUpImpactVeltSettings>(StartUpImpactVeltSettings::UserScope);
    m_analyzeSettings->loadStartupAnalyzeEnable();

    // A model knows only the folders that exist when it is built. A new account has no
    // autostart folder of its own yet, and its user could add nothing without one.
    if (!isRootCurrentUser()) {
        const QString personalDesktopDir = AutostartModel::sourceDirPath(PersonalUser, DesktopFile, Startup);
        if (!QDir().mkpath(personalDesktopDir)) {
            qWarning("%s: Failed to create directory \"%s\"!", "AutostartModule", QFile::encodeName(personalDesktopDir).constData());
        }
    }
    m_systemWideModel = new AutostartModel(SystemWide, TemporaryEditMode, this);
    m_personalUserModel = new AutostartModel(PersonalUser, TemporaryEditMode, this);

    m_ui = std::make_unique<Ui_AutostartConfig>();
    m_ui->setupUi(this);

    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        tree->setStartFocusWidget(m_ui->tabWidget);
        tree->setNextFocusWidget(m_ui->btnAdd);
    }

    m_ui->kAnalyzeEnableMessageWidget->setVisible(!m_analyzeSettings->isStartupAnalyzeEnable());

    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::refreshTabOrder, Qt::QueuedConnection);

    prepareTreeWidget(m_ui->listSystemWideCMD);
    prepareTreeWidget(m_ui->listPersonalUserCMD);

    if (isRootCurrentUser()) {
        setCurrentScope(SystemWide);
        m_ui->listSystemWideCMD->setFocus();
        const int personalTab = m_ui->tabWidget->indexOf(m_ui->tabPersonalUser);
        m_ui->tabWidget->setTabEnabled(personalTab, false);
        m_ui->tabWidget->setTabToolTip(personalTab, i18n("Access to the autorun folder in \"/root\" is not support"));
        m_ui->kRootMessageWidget->hide();
    } else {
        setCurrentScope(PersonalUser);
        m_ui->listPersonalUserCMD->setFocus();
        m_ui->kRootMessageWidget->show();
    }

    // Each tab names what its working copy could not take, after every load of its model.
    for (Scope scope : {PersonalUser, SystemWide}) {
        (scope == SystemWide ? m_ui->kSystemWideUncopiedMessageWidget : m_ui->kPersonalUserUncopiedMessageWidget)->installEventFilter(this);
        updateUncopiedMessage(scope);
        connect(model(scope), &QAbstractItemModel::modelReset, this, [this, scope] {
            updateUncopiedMessage(scope);
        });
    }

    m_filteredWindow = window();
    m_filteredWindow->installEventFilter(this);
    m_ui->btnAdvanced->hide();

    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        connect(tree, &QTreeWidget::itemClicked, this, &AutostartModule::slotItemClicked);
        connect(tree, &QTreeWidget::itemSelectionChanged, this, &AutostartModule::updateCurrentScope);
    }
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::updateCurrentScope);
    m_tabGuard = connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::checkTabApplyChanges);
    connect(m_systemWideModel, &QAbstractItemModel::rowsInserted, this, &AutostartModule::slotSystemWideRowInserted);
    connect(m_systemWideModel, &QAbstractItemModel::dataChanged, this, &AutostartModule::slotSystemWideDatachanged);
    connect(m_personalUserModel, &QAbstractItemModel::rowsInserted, this, &AutostartModule::slotPersonalUserRowInserted);
    connect(m_personalUserModel, &QAbstractItemModel::dataChanged, this, &AutostartModule::slotPersonalUserDatachanged);

    connect(m_ui->kAnalyzeEnableMessageWidget, &KMessageWidget::linkActivated, this, &AutostartModule::enableStartupAnalyze);
    connect(m_ui->btnProperties, &QPushButton::clicked, this, QOverload<>::of(&AutostartModule::slotEditCMD));
    for (AutostartTreeWidget *tree : {m_ui->listSystemWideCMD, m_ui->listPersonalUserCMD}) {
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
            slotEditCMD(item);
        });
    }
    connect(m_ui->btnAdd, &QPushButton::clicked, this, &AutostartModule::slotAdd);
    connect(m_ui->btnRemove, &QPushButton::clicked, this, &AutostartModule::slotRemoveCMD);
    connect(m_ui->btnAdvanced, &QPushButton::clicked, this, &AutostartModule::slotAdvanced);

    const auto clickWhenEnabled = [](QPushButton *button) {
        if (button->isEnabled()) {
            button->animateClick(100);
        }
    };
    auto *addShortcut = new QShortcut(QKeySequence::New, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(addShortcut, &QShortcut::activated, this, [this, clickWhenEnabled] {
        clickWhenEnabled(m_ui->btnAdd);
    });
    auto *removeShortcut = new QShortcut(QKeySequence::Delete, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(removeShortcut, &QShortcut::activated, this, [this, clickWhenEnabled] {
        clickWhenEnabled(m_ui->btnRemove);
    });

    auto *about = new KAboutData(componentName,
                                 i18n("Autostart"),
                                 QStringLiteral(VELT_AUTOSTART_VERSION),
                                 i18n("Programs and scripts that start with the session, for you and for every user"),
                                 KAboutLicense::Unknown);
    setAboutData(about);
    updateCurrentScope();

    if (m_multiDialog) {
        // The dialog may have made its page current before this page existed.
        multiDialogCurrentPageUpdate(m_multiDialog->currentPage());
    }
}

AutostartModule::~AutostartModule() = default;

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
    if (info.suffix() != QLatin1String("desktop")) {
        return QString();
    }
    return info.fileName().chopped(desktopSuffix.size());
}

bool AutostartModule::isRootCurrentUser()
{
    return (effectiveUserIdReader ? effectiveUserIdReader() : ::geteuid()) == 0;
}

void AutostartModule::setEffectiveUserIdReader(uid_t (*reader)())
{
    effectiveUserIdReader = reader;
}

// Modified state

bool AutostartModule::isModified() const
{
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
    return m_ui->tabWidget->currentWidget() == m_ui->tabSystemWide ? SystemWide : PersonalUser;
}

Scope AutostartModule::scope(const AutostartModel *model) const
{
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
    return scope == SystemWide ? m_systemWideTopItems : m_personalUserTopItems;
}

AutostartTopItem *AutostartModule::topItem(Scope scope, EntryType type) const
{
    return (scope == SystemWide ? m_systemWideTopItems : m_personalUserTopItems).value(type);
}

AutostartTopItem *AutostartModule::currentTopItem(EntryType type) const
{
    return topItem(currentScope(), type);
}

QModelIndex AutostartModule::indexFromItem(QTreeWidgetItem *item) const
{
    const auto *entry = dynamic_cast<const AutostartItem *>(item);
    if (!entry || !entry->treeWidget()) {
        return QModelIndex();
    }
    const AutostartModel *model = this->model(scope(entry->treeWidget()));
    const int row = model->row(entry->filePath());
    return row < 0 ? QModelIndex() : model->index(row, 0);
}

AutostartItem *AutostartModule::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return nullptr;
    }
    return m_itemsByFilePath.value(index.data(AutostartModel::FilePathRole).toString());
}

void AutostartModule::setDialogPresenter(DialogPresenter *presenter)
{
    m_presenter = presenter;
    m_ui->listSystemWideCMD->setDialogPresenter(presenter);
    m_ui->listPersonalUserCMD->setDialogPresenter(presenter);
}

DialogPresenter *AutostartModule::dialogPresenter() const
{
    return m_presenter ? m_presenter : DialogPresenter::defaultPresenter();
}

void AutostartModule::setActionRunner(HelperActionRunner *runner)
{
    m_actionRunner = runner;
}

HelperActionRunner *AutostartModule::actionRunner() const
{
    return m_actionRunner ? m_actionRunner : HelperActionRunner::defaultRunner();
}

QString AutostartModule::helperId()
{
    return QStringLiteral("ru.vivoridir.velt.") + componentName;
}

// Loading

void AutostartModule::load()
{
    m_itemsByFilePath.clear();
    reload(SystemWide);
    reload(PersonalUser);
    updateCurrentScope();
}

void AutostartModule::save()
{
    applyCurrentScope();
}

bool AutostartModule::applyCurrentScope()
{
    const Scope scope = currentScope();
    if (editMode(scope) != TemporaryEditMode) {
        return true;
    }
    if (!saveScope(scope)) {
        // The working copy and the tree stay as they are, so the user may try again.
        dialogPresenter()->warning(this, i18n("Warning"), i18n("Failed to apply changes!"));
        // After the host's own apply handling, which would otherwise take the mark away again.
        QTimer::singleShot(0, this, &AutostartModule::modified);
        return false;
    }
    unmodified();
    updateUncopiedMessage(scope);
    if (scope == SystemWide) {
        m_ui->kRootMessageWidget->hide();
        // A personal entry may depend on a system-wide one (a lock, a run-after choice).
        reload(PersonalUser);
    }
    return true;
}

bool AutostartModule::saveScope(Scope scope)
{
    if (scope != SystemWide) {
        return model(scope)->copyChanges();
    }
    // Only the privileged helper may write the system-wide folders. It mirrors each
    // folder of the working copy onto the real one it stands for.
    // A folder the working copy could not take at all is no folder the user emptied: it is
    // left out of the mirror, and a change made in its empty copy cannot be applied.
    QSet<QString> uncopiedFolders;
    const QVector<AutostartModel::UncopiedEntry> uncopied = m_systemWideModel->uncopiedEntries();
    for (const AutostartModel::UncopiedEntry &entry : uncopied) {
        if (entry.kind == AutostartModel::UncopiedEntry::Folder) {
            uncopiedFolders.insert(entry.path);
        }
    }
    const QSet<QString> changedFilePaths = m_systemWideModel->getChangedFilePaths();
    QVariantList pairs;
    const QStringList dirPaths = m_systemWideModel->dirPaths();
    for (const QString &dirPath : dirPaths) {
        const QString realPath = m_systemWideModel->getOriginalAbsolutePath(dirPath);
        if (!uncopiedFolders.contains(realPath)) {
            pairs.append(QVariant(QVariantList {dirPath, realPath}));
            continue;
        }
        const QString prefix = dirPath + QLatin1Char('/');
        for (const QString &path : changedFilePaths) {
            if (path.startsWith(prefix)) {
                qCritical("%s: Cannot apply \"%s\": its folder \"%s\" could not be read!",
                          "AutostartModule",
                          QFile::encodeName(m_systemWideModel->getOriginalAbsolutePath(path)).constData(),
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
    const QSet<QString> seenPaths = m_systemWideModel->seenPaths();
    for (const QString &path : seenPaths) {
        seen.append(path);
    }
    QVariantMap arguments;
    arguments.insert(QStringLiteral("listPseudoPairPaths"), pairs);
    arguments.insert(QStringLiteral("listChangedFilePaths"), changed);
    arguments.insert(QStringLiteral("listSeenFilePaths"), seen);
    if (!runHelperAction(QStringLiteral("applychanges"), arguments)) {
        return false;
    }
    m_systemWideModel->markChangesApplied();
    return true;
}

bool AutostartModule::runHelperAction(const QString &name, const QVariantMap &arguments)
{
    const QString id = helperId();
    const HelperActionRunner::Result result = actionRunner()->execute(id, id + QLatin1Char('.') + name, arguments, this);
    if (result.isSuccess()) {
        return true;
    }
    qCritical("Error code %s, text: \"%s\"!", QString::number(result.errorCode).toLocal8Bit().constData(), result.errorText.toLocal8Bit().constData());
    return false;
}

void AutostartModule::defaults()
{
}

void AutostartModule::reload(Scope scope)
{
    if (!m_ui->tabWidget->isTabEnabled(m_ui->tabWidget->indexOf(tab(scope)))) {
        return;
    }
    AutostartTreeWidget *tree = treeWidget(scope);
    AutostartModel *model = this->model(scope);

    // The rows go with the tree; their paths lie in the working copy that load() replaces.
    for (auto it = m_itemsByFilePath.begin(); it != m_itemsByFilePath.end();) {
        it = it.value()->treeWidget() == tree ? m_itemsByFilePath.erase(it) : std::next(it);
    }
    tree->clear();
    (scope == SystemWide ? m_systemWideTopItems : m_personalUserTopItems).clear();
    const QList<EntryType> types = model->supportedTypes();
    for (EntryType type : types) {
        addTopItem(scope, type);
    }

    model->load();
    tree->setColumnHidden(TriggerColumn, true);
    insertItems(model, 0, model->rowCount() - 1);
    resizeColumnsToContents(scope);
    unmodified();
}

void AutostartModule::updateCurrentScope()
{
    const AutostartModel *model = currentModel();
    const QList<EntryType> types = model->writableSupportedTypes();
    if (types.size() == 1) {
        m_ui->btnAdd->setText(textAddByType(types.constFirst()));
    } else {
        m_ui->btnAdd->setText(i18n("Add..."));
    }
    m_ui->btnAdd->setEnabled(!types.isEmpty());

    bool canRemove = false;
    bool canEdit = false;
    bool canEditAdvanced = false;
    if (auto *item = dynamic_cast<AutostartItem *>(currentTreeWidget()->currentItem())) {
        const QFileInfo dir(QFileInfo(item->filePath()).absolutePath());
        canRemove = dir.isDir() && dir.isWritable();
        const QModelIndex index = indexFromItem(item);
        if (index.isValid()) {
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
    m_ui->btnRemove->setEnabled(canRemove);
    m_ui->btnProperties->setEnabled(canEdit);
    m_ui->btnAdvanced->setEnabled(canEditAdvanced);

    setButtons(model->editMode() == TemporaryEditMode ? Help | Apply : Help);
}

void AutostartModule::refreshTabOrder()
{
    currentTreeWidget()->updateTabOrder();
    setTabOrder(m_ui->btnAdd, m_ui->btnRemove);
    setTabOrder(m_ui->btnRemove, m_ui->btnProperties);
    setTabOrder(m_ui->btnProperties, m_ui->btnAdvanced);
}

// Adding, removing and editing

void AutostartModule::slotAdd()
{
    const QList<EntryType> types = currentModel()->writableSupportedTypes();
    if (types.isEmpty()) {
        return;
    }
    if (types.size() == 1) {
        slotAddByType(types.constFirst());
        return;
    }
    QMenu menu(m_ui->btnAdd);
    for (EntryType type : types) {
        menu.addAction(textAddByType(type))->setData(int(type));
    }
    // Above the button: it sits at the bottom of the page.
    menu.adjustSize();
    const QAction *chosen = menu.exec(m_ui->btnAdd->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.height()));
    if (chosen) {
        slotAddByType(AutostartModel::typeFromInt(chosen->data().toInt()));
    }
}

void AutostartModule::slotAddByType(EntryType type)
{
    switch (type) {
    case DesktopFile:
        addXdgProgram();
        break;
    case ScriptFile:
        addPlasmaScript();
        break;
    case VeltDMFile:
        addVeltDMProgram();
        break;
    }
}

void AutostartModule::addXdgProgram()
{
    addProgram(DesktopFile);
}

void AutostartModule::addVeltDMProgram()
{
    addProgram(VeltDMFile);
}

void AutostartModule::addProgram(EntryType type)
{
    auto *dialog = new KOpenWithDialog(this);
    connect(dialog, &QDialog::finished, this, [this, dialog, type](int result) {
        dialog->deleteLater();
        const KService::Ptr service = result == QDialog::Accepted ? dialog->service() : KService::Ptr();
        if (!service) {
            return;
        }
        AutostartModel *model = currentModel();
        const bool added = type == VeltDMFile ? model->addVeltDMItem(service) : model->addXdgItem(service);
        if (!added) {
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Could not add program!"));
        }
    });
    dialogPresenter()->openDialog(dialog);
}

void AutostartModule::addPlasmaScript()
{
    auto *dialog = new AddScriptDialog(this);
    dialog->setDialogPresenter(m_presenter);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        if (result != QDialog::Accepted) {
            return;
        }
        if (!currentModel()->addPlasmaScriptItem(dialog->importUrl(), dialog->symLink())) {
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Could not add script!"));
        }
    });
    dialogPresenter()->openDialog(dialog);
}

void AutostartModule::slotRemoveCMD()
{
    const Scope scope = currentScope();
    AutostartTreeWidget *tree = treeWidget(scope);
    AutostartModel *model = this->model(scope);
    QList<AutostartItem *> items;
    QList<QModelIndex> indexes;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    for (QTreeWidgetItem *treeItem : selected) {
        auto *item = dynamic_cast<AutostartItem *>(treeItem);
        const QModelIndex index = indexFromItem(item);
        if (index.isValid()) {
            items.append(item);
            indexes.append(index);
        }
    }
    if (!deleteMessageBoxExec(indexes)) {
        return;
    }
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        AutostartItem *item = *it;
        // Every removal renumbers the rows after it, so the row is looked up afresh.
        const QModelIndex index = indexFromItem(item);
        if (!index.isValid()) {
            continue;
        }
        const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
        const QString filePath = index.data(AutostartModel::FilePathRole).toString();
        if (!model->removeItem(index)) {
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Could not remove file \"%1\"!", model->getOriginalAbsolutePath(filePath)));
            continue;
        }
        if (AutostartTopItem *header = topItem(scope, type)) {
            header->removeChild(item);
        }
        if (m_itemsByFilePath.value(filePath) == item) {
            m_itemsByFilePath.remove(filePath);
        }
        delete item;
        if (model->editMode() == TemporaryEditMode) {
            modified();
        }
        sendUpdateAppAfterColumn();
    }
    tree->clearSelection();
}

bool AutostartModule::deleteMessageBoxExec(const QList<QModelIndex> &indexes)
{
    if (indexes.isEmpty()) {
        return true;
    }
    const AutostartModel *model = currentModel();
    const auto realPath = [model](const QModelIndex &index) {
        return model->getOriginalAbsolutePath(index.data(AutostartModel::FilePathRole).toString());
    };
    if (indexes.size() == 1) {
        const QModelIndex &index = indexes.constFirst();
        switch (currentEditMode()) {
        case DirectEditMode:
            return dialogPresenter()->question(
                       this,
                       QMessageBox::Question,
                       i18n("Question"),
                       i18n("Do you want to remove a file \"%1 (%2)\" from autostart?", index.data(Qt::DisplayRole).toString(), realPath(index)),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        case TemporaryEditMode:
            return true;
        }
    }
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
    return dialogPresenter()->showMessage(message) == QMessageBox::Yes;
}

void AutostartModule::slotEditCMD()
{
    if (auto *item = dynamic_cast<AutostartItem *>(currentTreeWidget()->currentItem())) {
        slotEditCMD(item);
    }
}

void AutostartModule::slotEditCMD(QTreeWidgetItem *treeItem)
{
    auto *item = dynamic_cast<AutostartItem *>(treeItem);
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    AutostartModel *model = this->model(scope(item->treeWidget()));
    const QString realPath = model->getOriginalAbsolutePath(index.data(AutostartModel::FilePathRole).toString());

    // The editor writes through KConfig, which follows links: the model makes a linked
    // entry of its working copy a file of its own first, so that the edit lands there.
    const QString path = model->detachLink(index);
    if (path.isEmpty()) {
        dialogPresenter()->warning(this, i18n("Warning"), i18n("Could not open file \"%1\" for editing!", realPath));
        return;
    }

    QPointer<VeltDesktopEntryEditDialog> dialog = new VeltDesktopEntryEditDialog(this);
    dialog->setDesktopEntryPath(path, false, QString());
    QString title = dialog->windowTitle();
    if (title.contains(path)) {
        dialog->setWindowTitle(title.replace(path, realPath));
    }
    const int result = dialogPresenter()->execDialog(dialog);
    delete dialog;

    model->endEdit(index, result == 1);
    if (result == 1) {
        updateAutoStartItem(item, model, index);
        sendUpdateAppAfterColumn();
    }
}

void AutostartModule::slotAdvanced()
{
    auto *item = dynamic_cast<AutostartItem *>(currentTreeWidget()->currentItem());
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    AutostartModel *model = currentModel();
    const QString filePath = item->filePath();
    auto *dialog = new AdvancedDialog(this, index.data(AutostartModel::OnlyInPlasmaRole).toBool());
    connect(dialog, &QDialog::finished, this, [dialog, model, filePath](int result) {
        dialog->deleteLater();
        // The row is found by its file: rows may have come and gone meanwhile.
        const int row = model->row(filePath);
        if (result == QDialog::Accepted && row >= 0) {
            model->setData(model->index(row, 0), dialog->onlyInKde(), AutostartModel::OnlyInPlasmaRole);
        }
    });
    dialogPresenter()->openDialog(dialog);
}

// Startup analysis

void AutostartModule::enableStartupAnalyze()
{
    if (m_analyzeSettings->isStartupAnalyzeEnable()) {
        return;
    }
    const QString userName = currentUserName();
    StartUpImpactVeltSettings systemSettings(StartUpImpactVeltSettings::SystemScope);
    systemSettings.loadStartupAnalyzeEnable();
    const bool enabledForNewUsers = systemSettings.isStartupAnalyzeEnable();

    QStringList buttons;
    if (!enabledForNewUsers) {
        buttons.append(i18n("For new users"));
    }
    const int forCurrentUser = buttons.size();
    buttons.append(i18n("For current user (%1)", userName));
    buttons.append(i18n("Cancel"));
    const int answer = dialogPresenter()->choice(
        this, QMessageBox::Question, i18n("Question"), i18n("Enable the option to analyze startup applications at user login?"), buttons);
    if (!enabledForNewUsers && answer == 0) {
        // The banner stays: this user's own switch is still off.
        if (!runHelperAction(QStringLiteral("analyzingenable"), QVariantMap())) {
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Failed to enable analysis on new users!"));
        }
    } else if (answer == forCurrentUser) {
        m_analyzeSettings->setStartupAnalyzeEnable(true);
        if (!m_analyzeSettings->saveStartupAnalyzeEnable()) {
            m_analyzeSettings->setStartupAnalyzeEnable(false);
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Failed to enable analysis on current user!"));
            return;
        }
        m_ui->kAnalyzeEnableMessageWidget->animatedHide();
    }
}

// Guards

void AutostartModule::checkTabApplyChanges()
{
    if (!isModified()) {
        return;
    }
    disconnect(m_tabGuard);
    const Scope requested = currentScope();
    switchScope();
    const QMessageBox::StandardButton answer = dialogPresenter()->question(this,
                                                                           QMessageBox::Warning,
                                                                           i18n("Warning"),
                                                                           i18n("To switch to another tab, you must save the changes. Apply the changes?"),
                                                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Yes:
        // Only one tab may hold unsaved changes: after a failed apply the user stays with them.
        if (applyCurrentScope()) {
            setCurrentScope(requested);
        }
        break;
    case QMessageBox::No:
        reload(currentScope());
        setCurrentScope(requested);
        break;
    default:
        break;
    }
    m_tabGuard = connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AutostartModule::checkTabApplyChanges);
}

void AutostartModule::closeEvent(QCloseEvent *event)
{
    if (currentEditMode() == TemporaryEditMode && isModified()) {
        const QMessageBox::StandardButton answer = dialogPresenter()->question(this,
                                                                               QMessageBox::Warning,
                                                                               i18n("Warning"),
                                                                               i18n("Save autostart changes before closing?"),
                                                                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        switch (answer) {
        case QMessageBox::Yes:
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
        return !close->isAccepted();
    }
    if (watched == m_multiDialogResetButton && event->type() == QEvent::Show && m_multiDialog) {
        multiDialogCurrentPageUpdate(m_multiDialog->currentPage());
        return true;
    }
    if (event->type() == QEvent::Resize && (watched == m_ui->kPersonalUserUncopiedMessageWidget || watched == m_ui->kSystemWideUncopiedMessageWidget)) {
        // A message widget keeps the height its text had at the width it was set at; a
        // list of paths wraps anew at every width and would otherwise be cut off.
        auto *message = static_cast<KMessageWidget *>(watched);
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (message->isVisible() && resize->size().width() != resize->oldSize().width()) {
            message->setFixedHeight(message->heightForWidth(resize->size().width()));
        }
    }
    return KCModule::eventFilter(watched, event);
}

bool AutostartModule::isAutostartCurrentPage(KCMultiDialog *dialog) const
{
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
    if (m_multiDialogResetButton && m_multiDialogResetButton != reset) {
        m_multiDialogResetButton->removeEventFilter(this);
    }
    m_multiDialogResetButton = reset;
    reset->installEventFilter(this);
    reset->hide();
}

// Rows

void AutostartModule::prepareTreeWidget(AutostartTreeWidget *tree)
{
    const Scope scope = this->scope(tree);
    tree->setAutostartModel(model(scope));
    tree->setHeaderLabels({
        i18n("Name"),
        i18n("Command"),
        i18n("Status"),
        i18nc("@title:column The name of the column that decides if the program is run on session startup, on session shutdown, etc", "Run On"),
        i18n("Deactivated option for user"),
        i18n("Run phase"),
        i18n("Run application after"),
        i18n("Startup system impact"),
    });
    if (scope == SystemWide) {
        tree->headerItem()->setToolTip(DeactivatableColumn,
                                       i18n("The column provides the ability to deactivate or not deactivate\n"
                                            "personal user autostart for current application."));
    } else {
        tree->setColumnHidden(DeactivatableColumn, true);
    }
    tree->headerItem()->setToolTip(PhaseColumn,
                                   i18n("Applications can be scheduled to start automatically when a session starts,\n"
                                        "either in the first or second autorun phase.\n"
                                        "If you need to automatically launch an application that can also be restored\n"
                                        "when the session is restored, you must schedule it to auto-launch in\n"
                                        "the second phase."));
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSortingEnabled(true);
    tree->sortByColumn(NameColumn, Qt::AscendingOrder);
}

void AutostartModule::addTopItem(Scope scope, EntryType type)
{
    QHash<EntryType, AutostartTopItem *> &topItems = scope == SystemWide ? m_systemWideTopItems : m_personalUserTopItems;
    if (topItems.contains(type)) {
        return;
    }
    auto *item = new AutostartTopItem(treeWidget(scope), type);
    QFont font = item->font(NameColumn);
    font.setWeight(QFont::Bold);
    item->setFont(NameColumn, font);
    item->setExpanded(true);
    topItems.insert(type, item);
}

void AutostartModule::slotSystemWideRowInserted(const QModelIndex &parent, int first, int last)
{
    rowInserted(m_systemWideModel, parent, first, last);
}

void AutostartModule::slotPersonalUserRowInserted(const QModelIndex &parent, int first, int last)
{
    rowInserted(m_personalUserModel, parent, first, last);
}

void AutostartModule::slotSystemWideDatachanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    datachanged(m_systemWideModel, topLeft, bottomRight, roles);
}

void AutostartModule::slotPersonalUserDatachanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    datachanged(m_personalUserModel, topLeft, bottomRight, roles);
}

void AutostartModule::rowInserted(AutostartModel *model, const QModelIndex &parent, int first, int last)
{
    Q_UNUSED(parent)
    insertItems(model, first, last);
    // Once for the whole batch: the widths depend only on what the rows hold at the end.
    resizeColumnsToContents(scope(model));
    if (model->editMode() == TemporaryEditMode) {
        modified();
    }
}

void AutostartModule::insertItems(AutostartModel *model, int first, int last)
{
    // Every row goes into the tree before any of them is filled: a row inserted into a
    // shown tree makes the view place every cell widget there is anew, so inserting among
    // the combo boxes of the rows before it would cost time in the square of the rows.
    const Scope scope = this->scope(model);
    // The writable folders of a type are looked up once for the whole batch.
    QHash<EntryType, QList<EntryTrigger>> triggersByType;
    struct InsertedRow
    {
        AutostartItem *item;
        QModelIndex index;
        QList<EntryTrigger> triggers;
    };
    QVector<InsertedRow> inserted;
    inserted.reserve(last - first + 1);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, 0);
        const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
        const QString filePath = index.data(AutostartModel::FilePathRole).toString();
        AutostartTopItem *header = topItem(scope, type);
        if (!header) {
            continue;
        }
        auto triggers = triggersByType.find(type);
        if (triggers == triggersByType.end()) {
            triggers = triggersByType.insert(type, model->writableSupportedTriggers(type));
        }
        AutostartItem *item = nullptr;
        if (type == DesktopFile || triggers->size() > 1) {
            auto *chooseItem = new ChooseAutoStartItem(filePath, header);
            connect(chooseItem, &ChooseAutoStartItem::askChange, this, &AutostartModule::slotCurrentDataChange);
            item = chooseItem;
        } else {
            item = new CheckableAutoStartItem(filePath, header);
        }
        inserted.append({item, index, *triggers});
    }
    for (const InsertedRow &row : qAsConst(inserted)) {
        updateAutoStartItem(row.item, model, row.index, &row.triggers);
        m_itemsByFilePath.insert(row.item->filePath(), row.item);
    }
    if (!inserted.isEmpty()) {
        sendUpdateAppAfterColumn();
    }
}

void AutostartModule::datachanged(AutostartModel *model, const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    Q_UNUSED(roles)
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (AutostartItem *item = itemFromIndex(index)) {
            updateAutoStartItem(item, model, index);
            sendUpdateAppAfterColumn();
        }
    }
    if (model->editMode() == TemporaryEditMode) {
        modified();
    }
}

void AutostartModule::updateAutoStartItem(AutostartItem *item, AutostartModel *model, const QModelIndex &index, const QList<EntryTrigger> *triggers)
{
    if (!item || !index.isValid()) {
        return;
    }
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    if (!checkable) {
        return;
    }
    const Scope scope = this->scope(model);
    const QString name = index.data(Qt::DisplayRole).toString();
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    const EntryTrigger trigger = AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt());
    const QString command = KShell::tildeCollapse(index.data(AutostartModel::CommandRole).toString());
    // Scripts have no enabled state of their own: they run while they exist.
    const bool enabled = !AutostartModel::isEnableChangeSupport(type) || index.data(AutostartModel::EnableRole).toBool();
    const EntryPhase phase = AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt());
    const QString appAfterName = index.data(AutostartModel::AppAfterNameRole).toString();

    item->setIcon(NameColumn, index.data(Qt::DecorationRole).value<QIcon>());
    item->setText(NameColumn, name);
    item->setToolTip(NameColumn, KShell::tildeCollapse(model->getOriginalAbsolutePath(item->filePath())));
    item->setText(TriggerColumn, triggerUserName(trigger));
    item->setText(CommandColumn, command);
    updateStatusState(item, enabled);
    if (type == DesktopFile) {
        item->setText(PhaseColumn, phaseUserName(phase));
        switch (phase) {
        case FirstPhase:
            item->setToolTip(PhaseColumn, i18n("First phase - before session restore"));
            break;
        case SecondPhase:
            item->setToolTip(PhaseColumn, i18n("Second phase - after session restore"));
            break;
        }
        item->setText(AppAfterColumn, appAfterName);
    }

    bool statusCheckable = false;
    if (AutostartModel::isEnableChangeSupport(type)) {
        statusCheckable = QFileInfo(item->filePath()).isWritable();
        checkable->setStatusCheckable(statusCheckable);
        if (statusCheckable) {
            checkable->setStatusChecked(enabled);
        }
    } else {
        checkable->setStatusCheckable(false);
    }

    if (scope == SystemWide && type == DesktopFile) {
        const bool notDeactivatable = index.data(AutostartModel::NotDeactivatableRole).toBool();
        checkable->setDeactivatableCheckable(statusCheckable);
        checkable->setDeactivatableChecked(!notDeactivatable);
        updateNotDeactivatableState(item, notDeactivatable);
    } else {
        checkable->setDeactivatableCheckable(false);
        updateNotDeactivatableState(item, false);
    }

    if (type == DesktopFile) {
        const auto impact = index.data(AutostartModel::StartUpImpactRole).value<StartUpImpactProcessData>();
        item->setText(StartUpImpactColumn, startUpImpactCategoryUserName(impact.category()));
        QString toolTip;
        if (!impact.isNull()) {
            toolTip = i18n("I/O read + write: %1\nStartup CPU time: %2 seconds",
                           QLocale::system().formattedDataSize(impact.ioReadWriteBytes(), 2, QLocale::DataSizeTraditionalFormat),
                           QString::number(impact.cpuTimeMilliseconds() / 1000.0, 'f', 3));
        }
        item->setToolTip(StartUpImpactColumn, toolTip);
    }

    auto *chooseItem = dynamic_cast<ChooseAutoStartItem *>(item);
    if (!chooseItem) {
        return;
    }
    const QList<EntryTrigger> writable = triggers ? *triggers : model->writableSupportedTriggers(type);
    if (writable.size() < 2) {
        chooseItem->setComboBoxExist(TriggerColumn, false);
    } else {
        AutostartTreeWidget *tree = treeWidget(scope);
        if (tree->isColumnHidden(TriggerColumn)) {
            tree->setColumnHidden(TriggerColumn, false);
        }
        chooseItem->setComboBoxExist(TriggerColumn, true);
        chooseItem->setTriggers(writable);
        chooseItem->setCurrentTrigger(trigger);
    }
    if (type == DesktopFile && writable.contains(trigger)) {
        chooseItem->setComboBoxExist(PhaseColumn, true);
        chooseItem->setStandartPhases();
        chooseItem->setCurrentPhase(phase);
    } else {
        chooseItem->setComboBoxExist(PhaseColumn, false);
    }
}

void AutostartModule::updateStatusState(QTreeWidgetItem *item, bool enabled)
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    const EntryType type = AutostartModel::typeFromInt(index.data(AutostartModel::TypeRole).toInt());
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    if (checkable && type == DesktopFile && scope(item->treeWidget()) == PersonalUser) {
        if (AutostartModel::isXdgNotDeactivatable(QFileInfo(checkable->filePath()).fileName())) {
            item->setText(StatusColumn, i18n("Ignored"));
            checkable->setWarningForStatusCoulmn(
                i18n("Autostart of this program is controlled in the system-wide autostart, personal user autostart for this program will be ignored."));
            return;
        }
        checkable->resetWarningForStatusColumn();
    }

    const QStringList onlyShowIn = index.data(AutostartModel::OnlyShowInRole).toStringList();
    const QStringList notShowIn = index.data(AutostartModel::NotShowInRole).toStringList();
    const QString session = AutostartModel::currentSessionName();
    // The same desktops the model decides "enabled" by, so that the tip names the reason.
    const QStringList desktops = currentDesktopNames();
    const auto namesThisSession = [&desktops](const QStringList &sessions) {
        return std::any_of(desktops.cbegin(), desktops.cend(), [&sessions](const QString &desktop) {
            return sessions.contains(desktop, Qt::CaseInsensitive);
        });
    };
    QString toolTip;
    if (!enabled) {
        item->setText(StatusColumn, i18nc("The program won't be run", "Disabled"));
        toolTip = namesThisSession(notShowIn) ? i18n("Disabled for current session \"%1\"", session) : i18nc("The program won't be run", "Disabled");
    } else {
        item->setText(StatusColumn, i18nc("The program will be run", "Enabled"));
        toolTip = namesThisSession(onlyShowIn) ? i18n("Enabled for current session \"%1\"", session) : i18nc("The program will be run", "Enabled");
    }
    const QString separator = QStringLiteral(", ");
    if (!onlyShowIn.isEmpty()) {
        toolTip += QLatin1Char('\n') + i18n("Enabled only in sessions: %1.", onlyShowIn.join(separator));
    }
    if (!notShowIn.isEmpty()) {
        toolTip += QLatin1Char('\n') + i18n("Disabled in sessions: %1.", notShowIn.join(separator));
    }
    item->setToolTip(StatusColumn, toolTip);
}

void AutostartModule::updateNotDeactivatableState(QTreeWidgetItem *item, bool notDeactivatable)
{
    if (!item || scope(item->treeWidget()) != SystemWide) {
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

void AutostartModule::slotItemClicked(QTreeWidgetItem *item, int column)
{
    auto *checkable = dynamic_cast<CheckableAutoStartItem *>(item);
    const QModelIndex index = indexFromItem(item);
    if (!checkable || !index.isValid()) {
        return;
    }
    const Scope scope = this->scope(item->treeWidget());
    AutostartModel *model = this->model(scope);
    const bool isDesktopFile = index.data(AutostartModel::TypeRole).toInt() == DesktopFile;

    if (column == StatusColumn && checkable->isStatusCheckable()) {
        if (!model->setData(index, checkable->isStatusChecked(), AutostartModel::EnableRole)) {
            // The box was ticked by the click already; it must not claim what the file does not say.
            const bool enabled = index.data(AutostartModel::EnableRole).toBool();
            checkable->setStatusChecked(enabled);
            updateStatusState(item, enabled);
            return;
        }
        updateAppAfterColumnForItems(getAppFileName(checkable->filePath()));
    } else if (column == DeactivatableColumn && scope == SystemWide && isDesktopFile && checkable->isDeactivatableCheckable()) {
        if (!model->setData(index, !checkable->isDeactivatableChecked(), AutostartModel::NotDeactivatableRole)) {
            const bool notDeactivatable = index.data(AutostartModel::NotDeactivatableRole).toBool();
            checkable->setDeactivatableChecked(!notDeactivatable);
            updateNotDeactivatableState(item, notDeactivatable);
            return;
        }
        updateAppAfterColumnForItems(getAppFileName(checkable->filePath()));
    }
}

void AutostartModule::slotCurrentDataChange(ChooseAutoStartItem *item, int column, const QVariant &value)
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) {
        return;
    }
    AutostartModel *model = this->model(scope(item->treeWidget()));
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
    if (model->setData(index, value, role)) {
        if (role == AutostartModel::TriggerRole) {
            followFilePath(item, index);
        }
        return;
    }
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

void AutostartModule::followFilePath(AutostartItem *item, const QModelIndex &index)
{
    // A trigger change moves the file to the folder of the new trigger. The row keeps its
    // number, so it is found by that; the row's change signal, sent while the item still
    // stood under the old path, found no item and drew nothing.
    const QString filePath = index.data(AutostartModel::FilePathRole).toString();
    if (filePath.isEmpty() || filePath == item->filePath()) {
        return;
    }
    if (m_itemsByFilePath.value(item->filePath()) == item) {
        m_itemsByFilePath.remove(item->filePath());
    }
    item->setFilePath(filePath);
    m_itemsByFilePath.insert(filePath, item);
    updateAutoStartItem(item, model(scope(item->treeWidget())), index);
    sendUpdateAppAfterColumn();
}

void AutostartModule::updateUncopiedMessage(Scope scope)
{
    KMessageWidget *message = scope == SystemWide ? m_ui->kSystemWideUncopiedMessageWidget : m_ui->kPersonalUserUncopiedMessageWidget;
    // A disabled tab is never loaded and never shown.
    const bool enabled = m_ui->tabWidget->isTabEnabled(m_ui->tabWidget->indexOf(tab(scope)));
    const QVector<AutostartModel::UncopiedEntry> entries = enabled ? model(scope)->uncopiedEntries() : QVector<AutostartModel::UncopiedEntry>();
    if (entries.isEmpty()) {
        message->hide();
        message->setText(QString());
        message->setToolTip(QString());
        return;
    }
    const int count = entries.size();
    const QString intro = QStringLiteral("<p>%1</p>")
                              .arg(i18np("This entry could not be read, so the page does not show it. Apply leaves it as it is:",
                                         "These entries could not be read, so the page does not show them. Apply leaves them as they are:",
                                         count)
                                       .toHtmlEscaped());
    const int named = std::min(count, uncopiedNamedInMessage);
    QString text = intro + QStringLiteral("<p>") + uncopiedLines(entries, named);
    if (named < count) {
        text += QStringLiteral("<br>") + i18np("and 1 more", "and %1 more", count - named).toHtmlEscaped();
    }
    text += QStringLiteral("</p>");
    message->setText(text);
    message->setToolTip(QStringLiteral("<qt>") + intro + QStringLiteral("<p style=\"white-space:pre\">") + uncopiedLines(entries, count) +
                        QStringLiteral("</p></qt>"));
    message->show();
}

void AutostartModule::resizeColumnsToContents(Scope scope)
{
    AutostartTreeWidget *tree = treeWidget(scope);
    // The command can be long; it keeps the width the user gave it.
    for (int column : {NameColumn, StatusColumn, TriggerColumn, DeactivatableColumn, PhaseColumn, AppAfterColumn, StartUpImpactColumn}) {
        tree->resizeColumnToContents(column);
    }
}

// Run-after column

void AutostartModule::sendUpdateAppAfterColumn()
{
    if (m_appAfterUpdatePending) {
        return;
    }
    m_appAfterUpdatePending = true;
    QTimer::singleShot(0, this, &AutostartModule::updateAppAfterColumn);
}

void AutostartModule::updateAppAfterColumn()
{
    for (Scope scope : {PersonalUser, SystemWide}) {
        AutostartTopItem *header = topItem(scope, DesktopFile);
        if (!header) {
            continue;
        }
        const QList<EntryTrigger> writable = model(scope)->writableSupportedTriggers(DesktopFile);
        std::shared_ptr<const AppAfterTables> tables;
        for (int i = 0; i < header->childCount(); ++i) {
            QTreeWidgetItem *child = header->child(i);
            auto *item = child->type() == ChooseItemType ? dynamic_cast<ChooseAutoStartItem *>(child) : nullptr;
            if (!item) {
                continue;
            }
            const QModelIndex index = indexFromItem(item);
            const EntryTrigger trigger = AutostartModel::triggerFromInt(index.data(AutostartModel::TriggerRole).toInt());
            if (!writable.contains(trigger)) {
                item->setComboBoxExist(AppAfterColumn, false);
                continue;
            }
            item->setComboBoxExist(AppAfterColumn, true);
            if (!tables) {
                tables = appAfterTables(scope);
            }
            updateAppAfterColumnForItem(item, index.data(AutostartModel::AppAfterNameRole).toString(), *tables);
        }
    }
    m_appAfterUpdatePending = false;
}

void AutostartModule::updateAppAfterColumnForItems(const QString &appName)
{
    for (Scope scope : {SystemWide, PersonalUser}) {
        const AutostartModel *model = this->model(scope);
        std::shared_ptr<const AppAfterTables> tables;
        for (int row = 0; row < model->rowCount(); ++row) {
            auto *item = dynamic_cast<ChooseAutoStartItem *>(itemFromIndex(model->index(row, 0)));
            if (!item || item->currentAppAfterName() != appName) {
                continue;
            }
            if (!tables) {
                tables = appAfterTables(scope);
            }
            updateAppAfterColumnForItem(item, appName, *tables);
        }
    }
}

void AutostartModule::updateAppAfterColumnForItem(ChooseAutoStartItem *item, const QString &appAfterName) const
{
    if (!item || !item->treeWidget()) {
        return;
    }
    updateAppAfterColumnForItem(item, appAfterName, *appAfterTables(scope(item->treeWidget())));
}

std::shared_ptr<const AppAfterTables> AutostartModule::appAfterTables(Scope scope) const
{
    auto tables = std::make_shared<AppAfterTables>();
    tables->entryByApp.reserve(m_systemWideModel->rowCount() + (scope == PersonalUser ? m_personalUserModel->rowCount() : 0));

    // A system-wide entry can only run after system-wide entries, a personal one after
    // entries of both scopes. The entry met last decides for its application, so that a
    // personal entry stands for a system-wide one of the same file name, as in the session.
    QList<const AutostartModel *> models {m_systemWideModel};
    if (scope == PersonalUser) {
        models.append(m_personalUserModel);
    }
    QHash<QString, QString> nameByApp;
    for (const AutostartModel *model : qAsConst(models)) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(AutostartModel::TypeRole).toInt() != DesktopFile) {
                continue;
            }
            const QString app = getAppFileName(index.data(AutostartModel::FilePathRole).toString());
            if (app.isEmpty()) {
                continue;
            }
            AppAfterEntry &entry = tables->entryByApp[app];
            entry.after = index.data(AutostartModel::AppAfterNameRole).toString();
            entry.enabled = index.data(AutostartModel::EnableRole).toBool();
            entry.phase = AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt());
            nameByApp.insert(app, index.data(Qt::DisplayRole).toString());
        }
    }

    // Applications that share a display name are told apart by their file names.
    QHash<QString, int> appsByName;
    appsByName.reserve(nameByApp.size());
    for (const QString &name : qAsConst(nameByApp)) {
        ++appsByName[name];
    }
    QStringList apps = tables->entryByApp.keys();
    std::sort(apps.begin(), apps.end());
    tables->choices.reserve(apps.size());
    for (const QString &app : qAsConst(apps)) {
        AppAfterEntry &entry = tables->entryByApp[app];
        const QString name = nameByApp.value(app);
        entry.label = appsByName.value(name) > 1 ? QStringLiteral("%1 (%2)").arg(name, app) : name;
        if (!entry.after.isEmpty()) {
            tables->afterByApp.insert(app, entry.after);
        }
        if (entry.enabled) {
            tables->choices.append(AppNameData(entry.label, app));
        } else {
            tables->disabledApps.insert(app);
        }
    }
    std::stable_sort(tables->choices.begin(), tables->choices.end(), appNameLessThan);
    return tables;
}

void AutostartModule::updateAppAfterColumnForItem(ChooseAutoStartItem *item, const QString &appAfterName, const AppAfterTables &tables) const
{
    if (!item) {
        return;
    }
    const QModelIndex index = indexFromItem(item);
    const QString self = getAppFileName(item->filePath());

    QList<AppNameData> choices;
    choices.reserve(tables.choices.size());
    for (const AppNameData &choice : tables.choices) {
        if (choice.second != self) {
            choices.append(choice);
        }
    }
    item->setAppAfterNames(choices);
    item->setCurrentAppAfterName(appAfterName);

    if (!index.data(AutostartModel::EnableRole).toBool()) {
        return;
    }

    // The first pass through a cycle marks its members, the second collects them in walk
    // order, and meeting a collected member ends the walk. The cycle found may lie further
    // down the chain, without this entry in it.
    QString current = self;
    QSet<QString> visited;
    QStringList loopApps;
    const int steps = 2 * tables.afterByApp.size();
    for (int step = 0; step < steps; ++step) {
        if (current.isEmpty() || tables.disabledApps.contains(current)) {
            break;
        }
        if (visited.contains(current)) {
            if (loopApps.contains(current)) {
                break;
            }
            loopApps.append(current);
        }
        visited.insert(current);
        current = tables.afterByApp.value(current);
    }

    QStringList warnings;
    if (!appAfterName.isEmpty() && tables.disabledApps.contains(appAfterName)) {
        warnings.append(i18n("The selected application is not in autostart, or is disabled!\n"
                             "Choose another application in autostart or enable the selected application in autostart."));
    }
    const auto after = appAfterName.isEmpty() ? tables.entryByApp.constEnd() : tables.entryByApp.constFind(appAfterName);
    if (after != tables.entryByApp.constEnd() && after->phase == SecondPhase &&
        AutostartModel::phaseFromInt(index.data(AutostartModel::PhaseRole).toInt()) == FirstPhase) {
        warnings.append(i18n("The selected application is launched at the second phase, and the current application at the first phase!\n"
                             "Due to different phases, the startup sequence of applications is disrupted."));
    }
    if (!loopApps.isEmpty()) {
        QStringList labels;
        for (const QString &app : qAsConst(loopApps)) {
            labels.append(QLatin1Char('"') + tables.entryByApp.value(app).label + QLatin1Char('"'));
        }
        warnings.append(i18n("A loop was found in the autostart chain of the selected application: %1!\n"
                             "Remove the loop so that the order of the programs being launched is correct.",
                             labels.join(QStringLiteral(", "))));
    }

    if (warnings.size() == 1) {
        item->setWarningForCurrentAppAfterName(warnings.constFirst());
    } else if (warnings.size() > 1) {
        item->setWarningForCurrentAppAfterName(i18n("Warnings:") + QLatin1Char('\n') + warnings.join(QLatin1Char('\n')));
    }
}
