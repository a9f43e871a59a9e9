#include "StatusNotifierWatcher.h"

#include "PrivateBus.h"

#include <QDBusConnectionInterface>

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
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(objectPath, this,
                                     QDBusConnection::ExportScriptableContents |
                                         QDBusConnection::ExportAllProperties))
        return false;
    const auto reply = m_connection.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(objectPath);
        return false;
    }
    m_started = true;
    return true;
}

void StatusNotifierWatcher::stop() {
    if (!m_started)
        return;
    m_started = false;
    if (m_connection.isConnected()) {
        m_connection.unregisterService(serviceName);
        m_connection.unregisterObject(objectPath);
    }
}

void StatusNotifierWatcher::registerHost() {
    m_hostRegistered = true;
    emit StatusNotifierHostRegistered();
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service) {
    const QString sender = calledFromDBus() ? message().service() : QString();
    m_senders << sender;
    const QString entry = service.startsWith(u'/') ? sender + service : service;
    if (!m_items.contains(entry))
        m_items << entry;
    emit StatusNotifierItemRegistered(entry);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) {
    registerHost();
}
