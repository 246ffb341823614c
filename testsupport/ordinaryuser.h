/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Cases about rights, run as an ordinary user.

    CI runs every test as root, and root reads and writes every file, so a case about an
    unreadable file or a folder that refuses a write checks nothing there. Such a case
    prepares its fixture as root, runs itself again as the user "nobody" through
    setpriv, and checks the files afterwards as root:

        void MyTest::unreadableEntryIsKept()
        {
            if (OrdinaryUser::isRoot()) {
                // fixture as root, handed over with OrdinaryUser::handOver()
                QVERIFY(OrdinaryUser::rerunCurrentTest());
                // compare the files with what they must hold
                return;
            }
            // the case itself, as nobody
        }

    The child runs initTestCase() too: OrdinaryUser::isChild() tells it apart there.
    Outside CI, run by an ordinary user, the case simply runs as that user.
*/
#ifndef ORDINARYUSER_H
#define ORDINARYUSER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/types.h>
#include <unistd.h>

namespace OrdinaryUser {
/** The user and group "nobody" of Debian, which owns no file of the system. */
constexpr uid_t uid = 65534;
constexpr gid_t gid = 65534;

/** Whether a case about rights has to drop them first. */
inline bool isRoot()
{
    return ::geteuid() == 0;
}

/** Whether this process is the copy that rerunCurrentTest() started. */
inline bool isChild()
{
    return qEnvironmentVariableIsSet("VELT_TEST_AS_ORDINARY_USER");
}

/** Gives @p path and everything below it (links themselves, not what they point to) to nobody. */
inline bool handOver(const QString &path)
{
    bool ok = ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    }
    return ok;
}

/**
 * Runs the current test function, with its current data row, in a new process of this
 * test program as nobody without supplementary groups. The environment is this one's,
 * plus VELT_TEST_AS_ORDINARY_USER=1 and @p environment ("NAME=value" items).
 *
 * @return whether that process passed; its output goes to the log when it did not.
 */
inline bool rerunCurrentTest(const QStringList &environment = {}, int timeoutMsec = 120000)
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag() && *QTest::currentDataTag()) {
        function += QLatin1Char(':') + QString::fromLocal8Bit(QTest::currentDataTag());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELT_TEST_AS_ORDINARY_USER"), QStringLiteral("1"));
    for (const QString &item : environment) {
        const int equals = item.indexOf(QLatin1Char('='));
        env.insert(item.left(equals), item.mid(equals + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(uid),
                 QStringLiteral("--regid=%1").arg(gid),
                 QStringLiteral("--clear-groups"),
                 QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(),
                 function});
    const bool finished = child.waitForFinished(timeoutMsec);
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed) {
        child.kill();
        qWarning("as nobody, %s %s:\n%s", qPrintable(function), finished ? "failed" : "did not finish", child.readAll().constData());
    }
    return passed;
}
} // namespace OrdinaryUser

#endif
