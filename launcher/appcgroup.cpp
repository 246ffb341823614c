/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "appcgroup.h"
#include "startupimpactcgroup.h"

#include <directorylister.h>
#include <uniquefd.h>
#include <wholefilereader.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
const QString s_manager = QStringLiteral("org.freedesktop.systemd1");
// An empty cgroup of an earlier start is left this long, so that whoever
// measures it can read its final figures.
constexpr time_t s_staleSeconds = 5 * 60;

struct UnitProperty
{
    QString name;
    QDBusVariant value;
};
using UnitProperties = QList<UnitProperty>;
struct AuxiliaryUnit
{
    QString name;
    UnitProperties properties;
};
using AuxiliaryUnits = QList<AuxiliaryUnit>;
} // namespace

Q_DECLARE_METATYPE(UnitProperty)
Q_DECLARE_METATYPE(AuxiliaryUnit)

namespace {
QDBusArgument &operator<<(QDBusArgument &argument, const UnitProperty &property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, UnitProperty &property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

QByteArray readAt(int dirFd, const char *name)
{
    // Small kernel files, which report no size: the bound only guards the read.
    FileIO::ReadOptions options;
    options.maxSize = 64 * 1024;
    QByteArray text;
    FileIO::readWholeFile(dirFd, QByteArray(name), &text, options);
    return text;
}

bool writeAt(int dirFd, const char *name, const QByteArray &text)
{
    const UniqueFd fd(::openat(dirFd, name, O_WRONLY | O_CLOEXEC));
    ssize_t n;
    do {
        n = fd.isValid() ? ::write(fd.get(), text.constData(), text.size()) : -1;
    } while (n < 0 && errno == EINTR);
    return n == text.size();
}

// The cgroup v2 path of process @p pid now; empty when it has none.
QByteArray cgroupPathOf(qint64 pid)
{
    const QByteArray procCgroup = "/proc/" + QByteArray::number(pid) + "/cgroup";
    const QByteArray text = readAt(AT_FDCWD, procCgroup.constData());
    QByteArray path;
    return StartUpImpactCgroup::parseProcCgroupText(QLatin1String(text.constData(), text.size()), path) ? path : QByteArray();
}

// Our own cgroup's directory on a cgroup2 mount, opened, and its path in the hierarchy.
UniqueFd openOwnCgroup(QByteArray &cgroupPath)
{
    const QString directory = StartUpImpactCgroup::cgroupDirectory(0, &cgroupPath);
    if (directory.isEmpty()) {
        return UniqueFd();
    }
    UniqueFd fd(::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statfs fs
    {
    };
    // Checked again: the directory may have been replaced since it was found.
    if (fd.isValid() && (::fstatfs(fd.get(), &fs) != 0 || fs.f_type != CGROUP2_SUPER_MAGIC)) {
        fd.reset();
    }
    return fd;
}

bool isMarkedDelegated(int dirFd)
{
    char value[8];
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(dirFd);
    for (const char *name : {"trusted.delegate", "user.delegate"}) {
        const ssize_t n = ::getxattr(path.constData(), name, value, sizeof(value));
        if (n == 1 && value[0] == '1') {
            return true;
        }
    }
    return false;
}

// Empty cgroups of earlier starts, left long enough, go.
void removeStaleCgroups(int dirFd)
{
    QVector<FileIO::DirectoryEntry> entries;
    // What could be listed is looked at; the rest waits for a later start.
    FileIO::listDirectory(dirFd, &entries);
    const time_t now = ::time(nullptr);
    for (const FileIO::DirectoryEntry &entry : qAsConst(entries)) {
        if (entry.type != FileIO::EntryType::Directory || !StartUpImpactCgroup::isLauncherCgroupName(QLatin1String(entry.name))) {
            continue;
        }
        struct stat st
        {
        };
        if (::fstatat(dirFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            now - st.st_mtime < s_staleSeconds) {
            continue;
        }
        const UniqueFd child(::openat(dirFd, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (child.isValid() && readAt(child.get(), "cgroup.events").contains("populated 0\n")) {
            // Fails by itself should anything have moved in meanwhile.
            ::unlinkat(dirFd, entry.name.constData(), AT_REMOVEDIR);
        }
    }
}

QString placeBelowOwnCgroup(qint64 pid, const QString &name)
{
    QByteArray ownPath;
    const UniqueFd own = openOwnCgroup(ownPath);
    if (!own.isValid()) {
        return QString();
    }
    // The root of the hierarchy has no cgroup.events: the machine's top,
    // never delegated to us.
    if (::faccessat(own.get(), "cgroup.events", F_OK, 0) != 0) {
        return QString();
    }
    // Where systemd runs the machine, a cgroup is ours to divide only when it
    // says it delegated it.
    if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir() && !isMarkedDelegated(own.get())) {
        return QString();
    }
    if (::faccessat(own.get(), ".", W_OK, AT_EACCESS) != 0 || ::faccessat(own.get(), "cgroup.procs", W_OK, AT_EACCESS) != 0) {
        return QString();
    }
    removeStaleCgroups(own.get());

    const QByteArray fileName = QFile::encodeName(name);
    if (::mkdirat(own.get(), fileName.constData(), 0755) != 0) {
        return QString();
    }
    const UniqueFd created(::openat(own.get(), fileName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!created.isValid() || !writeAt(created.get(), "cgroup.procs", QByteArray::number(pid))) {
        ::unlinkat(own.get(), fileName.constData(), AT_REMOVEDIR);
        return QString();
    }
    return QString::fromUtf8(ownPath + '/' + fileName);
}

QString placeInUserManagerScope(qint64 pid, const QString &name, const QString &desktopFileName)
{
    // A user manager's session always names its bus; asking for the bus
    // without an address could start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return QString();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(s_manager).value()) {
        return QString();
    }
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<UnitProperties>();
    qDBusRegisterMetaType<AuxiliaryUnit>();
    qDBusRegisterMetaType<AuxiliaryUnits>();

    const UnitProperties properties {
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Application started by velt-open from %1").arg(desktopFileName))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint> {static_cast<uint>(pid)}))},
        {QStringLiteral("Slice"), QDBusVariant(QStringLiteral("app.slice"))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(
        s_manager, QStringLiteral("/org/freedesktop/systemd1"), QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartTransientUnit"));
    call << name << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(AuxiliaryUnits());
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return QString();
    }
    // The manager moves the process when it runs the start job, soon after
    // its reply.
    const QByteArray ending = '/' + QFile::encodeName(name);
    QElapsedTimer clock;
    clock.start();
    do {
        const QByteArray path = cgroupPathOf(pid);
        if (path.endsWith(ending)) {
            return QString::fromUtf8(path);
        }
        QThread::msleep(5);
    } while (clock.elapsed() < 5000);
    return QString();
}
} // namespace

QString AppCgroup::cgroupName(const QString &desktopFileName)
{
    QByteArray base = QFile::encodeName(desktopFileName);
    if (base.endsWith(".desktop")) {
        base.chop(8);
    }
    QByteArray escaped;
    for (int i = 0; i < base.size(); ++i) {
        const char c = base.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        escaped += plain ? QByteArray(1, c) : "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    const QByteArray random = QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    // Unit names, and so the scope's cgroup, hold at most 255 bytes; an
    // escape is never cut in half.
    const int room = 255 - StartUpImpactCgroup::launcherCgroupName(QByteArray()).size() - 1 - random.size();
    if (escaped.size() > room) {
        escaped.truncate(room);
        const int escape = escaped.lastIndexOf('\\');
        if (escape >= 0 && escape > room - 4) {
            escaped.truncate(escape);
        }
    }
    return QString::fromLatin1(StartUpImpactCgroup::launcherCgroupName(escaped + '-' + random));
}

QString AppCgroup::place(qint64 pid, const QString &desktopFileName)
{
    const QString name = cgroupName(desktopFileName);
    const QString scope = placeInUserManagerScope(pid, name, desktopFileName);
    return scope.isEmpty() ? placeBelowOwnCgroup(pid, name) : scope;
}
