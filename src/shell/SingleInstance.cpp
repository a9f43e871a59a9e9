#include "shell/SingleInstance.h"

#include "platform/WindowActivation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A plain Unix socket rather than Qt's local sockets: those live in the network
// library, which the start-up would otherwise have to load before the first menu.

namespace {

// A request is "activate\n", or "activate <token>\n" with an activation token.
constexpr QByteArrayView kActivate = "activate";
constexpr QByteArrayView kAnswer = "ok\n";
// The running copy may be between taking the lock and listening.
constexpr int kHandOverMs = 5000;
// Longer than any request; a client sending more is dropped.
constexpr qsizetype kMaxRequest = WindowActivation::kMaxTokenBytes + 16;
// A client that has not sent its whole request by then is dropped, so clients that
// connect and send nothing cannot hold descriptors of the running copy.
constexpr int kClientTimeoutMs = 1000;

// The token of a request, or empty when what was sent is not one.
QString tokenOf(QByteArrayView bytes) {
    const QString token = QString::fromUtf8(bytes);
    return WindowActivation::isToken(token) ? token : QString();
}

// A folder of this user's only: a real directory (not a link), owned by the user,
// closed to everyone else.
bool isPrivateFolder(const QByteArray &path) {
    struct stat info {};
    return !path.isEmpty() && path.startsWith('/') && ::lstat(path.constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes `path` (its parent existing) a private folder: created 0700, or, when it is
// already this user's own directory, closed to others.
bool makePrivateFolder(const QByteArray &path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return isPrivateFolder(path);
}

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
    ActivationClient(int fd, SingleInstance *instance,
                     std::function<void(const QString &)> activated)
        : QObject(instance), m_fd(fd), m_activated(std::move(activated)) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ActivationClient::readable);
        QTimer::singleShot(kClientTimeoutMs, this, &ActivationClient::finish);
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
        const QByteArrayView line = QByteArrayView(m_request).first(newline);
        QString token;
        bool valid = line == kActivate;
        if (!valid && line.startsWith(kActivate) && line.size() > kActivate.size() &&
            line[kActivate.size()] == ' ') {
            const QByteArrayView given = line.sliced(kActivate.size() + 1);
            valid = true;
            token = tokenOf(given);
        }
        finish();
        if (valid) {
            ::send(m_fd, kAnswer.data(), size_t(kAnswer.size()), MSG_NOSIGNAL);
            m_activated(token);
        }
    }

    void finish() {
        m_notifier->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    std::function<void(const QString &)> m_activated;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_request;
};

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &folder, QObject *parent)
    : QObject(parent), m_key(key), m_folder(folder) {}

QString SingleInstance::defaultFolder(const QString &key, QString *error) {
    // Read here rather than through Qt, whose fallback for a missing runtime folder is
    // a name in the shared temporary folder that another user can take first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            const passwd *user = ::getpwuid(::geteuid());
            home = user && user->pw_dir ? QByteArray(user->pw_dir) : QByteArray();
        }
        cache = home.startsWith('/') && home != "/" ? home + "/.cache" : QByteArray();
    }
    if (cache.isEmpty() || key.isEmpty()) {
        if (error)
            *error = QStringLiteral("neither a runtime folder nor a home folder is set");
        return {};
    }
    const QByteArray ours = cache + '/' + QFile::encodeName(key);
    const QByteArray folder = ours + "/runtime";
    if (!QDir().mkpath(QFile::decodeName(cache)) || !makePrivateFolder(ours) ||
        !makePrivateFolder(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the private folder ") + QFile::decodeName(folder);
        return {};
    }
    return QFile::decodeName(folder);
}

std::optional<SingleInstance::Leaving> SingleInstance::leaving(Role role, const QString &appName) {
    switch (role) {
    case Role::handedOver:
        return Leaving{0, appName + QStringLiteral(" is already running; its windows were "
                                                   "brought forward.")};
    case Role::unreachable:
        return Leaving{1, appName + QStringLiteral(" is already running but did not answer.")};
    case Role::failed: // better a second copy than none
    case Role::primary:
        break;
    }
    return std::nullopt;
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

SingleInstance::Role SingleInstance::start(const QString &activationToken) {
    QString folder = m_folder;
    if (folder.isEmpty()) {
        folder = defaultFolder(m_key, &m_error);
        if (folder.isEmpty())
            return Role::failed;
    } else if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot make the folder ") + folder;
        return Role::failed;
    }
    m_socketPath = folder + QLatin1Char('/') + m_key + QStringLiteral(".socket");
    m_lockPath = folder + QLatin1Char('/') + m_key + QStringLiteral(".lock");
    switch (takeLock()) {
    case Lock::held: {
        QByteArray request = kActivate.toByteArray();
        if (WindowActivation::isToken(activationToken))
            request += ' ' + activationToken.toUtf8();
        return handOver(request + '\n');
    }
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
            new ActivationClient(client, this,
                                 [this](const QString &token) { emit activationRequested(token); });
        }
    });
    return Role::primary;
}

SingleInstance::Role SingleInstance::handOver(QByteArray request) {
    sockaddr_un address;
    if (!socketAddress(m_socketPath, address))
        return Role::unreachable;
    QDeadlineTimer deadline(kHandOverMs);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Role::unreachable;
        bool answered = false;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (connected && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
                             ssize_t(request.size())) {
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
        // A copy of an older release drops a request with a token: the next tries go
        // without.
        if (connected)
            request = kActivate.toByteArray() + '\n';
        QThread::msleep(50);
    }
    return Role::unreachable;
}
