/*
    The privileged side of the settings page: applies system-wide working copies and the
    startup-analysis switch for new users, as root, on behalf of an authorized caller.
*/
#ifndef AUTOSTARTHELPER_H
#define AUTOSTARTHELPER_H

#include <KAuth/ActionReply>

#include <QObject>
#include <QVariantMap>

class AutostartHelper : public QObject
{
    Q_OBJECT
public:
    explicit AutostartHelper(QObject *parent = nullptr);
    ~AutostartHelper() override;

public Q_SLOTS:
    /**
     * Mirrors working copies onto system-wide directories.
     *
     * "listPseudoPairPaths" (required): a list of (working copy, real directory) lists;
     * "listChangedFilePaths" (optional): the changed files at the top of the working
     * copies; items that are not strings are ignored, and an empty list copies every file.
     *
     * Before anything is copied, every destination must resolve to one of
     * SystemWideDirectories::paths(); otherwise the whole request is refused. Then the
     * pairs are applied in order up to the first failure; what came before it stays.
     * Each working copy is read with the caller's own rights only: the caller never gets
     * a file into a system directory that the caller could not read.
     *
     * @return success, or a helper error with a fixed description; a failure of the
     *         change copier carries its CopyChangesError::ErrorType as the error code.
     */
    KAuth::ActionReply applychanges(const QVariantMap &args);

    /** Switches startup analysis on in the system-wide default theme file; @p args is not read. */
    KAuth::ActionReply analyzingenable(const QVariantMap &args);

    /** Switches startup analysis off in the system-wide default theme file; @p args is not read. */
    KAuth::ActionReply analyzingdisable(const QVariantMap &args);

protected:
    /** The user who asked for the action, or -1 when that is not known. Tests replace it. */
    virtual int callerUid() const;
};

#endif
