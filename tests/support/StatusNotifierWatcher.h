#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

class PrivateBus;

// A StatusNotifierItem watcher of the test's own, as a tray host runs one: owns
// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher on its own connection and
// records the items that register. Whether a host is registered is the test's to say.
//
//   StatusNotifierWatcher watcher(bus);
//   QVERIFY(watcher.start());
//   QTRY_COMPARE(watcher.items().size(), 1);
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StatusNotifierWatcher(PrivateBus &bus, bool hostRegistered = true,
                                   QObject *parent = nullptr);
    ~StatusNotifierWatcher() override;

    // Exports the object and takes the name; false when either fails.
    bool start();
    void stop();

    // A host comes: the property turns true and the signal goes out.
    void registerHost();

    // As registered: the service name an item sent, or the sender's unique name
    // followed by the path when it sent a path.
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return m_hostRegistered; }
    int protocolVersion() const { return 0; }
    // The unique bus name each registration came from, in order.
    QStringList senders() const { return m_senders; }

    // How many registrations to come are taken and then forgotten, as a host does
    // whose reading of the item fails.
    int dropRegistrations = 0;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &service);

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    QDBusConnection m_connection;
    bool m_hostRegistered;
    bool m_started = false;
    QStringList m_items;
    QStringList m_senders;
};
