/*
 * Turns desktop entry files into the applications a chooser can show, and resolves a given name to
 * an entry or an executable. DesktopEntryFile supplies the bytes and the key table, parse() picks
 * out the few keys needed, and shown() decides whether they make a DesktopApplication. Both read()
 * and installed() go through that one filter, while locate() yields a path without reading the
 * entry. No state is kept between calls, so each lookup goes to the disk again.
 */
#include "platform/DesktopApplications.h"

#include "platform/DesktopEntryFile.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

struct Entry {
    QString type, name, icon, exec;
    bool hidden = false;
    bool noDisplay = false;
};

// The reason a read failed is dropped here. An absent key becomes an empty string, and the two
// flags are set only by the exact text "true".
std::optional<Entry> parse(const QString &filePath) {
    const auto contents = DesktopEntryFile::readEntry(filePath);
    const QByteArray *bytes = std::get_if<QByteArray>(&contents);
    if (!bytes)
        return std::nullopt;
    const QHash<QString, QString> keys = DesktopEntryFile::mainGroup(*bytes);
    return Entry{
        .type = keys.value(QStringLiteral("Type")),
        .name = keys.value(QStringLiteral("Name")),
        .icon = keys.value(QStringLiteral("Icon")),
        .exec = keys.value(QStringLiteral("Exec")),
        .hidden = keys.value(QStringLiteral("Hidden")) == u"true",
        .noDisplay = keys.value(QStringLiteral("NoDisplay")) == u"true",
    };
}

std::optional<DesktopApplication> shown(const std::optional<Entry> &entry, const QString &id,
                                        const QString &filePath) {
    if (!entry || entry->type != u"Application" || entry->hidden || entry->noDisplay ||
        entry->name.isEmpty() || entry->exec.trimmed().isEmpty())
        return std::nullopt;
    return DesktopApplication{
        .id = id, .filePath = filePath, .name = entry->name, .icon = entry->icon};
}

} // namespace

namespace DesktopApplications {

std::optional<DesktopApplication> read(const QString &filePath) {
    return shown(parse(filePath), QFileInfo(filePath).fileName(), filePath);
}

QList<DesktopApplication> installed() {
    QSet<QString> seen;
    QList<DesktopApplication> applications;
    DesktopEntryFile::forEachEntry([&](const QString &id, const QString &path) {
        if (seen.contains(id))
            return true;
        // The id is claimed before the entry is judged, so a hidden, unreadable or incomplete file
        // still masks the same id in later folders.
        seen.insert(id);
        if (auto app = shown(parse(path), id, path))
            applications << *app;
        return true;
    });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so names that compare equal, such as "Files" and "files", keep the order in which
    // they were visited.
    std::stable_sort(applications.begin(), applications.end(),
                     [&](const DesktopApplication &a, const DesktopApplication &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return applications;
}

std::optional<QString> findById(const QString &id) {
    return DesktopEntryFile::findById(id);
}

std::optional<QString> locate(const QString &app) {
    if (app.isEmpty())
        return std::nullopt;
    if (app.startsWith(u'/')) {
        if (QFileInfo::exists(app))
            return app;
        return std::nullopt;
    }
    if (app.contains(u'/'))
        return std::nullopt; // a relative path names nothing certain
    // A name with the suffix is settled here, found or not, and PATH is not searched for it. A
    // bare "editor" tries editor.desktop first and then falls through to PATH.
    if (app.endsWith(QStringLiteral(".desktop")))
        return findById(app);
    if (auto entry = findById(app + QStringLiteral(".desktop")))
        return entry;
    const QString executable = QStandardPaths::findExecutable(app);
    if (executable.isEmpty())
        return std::nullopt;
    return executable;
}

std::optional<DesktopApplication> entryFor(const QString &app) {
    const std::optional<QString> located = locate(app);
    // The suffix alone tells an entry from an executable. An absolute path to an entry outside the
    // applications folders passes too, since locate() returns it as it is.
    if (!located || !located->endsWith(QStringLiteral(".desktop")))
        return std::nullopt;
    return read(*located);
}

QIcon icon(const DesktopApplication &application) {
    const QString &name = application.icon;
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    // A theme name, never a path: nothing of the entry reaches the file system here.
    if (name.contains(u'/'))
        return {};
    return QIcon::fromTheme(name);
}

} // namespace DesktopApplications
