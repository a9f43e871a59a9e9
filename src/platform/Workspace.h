#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QString>

#include <functional>

class QObject;

// The desktop's workspace: showing files in the file manager and their icons.
namespace Workspace {

// Shows the file or folder at `path` selected in the user's file manager, through
// org.freedesktop.FileManager1 on the session bus; when no file manager answers
// there, opens the folder that holds it with xdg-open instead. Returns at once; the
// path travels as an argument and never through a shell. When neither can show it
// (no file manager on the bus, and xdg-open missing or failing), `noFileManager`
// is called in a later turn of this thread, while `context` still exists.
void revealInFileManager(const QString &path, QObject *context = nullptr,
                         std::function<void()> noFileManager = {});
// The same through `bus` (a disconnected one: straight to xdg-open).
void revealInFileManager(const QString &path, const QDBusConnection &bus, QObject *context,
                         std::function<void()> noFileManager);

// The desktop's icon for the file or folder at `path` (a generic one when it
// does not exist).
QIcon iconForFile(const QString &path);

} // namespace Workspace
