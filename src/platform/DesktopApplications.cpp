#include "platform/DesktopApplications.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A desktop entry is small; anything far larger is no entry worth reading.
constexpr qint64 kMaxEntrySize = 256 * 1024;

QStringList applicationFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dirs.split(u':', Qt::SkipEmptyParts))
        folders << d;
    QStringList result;
    for (const QString &folder : folders) {
        const QString applications = QDir::cleanPath(folder) + QStringLiteral("/applications");
        if (!result.contains(applications))
            result << applications;
    }
    return result;
}

// The general escapes of string values.
QString unescape(const QString &raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i].unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            out += u'\\';
            out += raw[i];
        }
    }
    return out;
}

struct Entry {
    QString type, name, icon, exec;
    bool hidden = false;
    bool noDisplay = false;
};

std::optional<Entry> parse(const QString &filePath) {
    QFile file(filePath);
    const QFileInfo info(filePath);
    if (!info.isFile() || info.size() > kMaxEntrySize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entry entry;
    bool inMain = false;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == u"Type")
            entry.type = value;
        else if (key == u"Name")
            entry.name = value;
        else if (key == u"Icon")
            entry.icon = value;
        else if (key == u"Exec")
            entry.exec = value;
        else if (key == u"Hidden")
            entry.hidden = value == u"true";
        else if (key == u"NoDisplay")
            entry.noDisplay = value == u"true";
    }
    return entry;
}

std::optional<DesktopApplication> shown(const std::optional<Entry> &entry, const QString &id,
                                        const QString &filePath) {
    if (!entry || entry->type != u"Application" || entry->hidden || entry->noDisplay ||
        entry->name.isEmpty() || entry->exec.trimmed().isEmpty())
        return std::nullopt;
    return DesktopApplication{
        .id = id, .filePath = filePath, .name = entry->name, .icon = entry->icon};
}

// Visits every entry file of every applications folder, in priority order, with its id.
template <class Visit> void forEachEntry(Visit visit) {
    for (const QString &base : applicationFolders()) {
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const QString &path : paths) {
            QString id = path.mid(base.size() + 1);
            id.replace(u'/', u'-');
            if (!visit(id, path))
                return;
        }
    }
}

} // namespace

namespace DesktopApplications {

std::optional<DesktopApplication> read(const QString &filePath) {
    return shown(parse(filePath), QFileInfo(filePath).fileName(), filePath);
}

QList<DesktopApplication> installed() {
    QSet<QString> seen;
    QList<DesktopApplication> applications;
    forEachEntry([&](const QString &id, const QString &path) {
        if (seen.contains(id))
            return true;
        seen.insert(id);
        if (auto app = shown(parse(path), id, path))
            applications << *app;
        return true;
    });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applications.begin(), applications.end(),
                     [&](const DesktopApplication &a, const DesktopApplication &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return applications;
}

std::optional<QString> findById(const QString &id) {
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString &base : applicationFolders()) {
        const QString direct = base + u'/' + id;
        if (QFileInfo(direct).isFile())
            return direct;
    }
    std::optional<QString> found;
    forEachEntry([&](const QString &entryId, const QString &path) {
        if (entryId != id)
            return true;
        found = path;
        return false;
    });
    return found;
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
    if (app.endsWith(QStringLiteral(".desktop")))
        return findById(app);
    if (auto entry = findById(app + QStringLiteral(".desktop")))
        return entry;
    const QString executable = QStandardPaths::findExecutable(app);
    if (executable.isEmpty())
        return std::nullopt;
    return executable;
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
