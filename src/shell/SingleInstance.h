#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One copy of the application per user. The first start holds a lock file and
// listens on a local socket beside it, in the user's runtime folder; a later start
// finds the lock held, tells the running copy over the socket and steps aside. A
// lock left by a copy that was killed is taken over.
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

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_error;
};
