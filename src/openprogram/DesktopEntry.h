#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The parts of a desktop entry (.desktop file) needed to launch it with one target.
struct DesktopEntry {
    QString filePath;
    QString name;
    QString icon;
    QString exec;
};

namespace DesktopEntries {

// Reads the [Desktop Entry] group; an error text when it is no launchable application.
std::variant<DesktopEntry, QString> read(const QString &filePath);

// The first application entry, in the XDG data folders' order and then by name, whose
// Exec line runs `program` by that bare name (as "Exec=xterm" does), so a program
// named without its entry still follows the entry's rules.
std::optional<QString> findByProgram(const QString &program);

// The argument list of the entry's Exec line for `target` (a path or a URL, or none).
// `targetIsUrl` picks what %f receives for file: URLs. An error text when the Exec line
// cannot be read.
std::variant<QStringList, QString>
commandLine(const DesktopEntry &entry, const std::optional<QString> &target, bool targetIsUrl);

} // namespace DesktopEntries
