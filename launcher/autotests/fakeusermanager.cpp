/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A stand-in for a systemd user manager on the session bus, for the launcher's test:

    fakeusermanager <record>

    owns "org.freedesktop.systemd1" and answers StartTransientUnit the way the manager
    does for a scope: it makes a cgroup of the unit's name below its own and moves the
    given processes there. Every call is appended to <record> as one line: the unit
    name, the mode and the property names, separated by blanks. It prints "ready" on
    standard output once it owns the name, and runs until it is ended.
*/
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {
// Our own cgroup's directory, where the mounts show the whole hierarchy.
QString ownCgroupDirectory()
{
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!cgroup.open(QIODevice::ReadOnly) || !mounts.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QByteArray path;
    for (const QByteArray &line : cgroup.readAll().split('\n')) {
        if (line.startsWith("0::/")) {
            path = line.mid(3);
        }
    }
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int separator = fields.indexOf("-");
        if (!path.isEmpty() && separator >= 6 && separator + 1 < fields.size() && fields.at(separator + 1) == "cgroup2" && fields.at(3) == "/") {
            return QString::fromUtf8(fields.at(4) + (path == "/" ? QByteArray() : path));
        }
    }
    return QString();
}

class Manager : public QDBusVirtualObject
{
public:
    explicit Manager(const QString &record)
        : m_record(record)
    {
    }

    QString introspect(const QString &) const override
    {
        return QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("StartTransientUnit") || message.signature() != QLatin1String("ssa(sv)a(sa(sv))")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("only StartTransientUnit")));
            return true;
        }
        const QString name = message.arguments().at(0).toString();
        QStringList line {name, message.arguments().at(1).toString()};
        QList<uint> pids;
        const QDBusArgument properties = message.arguments().at(2).value<QDBusArgument>();
        properties.beginArray();
        while (!properties.atEnd()) {
            QString key;
            QDBusVariant value;
            properties.beginStructure();
            properties >> key >> value;
            properties.endStructure();
            line << key;
            if (key == QLatin1String("PIDs")) {
                const QDBusArgument list = value.variant().value<QDBusArgument>();
                list >> pids;
            }
        }
        properties.endArray();

        QFile record(m_record);
        if (record.open(QIODevice::WriteOnly | QIODevice::Append)) {
            record.write(line.join(QLatin1Char(' ')).toUtf8() + '\n');
        }
        const QString cgroup = ownCgroupDirectory() + QLatin1Char('/') + name;
        bool moved = QDir().mkdir(cgroup);
        for (const uint pid : qAsConst(pids)) {
            QFile procs(cgroup + QStringLiteral("/cgroup.procs"));
            moved = moved && procs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && procs.write(QByteArray::number(pid)) > 0;
        }
        if (!moved) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("cannot make the scope's cgroup")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1")))));
        return true;
    }

private:
    QString m_record;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakeusermanager <record>\n");
        return 2;
    }
    Manager manager(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager) || !bus.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
        std::fprintf(stderr, "fakeusermanager: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
