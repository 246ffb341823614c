/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "veltuidesktopentry.h"

#include <veltcore.h>

#include <KConfigGroup>
#include <KDesktopFile>
#include <KShell>

#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Sessions this process runs in: every element of XDG_CURRENT_DESKTOP, as the
// freedesktop.org rules for OnlyShowIn/NotShowIn ask. The first element is the one
// the desktop reports as its own name.
QStringList currentDesktops()
{
    // Empty elements are dropped, so ":KDE" gives ["KDE"], unlike veltSessionName, which gives
    // null for it.
    QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (desktops.isEmpty()) {
        const char *name = veltSessionName();
        // With no usable element, the session name is used, and "VELT" when that is null, so the
        // list is never empty.
        desktops << (name ? QString::fromLocal8Bit(name) : QStringLiteral("VELT"));
    }
    return desktops;
}

bool intersects(const QStringList &list, const QStringList &desktops)
{
    for (const QString &desktop : desktops) {
        // Desktop names match regardless of case, so "velt" and "Velt" are the same session.
        if (list.contains(desktop, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool isExecutableProgram(const QString &program)
{
    // A name with a slash is checked as a file path (relative ones against the current directory);
    // a bare name is searched in PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}
} // namespace

VeltUIDesktopEntry::VeltUIDesktopEntry(const QString &path)
    : m_path(path)
{
}

VeltUIDesktopEntry::~VeltUIDesktopEntry() = default;

QString VeltUIDesktopEntry::path() const
{
    return m_path;
}

bool VeltUIDesktopEntry::load()
{
    // Cleared first so that a failed reload leaves the entry unloaded and isSuitable reports
    // SuitableInvalidFile.
    m_loaded = false;
    const QFileInfo info(m_path);
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    KDesktopFile file(m_path);
    const KConfigGroup group = file.desktopGroup();
    if (!group.exists()) {
        return false;
    }
    m_type = group.readEntry("Type", QString());
    m_exec = group.readEntry("Exec", QString());
    m_tryExec = group.readEntry("TryExec", QString());
    // The defaults make absent Hidden and X-GNOME-Autostart-enabled keys leave the entry in.
    m_hidden = group.readEntry("Hidden", false);
    m_autostartEnabled = group.readEntry("X-GNOME-Autostart-enabled", true);
    // Semicolon-separated lists, such as "GNOME;" giving ["GNOME"].
    m_onlyShowIn = group.readXdgListEntry("OnlyShowIn");
    m_notShowIn = group.readXdgListEntry("NotShowIn");
    m_loaded = true;
    return true;
}

bool VeltUIDesktopEntry::isSuitable(SuitableError *error) const
{
    // Skip reasons are tested before faults, so a hidden entry without Exec is skipped with code
    // 0.
    SuitableError code = SuitableNoError;
    bool skipped = false;

    if (!m_loaded) {
        code = SuitableInvalidFile;
    } else if (m_hidden || !m_autostartEnabled) {
        skipped = true;
    } else if (intersects(m_notShowIn, currentDesktops()) || (!m_onlyShowIn.isEmpty() && !intersects(m_onlyShowIn, currentDesktops()))) {
        skipped = true;
    } else if (m_type != QLatin1String("Application")) {
        code = SuitableNotApplication;
    } else if (m_exec.trimmed().isEmpty()) {
        code = SuitableNoExec;
    } else {
        KShell::Errors splitError = KShell::NoError;
        // AbortOnMeta makes shell syntax such as "|" an error, and TildeExpand turns a leading "~"
        // into the home directory.
        const QStringList arguments = KShell::splitArgs(m_exec, KShell::AbortOnMeta | KShell::TildeExpand, &splitError);
        // Arguments can be empty even without an error, for instance when Exec holds only an empty
        // quoted string.
        if (splitError != KShell::NoError || arguments.isEmpty()) {
            code = SuitableBadExec;
        } else if (!m_tryExec.isEmpty() && !isExecutableProgram(m_tryExec)) {
            code = SuitableTryExecNotFound;
        } else if (!isExecutableProgram(arguments.constFirst())) {
            code = SuitableExecNotFound;
        }
    }

    // The pointer may be null when the caller only wants to know whether the entry is skipped.
    if (error) {
        *error = code;
    }
    return skipped;
}
