/*
 * Asks a file manager over D-Bus to select a path and leaves the reply to a watcher, so the caller
 * need not wait for it. Both ways this can fail, no session bus at the start or an error reply
 * later, end in the same xdg-open fallback. The icon lookup is a separate, direct call.
 */
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

void openContainingFolder(const QString &path) {
    const QFileInfo info(path);
    // A real folder is opened itself; a file, a missing path or a link to a folder opens its
    // parent, so /home/a/notes.txt gives /home/a.
    const QString folder = info.isDir() && !info.isSymLink() ? info.absoluteFilePath()
                                                             : info.absolutePath();
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

} // namespace

void Workspace::revealInFileManager(const QString &path) {
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // The watcher has no parent and is its own connection context, so the handler must delete it
    // once the reply or the 5-second timeout arrives.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [absolute](QDBusPendingCallWatcher *w) {
                         // No file manager on the bus (or it failed): fall back.
                         if (QDBusPendingReply<>(*w).isError())
                             openContainingFolder(absolute);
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
