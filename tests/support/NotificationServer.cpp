/*
 * Stands in for the desktop's notification service on a test bus, so that a client's calls can be
 * inspected and its reactions to signals provoked. Once start() has published the object, Qt
 * dispatches incoming D-Bus calls to the scriptable slots, which record them in lists the test
 * reads back. In the other direction the test calls plain methods that emit scriptable signals,
 * and Qt relays those to the bus while the object is registered.
 */
#include "NotificationServer.h"

#include "BusService.h"
#include "PrivateBus.h"

#include <QDBusError>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

QStringList NotificationServer::markupCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
            QStringLiteral("sound")};
}

QStringList NotificationServer::plainCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

NotificationServer::NotificationServer(PrivateBus &bus, QObject *parent)
    : NotificationServer(bus.connect(QStringLiteral("notification-server")), parent) {}

NotificationServer::NotificationServer(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection) {}

NotificationServer::~NotificationServer() {
    stop();
}

// m_started turns true only after a successful publish, so stop() and the destructor withdraw
// nothing that this object failed to take.
bool NotificationServer::start() {
    if (!publishService(m_connection, serviceName, objectPath, this,
                        QDBusConnection::ExportScriptableSlots |
                            QDBusConnection::ExportScriptableSignals))
        return false;
    m_started = true;
    return true;
}

void NotificationServer::stop() {
    if (!m_started)
        return;
    m_started = false;
    withdrawService(m_connection, serviceName, objectPath);
}

void NotificationServer::invokeAction(uint id, const QString &actionKey) {
    emit ActionInvoked(id, actionKey);
}

void NotificationServer::sendActivationToken(uint id, const QString &token) {
    emit ActivationToken(id, token);
}

void NotificationServer::closeNotification(uint id, uint reason) {
    emit NotificationClosed(id, reason);
}

// Callable only while a D-Bus call is being handled, since the error goes to that call's sender.
// sendErrorReply() also suppresses the normal reply, so what the slot returns afterwards is never
// sent.
bool NotificationServer::failIfAsked() {
    if (m_failing)
        sendErrorReply(QDBusError::Failed, QStringLiteral("the server is failing on purpose"));
    return m_failing;
}

QStringList NotificationServer::GetCapabilities() {
    // Counted before the failure check, so refused requests count too; Notify and
    // CloseNotification record nothing when they fail.
    ++m_capabilityRequests;
    if (failIfAsked())
        return {};
    return m_capabilities;
}

uint NotificationServer::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                const QString &summary, const QString &body,
                                const QStringList &actions, const QVariantMap &hints,
                                int expire_timeout) {
    if (failIfAsked())
        return 0;
    // A nonzero replaces_id is reused without checking that it was ever given out, and leaves the
    // counter alone: starting at 1, a new call gets 1, a call replacing 1 gets 1 again, and the
    // next new one gets 2.
    const uint id = replaces_id != 0 ? replaces_id : m_nextId++;
    m_calls.append(NotifyCall{.appName = app_name,
                              .replacesId = replaces_id,
                              .appIcon = app_icon,
                              .summary = summary,
                              .body = body,
                              .actions = actions,
                              .hints = hints,
                              .expireTimeout = expire_timeout,
                              .id = id});
    // Runs before the reply is sent, so a directly connected slot acts before the client has
    // learned the id.
    emit notified(id);
    return id;
}

void NotificationServer::CloseNotification(uint id) {
    if (failIfAsked())
        return;
    m_closeRequests.append(id);
    emit NotificationClosed(id, 3); // closed by a call to CloseNotification
}

QString NotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                 QString &protocolVersion) {
    // The reference parameters are extra D-Bus output values, which follow the returned name in
    // the reply.
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1.0");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notification-server");
}
