#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Desktop entry (.desktop) files as the freedesktop rules lay them out: where they
// live and what their [Desktop Entry] group says. QtCore only, so the `open` program
// builds this file in as well.
namespace DesktopEntryFile {

// The "applications" folders of the XDG data folders, in priority order, each once.
QStringList applicationFolders();

// A desktop entry is small; a larger file is no entry and is not read at all.
constexpr qint64 maxEntryBytes = 256 * 1024;

// The contents of the entry file at `path`, or why it was not read. Only a regular file
// of at most maxEntryBytes is read; opening never blocks (a pipe at the path cannot hold
// the caller), and the type and size are checked on what was opened, not on the name.
std::variant<QByteArray, QString> readEntry(const QString &path);

// The keys of the [Desktop Entry] group with their values, the general escapes
// (\s \n \t \r \\) undone; any other backslash is kept for the Exec rules, which have
// their own. A key given twice keeps its last value.
QHash<QString, QString> mainGroup(const QByteArray &contents);

// Visits every entry file of every applications folder with its id (a subfolder's name
// joins with '-'): the folders in priority order, each one's files by path. Stops when
// `visit` returns false.
void forEachEntry(const std::function<bool(const QString &id, const QString &path)> &visit);

// The entry file of a desktop-file id ("org.example.Editor.desktop"; "vendor-tool.desktop"
// may also live at applications/vendor/tool.desktop), the first folder's winning.
std::optional<QString> findById(const QString &id);

} // namespace DesktopEntryFile
