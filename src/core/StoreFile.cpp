#include "core/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StoreFile::StoreFile(QString path, const Clock &clock) : m_path(std::move(path)), m_clock(clock) {}

namespace {

bool somethingAt(const QString &path) {
    // A dangling link is something too: it is kept, not written through.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Whether a save may put a new file where `path` leads (through its links): only
// over a regular file, or where nothing is yet.
bool replaceable(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return S_ISREG(info.st_mode);
    return errno == ENOENT;
}

StoreFile::WriteHook &writeHook() {
    static StoreFile::WriteHook hook;
    return hook;
}

StoreFile::SyncHook &syncHook() {
    static StoreFile::SyncHook hook;
    return hook;
}

bool syncToDisk(int fd) {
    if (const StoreFile::SyncHook &hook = syncHook())
        return hook();
    return ::fsync(fd) == 0;
}

StoreFile::Identity identityOf(const struct stat &info) {
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void StoreFile::setWriteHookForTesting(WriteHook hook) {
    writeHook() = std::move(hook);
}

void StoreFile::setSyncHookForTesting(SyncHook hook) {
    syncHook() = std::move(hook);
}

StoreFile::Contents StoreFile::read() const {
    // Non-blocking, so a pipe at the path cannot hold the start; the type is then
    // checked on what was opened, not on the name, which may change meanwhile.
    const QByteArray name = QFile::encodeName(m_path);
    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return {errno == ENOENT && !somethingAt(m_path) ? State::missing : State::unreadable, {}};
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return {State::unreadable, {}};
    const Identity identity = identityOf(info);
    if (!S_ISREG(info.st_mode) || info.st_size > maxFileBytes)
        return {State::unreadable, {}, identity};

    // The size is a hint only: the file may grow or shrink while it is read.
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxFileBytes)
                return {State::unreadable, {}, identity};
            bytes.resize(qMin<qsizetype>(used * 2 + 4096, maxFileBytes + 1));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {State::unreadable, {}, identity};
        if (n == 0)
            break;
        used += n;
    }
    if (used > maxFileBytes)
        return {State::unreadable, {}, identity};
    bytes.truncate(used);
    return {State::read, std::move(bytes), identity};
}

std::optional<StoreFile::Identity> StoreFile::identity() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

bool StoreFile::setAside() {
    if (!somethingAt(m_path))
        return true; // gone meanwhile: nothing left to keep
    const QString stamp =
        m_clock.now().toDateTime().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    // QFile::rename never replaces an existing file, so an earlier copy stays.
    for (int n = 1; n <= 100; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (somethingAt(target))
            continue;
        if (!QFile::rename(m_path, target))
            return false;
        m_setAsidePath = target;
        return true;
    }
    return false;
}

bool StoreFile::write(const QByteArray &bytes) {
    if (m_keepPending) {
        if (!setAside())
            return false;
        m_keepPending = false;
    }
    // The save replaces what the path leads to, through any links; only a regular
    // file may be replaced, never a device, a pipe or a socket a link points at.
    if (!replaceable(m_path))
        return false;
    // Unbuffered: a buffered save file keeps a small write back until commit,
    // where a failure to write it (a full disk) goes unnoticed and an empty or cut
    // file replaces the old one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    bool written = false;
    if (const WriteHook &hook = writeHook())
        written = hook(bytes.constData(), bytes.size()) == bytes.size() &&
                  file.write(bytes) == bytes.size();
    else
        written = file.write(bytes) == bytes.size();
    // Some file systems report a lack of space only when the data reaches the
    // disk; that, too, must be known before the rename.
    if (written)
        written = file.flush() && syncToDisk(file.handle());
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
