#include "shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A plain Unix socket rather than Qt's local sockets: those live in the network
// library, which the start-up would otherwise have to load before the first menu.

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";
// The running copy may be between taking the lock and listening.
constexpr int kHandOverMs = 5000;
// Longer than any request; a client sending more is dropped.
constexpr qsizetype kMaxRequest = 64;

bool socketAddress(const QString &path, sockaddr_un &address) {
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// One connected client of the running copy: reads its request line, answers it.
class ActivationClient final : public QObject {
public:
    ActivationClient(int fd, SingleInstance *instance, std::function<void()> activated)
        : QObject(instance), m_fd(fd), m_activated(std::move(activated)) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ActivationClient::readable);
    }
    ~ActivationClient() override {
        delete m_notifier;
        ::close(m_fd);
    }

private:
    void readable() {
        char buffer[kMaxRequest];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            finish();
            return;
        }
        m_request.append(buffer, qsizetype(n));
        const qsizetype newline = m_request.indexOf('\n');
        if (newline < 0) {
            if (m_request.size() >= kMaxRequest)
                finish();
            return;
        }
        if (m_request.left(newline + 1) == kActivate) {
            ::send(m_fd, kAnswer.data(), size_t(kAnswer.size()), MSG_NOSIGNAL);
            finish();
            m_activated();
        } else {
            finish();
        }
    }

    void finish() {
        m_notifier->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    std::function<void()> m_activated;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_request;
};

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &folder, QObject *parent)
    : QObject(parent) {
    const QString dir = folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                            : folder;
    m_socketPath = dir + QLatin1Char('/') + key + QStringLiteral(".socket");
    m_lockPath = dir + QLatin1Char('/') + key + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (m_listener >= 0) {
        delete m_notifier;
        ::close(m_listener);
        QFile::remove(m_socketPath);
    }
    // The lock file stays: removing it could let a start that opened it just before
    // lock a file no later start would see.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

SingleInstance::Lock SingleInstance::takeLock() {
    const QByteArray path = QFile::encodeName(m_lockPath);
    // Nothing is written to the file and nothing synced: the lock is the kernel's and
    // lives only as long as this process.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = systemError();
            return Lock::failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Lock::held;
            m_error = QString::fromLocal8Bit(std::strerror(error));
            return Lock::failed;
        }
        // The lock counts only while the file is still the one at the path: a copy
        // that removed it on leaving (as older releases did) may have let another
        // start make a new one meanwhile.
        struct stat locked {
        }, current{};
        if (::fstat(fd, &locked) == 0 && ::stat(path.constData(), &current) == 0 &&
            locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
            m_lockFd = fd;
            return Lock::taken;
        }
        ::close(fd);
    }
    m_error = QStringLiteral("the lock file keeps being replaced");
    return Lock::failed;
}

SingleInstance::Role SingleInstance::start() {
    if (!QDir().mkpath(QFileInfo(m_socketPath).absolutePath())) {
        m_error = QStringLiteral("cannot make the folder of ") + m_socketPath;
        return Role::failed;
    }
    switch (takeLock()) {
    case Lock::held:
        return handOver();
    case Lock::failed:
        m_error =
            QStringLiteral("cannot take the lock ") + m_lockPath + QStringLiteral(": ") + m_error;
        return Role::failed;
    case Lock::taken:
        break;
    }
    // From here on we are the one copy; a socket we cannot listen on only makes a
    // later start find us unreachable.
    sockaddr_un address;
    if (!socketAddress(m_socketPath, address)) {
        m_error = QStringLiteral("the socket path is too long: ") + m_socketPath;
        return Role::primary;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = systemError();
        return Role::primary;
    }
    // A socket file left by a copy that was killed would keep us from listening.
    ::unlink(address.sun_path);
    // Only this user may connect.
    const mode_t oldMask = ::umask(0077);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(fd, 8) != 0) {
        m_error = systemError();
        ::close(fd);
        return Role::primary;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const int client =
                ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                break;
            new ActivationClient(client, this, [this] { emit activationRequested(); });
        }
    });
    return Role::primary;
}

SingleInstance::Role SingleInstance::handOver() {
    sockaddr_un address;
    if (!socketAddress(m_socketPath, address))
        return Role::unreachable;
    QDeadlineTimer deadline(kHandOverMs);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Role::unreachable;
        bool answered = false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::send(fd, kActivate.data(), size_t(kActivate.size()), MSG_NOSIGNAL) ==
                ssize_t(kActivate.size())) {
            QByteArray answer;
            while (!answer.contains('\n') && answer.size() < kMaxRequest) {
                pollfd wait{fd, POLLIN, 0};
                const int ready = ::poll(&wait, 1, int(qMax<qint64>(1, deadline.remainingTime())));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                    break;
                char buffer[kMaxRequest];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                answer.append(buffer, qsizetype(n));
            }
            answered = answer.startsWith(kAnswer.toByteArray());
        }
        ::close(fd);
        if (answered)
            return Role::handedOver;
        QThread::msleep(50);
    }
    return Role::unreachable;
}
