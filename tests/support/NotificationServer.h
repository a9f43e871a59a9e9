#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class PrivateBus;

// One Notify call as the server received it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints; // values unwrapped: bool, QString, ...
    int expireTimeout = 0;
    uint id = 0; // the id the server answered with
};

// A notification server of the test's own: owns org.freedesktop.Notifications
// at /org/freedesktop/Notifications on its own connection, records every call
// and emits the server's signals on request.
//
//   NotificationServer server(bus);
//   QVERIFY(server.start());
//   ... client posts ...
//   QTRY_COMPARE(server.calls().size(), 1);
//   server.invokeAction(server.calls().first().id);
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What a typical server announces, with and without body markup.
    static QStringList markupCapabilities();
    static QStringList plainCapabilities();

    // Opens a connection of its own to `bus`.
    explicit NotificationServer(PrivateBus &bus, QObject *parent = nullptr);
    explicit NotificationServer(const QDBusConnection &connection, QObject *parent = nullptr);
    ~NotificationServer() override;

    // Exports the object and takes the name; false when either fails (the name is
    // already owned, say). Blocks only on the bus daemon, never on a client.
    bool start();
    // Gives the name up and withdraws the object; the server's notifications end.
    void stop();
    // The server's unique name on the bus (the sender of its replies and signals).
    QString uniqueName() const { return m_connection.baseService(); }

    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // The id the next new notification gets (ids count up from there).
    void setNextId(uint id) { m_nextId = id; }
    // Every method then answers with an error, as a broken server would.
    void setFailing(bool failing) { m_failing = failing; }

    const QList<NotifyCall> &calls() const { return m_calls; }
    int capabilityRequests() const { return m_capabilityRequests; }
    QList<uint> closeRequests() const { return m_closeRequests; }

    // Emits ActionInvoked, as a click on a notification (or one of its buttons) does.
    void invokeAction(uint id, const QString &actionKey = QStringLiteral("default"));
    // Emits ActivationToken, as a server does right before a click's ActionInvoked.
    void sendActivationToken(uint id, const QString &token);
    // Emits NotificationClosed; reason 2 is "dismissed by the user".
    void closeNotification(uint id, uint reason = 2);

    // The D-Bus interface.
public slots:
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints,
                             int expire_timeout);
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version,
                                              QString &protocolVersion);

signals:
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString &action_key);
    Q_SCRIPTABLE void ActivationToken(uint id, const QString &activation_token);

    // For the test: a Notify call was recorded (not exported).
    void notified(uint id);

private:
    bool failIfAsked();

    QDBusConnection m_connection;
    bool m_started = false;
    QStringList m_capabilities = markupCapabilities();
    uint m_nextId = 1;
    bool m_failing = false;
    QList<NotifyCall> m_calls;
    int m_capabilityRequests = 0;
    QList<uint> m_closeRequests;
};
