/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "callerfileaccess.h"

#include <QtGlobal>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

// The raw system calls change only the calling thread. The C library's setgroups() would
// apply the groups to every thread of the helper, and setuid() and friends would change
// more than file access. setfsuid() from 0 to another user also drops root's file
// capabilities (DAC override, DAC read search, owner) for this thread; going back to 0
// brings them back.

namespace {
long setThreadGroups(const std::vector<gid_t> &groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data());
}

uid_t currentFsUid()
{
    return static_cast<uid_t>(::syscall(SYS_setfsuid, -1));
}

gid_t currentFsGid()
{
    return static_cast<gid_t>(::syscall(SYS_setfsgid, -1));
}
} // namespace

bool CallerIdentity::lookup(int uid, CallerIdentity *identity)
{
    if (uid < 0) {
        return false;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd *found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return false;
    }
    std::vector<gid_t> groups(32);
    for (;;) {
        int count = int(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            break;
        }
        if (count <= int(groups.size())) {
            return false;
        }
        groups.resize(size_t(count));
    }
    identity->uid = found->pw_uid;
    identity->gid = found->pw_gid;
    identity->groups = groups;
    return true;
}

CallerFileAccess::CallerFileAccess(const CallerIdentity &identity)
{
    if (!enterPrivateView()) {
        return;
    }
    if (!takeIdentity(identity)) {
        leavePrivateView();
        return;
    }
    m_active = true;
}

CallerFileAccess::~CallerFileAccess()
{
    if (m_active) {
        restoreIdentity();
        leavePrivateView();
    }
}

bool CallerFileAccess::isActive() const
{
    return m_active;
}

bool CallerFileAccess::enterPrivateView()
{
    m_directory.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_namespace.reset(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC));
    // CLONE_NEWNS also gives the thread its own root and current directory, which setns()
    // needs to bring it back later.
    if (!m_directory.isValid() || !m_namespace.isValid() || ::unshare(CLONE_NEWNS) != 0) {
        closeDescriptors();
        return false;
    }
    // Private first: a mount over /proc must never propagate to the system's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") != 0) {
        leavePrivateView();
        return false;
    }
    return true;
}

void CallerFileAccess::leavePrivateView()
{
    if (::setns(m_namespace.get(), CLONE_NEWNS) != 0 || ::fchdir(m_directory.get()) != 0) {
        qFatal("Can't return to the helper's own view of the file system!");
    }
    closeDescriptors();
}

void CallerFileAccess::closeDescriptors()
{
    m_namespace.reset();
    m_directory.reset();
}

bool CallerFileAccess::takeIdentity(const CallerIdentity &identity)
{
    m_savedUid = currentFsUid();
    m_savedGid = currentFsGid();
    const int count = ::getgroups(0, nullptr);
    if (count < 0) {
        return false;
    }
    m_savedGroups.resize(size_t(count));
    if (::getgroups(count, m_savedGroups.data()) != count) {
        return false;
    }
    if (setThreadGroups(identity.groups) != 0) {
        return false;
    }
    ::syscall(SYS_setfsgid, identity.gid);
    ::syscall(SYS_setfsuid, identity.uid);
    // Both calls return the old value whatever happens; ask again to know.
    if (currentFsGid() != identity.gid || currentFsUid() != identity.uid) {
        restoreIdentity();
        return false;
    }
    return true;
}

void CallerFileAccess::restoreIdentity()
{
    ::syscall(SYS_setfsuid, m_savedUid);
    ::syscall(SYS_setfsgid, m_savedGid);
    if (currentFsUid() != m_savedUid || currentFsGid() != m_savedGid || setThreadGroups(m_savedGroups) != 0) {
        qFatal("Can't restore the helper's own file access rights!");
    }
}
