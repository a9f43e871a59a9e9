#pragma once

#include <QDBusConnection>
#include <QString>

class QObject;

// A fake service's place on a bus: `object` at `path` under the well-known `name`.
// Publishing does not queue for the name, so it fails at once when another holder
// has it; a failed publish leaves nothing registered.
bool publishService(QDBusConnection &connection, const QString &name, const QString &path,
                    QObject *object, QDBusConnection::RegisterOptions options);
// Gives the name and the path up again; nothing happens on a closed connection.
void withdrawService(QDBusConnection &connection, const QString &name, const QString &path);
