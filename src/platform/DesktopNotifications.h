#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QDBusMessage;
class QDBusServiceWatcher;

// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications). Every bus call is asynchronous, so a slow or
// missing server never holds up the caller; without a server nothing is posted.
//
// Clicks are reported only for notifications this object posted and the server
// still shows: the server's signals reach every client on the bus, and a server
// that restarts hands out the same numbers again. Only the most recent posts are
// remembered with their identifiers (a server may keep every notification for
// ever); a click on an older one still comes through, with no identifier.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char *serviceName = "org.freedesktop.Notifications";
    static constexpr const char *objectPath = "/org/freedesktop/Notifications";
    // Played with a failure; a name of the freedesktop sound theme.
    static constexpr const char *failureSound = "dialog-warning";

    explicit DesktopNotifications(const QDBusConnection &connection, QObject *parent = nullptr);

    // The application's instance on the session bus, made on first use (main thread).
    static DesktopNotifications &shared();

    // Asks the server what it can do. `done` gets true when it answered, false when
    // there is no server or it failed; it is called later, on this object's thread,
    // never from within this call, and not at all if this object is gone by then.
    void requestAuthorization(std::function<void(bool authorized)> done = {});
    // The outcome of the last question to the server; false before the first answer.
    bool isAuthorized() const { return m_authorized; }
    // The capabilities the server announced in its last answer.
    QStringList capabilities() const { return m_capabilities; }

    // Shows a notification. `identifier` is ours and comes back with activated();
    // `title` and `body` are plain text (an empty body shows none); `playSound` asks
    // for the failure sound, otherwise the server is asked to stay silent. The
    // server is asked for its capabilities again first, so a server that left or
    // changed since the last answer is seen; without one nothing is posted.
    void post(const QString &identifier, const QString &title, const QString &body, bool playSound);

    // Icon sent with every notification: by default the application's own
    // (AppIcon::notificationIcon()).
    void setAppIcon(const QString &iconName) { m_appIcon = iconName; }

    // The longest body sent, in UTF-16 code units. The bus drops a client that
    // sends a message over its size limit, so a huge output is cut before sending.
    static constexpr int maxBodyLength = 4096;

    // How many posted notifications are remembered with their identifiers.
    static constexpr int maxRememberedPosts = 300;

signals:
    // The user clicked one of our notifications (its "default" action): the
    // identifier it was posted with, or an empty one for a notification older than
    // the most recent maxRememberedPosts.
    void activated(const QString &identifier);
    // A post() ended: `delivered` is true when the server took the notification.
    void postFinished(const QString &identifier, bool delivered);

private slots:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);
    void onActivationToken(uint id, const QString &token, const QDBusMessage &message);
    void onOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    // One of our notifications the server may still show.
    struct Posted {
        QString server; // the server's unique bus name
        uint id;        // its number for the notification
        QString identifier;
    };
    // The numbers of ours from one server that are no longer remembered lie
    // within this range.
    struct Forgotten {
        uint lowest;
        uint highest;
    };

    // Sends `call` and hands its reply (or error) to `done`, later, on this thread.
    void callAsync(const QDBusMessage &call, std::function<void(const QDBusMessage &)> done);
    void takeCapabilities(const QDBusMessage &reply);
    void sendNotify(const QString &identifier, const QString &title, const QString &body,
                    bool playSound);
    void remember(const QString &server, uint id, const QString &identifier);
    std::deque<Posted>::iterator findPosted(const QString &server, uint id);
    // A number among those of ours this server had that are no longer remembered.
    bool isForgotten(const QString &server, uint id) const;

    QDBusConnection m_connection;
    QDBusServiceWatcher *m_ownerWatcher = nullptr;
    bool m_authorized = false;
    QStringList m_capabilities;
    QString m_appIcon;
    std::deque<Posted> m_posted;           // oldest first, at most maxRememberedPosts
    QHash<QString, Forgotten> m_forgotten; // by server
};

namespace NotificationText {
// Escapes the characters a server that reads body markup would take as markup.
QString escapeMarkup(const QString &text);
// Makes text fit for a D-Bus string: no NUL characters, at most `maxLength`
// UTF-16 code units (never ending inside a surrogate pair).
QString forBus(const QString &text, int maxLength);
} // namespace NotificationText
