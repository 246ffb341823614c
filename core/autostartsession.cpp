/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostartsession.h"

#include <veltcore.h>

namespace AutostartSession {
namespace {
// Case-insensitive membership test: true as soon as any element of names is in list, so an empty
// names gives false.
bool containsAny(const QStringList &list, const QStringList &names)
{
    for (const QString &name : names) {
        if (list.contains(name, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}
} // namespace

QString currentSessionName()
{
    // The lambda runs only on the first call and the result is cached for the process, so a
    // session name reported later is never seen; a null or empty report falls back to "VELT".
    static const QString name = [] {
        const char *session = veltSessionName();
        const QString upper = session ? QString::fromLocal8Bit(session).toUpper() : QString();
        return upper.isEmpty() ? QStringLiteral("VELT") : upper;
    }();
    return name;
}

QStringList currentDesktopNames()
{
    static const QStringList names = [] {
        // Empty pieces, as from an unset variable or "a::b", are dropped. The session name is
        // prepended unless present in any case: "KDE:Velt" with session VELT stays [KDE, Velt],
        // while "GNOME" becomes [VELT, GNOME].
        QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const QString session = currentSessionName();
        if (!desktops.contains(session, Qt::CaseInsensitive)) {
            desktops.prepend(session);
        }
        return desktops;
    }();
    return names;
}

bool isShownInCurrentSession(const QStringList &onlyShowIn, const QStringList &notShowIn)
{
    const QStringList desktops = currentDesktopNames();
    // NotShowIn is checked first, so a desktop named in both lists keeps the entry from starting.
    if (containsAny(notShowIn, desktops)) {
        return false;
    }
    return onlyShowIn.isEmpty() || containsAny(onlyShowIn, desktops);
}

void showInCurrentSession(QStringList *onlyShowIn, QStringList *notShowIn)
{
    const QStringList desktops = currentDesktopNames();
    // An empty OnlyShowIn already admits every desktop, so it stays empty rather than being
    // narrowed to this session.
    if (!onlyShowIn->isEmpty() && !containsAny(*onlyShowIn, desktops)) {
        onlyShowIn->append(currentSessionName());
    }
    for (const QString &desktop : desktops) {
        // Walks backwards so that removeAt does not skip the element after a removed one; every
        // case-insensitive match is removed.
        for (int i = notShowIn->size() - 1; i >= 0; --i) {
            if (notShowIn->at(i).compare(desktop, Qt::CaseInsensitive) == 0) {
                notShowIn->removeAt(i);
            }
        }
    }
}
} // namespace AutostartSession
