/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Lets the root helper read the caller's files with the caller's rights only.
*/
#ifndef CALLERFILEACCESS_H
#define CALLERFILEACCESS_H

#include <uniquefd.h>

#include <sys/types.h>

#include <vector>

/** Whom file access is checked as: a user, its primary group and its other groups. */
struct CallerIdentity
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    /**
     * Fills @p identity for the user @p uid from the user database.
     * @return false for a negative uid or one the database does not know.
     */
    static bool lookup(int uid, CallerIdentity *identity);
};

/**
 * While an object lives, the calling thread sees the file system as the caller would:
 *  - every access is checked as the given identity (file-system user and group ids and
 *    the supplementary groups), without root's right to override permissions;
 *  - /proc is an empty directory. The thread still belongs to the root process, and
 *    /proc/self would show that process's memory maps and descriptors to it whatever
 *    its identity.
 * The thread gets a mount namespace of its own for that, in which nothing is shared
 * with the system, and its own current directory, which starts where it was. Other
 * threads keep the process's identity and view. Needs a process running as root.
 *
 * The destructor brings the thread back into the process's mount namespace, to its
 * previous directory and identity; a thread that cannot get back aborts the program,
 * since it would go on with the wrong rights or view.
 */
class CallerFileAccess
{
public:
    explicit CallerFileAccess(const CallerIdentity &identity);
    ~CallerFileAccess();

    /** Whether the thread now has the caller's rights and view; false when a step failed (nothing changed then). */
    bool isActive() const;

private:
    CallerFileAccess(const CallerFileAccess &) = delete;
    CallerFileAccess &operator=(const CallerFileAccess &) = delete;

    bool enterPrivateView();
    void leavePrivateView();
    void closeDescriptors();
    bool takeIdentity(const CallerIdentity &identity);
    void restoreIdentity();

    bool m_active = false;
    UniqueFd m_namespace; ///< the process's mount namespace, to return to
    UniqueFd m_directory; ///< the thread's directory before
    uid_t m_savedUid = 0;
    gid_t m_savedGid = 0;
    std::vector<gid_t> m_savedGroups;
};

#endif
