#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A D-Bus session bus of the test's own: a dbus-daemon started in the constructor
// with a configuration that knows no services to activate (so nothing installed
// on the machine answers on it), stopped by stop() or the destructor, and by the
// kernel when the test process dies without either (a crash). Needs no session bus
// in the environment and works as root.
//
//   PrivateBus bus;
//   QVERIFY2(bus.isValid(), qPrintable(bus.errorString()));
//   QDBusConnection client = bus.connect();
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString errorString() const { return m_error; }
    // The address clients connect to ("unix:path=...,guid=...").
    QString address() const { return m_address; }
    // The daemon's process id while it runs, else 0.
    qint64 daemonProcessId() const;

    // A new connection of its own to this bus, closed when the bus stops.
    // `label` only helps to tell connections apart in a debugger.
    QDBusConnection connect(const QString &label = QStringLiteral("client"));

    // Closes every connection made by connect() and ends the daemon.
    void stop();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connectionNames;
};
