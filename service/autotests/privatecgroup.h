/*
    A cgroup of a test's own, for tests of what the analyzer reads in cgroups.
*/
#pragma once

#include "startupimpactcgroup.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

namespace {
/*
 * A cgroup of the test's own below the one it runs in, removed with
 * everything below it when it goes, whatever the test found: processes left
 * in it are killed first.
 */
class PrivateCgroup
{
public:
    PrivateCgroup()
    {
        const QString own = StartUpImpactCgroup::cgroupDirectory(0);
        if (own.isEmpty()) {
            return;
        }
        const QString path = own + QStringLiteral("/velt-test-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        if (QDir().mkdir(path)) {
            m_path = path;
        }
    }
    ~PrivateCgroup()
    {
        if (!m_path.isEmpty()) {
            remove(m_path);
        }
    }
    PrivateCgroup(const PrivateCgroup &) = delete;
    PrivateCgroup &operator=(const PrivateCgroup &) = delete;

    // Empty when the machine offers no cgroup v2 we may make one in.
    QString path() const
    {
        return m_path;
    }

private:
    static void remove(const QString &path)
    {
        const QStringList below = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : below) {
            remove(path + QLatin1Char('/') + name);
        }
        QFile procs(path + QStringLiteral("/cgroup.procs"));
        if (procs.open(QIODevice::ReadOnly)) {
            for (const QByteArray &pid : procs.readAll().split('\n')) {
                if (pid.toLongLong() > 0) {
                    ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
                }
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

    QString m_path;
};

} // namespace
