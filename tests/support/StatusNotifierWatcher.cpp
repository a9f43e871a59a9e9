/*
 * Plays the tray's registration service on a test bus: items announce themselves through a D-Bus
 * slot, and the resulting list is served as a property and announced by signal. start() must
 * succeed before clients can reach it.
 */
#include "StatusNotifierWatcher.h"

#include "BusService.h"
#include "PrivateBus.h"

#include <QDBusMessage>

namespace {
const QString serviceName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString objectPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

StatusNotifierWatcher::StatusNotifierWatcher(PrivateBus &bus, bool hostRegistered, QObject *parent)
    : QObject(parent), m_connection(bus.connect(QStringLiteral("watcher"))),
      m_hostRegistered(hostRegistered) {}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    stop();
}

bool StatusNotifierWatcher::start() {
    if (!publishService(m_connection, serviceName, objectPath, this,
                        QDBusConnection::ExportScriptableContents |
                            QDBusConnection::ExportAllProperties))
        return false;
    m_started = true;
    return true;
}

void StatusNotifierWatcher::stop() {
    if (!m_started)
        return;
    m_started = false;
    withdrawService(m_connection, serviceName, objectPath);
}

void StatusNotifierWatcher::registerHost() {
    // Set before the signal, so a client that reads the property in response already sees true.
    m_hostRegistered = true;
    emit StatusNotifierHostRegistered();
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service) {
    // A direct call from the test has no D-Bus message to read, so its sender is recorded as
    // empty.
    const QString sender = calledFromDBus() ? message().service() : QString();
    m_senders << sender;
    // The sender is already noted here, but no item is listed and no signal goes out, while the
    // caller still gets a normal reply.
    if (dropRegistrations > 0) {
        --dropRegistrations;
        return;
    }
    // A path "/Item" sent by ":1.7" becomes ":1.7/Item". Registering the same entry again keeps
    // one copy but still emits the signal.
    const QString entry = service.startsWith(u'/') ? sender + service : service;
    if (!m_items.contains(entry))
        m_items << entry;
    emit StatusNotifierItemRegistered(entry);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) {
    registerHost();
}
