#include "platform/Workspace.h"

#include "platform/ChildProcess.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits on the event loop for a started xdg-open to end, then reaps it and tells
// whether it failed. It may run as long as the program it started, so it lives
// apart from whoever asked.
class OpenerWatch : public QObject {
public:
    OpenerWatch(pid_t pid, std::function<void(bool failed)> done)
        : m_pid(pid), m_done(std::move(done)) {
        const int fd = ChildProcess::openPidFd(pid);
        if (fd >= 0) {
            m_pidFd = fd;
            auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &OpenerWatch::check);
        } else {
            // No process descriptor from this kernel: look now and then.
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, &OpenerWatch::check);
            timer->start(100);
        }
    }
    ~OpenerWatch() override {
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }

private:
    void check() {
        int status = 0;
        pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        while (ended < 0 && errno == EINTR)
            ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0)
            return;
        // Reaped elsewhere (ended < 0): how it went is unknown, so nothing is said.
        // Status 2 is a path that has gone meanwhile, which shows nothing either.
        const bool failed =
            ended > 0 && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                                  WEXITSTATUS(status) != 2));
        m_done(failed);
        deleteLater();
    }

    pid_t m_pid;
    int m_pidFd = -1;
    std::function<void(bool)> m_done;
};

// Called in a later turn, and only while the context lives.
std::function<void()> toldLater(QObject *context, std::function<void()> noFileManager) {
    if (!context || !noFileManager)
        return {};
    return [context = QPointer<QObject>(context), noFileManager = std::move(noFileManager)] {
        if (context)
            QTimer::singleShot(0, context.data(), noFileManager);
    };
}

void openContainingFolder(const QString &absolute, const std::function<void()> &failed) {
    const QString folder = QFileInfo(absolute).absolutePath();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    pid_t pid = -1;
    if (program.isEmpty() ||
        ChildProcess::spawn({.arguments = ChildProcess::toLocal8Bit({program, folder}),
                             .environment = ChildProcess::environmentWithToolFolder(QString()),
                             .nullInput = true,
                             .nullOutput = true,
                             .newSession = true},
                            &pid) != 0) {
        if (failed)
            failed();
        return;
    }
    new OpenerWatch(pid, [failed](bool didFail) {
        if (didFail && failed)
            failed();
    });
}

} // namespace

void Workspace::revealInFileManager(const QString &path, QObject *context,
                                    std::function<void()> noFileManager) {
    revealInFileManager(path, QDBusConnection::sessionBus(), context, std::move(noFileManager));
}

void Workspace::revealInFileManager(const QString &path, const QDBusConnection &bus,
                                    QObject *context, std::function<void()> noFileManager) {
    if (path.isEmpty())
        return;
    // Cleaned, so a folder written with a trailing "/" is shown in its parent too.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const std::function<void()> failed = toldLater(context, std::move(noFileManager));
    if (!bus.isConnected()) {
        openContainingFolder(absolute, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // Fully encoded: a file manager may take a blank or a non-ASCII letter in a URI
    // for the end of it or for another file.
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [absolute, failed](QDBusPendingCallWatcher *w) {
                         // No file manager on the bus (or it failed): fall back.
                         if (QDBusPendingReply<>(*w).isError())
                             openContainingFolder(absolute, failed);
                         w->deleteLater();
                     });
}

QIcon Workspace::iconForFile(const QString &path) {
    static QFileIconProvider provider;
    const QFileInfo info(path);
    if (!info.exists())
        return provider.icon(QFileIconProvider::File);
    return provider.icon(info);
}
