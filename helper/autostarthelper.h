/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The privileged side of the settings page: applies system-wide working copies and the
    startup-analysis switch for new users, as root, on behalf of an authorized caller.
*/
#ifndef AUTOSTARTHELPER_H
#define AUTOSTARTHELPER_H

#include <KAuth/ActionReply>

#include <QObject>
#include <QVariantMap>

#include <chrono>

class AutostartHelper : public QObject
{
    Q_OBJECT
public:
    explicit AutostartHelper(QObject *parent = nullptr);
    ~AutostartHelper() override;

    /** How long phases 1 and 2 of applychanges() may take from the start of a request. */
    std::chrono::milliseconds checkTimeLimit() const;

    /**
     * Sets checkTimeLimit(); 60 s by default, well inside the settings page's timeout of
     * the action, so that a request the page gave up on changes nothing.
     */
    void setCheckTimeLimit(std::chrono::milliseconds limit);

public Q_SLOTS:
    /**
     * Mirrors working copies onto system-wide directories.
     *
     * "listPseudoPairPaths" (required): a list of (working copy, real directory) lists;
     * "listChangedFilePaths" (optional): the changed files at the top of the working
     * copies; items that are not strings are ignored, and an empty list copies every file.
     *
     * Before anything is copied, every destination must resolve to one of
     * SystemWideDirectories::paths(); otherwise the whole request is refused. The pairs
     * up to the first malformed item are then applied in three phases:
     *  1. each working copy is copied, with the caller's own rights only, into a private
     *     folder of the helper, and the real folder is walked with the same rights for
     *     what the caller cannot read;
     *  2. every check runs: the sizes of the working copies (ApplyChecks limits), the
     *     links to be created (their targets must be root's alone), and the time since
     *     the request began (checkTimeLimit());
     *  3. only then is each private copy mirrored onto its real folder, as root.
     * A failure in phase 1 or 2 refuses the whole request with nothing changed; in
     * phase 3 the pairs before the failing one stay applied.
     *
     * The caller never gets into a system folder a file the caller could not read, and
     * never removes or replaces an entry there that the caller could not read (a file
     * that cannot be opened, a folder that cannot be listed, a FIFO, socket or device).
     * What lands there belongs to root and no group or other user may write it (0644,
     * 0755 for an executable file and for a folder).
     *
     * @return success, or a helper error with a fixed description; a failure of the
     *         change copier carries its CopyChangesError::ErrorType as the error code,
     *         every other refusal none.
     */
    KAuth::ActionReply applychanges(const QVariantMap &args);

    /** Switches startup analysis on in the system-wide default theme file; @p args is not read. */
    KAuth::ActionReply analyzingenable(const QVariantMap &args);

    /** Switches startup analysis off in the system-wide default theme file; @p args is not read. */
    KAuth::ActionReply analyzingdisable(const QVariantMap &args);

protected:
    /** The user who asked for the action, or -1 when that is not known. Tests replace it. */
    virtual int callerUid() const;

private:
    std::chrono::milliseconds m_checkTimeLimit;
};

#endif
