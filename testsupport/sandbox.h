/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Runs a program in a private mount namespace, with temporary directories mounted over
    system paths and HOME pointing to a temporary home, so that tests can drive the real
    binaries against fixtures without touching the machine.
*/
#ifndef SANDBOX_H
#define SANDBOX_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

struct SandboxResult
{
    int exitCode = -1; ///< exit status; -1 when the program did not finish
    bool crashed = false; ///< killed by a signal, or did not finish in time
    QByteArray standardOutput;
    QByteArray standardError;
};

class Sandbox
{
public:
    Sandbox();

    /** Whether the temporary root could be made. */
    bool isValid() const;

    /**
     * Whether this machine lets us make a private mount namespace (as root, or through a
     * user namespace). @p reason receives why not.
     */
    static bool isSupported(QString *reason = nullptr);

    /** The temporary root; everything the sandbox makes lies below it. */
    QString root() const;
    /** The home directory inside the sandbox (created); HOME points here. */
    QString home() const;

    /**
     * A new empty directory that run() mounts over the absolute path @p target. Fill it
     * before run(). A missing target is made inside an overlay of its closest existing
     * parent. Mounts are made in the order they were asked for, so ask for a missing
     * target before other targets below the same parent, or the overlay hides them.
     */
    QString mount(const QString &target);

    /**
     * Runs the programs as @p uid and @p gid without supplementary groups (through
     * setpriv, once the mounts are made), and lets everybody reach the temporary root.
     * Give that user what it must own, such as the home, with OrdinaryUser::handOver().
     */
    bool setUser(uid_t uid, gid_t gid);

    /** Sets a variable for the programs run (HOME and the XDG base directories are set already). */
    void setEnvironment(const QString &name, const QString &value);
    void unsetEnvironment(const QString &name);

    /**
     * Runs @p program with the mounts applied and waits for it. Standard input is closed.
     * A program that has not finished after @p timeoutMsec is killed and reported as crashed.
     */
    SandboxResult run(const QString &program, const QStringList &arguments = {}, int timeoutMsec = 60000) const;

private:
    QTemporaryDir m_root;
    QList<QPair<QString, QString>> m_mounts;
    QProcessEnvironment m_environment;
    QStringList m_userArguments;
};

#endif
