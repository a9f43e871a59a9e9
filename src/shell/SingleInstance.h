#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One copy of the application per user. The first start holds a lock on a file and
// listens on a Unix socket beside it, in the user's runtime folder; a later start
// finds the lock held, tells the running copy over the socket and steps aside. The
// lock is the kernel's (flock), so it goes with the process that holds it: a copy
// that was killed leaves its file behind but never its lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,     // this copy runs
        handedOver,  // another copy runs and was told
        unreachable, // another copy holds the lock but did not answer
        failed,      // no lock could be made (errorString() says why)
    };

    // `key` names the lock and the socket (the bundle identifier); both live in
    // `folder`, by default the runtime folder.
    explicit SingleInstance(const QString &key, const QString &folder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    Role start();
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

signals:
    // A later start asked this copy to show itself.
    void activationRequested();

private:
    Role handOver();
    enum class Lock { taken, held, failed };
    Lock takeLock();

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;   // open for as long as this copy runs
    int m_listener = -1; // the listening socket of the running copy
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};
