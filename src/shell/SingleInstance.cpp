#include "shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";
// The running copy may be between taking the lock and listening.
constexpr int kHandOverMs = 5000;

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &folder, QObject *parent)
    : QObject(parent) {
    const QString dir =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                         : folder;
    m_socketPath = dir + QLatin1Char('/') + key + QStringLiteral(".socket");
    m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + key + QStringLiteral(".lock"));
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

SingleInstance::Role SingleInstance::start() {
    if (!QDir().mkpath(QFileInfo(m_socketPath).absolutePath())) {
        m_error = QStringLiteral("cannot make the folder of ") + m_socketPath;
        return Role::failed;
    }
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return handOver();
        m_error = QStringLiteral("cannot take the lock beside ") + m_socketPath;
        return Role::failed;
    }
    // A socket file left by a copy that was killed would keep us from listening.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // We still are the one copy; a later start finds us unreachable.
        m_error = m_server->errorString();
        return Role::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                const QByteArray line = client->readLine(64);
                if (line == kActivate) {
                    client->write(kAnswer.data(), kAnswer.size());
                    client->disconnectFromServer();
                    emit activationRequested();
                } else {
                    client->abort();
                }
            });
        }
    });
    return Role::primary;
}

SingleInstance::Role SingleInstance::handOver() {
    QDeadlineTimer deadline(kHandOverMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(kActivate.data(), kActivate.size());
            QByteArray answer;
            while (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) ||
                   socket.bytesAvailable() > 0) {
                answer += socket.readAll();
                if (answer.contains('\n'))
                    break;
            }
            if (answer.startsWith(kAnswer.toByteArray()))
                return Role::handedOver;
        }
        QThread::msleep(50);
    }
    return Role::unreachable;
}
