/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The autostart model: the rules that read and write autostart entries, the table of
    the directories they live in, and the item model of one scope over a private working
    copy of those directories.
*/
#ifndef AUTOSTARTMODEL_H
#define AUTOSTARTMODEL_H

#include "autostart.h"
#include "copychangeserror.h"

#include <QAbstractListModel>
#include <QExplicitlySharedDataPointer>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <memory>

class AutostartModelItem;
class AutostartModelPrivate;
class StartUpImpactProcessData;
class KService;
class QWidget;

/**
 * The autostart entries of one scope, as a flat list model.
 *
 * The static members are the rules that read and write single entries; the terminal tool
 * uses them on the real files. An instance is the model of one scope: in
 * TemporaryEditMode it copies the scope's folders into a private working copy at
 * construction and on every load(), every edit lands in that copy and is recorded, and
 * copyChanges() (or the privileged helper, for the system-wide scope) brings the real
 * folders into line with it. Instances are built with the model library; the static
 * rules alone with the core library.
 */
class AutostartModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /**
     * Roles of the rows, besides Qt::DisplayRole and Qt::EditRole (the name) and
     * Qt::DecorationRole (a QIcon of the theme, read with the entry; "unknown" when the
     * theme has none of that name).
     */
    enum Roles {
        CommandRole = Qt::UserRole + 1, ///< QString, editable in memory
        EnableRole, ///< bool, desktop entries
        TypeRole, ///< int (Autostart::EntryType)
        TriggerRole, ///< int (Autostart::EntryTrigger); writing moves a script to another folder
        FilePathRole, ///< QString
        OnlyInPlasmaRole, ///< bool, autostart entries
        PhaseRole, ///< int (Autostart::EntryPhase), autostart entries
        AppAfterNameRole, ///< QString, autostart entries
        OnlyShowInRole, ///< QStringList, autostart entries
        NotShowInRole, ///< QStringList, autostart entries
        NotDeactivatableRole, ///< bool, autostart entries
        StartUpImpactRole, ///< StartUpImpactProcessData, autostart entries
    };

    /** Result of setXdgExist(). */
    enum XDGExistError {
        ExistNoError = 0,
        ExistNotDeactivatable = 1, ///< the system-wide entry carries "X-VELT-Force-Hidden"
        ExistCannotFind = 2, ///< removal asked, but there is no personal file
        ExistAlreadyExists = 3, ///< addition asked, but a personal file is already there
        ExistCannotRemove = 4, ///< deleting the personal file failed
        ExistCannotFindTemplate = 5, ///< no template to copy
        ExistCannotCopyTemplate = 6, ///< copying the template failed
        ExistNotDesktopEntry = 7, ///< the file to add is not a readable desktop entry
        ExistInvalidName = 8, ///< the copy's name would be hidden or a backup's, so never listed
        ExistNotRegularFile = 9, ///< the entry or the file to add is a FIFO, socket, device or folder
        ExistTooLarge = 10, ///< the entry or the file to add is beyond AtomicFile::desktopEntrySizeLimit
    };

    /** Result of setXdgEnable(). */
    enum XDGEnableError {
        EnableNoError = 0,
        EnableNotDeactivatable = 1, ///< the system-wide entry carries "X-VELT-Force-Hidden"
        EnableCannotFind = 2, ///< there is no personal file
        EnableCannotWrite = 3, ///< the file could not be written
        EnableNotRegularFile = 4, ///< the personal entry is a FIFO, socket, device or folder
        EnableTooLarge = 5, ///< the personal entry is beyond AtomicFile::desktopEntrySizeLimit
    };

    // Directory table

    /**
     * The real directory of a scope, type and trigger, or an empty string for a
     * combination that has none. Personal paths are below HOME, or, when that is unset or
     * empty, below the home folder of the user database; empty when neither is known.
     */
    static QString sourceDirPath(Autostart::Scope scope, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    /** The triggers an entry type can have, in their fixed order. */
    static QList<Autostart::EntryTrigger> statSupportedTriggers(Autostart::EntryType type);
    /** Whether entries of this type have an enabled state (scripts are enabled by existing). */
    static bool isEnableChangeSupport(Autostart::EntryType type);

    // Unchecked integer conversions, for values that came through integer item roles.
    static Autostart::EntryType typeFromInt(int value);
    static Autostart::EntryTrigger triggerFromInt(int value);
    static Autostart::EntryPhase phaseFromInt(int value);

    // Reading rules

    /**
     * The upper-cased name of the running session, "VELT" when none is reported.
     * Computed once per process.
     */
    static QString currentSessionName();

    /**
     * Reads one desktop entry of type DesktopFile or VeltDMFile. Every out-parameter may
     * be null. An unreadable file, one beyond the size limit or without a desktop entry
     * group, leaves all out-parameters as the caller set them. Reading never changes a
     * file or its mode. @p iconName receives the "Icon" key.
     */
    static void loadDesktopEntries(const QString &path,
                                   Autostart::Scope scope,
                                   Autostart::EntryType type,
                                   QString *name,
                                   QString *command,
                                   bool *enabled,
                                   bool *onlyInPlasma,
                                   Autostart::EntryPhase *phase,
                                   QString *appAfterName,
                                   QStringList *onlyShowIn,
                                   QStringList *notShowIn,
                                   bool *notDeactivatable,
                                   QString *iconName = nullptr);

    /**
     * Looks an application up in both desktop-file scopes: a personal file shadows the
     * system-wide entry of the same name unless that carries "X-VELT-Force-Hidden".
     *
     * @param appName a file name with or without ".desktop", or the path of a file
     *        (then the entries of that file name are looked up)
     * @param enabled whether the session starts it; false when neither scope has it
     * @param notDeactivatable whether the system-wide entry carries "X-VELT-Force-Hidden"
     * @param userAppName the display name of the entry that wins; left alone when none exists
     */
    static void getEntryByAppName(const QString &appName, bool *enabled, bool *notDeactivatable, QString *userAppName);
    static bool isXdgEnable(const QString &appName);
    static bool isXdgNotDeactivatable(const QString &appName);
    static QString xdgUserAppName(const QString &appName);

    /**
     * The file that stands for @p appName in @p dirPath, or an empty string.
     *
     * A bare name is looked up as it is, then with ".desktop" appended. A name with a
     * directory separator is a path: when it names an existing file, the file of the same
     * name in @p dirPath is returned if it exists. Only regular files are found.
     */
    static QString findXdgAppFilePath(const QString &appName, const QString &dirPath);
    static QString findXdgAppFilePath(const QString &appName, Autostart::Scope scope);

    /**
     * Readable regular files of a directory, hidden files excluded, in name order; names
     * containing ".desktop." (backup copies) are dropped.
     */
    static QList<QFileInfo> xdgFileInfoList(const QString &dirPath);
    static QList<QFileInfo> xdgFileInfoList(Autostart::Scope scope);

    /** Compares two application names, ignoring a ".desktop" that only one of them has. */
    static bool isAppNameCompare(const QString &a, const QString &b);

    // Editing rules, on the personal desktop-file directory

    /**
     * Adds (@p exist true) or removes the user's personal entry of an application.
     * A bare name is added from the template of that name in "/usr/share/applications";
     * a path of an existing file is added by copying that file. A copy gets the
     * template's mode plus read permission for everybody. Names the listing would not
     * show (hidden, backup copies) are refused; so are entries and templates that are
     * no regular files or are beyond the size limit, which are never opened.
     */
    static XDGExistError setXdgExist(const QString &appName, bool exist);

    /**
     * Enables or disables the user's personal entry for the running session. The file is
     * replaced in one step (a link is replaced, never written through); any failure,
     * an immutable key included, leaves it as it was and gives EnableCannotWrite.
     */
    static XDGEnableError setXdgEnable(const QString &appName, bool enable);

    /** Desktop files the session would start now, with the file that wins per name. */
    static QStringList startupXdgFilePaths();

    /**
     * One line "[*] Name [appName]" per known application ("[ ]" when disabled). Control
     * characters and backslashes in names are escaped, so every entry is one line.
     */
    static QStringList printXdgAutostartStatus();

    // The model of one scope

    /** Knows every folder of @p scope that exists; loads nothing until load(). */
    AutostartModel(Autostart::Scope scope, Autostart::EditMode editMode, QWidget *parent);
    /** The same, for the folders of one entry type only. */
    AutostartModel(Autostart::Scope scope, Autostart::EntryType type, Autostart::EditMode editMode, QWidget *parent);
    /** Removes the working copy, with every edit not copied back. */
    ~AutostartModel() override;

    Autostart::Scope scope() const;
    Autostart::EditMode editMode() const;

    /** The folder the model uses for a type and trigger (in the working copy, if any), or empty. */
    QString dirPath(Autostart::EntryType type, Autostart::EntryTrigger trigger) const;
    /** Every folder the model uses. */
    QStringList dirPaths() const;
    /** The entry types that have a folder, in the order login manager, desktop files, scripts. */
    QList<Autostart::EntryType> supportedTypes() const;
    /** The types with at least one folder the process may write. */
    QList<Autostart::EntryType> writableSupportedTypes() const;
    /** The triggers of @p type whose folder exists now. */
    QList<Autostart::EntryTrigger> supportedTriggers(Autostart::EntryType type) const;
    /** Those of supportedTriggers() whose folder the process may write. */
    QList<Autostart::EntryTrigger> writableSupportedTriggers(Autostart::EntryType type) const;
    /** Stores the real folder of a combination when it exists. */
    void checkDirPath(Autostart::Scope scope, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    /** Rebuilds the folder table (and the working copy) for every type, or for one. */
    void updateCurrentScopeDirPaths();
    void updateCurrentScopeAndTypeDirPaths(Autostart::EntryType type);

    // Working copy

    /** An entry of a real folder that the working copy could not take. */
    struct UncopiedEntry
    {
        enum Kind {
            File, ///< a regular file or a link that could not be read or copied
            Folder, ///< a folder that could not be listed or made
            Special, ///< a FIFO, socket or device node, which is never opened
        };
        QString path; ///< the real path
        Kind kind = File;
        int error = 0; ///< errno of the step that failed; 0 for Special
    };

    /** Replaces the working copy by a fresh copy of the real folders (TemporaryEditMode only). */
    void resetTemporaryDir();
    /**
     * What the last working copy could not take, sorted by path. copyChanges() never
     * deletes or replaces these in the real folders; the page names them to the user.
     */
    QVector<UncopiedEntry> uncopiedEntries() const;
    /**
     * Copies the regular files, links and subfolders of @p source (hidden ones excepted)
     * into @p destination, creating it. A link is copied as a link to the same target,
     * made absolute; it is never entered. True only when everything was copied.
     */
    static bool recursiveCopyDirectory(const QString &source, const QString &destination);
    /**
     * The same, going on past what cannot be copied (an unreadable file or folder, a
     * FIFO, a socket or a device node, which is never opened), which is appended to
     * @p uncopied with real paths; @p copied, when given, receives the real path of
     * everything copied. False, with errno set, only when @p source itself cannot be
     * opened.
     */
    static bool recursiveCopyDirectory(const QString &source, const QString &destination, QVector<UncopiedEntry> *uncopied, QSet<QString> *copied = nullptr);
    /** The real path of a path in the working copy; any other path unchanged. */
    QString getOriginalAbsolutePath(const QString &path) const;
    /** @p temporaryRoot's absolute path directly followed by @p path. */
    static QString getDestTemporaryPath(const QString &temporaryRoot, const QString &path);
    void insertChangedFilePath(const QString &path);
    void removeChangedFilePath(const QString &path);
    void resetChangedFilePaths();
    /** The working-copy files changed since the last load, reset or copy back. */
    QSet<QString> getChangedFilePaths() const;
    /**
     * Brings the real folders into line with the working copy, copying only the changed
     * files at their top level. Only what the working copy took (seenPaths()) is ever
     * deleted or replaced: what it could not take (uncopiedEntries()) and what appeared
     * in the real folders since stay, and a real folder that could not be copied at all
     * is left alone (a change made in it fails). Stops at the first failure, which is
     * logged; the changed files are then kept. False in DirectEditMode.
     */
    bool copyChanges();
    /**
     * What stopped the last copyChanges(): the copier's error, or NoError when it
     * succeeded or was refused before copying (a change in a folder that could not be read,
     * or DirectEditMode).
     */
    CopyChangesError lastCopyError() const;
    /**
     * The real paths of every entry the working copy took at its last reset, or that an
     * apply wrote since: what an apply may delete or replace. The privileged helper gets
     * them for the system-wide scope.
     */
    QSet<QString> seenPaths() const;
    /** After a successful apply: empties the changed files and takes what the working copy holds as seen. */
    void markChangesApplied();

    // Rows

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /**
     * Edits one property of a row. The file of the row is changed at once (in the
     * working copy, if any) and recorded as changed. False, with nothing changed, for the
     * current value, a role that cannot be written, a row that does not carry the role,
     * or a file that cannot be written.
     */
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    /** Rebuilds every row from a fresh working copy; unsaved edits are dropped. */
    void load();
    /** Drops every row and every unsaved edit. */
    void clear();
    /**
     * Adds an application as a desktop entry of @p type in the folder of @p trigger (or
     * the first writable one). Never replaces an existing file.
     */
    bool addDesktopItem(const QExplicitlySharedDataPointer<KService> &service, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    bool addXdgItem(const QExplicitlySharedDataPointer<KService> &service);
    bool addVeltDMItem(const QExplicitlySharedDataPointer<KService> &service);
    /** Adds a script to the startup scripts (or the first script folder), as a copy or a link. */
    bool addPlasmaScriptItem(const QUrl &script, bool createSymlink);
    /** Deletes the row's file and the row. */
    bool removeItem(const QModelIndex &index);
    /**
     * Readies the file of a row for an editor that writes through symbolic links (as
     * KConfig does). A working-copy entry that is a link keeps its target outside the
     * copy, often in a folder of another scope or of the system; it is replaced, in one
     * rename, by a regular file with the content and access bits of what it points to,
     * and its target is kept for endEdit(). Any other entry stays as it is.
     * @return the path to hand to the editor; empty, with the entry as it was, when the
     *         row is invalid or its link cannot be replaced so
     */
    QString detachLink(const QModelIndex &index);
    /**
     * Ends an edit of a row's file begun with detachLink(). An accepted edit means the
     * file was written, even when nothing differs: the row is read again and the file
     * recorded as changed. Otherwise a link that detachLink() replaced is put back, in
     * one rename over the file.
     * @return false when the row is invalid, cannot be read again or its link cannot be
     *         put back (logged)
     */
    bool endEdit(const QModelIndex &index, bool accepted);
    /** Reads the row again from @p filePath; records nothing. */
    bool reloadItem(const QModelIndex &index, const QString &filePath);
    /** The row of a file, or -1. */
    int row(const QString &filePath) const;
    /** The files of every row, in no defined order. */
    QStringList randomSortedFilePaths() const;

    /** A new item for one desktop entry (the caller owns it), or null for other types. */
    AutostartModelItem *loadDesktopItem(const QString &path, Autostart::EntryType type, Autostart::EntryTrigger trigger) const;
    void scanXdgDir(const QString &dirPath, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    void scanVeltDMDir(const QString &dirPath, Autostart::EntryType type, Autostart::EntryTrigger trigger);
    void scanPlasmaScriptDir(const QString &dirPath, Autostart::EntryType type, Autostart::EntryTrigger trigger);

private:
    void init(Autostart::Scope scope, Autostart::EditMode editMode, QWidget *parent);
    bool moveToTrigger(AutostartModelItem *item, Autostart::EntryTrigger trigger);
    void appendItem(AutostartModelItem *item);
    StartUpImpactProcessData impactData(const QString &fileName) const;

    std::unique_ptr<AutostartModelPrivate> d;
};

/** File name without a trailing ".desktop". */
QString printableAppName(const QFileInfo &fileInfo);

/** Every application name of both desktop-file scopes, sorted, without duplicates. */
QStringList usedXdgAppNames();

/**
 * The file name under which an application is added to the personal directory: the file
 * name of a path that names an existing file, otherwise the name with ".desktop" ensured.
 */
QString fixedFileName(const QString &appName);

/**
 * The desktops this session runs as, which "OnlyShowIn" and "NotShowIn" are compared
 * with (ignoring case): every element of XDG_CURRENT_DESKTOP, and the session's own name.
 * The listing, the editing rules and the start list all decide through this one rule.
 */
QStringList currentDesktopNames();

/** Whether session lists let the current session start an entry. */
bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn);

/**
 * Changes session lists so that the current session starts the entry: the session's name
 * is added to an "OnlyShowIn" that names none of its desktops, and every element of
 * "NotShowIn" that names one of them is removed.
 */
void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn);

class DesktopEntryEditor;
/**
 * Collects in @p editor what enabling or disabling an entry for the current session
 * changes: "Hidden", "X-GNOME-Autostart-enabled" and the session lists. The lists as
 * they will be written go to @p onlyShowIn and @p notShowIn when given.
 */
void applyXdgEnable(DesktopEntryEditor &editor, bool enable, QStringList *onlyShowIn = nullptr, QStringList *notShowIn = nullptr);

/** Sorts entry types as the page groups them: login manager, desktop files, scripts. */
bool autostartEntryTypeLessThan(Autostart::EntryType a, Autostart::EntryType b);

/**
 * Adds read permission for group and others to a desktop entry that was just written,
 * where it is missing, and only when it is: a regular file with a single link, owned by
 * the effective user, named "*.desktop" and holding a desktop entry, in a folder that no
 * link on the way leads to a folder of another owner. Anything else is left exactly as
 * it is. Reading never calls this. Failures are logged, not returned.
 */
void ensureDesktopFileReadable(const QString &path);

#endif
