/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The main function of the widget tests: an offscreen display and a private home.

    The home is a new temporary directory, unless VELT_TEST_HOME names one that a script
    filled before, or this process is a case rerun as an ordinary user, which keeps the
    home its parent prepared and handed over (ordinaryuser.h).
*/
#ifndef KCMTESTMAIN_H
#define KCMTESTMAIN_H

#include "ordinaryuser.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

/**
 * Points HOME and the XDG home variables into @p homePath, making what is missing,
 * before anything computes a path from them. False when the directories cannot be made.
 */
inline bool usePrivateHome(const QString &homePath)
{
    if (homePath.isEmpty() || !QDir().mkpath(homePath)) {
        return false;
    }
    const QByteArray path = QFile::encodeName(homePath);
    qputenv("HOME", path);
    const QList<QPair<const char *, const char *>> dirs = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/.runtime"},
    };
    for (const auto &dir : dirs) {
        if (!QDir().mkpath(homePath + QLatin1String(dir.second))) {
            return false;
        }
        qputenv(dir.first, path + dir.second);
    }
    // Qt refuses a runtime directory that others can enter.
    return QFile::setPermissions(homePath + QLatin1String("/.runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

/**
 * Gives @p path and everything below it (links themselves) back to this process's user,
 * after a case ran as nobody in it (OrdinaryUser::handOver()). False when one entry stays.
 */
inline bool takeBack(const QString &path)
{
    bool ok = ::lchown(QFile::encodeName(path).constData(), ::geteuid(), ::getegid()) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ok = ::lchown(QFile::encodeName(it.next()).constData(), ::geteuid(), ::getegid()) == 0 && ok;
    }
    return ok;
}

#if defined(__SANITIZE_ADDRESS__)
// The offscreen platform plug-in never frees its screen and cursor. Its frames are only
// seen with the slow unwinder, since the toolkit libraries have no frame pointers; options
// given in ASAN_OPTIONS still take precedence.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
#endif

#define VELT_KCM_TEST_MAIN(TestObject)                                                                                                                         \
    int main(int argc, char **argv)                                                                                                                            \
    {                                                                                                                                                          \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                                                                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                                                           \
        }                                                                                                                                                      \
        QTemporaryDir home;                                                                                                                                    \
        const QString givenHome = qEnvironmentVariable("VELT_TEST_HOME");                                                                                      \
        if (!OrdinaryUser::isChild() && !usePrivateHome(givenHome.isEmpty() ? (home.isValid() ? home.path() : QString()) : givenHome)) {                       \
            qCritical("Cannot make a private home directory");                                                                                                 \
            return 1;                                                                                                                                          \
        }                                                                                                                                                      \
        /* The built-in style: no style plug-in, and no plug-in memory left behind at exit. */                                                                 \
        QApplication::setStyle(QStringLiteral("Fusion"));                                                                                                      \
        QApplication app(argc, argv);                                                                                                                          \
        TestObject test;                                                                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                             \
        const int status = QTest::qExec(&test, argc, argv);                                                                                                    \
        /* Objects whose deletion was deferred (finished animations, released cell widgets). */                                                                \
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);                                                                                   \
        return status;                                                                                                                                         \
    }

#endif
