/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#ifndef STARTUPIMPACTCGROUP_H
#define STARTUPIMPACTCGROUP_H

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

/**
 * The cgroup (version 2) that a launcher made for one application, and the
 * kernel's accounting of everything that ran in it.
 *
 * The analyzer trusts a cgroup for an application only when, at the moment
 * it accepts the application's process id, all of this holds:
 * - the process belongs to the user we run as and its cgroup v2 entry in
 *   /proc/<pid>/cgroup names a cgroup whose last component starts with
 *   "app-velt-" and ends with ".scope" (the launcher's naming);
 * - that cgroup lies on a cgroup2 file system we can see, and belongs to the
 *   user we run as;
 * - it has no cgroups below it, and the process is the only one in it.
 * The launcher reports an application before it lets the application run,
 * so its first process is then alone in a cgroup made for it: every process
 * the application starts later, short-lived or detached, is counted there.
 * Anything else (another naming, other processes beside it, someone else's
 * cgroup) is measured by sampling /proc instead.
 *
 * Objects are immutable and may be read from any thread.
 */
class StartUpImpactCgroup
{
public:
    struct Sample
    {
        bool populated = false; ///< some process is still in the cgroup or below it
        quint64 usageUsec = 0; ///< CPU time of everything that ever ran in it, microseconds
        bool hasIO = false; ///< whether the io controller accounts for the cgroup
        qint64 ioBytes = 0; ///< bytes read plus written on every device, when hasIO
    };

    ~StartUpImpactCgroup();
    StartUpImpactCgroup(const StartUpImpactCgroup &) = delete;
    StartUpImpactCgroup &operator=(const StartUpImpactCgroup &) = delete;

    /**
     * The launcher's cgroup of the application whose first process is
     * @p pid, under the rule above, with its accounting files kept open; null
     * when the rule does not hold or a file cannot be read.
     */
    static std::shared_ptr<StartUpImpactCgroup> forApplication(qint64 pid);

    /**
     * The directory of the cgroup v2 of process @p pid (0: this process) on a
     * cgroup2 mount that this process sees; empty when there is none. The
     * cgroup's path in its hierarchy ("/user.slice/..."), without a final
     * "/", goes to @p cgroupPath when it is given and a directory is found.
     */
    static QString cgroupDirectory(qint64 pid, QByteArray *cgroupPath = nullptr);

    /// Whether @p name is a cgroup name the launcher gives: "app-velt-<...>.scope".
    static bool isLauncherCgroupName(QLatin1String name);

    /// The cgroup name the launcher gives for @p label: "app-velt-<label>.scope".
    static QByteArray launcherCgroupName(const QByteArray &label);

    /**
     * Reads the accounting now. The population is read before the CPU time,
     * so a sample that finds the cgroup empty holds its final CPU time.
     * False when the cgroup cannot be read any more (it was removed).
     */
    bool read(Sample &sample) const;

    /// The processes in the cgroup now; empty when it cannot be read.
    QVector<qint64> processIds() const;

    /// The cgroup's directory, as found when it was recognised.
    QString path() const;

    /// The path of the cgroup v2 entry ("0::<path>") of a /proc/<pid>/cgroup text; false when there is none.
    static bool parseProcCgroupText(QLatin1String text, QByteArray &path);

    struct Mount
    {
        QByteArray root; ///< the cgroup shown at the mount point
        QByteArray mountPoint;
    };
    /// The cgroup2 mounts of a /proc/<pid>/mountinfo text, with its octal escapes undone.
    static QVector<Mount> parseCgroup2Mounts(QLatin1String mountinfo);

    /// "usage_usec" of a cpu.stat text; false when it is missing or not a number.
    static bool parseCpuStatUsage(QLatin1String text, quint64 &usageUsec);

    /// The sum of "rbytes=" and "wbytes=" over every device line of an io.stat text.
    static qint64 parseIOStatBytes(QLatin1String text);

    /// The value of key @p key ("populated", "nr_descendants", ...) in a flat-keyed file; false when missing.
    static bool parseKeyedValue(QLatin1String text, QLatin1String key, qint64 &value);

private:
    class Files;
    explicit StartUpImpactCgroup(std::unique_ptr<Files> files);
    std::unique_ptr<Files> m_files;
};

#endif
