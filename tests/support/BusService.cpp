/*
 * Puts an object on a bus and claims its name as one step that either succeeds whole or is rolled
 * back, with a matching withdrawal.
 */
#include "BusService.h"

#include <QDBusConnectionInterface>

bool publishService(QDBusConnection &connection, const QString &name, const QString &path,
                    QObject *object, QDBusConnection::RegisterOptions options) {
    if (!connection.isConnected())
        return false;
    // The object goes first, so a client that sees the name appear can already reach it.
    if (!connection.registerObject(path, object, options))
        return false;
    const auto reply =
        connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(path);
        return false;
    }
    return true;
}

void withdrawService(QDBusConnection &connection, const QString &name, const QString &path) {
    if (!connection.isConnected())
        return;
    // The reverse order of publishing, so the name is not advertised without its object.
    connection.unregisterService(name);
    connection.unregisterObject(path);
}
