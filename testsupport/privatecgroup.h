/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A cgroup of a test's own, for tests of what the launcher makes and the analyzer reads
    in cgroups.
*/
#ifndef PRIVATECGROUP_H
#define PRIVATECGROUP_H

#include "testfiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <csignal>

/*
 * A cgroup (version 2) of the test's own below the one it runs in, removed with everything
 * below it when it goes, whatever the test found: processes left in it are killed first.
 * Finds its parent itself, from /proc/self, so that it holds the code under test to what
 * the kernel shows rather than to that code's own reading.
 */
class PrivateCgroup
{
public:
    PrivateCgroup()
    {
        m_parent = ownCgroupDirectory();
        if (m_parent.isEmpty()) {
            return;
        }
        m_name = QStringLiteral("velt-test-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        if (!QDir().mkdir(path())) {
            m_name.clear();
        }
    }
    ~PrivateCgroup()
    {
        if (isValid()) {
            remove(path());
        }
    }
    PrivateCgroup(const PrivateCgroup &) = delete;
    PrivateCgroup &operator=(const PrivateCgroup &) = delete;

    /** False when the machine offers no cgroup v2 below the test's own that it may make. */
    bool isValid() const
    {
        return !m_name.isEmpty();
    }
    /** The cgroup's directory; empty when it is not valid. */
    QString path() const
    {
        return isValid() ? m_parent + QLatin1Char('/') + m_name : QString();
    }
    QString name() const
    {
        return m_name;
    }
    /** The directory of the cgroup the test runs in. */
    QString parent() const
    {
        return m_parent;
    }

    /**
     * The directory of this process's cgroup v2 on a cgroup2 mount that shows it, or an
     * empty string.
     */
    static QString ownCgroupDirectory()
    {
        QByteArray own;
        for (const QByteArray &line : TestFiles::read(QStringLiteral("/proc/self/cgroup")).split('\n')) {
            if (line.startsWith("0::/")) {
                own = line.mid(3);
            }
        }
        if (own.isEmpty()) {
            return QString();
        }
        for (const QByteArray &line : TestFiles::read(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
            // "id parent major:minor root mount-point options ... - type source ..."
            const QList<QByteArray> fields = line.split(' ');
            const int separator = fields.indexOf("-");
            if (separator < 6 || separator + 1 >= fields.size() || fields.at(separator + 1) != "cgroup2") {
                continue;
            }
            const QByteArray root = fields.at(3);
            const QByteArray below = root == "/" ? own : own.mid(root.size());
            if (root == "/" || own == root || own.startsWith(root + '/')) {
                const QByteArray directory = fields.at(4) + (below == "/" ? QByteArray() : below);
                return QDir(QString::fromUtf8(directory)).exists() ? QString::fromUtf8(directory) : QString();
            }
        }
        return QString();
    }

private:
    static void remove(const QString &path)
    {
        const QStringList below = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : below) {
            remove(path + QLatin1Char('/') + name);
        }
        for (const QByteArray &pid : TestFiles::read(path + QStringLiteral("/cgroup.procs")).split('\n')) {
            if (pid.toLongLong() > 0) {
                ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
            }
        }
        const bool removed = QTest::qWaitFor(
            [&path] {
                return QDir().rmdir(path);
            },
            10000);
        if (!removed) {
            qWarning("Could not remove the test's cgroup %s", qPrintable(path));
        }
    }

    QString m_parent;
    QString m_name;
};

#endif
