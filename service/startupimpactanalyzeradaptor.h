/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <mutex>

class StartUpImpactAnalyzer;

/**
 * The D-Bus face of StartUpImpactAnalyzer: one method, "startAnalyzeProcess"
 * (pid "x", application name "s"), with no return value.
 *
 * It lives on the thread of the session bus connection (moved there by
 * attach()), so that calls are answered, and every incoming message is
 * released, on that thread. A call is checked and handed to the analyzer
 * before the reply is sent: a caller who got the reply knows the application
 * was taken, or why not (a D-Bus error InvalidArgs with a text).
 */
class StartUpImpactAnalyzerAdaptor : public QDBusVirtualObject
{
    Q_OBJECT
public:
    /// Has no parent: it is moved to the bus thread. Hands calls to @p analyzer until detach().
    explicit StartUpImpactAnalyzerAdaptor(StartUpImpactAnalyzer *analyzer);
    ~StartUpImpactAnalyzerAdaptor() override;

    /// The interface name, which is also the service name.
    static QString interfaceName();

    /**
     * Moves this object to the thread of @p bus and registers it at
     * @p path. False when the path cannot be registered.
     */
    bool attach(QDBusConnection bus, const QString &path);
    /**
     * Unregisters the object and waits for a call that is being handled;
     * afterwards no call reaches the analyzer. Deletes the object. Call
     * once, from the thread that made it, while the bus thread still runs.
     */
    void detach();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    std::mutex m_lock;
    StartUpImpactAnalyzer *m_analyzer;
    QString m_path;
};
