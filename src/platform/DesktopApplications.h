#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

// The applications installed for the desktop: the desktop entries (.desktop files) in
// the "applications" folders of the XDG data folders, as a chooser lists them.
struct DesktopApplication {
    QString id;       // "org.example.Editor.desktop"; a subfolder's name joins with '-'
    QString filePath; // where the entry was read
    QString name;
    QString icon; // the Icon key: a theme name or an absolute path
};

namespace DesktopApplications {

// Reads one entry: nothing unless it is an application with a name and a command
// that is meant to be shown (neither Hidden nor NoDisplay).
std::optional<DesktopApplication> read(const QString &filePath);

// Every shown application, by id, the entry of the first data folder winning (one
// there that is hidden hides the id), sorted by name.
QList<DesktopApplication> installed();

// The entry file of an id, searched like installed() does.
std::optional<QString> findById(const QString &id);

// Where the `open` program finds the application `app` names: an absolute path that
// exists; a desktop-entry id ("x.desktop"), or a bare name as the id "name.desktop";
// else an executable of that name on PATH. Nothing for an empty or unknown name.
std::optional<QString> locate(const QString &app);

// The shown desktop entry that `app` names, found as locate() finds it; nothing for an
// executable or an unknown name. Its Name is what the application is called everywhere.
std::optional<DesktopApplication> entryFor(const QString &app);

// The entry's icon: the file named by an absolute Icon key, else the theme's icon of
// that name; a null icon when there is none.
QIcon icon(const DesktopApplication &application);

} // namespace DesktopApplications
