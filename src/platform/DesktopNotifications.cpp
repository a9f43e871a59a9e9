#include "platform/DesktopNotifications.h"

#include "core/AppIdentity.h"
#include "core/Localization.h"
#include "platform/AppIcon.h"
#include "platform/WindowActivation.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <algorithm>

namespace {
// The same string serves as bus name and as interface name in the calls below.
const QString interfaceName = QString::fromLatin1(DesktopNotifications::serviceName);
const QString path = QString::fromLatin1(DesktopNotifications::objectPath);
const QString defaultAction = QStringLiteral("default");
} // namespace

namespace NotificationText {

// A single pass, so an ampersand that belongs to a replacement is never escaped a second time.
QString escapeMarkup(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString forBus(const QString &text, int maxLength) {
    QString out = text;
    // NULs go before the length is measured, so they don't use up any of it.
    out.remove(QChar(u'\0'));
    if (out.size() > maxLength) {
        // With maxLength 10 and 12 units of text, cut is 9 and the result has 10 units. If the
        // unit at index 8 is a high surrogate, cut drops to 8 and the result has 9.
        qsizetype cut = maxLength - 1; // room for the ellipsis
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + QChar(0x2026);
    }
    return out;
}

} // namespace NotificationText

DesktopNotifications::DesktopNotifications(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection), m_appIcon(AppIcon::notificationIcon()) {
    // No sender is named here: naming the service would make the connection look
    // its owner up with a blocking call. The sender of each signal is checked
    // against the server that handed out the id instead.
    m_connection.connect(QString(), path, interfaceName, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_connection.connect(QString(), path, interfaceName, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    // Sent just before the click's ActionInvoked: on Wayland, the window that click
    // opens may take the focus only with it.
    m_connection.connect(QString(), path, interfaceName, QStringLiteral("ActivationToken"), this,
                         SLOT(onActivationToken(uint, QString, QDBusMessage)));
    m_ownerWatcher = new QDBusServiceWatcher(interfaceName, m_connection,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DesktopNotifications::onOwnerChanged);
}

DesktopNotifications &DesktopNotifications::shared() {
    // Lives as long as the process; the session bus connection outlives every window.
    static DesktopNotifications *instance = new DesktopNotifications(QDBusConnection::sessionBus());
    return *instance;
}

// Both paths are tied to this object, so destroying it drops the outstanding callbacks. Callers
// rely on that when their callbacks capture `this`.
void DesktopNotifications::callAsync(const QDBusMessage &call,
                                     std::function<void(const QDBusMessage &)> done) {
    if (!m_connection.isConnected()) {
        // A connection that never reached a bus gives a pending call that never
        // finishes; answer in a later turn, as a bus would.
        const QDBusMessage error =
            call.createErrorReply(QDBusError::Disconnected, QStringLiteral("Not connected"));
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher *w) {
                // The watcher is still emitting its signal, so it can't be deleted outright; it
                // stays valid for the reply() below.
                w->deleteLater();
                done(w->reply());
            });
}

void DesktopNotifications::takeCapabilities(const QDBusMessage &reply) {
    // An error reply counts as a refusal. A reply without arguments still authorizes but clears
    // the list, so no capabilities of an earlier answer linger.
    m_authorized = reply.type() == QDBusMessage::ReplyMessage;
    if (m_authorized && !reply.arguments().isEmpty())
        m_capabilities = reply.arguments().constFirst().toStringList();
    else
        m_capabilities.clear();
}

void DesktopNotifications::requestAuthorization(std::function<void(bool)> done) {
    const QDBusMessage call = QDBusMessage::createMethodCall(interfaceName, path, interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    // The answer is stored before `done` runs, so the callback sees current values; sendNotify()
    // depends on this for its markup decision.
    callAsync(call, [this, done = std::move(done)](const QDBusMessage &reply) {
        takeCapabilities(reply);
        if (done)
            done(m_authorized);
    });
}

void DesktopNotifications::post(const QString &identifier, const QString &title,
                                const QString &body, bool playSound) {
    // The strings are captured by value because the answer arrives after post() has returned.
    requestAuthorization([this, identifier, title, body, playSound](bool authorized) {
        if (authorized)
            sendNotify(identifier, title, body, playSound);
        else
            emit postFinished(identifier, false);
    });
}

void DesktopNotifications::sendNotify(const QString &identifier, const QString &title,
                                      const QString &body, bool playSound) {
    QString text = NotificationText::forBus(body, maxBodyLength);
    // A server that reads markup in bodies would take command output as tags and
    // entities; everything we show is plain text.
    if (m_capabilities.contains(QStringLiteral("body-markup")))
        text = NotificationText::escapeMarkup(text);

    QVariantMap hints;
    // The server finds our name and icon through our desktop entry.
    hints.insert(QStringLiteral("desktop-entry"), AppIdentity::bundleIdentifier());
    if (playSound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(failureSound));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(interfaceName, path, interfaceName,
                                                       QStringLiteral("Notify"));
    call << AppIdentity::displayName() // app_name
         << uint(0)                    // replaces_id: every notification is new
         << m_appIcon << NotificationText::forBus(title, maxBodyLength) << text
         << QStringList{defaultAction, L("settings.tab.history")} << hints
         << int(-1); // expire_timeout: the server's default
    callAsync(call, [this, identifier](const QDBusMessage &reply) {
        const bool ok = reply.type() == QDBusMessage::ReplyMessage &&
                        !reply.arguments().isEmpty() && reply.signature() == QLatin1String("u");
        if (ok)
            remember(reply.service(), reply.arguments().constFirst().toUInt(), identifier);
        emit postFinished(identifier, ok);
    });
}

void DesktopNotifications::remember(const QString &server, uint id, const QString &identifier) {
    // A server that keeps every notification would have us keep them all: the
    // oldest is forgotten, and only the range of the numbers forgotten is kept.
    m_posted.push_back({server, id, identifier});
    if (m_posted.size() <= std::size_t(maxRememberedPosts))
        return;
    const Posted &oldest = m_posted.front();
    const auto it = m_forgotten.find(oldest.server);
    if (it == m_forgotten.end()) {
        m_forgotten.insert(oldest.server, {oldest.id, oldest.id});
    } else {
        it->lowest = qMin(it->lowest, oldest.id);
        it->highest = qMax(it->highest, oldest.id);
    }
    m_posted.pop_front();
}

std::deque<DesktopNotifications::Posted>::iterator
DesktopNotifications::findPosted(const QString &server, uint id) {
    return std::find_if(m_posted.begin(), m_posted.end(), [&](const Posted &posted) {
        return posted.id == id && posted.server == server;
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey,
                                           const QDBusMessage &message) {
    if (actionKey != defaultAction)
        return;
    const auto posted = findPosted(message.service(), id);
    if (posted != m_posted.end()) {
        emit activated(posted->identifier);
        return;
    }
    // A forgotten one is ours as far as can be told (another client's notification
    // numbered in between looks the same). Any click opens the same place, so none
    // is needed.
    if (isForgotten(message.service(), id))
        emit activated(QString());
}

bool DesktopNotifications::isForgotten(const QString &server, uint id) const {
    const auto forgotten = m_forgotten.constFind(server);
    return forgotten != m_forgotten.constEnd() && id >= forgotten->lowest &&
           id <= forgotten->highest;
}

void DesktopNotifications::onActivationToken(uint id, const QString &token,
                                             const QDBusMessage &message) {
    if (findPosted(message.service(), id) != m_posted.end() || isForgotten(message.service(), id))
        WindowActivation::offerToken(token);
}

void DesktopNotifications::onNotificationClosed(uint id, uint, const QDBusMessage &message) {
    const auto posted = findPosted(message.service(), id);
    if (posted != m_posted.end())
        m_posted.erase(posted);
}

void DesktopNotifications::onOwnerChanged(const QString &, const QString &oldOwner,
                                          const QString &newOwner) {
    // The old server's notifications are gone with it.
    if (!oldOwner.isEmpty()) {
        std::erase_if(m_posted, [&](const Posted &posted) { return posted.server == oldOwner; });
        m_forgotten.remove(oldOwner);
    }
    if (newOwner.isEmpty()) {
        m_authorized = false;
        m_capabilities.clear();
    }
}
