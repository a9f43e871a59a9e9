#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

// One copy of the application per user. The first start holds a lock on a file and
// listens on a Unix socket beside it, in the user's runtime folder (or, where that
// is missing or not the user's own, a private folder in the user's cache); a later
// start finds the lock held, tells the running copy over the socket and steps aside.
// The lock is the kernel's (flock), so it goes with the process that holds it: a copy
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
    // `folder`, by default the one defaultFolder() finds.
    explicit SingleInstance(const QString &key, const QString &folder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // `activationToken` travels with the hand-over, for the running copy to bring its
    // window forward with (a launcher's XDG_ACTIVATION_TOKEN); one it could not carry
    // is left out.
    Role start(const QString &activationToken = QString());
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a folder of
    // this user's that only this user may enter; otherwise <cache>/<key>/runtime, made
    // private (0700). Empty, with `error` set, when neither can be had.
    static QString defaultFolder(const QString &key, QString *error = nullptr);

    // What a start that steps aside says (one line) and exits with; nothing for a
    // start that runs.
    struct Leaving {
        int exitCode;
        QString message;
    };
    static std::optional<Leaving> leaving(Role role, const QString &appName);

signals:
    // A later start asked this copy to show itself; `activationToken` is the one it
    // brought, or empty.
    void activationRequested(const QString &activationToken);

private:
    Role handOver(QByteArray request);
    enum class Lock { taken, held, failed };
    Lock takeLock();

    QString m_key;
    QString m_folder;
    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;   // open for as long as this copy runs
    int m_listener = -1; // the listening socket of the running copy
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};
