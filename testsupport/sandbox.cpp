/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>

Sandbox::Sandbox()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    // m_root is declared before m_environment, so the temporary directory already exists when this
    // body runs and home() names a folder below it; mkpath makes that folder, which run() later
    // uses as working directory.
    const QString homePath = home();
    QDir().mkpath(homePath);
    m_environment.insert(QStringLiteral("HOME"), homePath);
    // The XDG base directories are pinned below the temporary home so that programs that read them
    // instead of HOME still stay inside it.
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), homePath + QStringLiteral("/.cache"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/.local/share"));
    // Keep what runs inside off the developer's own session.
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_environment.remove(QStringLiteral("DISPLAY"));
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

bool Sandbox::isValid() const
{
    return m_root.isValid();
}

bool Sandbox::isSupported(QString *reason)
{
    QProcess probe;
    // The probe asks the sandbox script to run the command true with no mounts; only a clean exit
    // within 30 seconds counts as support, and the script's standard error becomes the reason.
    probe.setProgram(QStringLiteral(VELT_SANDBOX_SCRIPT));
    probe.setArguments({QStringLiteral("--"), QStringLiteral("true")});
    probe.start();
    const bool finished = probe.waitForFinished(30000);
    const bool ok = finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (!ok && reason) {
        *reason = QStringLiteral("cannot make a private mount namespace: ") + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    }
    return ok;
}

QString Sandbox::root() const
{
    return m_root.path();
}

QString Sandbox::home() const
{
    return m_root.path() + QStringLiteral("/home");
}

QString Sandbox::mount(const QString &target)
{
    // Each request gets its own host folder, numbered by how many came before: the first is
    // mounts/0, the second mounts/1, so two requests for one target never share a folder.
    const QString host = m_root.path() + QStringLiteral("/mounts/") + QString::number(m_mounts.size());
    QDir().mkpath(host);
    m_mounts.append({host, target});
    return host;
}

bool Sandbox::setUser(uid_t uid, gid_t gid)
{
    // The prefix is only stored, so setUser() may come before or after mount() calls; run() places
    // it after the script's own "--".
    m_userArguments = QStringList {QStringLiteral("setpriv"),
                                   QStringLiteral("--reuid=%1").arg(uid),
                                   QStringLiteral("--regid=%1").arg(gid),
                                   QStringLiteral("--clear-groups"),
                                   QStringLiteral("--")};
    // QTemporaryDir makes the root reachable by its owner only.
    return QFile::setPermissions(m_root.path(),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                     QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void Sandbox::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void Sandbox::unsetEnvironment(const QString &name)
{
    m_environment.remove(name);
}

SandboxResult Sandbox::run(const QString &program, const QStringList &arguments, int timeoutMsec) const
{
    QStringList sandboxArguments;
    for (const auto &mount : m_mounts) {
        // With one mount made for /etc/xdg and no user set, the script gets "--bind
        // <root>/mounts/0 /etc/xdg -- program arguments", the binds in the order they were asked
        // for.
        sandboxArguments << QStringLiteral("--bind") << mount.first << mount.second;
    }
    sandboxArguments << QStringLiteral("--") << m_userArguments << program << arguments;

    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(home());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(VELT_SANDBOX_SCRIPT), sandboxArguments);

    SandboxResult result;
    if (!process.waitForStarted()) {
        result.crashed = true;
        return result;
    }
    // A program past its timeout is killed and waited for again, so what it wrote can still be
    // read below; exitCode stays -1 for it.
    if (!process.waitForFinished(timeoutMsec)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (!result.crashed) {
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = result.crashed ? -1 : process.exitCode();
    }
    return result;
}
