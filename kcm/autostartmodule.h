/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The settings page of the autostart manager.
*/
#ifndef AUTOSTARTMODULE_H
#define AUTOSTARTMODULE_H

#include "autostart.h"

#include <startupimpact.h>

#include <KCModule>

#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <sys/types.h>

class AutostartItem;
class AutostartModel;
class AutostartTopItem;
class AutostartTreeMirror;
class AutostartTreeWidget;
class ChooseAutoStartItem;
class DialogPresenter;
class EntryActions;
class HelperActionRunner;
class KCMultiDialog;
class KPageWidgetItem;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RunAfterColumn;
class ScopeApplier;
class StartupAnalysisSwitch;
class Ui_AutostartConfig;
class UncopiedMessage;

/**
 * The settings page: one tab per scope, each with a tree of that scope's entries fed by
 * an AutostartModel that works on a private copy of the scope's folders.
 *
 * Edits made in a tree go to the model at once and reach the real folders when the page
 * is saved. Leaving a tab or closing the window with unsaved changes asks whether to
 * apply them. The administrator gets the system-wide tab only.
 *
 * The page itself only wires its parts together and guards its tabs: each tree follows
 * its model through an AutostartTreeMirror, the run-after column is a RunAfterColumn,
 * the buttons act through EntryActions, saving goes through a ScopeApplier, and the
 * banners are an UncopiedMessage per tab and the StartupAnalysisSwitch.
 */
class AutostartModule : public KCModule
{
    Q_OBJECT

public:
    AutostartModule(QWidget *parent, const QVariantList &args);
    ~AutostartModule() override;

    // User-visible names; every value outside an enumeration gives an empty string.
    static QString typeUserName(Autostart::EntryType type);
    static QString triggerUserName(Autostart::EntryTrigger trigger);
    static QString phaseUserName(Autostart::EntryPhase phase);
    static QString startUpImpactCategoryUserName(StartUpImpact::Category category);
    /** The text of the Add button for one entry type; "Add..." for any other value. */
    static QString textAddByType(Autostart::EntryType type);

    /** The file name of a path ending in ".desktop", without that suffix; empty for any other path. */
    static QString getAppFileName(const QString &path);

    /** True when the effective user is the administrator (user id 0). */
    static bool isRootCurrentUser();
    /**
     * Replaces how isRootCurrentUser() learns the effective user id (geteuid() by
     * default), so that a test running as the administrator can see the page of an
     * ordinary user and the reverse. Null restores the default. Read when a page is built.
     */
    static void setEffectiveUserIdReader(uid_t (*reader)());

    /** Whether the page has unsaved changes. */
    bool isModified() const;

    /** The scope of the tab now shown. */
    Autostart::Scope currentScope() const;
    Autostart::Scope scope(const AutostartModel *model) const;
    Autostart::Scope scope(const QTreeWidget *tree) const;
    /** Shows the tab of @p scope. */
    void setCurrentScope(Autostart::Scope scope);
    /** Shows the other tab. */
    void switchScope();

    // The parts of one scope: SystemWide gives the system-wide ones, any other value the personal ones.
    QWidget *tab(Autostart::Scope scope) const;
    AutostartTreeWidget *treeWidget(Autostart::Scope scope) const;
    AutostartModel *model(Autostart::Scope scope) const;
    Autostart::EditMode editMode(Autostart::Scope scope) const;
    Autostart::EditMode currentEditMode() const;
    AutostartModel *currentModel() const;
    AutostartTreeWidget *currentTreeWidget() const;
    QHash<Autostart::EntryType, AutostartTopItem *> hashTopItems(Autostart::Scope scope) const;
    /** The group header of @p type in @p scope, or null. */
    AutostartTopItem *topItem(Autostart::Scope scope, Autostart::EntryType type) const;
    AutostartTopItem *currentTopItem(Autostart::EntryType type) const;

    /** The model row of an entry row (column 0 of its tree's model), or an invalid index. */
    QModelIndex indexFromItem(QTreeWidgetItem *item) const;
    /** The entry row that shows a model row, or null. */
    AutostartItem *itemFromIndex(const QModelIndex &index) const;

    /** Shows the page's message boxes; not owned. Null means DialogPresenter::defaultPresenter(). */
    void setDialogPresenter(DialogPresenter *presenter);
    DialogPresenter *dialogPresenter() const;

    /** Runs the privileged helper's actions; not owned. Null means HelperActionRunner::defaultRunner(). */
    void setActionRunner(HelperActionRunner *runner);
    HelperActionRunner *actionRunner() const;

    /** The id of the privileged helper that applies system-wide changes. */
    static QString helperId();

    /**
     * Asks whether to remove the entries of @p indexes (rows of the current model). One
     * entry of a working copy is removed without asking, as nothing is lost before Apply.
     * @return whether to go on
     */
    bool deleteMessageBoxExec(const QList<QModelIndex> &indexes);

    /**
     * Fills the run-after combo box of @p item with the applications it may run after,
     * selects @p appAfterName and puts a warning on it when that order cannot work.
     */
    void updateAppAfterColumnForItem(ChooseAutoStartItem *item, const QString &appAfterName) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    /**
     * Wide enough for every column of the personal tab with names and commands of an
     * ordinary length, and for the banners in full; tall enough for a dozen rows. Never
     * more than most of the screen the page is on.
     */
    QSize sizeHint() const override;

public Q_SLOTS:
    /** Fills both trees from the folders; unsaved changes are dropped. */
    void load() override;
    /** Applies the changes of the tab now shown. */
    void save() override;
    /** Does nothing: there are no defaults to go back to. */
    void defaults() override;

    /** Emits changed(true). */
    void modified();
    /** Emits changed(false). */
    void unmodified();

    /** Asks for a refresh of every run-after column once control returns to the event loop. */
    void sendUpdateAppAfterColumn();
    /** Refreshes the run-after column of every entry row of both trees. */
    void updateAppAfterColumn();
    /** Refreshes the run-after column of the entry rows whose choice is @p appName. */
    void updateAppAfterColumnForItems(const QString &appName);

protected:
    /** Asks whether to apply unsaved changes; ignores the event when the user cancels or they cannot be applied. */
    void closeEvent(QCloseEvent *event) override;

    /** Adds an entry to the current tab: of its one writable type, or of a type chosen from a menu. */
    void slotAdd();
    void slotAddByType(Autostart::EntryType type);
    /** Each asks for what to add, window-modal, and adds it to the tab shown when the dialog finishes. */
    void addXdgProgram();
    void addVeltDMProgram();
    void addPlasmaScript();
    /** Removes the entries selected in the current tab, after asking when there are several. */
    void slotRemoveCMD();
    /** Opens the desktop-entry editor on the current entry of the current tab. */
    void slotEditCMD();
    /** Opens the desktop-entry editor on @p item; an accepted edit reloads its row. */
    void slotEditCMD(QTreeWidgetItem *item);
    /** Asks whether the current entry starts only in Plasma. */
    void slotAdvanced();
    /** Asks for whom to switch startup analysis on, and does it. Nothing when it is on for this user. */
    void enableStartupAnalyze();

private Q_SLOTS:
    void updateModifiedStatus(bool modified);
    void updateCurrentScope();
    void checkTabApplyChanges();
    void refreshTabOrder();
    void multiDialogCurrentPageChanged(KPageWidgetItem *current, KPageWidgetItem *before);

private:
    // The parts of the constructor, in the order it runs them.
    void createModels();
    void setUpTabs();
    void setUpUncopiedMessages();
    void connectWidgets();
    void addShortcuts();

    void reload(Autostart::Scope scope);
    bool isTabEnabled(Autostart::Scope scope) const;
    AutostartTreeMirror *mirror(Autostart::Scope scope) const;
    /** Shows, above the tree of @p scope, what its model's working copy could not take. */
    void updateUncopiedMessage(Autostart::Scope scope);

    /**
     * Applies the changes of the tab now shown, as save() does.
     * @return false when they could not be applied; the page is then marked modified
     *         again once control returns to the event loop
     */
    bool applyCurrentScope();
    bool isAutostartCurrentPage(KCMultiDialog *dialog) const;
    void multiDialogCurrentPageUpdate(KPageWidgetItem *page);

    bool m_modifiedStatus = false;
    AutostartModel *m_systemWideModel = nullptr;
    AutostartModel *m_personalUserModel = nullptr;
    std::unique_ptr<Ui_AutostartConfig> m_ui;
    std::unique_ptr<ScopeApplier> m_applier;
    // The parts below are children of the page.
    RunAfterColumn *m_runAfter = nullptr;
    AutostartTreeMirror *m_systemWideMirror = nullptr;
    AutostartTreeMirror *m_personalUserMirror = nullptr;
    UncopiedMessage *m_systemWideUncopied = nullptr;
    UncopiedMessage *m_personalUserUncopied = nullptr;
    EntryActions *m_entryActions = nullptr;
    StartupAnalysisSwitch *m_analysisSwitch = nullptr;
    QPointer<QPushButton> m_multiDialogResetButton;
    QPointer<KCMultiDialog> m_multiDialog;
    QPointer<QWidget> m_filteredWindow;
    QMetaObject::Connection m_tabGuard;
    DialogPresenter *m_presenter = nullptr;

    friend class AutostartModuleTest;
    friend class EntryActions;
};

#endif
