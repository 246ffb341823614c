/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    What the privileged helper checks before it changes a system-wide folder: the size of
    a working copy, what the caller cannot read in the real folder, and what the mirror
    would write there, links above all.
*/
#ifndef APPLYCHECKS_H
#define APPLYCHECKS_H

#include <QDeadlineTimer>
#include <QSet>
#include <QString>

class ApplyChecks
{
public:
    /**
     * The most a working copy may hold: entries (files, folders and links alike, hidden
     * names not counted), bytes of its regular files, and levels of folders (an entry
     * of the top folder is on level 1). Real autostart folders hold a few hundred small
     * files at most, in one or two levels.
     */
    static constexpr int maximumEntries = 10000;
    static constexpr qint64 maximumBytes = 64 * 1024 * 1024;
    static constexpr int maximumDepth = 16;

    enum class Verdict {
        Passed,
        TooLarge, ///< past one of the limits above
        Refused, ///< the copy may not run (see CopyRefusal)
        TimedOut, ///< the deadline passed before the check ended
        Unlistable, ///< the folder itself cannot be opened or listed
    };

    /**
     * Walks @p folder, never following a link below it, and stops at the first limit
     * passed. Subfolders that cannot be listed are not counted. Run with the caller's
     * rights for the caller's working copy, as root for the helper's private copy.
     */
    static Verdict measure(const QString &folder, const QDeadlineTimer &deadline);

    /**
     * Adds to @p kept the entry path of every entry below @p folder that the running
     * thread cannot read, hidden names included: a file that cannot be opened for
     * reading, a folder that cannot be listed or entered (nor walked further), and every FIFO,
     * socket and device node (never opened). A link is not walked through, and is never
     * unreadable: its text is what the caller reads and copies. A missing @p folder
     * passes with nothing added.
     *
     * Unlistable when @p folder exists but cannot be listed or entered. TooLarge past
     * maximumEntries entries or maximumDepth levels.
     */
    static Verdict collectUnreadable(const QString &folder, const QDeadlineTimer &deadline, QSet<QString> *kept);

    /**
     * Adds the entry path of every entry of @p folder's top level to @p entries, hidden
     * names included. A missing folder adds nothing. @return false when @p folder exists
     * and cannot be listed, or holds more than maximumEntries entries.
     */
    static bool listTopLevel(const QString &folder, QSet<QString> *entries);

    /** Why the mirror of a private copy may not run. */
    struct CopyRefusal
    {
        enum Reason {
            Unreadable, ///< it would replace an entry the caller cannot read
            ChangeableTarget, ///< it would create a link whose target a user other than root can change
            MissingTarget, ///< it would create a link whose target does not exist (or links loop)
            SpecialTarget, ///< it would create a link to a FIFO, socket or device node
        };
        QString path; ///< the destination path of the entry
        QString target; ///< the text of the link
        Reason reason = Unreadable;
    };

    /**
     * Checks what mirroring the private copy @p copy onto @p destination would write:
     * every folder, and the files and links of the top level whose path in @p copy is in
     * @p changedCopyPaths (all when that set is empty), those below it all. None of them
     * may land on a path of @p keptPaths or below one, and each link must pass
     * linkTarget() as it would resolve in @p destination. The first that does not is
     * described in @p refusal.
     */
    static Verdict checkCopy(const QString &copy,
                             const QString &destination,
                             const QSet<QString> &changedCopyPaths,
                             const QSet<QString> &keptPaths,
                             const QDeadlineTimer &deadline,
                             CopyRefusal *refusal);

    enum class Target {
        RootOnly, ///< root owns every step, and no group or other user may write any
        Changeable,
        Missing, ///< the target, or a folder on the way, does not exist (or links loop)
        Special, ///< root's alone, but a FIFO, socket or device node, which no reader of the folder expects
    };

    /**
     * Follows the link text @p text as the kernel would for a link in the folder
     * @p linkFolder (absolute, resolved, no "." or ".." in it): "/" and every folder
     * passed, every link on the way, its folder included, and the final target must be
     * owned by root and not writable by group or others, or a user could swap the target
     * later; the target must be a regular file or a folder besides. Folders of @p linkFolder that do not exist yet, or are no real folder now,
     * count as the root-owned folders the mirror will make there.
     */
    static Target linkTarget(const QString &linkFolder, const QString &text);
};

#endif
