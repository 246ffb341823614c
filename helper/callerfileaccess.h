/*
    Lets the root helper read the caller's files with the caller's rights only.
*/
#ifndef CALLERFILEACCESS_H
#define CALLERFILEACCESS_H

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
 * While an object lives, the file system checks every access of the calling thread as
 * the given identity (file-system user and group ids and the supplementary groups),
 * without root's right to override permissions. Other threads keep the process's
 * identity. Needs a process running as root.
 *
 * The destructor restores the thread's previous identity; a thread that cannot get it
 * back aborts the program, since it would go on with the wrong rights.
 */
class CallerFileAccess
{
public:
    explicit CallerFileAccess(const CallerIdentity &identity);
    ~CallerFileAccess();

    /** Whether the thread now has the caller's rights; false when switching failed (nothing changed then). */
    bool isActive() const;

private:
    CallerFileAccess(const CallerFileAccess &) = delete;
    CallerFileAccess &operator=(const CallerFileAccess &) = delete;

    void restore();

    bool m_active = false;
    uid_t m_savedUid = 0;
    gid_t m_savedGid = 0;
    std::vector<gid_t> m_savedGroups;
};

#endif
