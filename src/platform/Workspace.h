#pragma once

#include <QIcon>
#include <QString>

// The desktop's workspace: showing files in the file manager and their icons.
namespace Workspace {

// Shows the file or folder at `path` selected in the user's file manager, through
// org.freedesktop.FileManager1 on the session bus; when no file manager answers
// there, opens the containing folder with xdg-open instead. Returns at once; the
// path travels as an argument and never through a shell.
void revealInFileManager(const QString &path);

// The desktop's icon for the file or folder at `path` (a generic one when it
// does not exist).
QIcon iconForFile(const QString &path);

} // namespace Workspace
