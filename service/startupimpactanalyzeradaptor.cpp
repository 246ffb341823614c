/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactanalyzeradaptor.h"

#include "startupimpactanalyzer.h"

#include <KLocalizedString>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

StartUpImpactAnalyzerAdaptor::StartUpImpactAnalyzerAdaptor(StartUpImpactAnalyzer *analyzer)
    : QDBusVirtualObject(nullptr)
    , m_analyzer(analyzer)
{
}

StartUpImpactAnalyzerAdaptor::~StartUpImpactAnalyzerAdaptor() = default;

QString StartUpImpactAnalyzerAdaptor::interfaceName()
{
    return QStringLiteral("ru.vivoridir.velt.StartupAnalyze");
}

/*
 * libdbus stops reading from the bus while the messages it handed out add up
 * to more than about 63 MiB, and reads again when they are released; Qt can
 * switch its socket notifier back on only from the connection's own thread.
 * An object on the main thread gets its calls posted there and releases them
 * there: after one call that large the read stayed off and the service never
 * heard another call. Qt calls an object that lives on the connection's
 * thread directly, so nothing of a message leaves that thread but the
 * checked, short arguments. The connection's interface object is made on
 * that thread, which is how it is found.
 */
bool StartUpImpactAnalyzerAdaptor::attach(QDBusConnection bus, const QString &path)
{
    QDBusConnectionInterface *busInterface = bus.interface();
    if (busInterface && busInterface->thread() != thread()) {
        moveToThread(busInterface->thread());
    }
    m_path = path;
    return bus.registerVirtualObject(path, this);
}

void StartUpImpactAnalyzerAdaptor::detach()
{
    QDBusConnection::sessionBus().unregisterObject(m_path);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_analyzer = nullptr;
    }
    // The bus connection learns of a registered object's end through a
    // blocking call to its own thread: an object deleted on that thread
    // would wait for itself. It is brought back here to be deleted.
    QThread *const home = QThread::currentThread();
    if (thread() != home) {
        QMetaObject::invokeMethod(
            this,
            [this, home] {
                moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
    }
    delete this;
}

QString StartUpImpactAnalyzerAdaptor::introspect(const QString &path) const
{
    Q_UNUSED(path)
    return QStringLiteral("  <interface name=\"ru.vivoridir.velt.StartupAnalyze\">\n"
                          "    <method name=\"startAnalyzeProcess\">\n"
                          "      <arg direction=\"in\" type=\"x\" name=\"pid\"/>\n"
                          "      <arg direction=\"in\" type=\"s\" name=\"appName\"/>\n"
                          "    </method>\n"
                          "  </interface>\n");
}

bool StartUpImpactAnalyzerAdaptor::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String("startAnalyzeProcess") ||
        (!message.interface().isEmpty() && message.interface() != interfaceName())) {
        return false;
    }
    QDBusConnection bus(connection);
    if (message.signature() != QLatin1String("xs")) {
        bus.send(message.createErrorReply(QDBusError::InvalidArgs, i18n("startAnalyzeProcess takes a process id (x) and an application name (s).")));
        return true;
    }
    const QList<QVariant> arguments = message.arguments();
    QString refusal;
    std::unique_lock<std::mutex> locker(m_lock);
    if (!m_analyzer) {
        locker.unlock();
        bus.send(message.createErrorReply(QDBusError::Failed, i18n("The startup impact analyzer is quitting.")));
        return true;
    }
    const bool taken = m_analyzer->startAnalyzeProcess(arguments.at(0).toLongLong(), arguments.at(1).toString(), &refusal);
    locker.unlock();
    if (!taken) {
        bus.send(message.createErrorReply(QDBusError::InvalidArgs, refusal));
        return true;
    }
    if (!message.isReplyRequired()) {
        return true;
    }
    bus.send(message.createReply());
    return true;
}
