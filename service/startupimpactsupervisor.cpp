/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactsupervisor.h"

#include "startupimpactprocessdatareader.h"
#include "uniquefd.h"
#include "wholefilereader.h"

#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The C library of the oldest supported systems has no wrappers for these.
int pidfdOpen(qint64 pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int pidfdSendSignal(int handle, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

QByteArray procFile(qint64 pid, const char *name)
{
    QByteArray text;
    FileIO::ReadOptions options;
    options.maxSize = 64 * 1024;
    if (!FileIO::readWholeFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)), &text, options)) {
        return QByteArray();
    }
    return text;
}
} // namespace

StartUpImpactSupervisor::StartUpImpactSupervisor(qint64 pid, int handle, qint64 startTime)
    : m_pid(pid)
    , m_handle(handle)
    , m_startTime(startTime)
{
}

StartUpImpactSupervisor::~StartUpImpactSupervisor()
{
    ::close(m_handle);
}

QLatin1String StartUpImpactSupervisor::commandName()
{
    return QLatin1String("velt-open-super");
}

bool StartUpImpactSupervisor::parseStatText(QLatin1String text, QByteArray &name, qint64 &startTime)
{
    const QByteArray bytes(text.data(), text.size());
    const int open = bytes.indexOf('(');
    // The name may hold ")" itself; nothing after it does.
    const int close = bytes.lastIndexOf(')');
    if (open < 0 || close < open) {
        return false;
    }
    // Field 3 follows the name; field 22 is the 20th from there.
    const QList<QByteArray> fields = bytes.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20) {
        return false;
    }
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    if (!ok || start < 0) {
        return false;
    }
    name = bytes.mid(open + 1, close - open - 1);
    startTime = start;
    return true;
}

std::shared_ptr<StartUpImpactSupervisor> StartUpImpactSupervisor::forProcess(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return nullptr;
    }
    UniqueFd handle(pidfdOpen(pid));
    if (!handle.isValid()) {
        return nullptr;
    }
    struct stat st
    {
    };
    const QByteArray path = "/proc/" + QByteArray::number(pid);
    if (::stat(path.constData(), &st) != 0 || st.st_uid != ::geteuid()) {
        return nullptr;
    }
    QByteArray name;
    qint64 startTime = 0;
    const QByteArray stat = procFile(pid, "stat");
    if (!parseStatText(QLatin1String(stat.constData(), stat.size()), name, startTime) || name != commandName().data()) {
        return nullptr;
    }
    // Still alive after the reads (a zombie keeps its id too): they were of
    // the process the handle holds, not of one that took its id since.
    if (pidfdSendSignal(handle.get(), 0) != 0) {
        return nullptr;
    }
    return std::shared_ptr<StartUpImpactSupervisor>(new StartUpImpactSupervisor(pid, handle.release(), startTime));
}

qint64 StartUpImpactSupervisor::pid() const
{
    return m_pid;
}

qint64 StartUpImpactSupervisor::startTime() const
{
    return m_startTime;
}

qint64 StartUpImpactSupervisor::onlyChild() const
{
    // The supervisor has one thread.
    const QByteArray text = procFile(m_pid, QByteArray("task/" + QByteArray::number(m_pid) + "/children").constData());
    const QVector<qint64> children = StartUpImpactProcessDataReader::parseChildPids(QLatin1String(text.constData(), text.size()));
    if (children.size() != 1 || pidfdSendSignal(m_handle, 0) != 0) {
        return -1;
    }
    return children.first();
}

bool StartUpImpactSupervisor::dismiss() const
{
    return pidfdSendSignal(m_handle, SIGUSR1) == 0;
}
