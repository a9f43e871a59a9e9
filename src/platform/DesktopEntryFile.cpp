/*
 * Finds desktop entry files in the XDG folders, reads them with a size limit and splits their main
 * group into keys. applicationFolders() sets the search order that both forEachEntry() and
 * findById() follow, reading the environment afresh on each call. Finding and reading are
 * separate: the searches yield only paths, readEntry() turns a path into bytes or an error text,
 * and mainGroup() works on those bytes alone.
 */
#include "platform/DesktopEntryFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works in one pass from left to right, so an escaped backslash can't start a second escape: two
// backslashes followed by n give one backslash and an n, not a newline. A lone backslash at the
// end of the value is kept.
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

} // namespace

namespace DesktopEntryFile {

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
        // cleanPath() has already dropped trailing slashes, so "/usr/share" and "/usr/share/"
        // count as one folder, which keeps its earliest place.
        if (!result.contains(applications))
            result << applications;
    }
    return result;
}

QHash<QString, QString> mainGroup(const QByteArray &contents) {
    QHash<QString, QString> keys;
    bool inMain = false;
    for (QString line : QString::fromUtf8(contents).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches collecting off again, so the Name or Exec of a later
            // action group can't overwrite the main one.
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // Only the first '=' splits the line: "Exec=env A=1 app" gives the value "env A=1 app".
        // Trimming comes before unescaping, so a space written as \s at either end of a value
        // survives.
        keys.insert(line.left(eq).trimmed(), unescape(line.mid(eq + 1).trimmed()));
    }
    return keys;
}

void forEachEntry(const std::function<bool(const QString &id, const QString &path)> &visit) {
    for (const QString &base : applicationFolders()) {
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        // QDirIterator promises no order. Sorting makes the winner predictable when two files
        // share an id: vendor-tool.desktop comes before vendor/tool.desktop, as '-' sorts before
        // '/'.
        paths.sort();
        for (const QString &path : std::as_const(paths)) {
            QString id = path.mid(base.size() + 1);
            id.replace(u'/', u'-');
            if (!visit(id, path))
                return;
        }
    }
}

std::optional<QString> findById(const QString &id) {
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    const QStringList folders = applicationFolders();
    // A file lying directly in a folder is found by name alone; the full walk below is needed only
    // for ids that come from subfolders.
    for (const QString &base : folders) {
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

std::variant<QByteArray, QString> readEntry(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Every early return after the open goes through here, so the descriptor is closed. The
    // message is built before the call, while errno still belongs to the failed step and not to
    // close().
    const auto refuse = [fd](const QString &why) -> std::variant<QByteArray, QString> {
        ::close(fd);
        return why;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (info.st_size > maxEntryBytes)
        return refuse(QStringLiteral("too large for a desktop entry"));
    // The size is a hint only: the file may grow while it is read, and one byte past
    // the limit is enough to know it is too large.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxEntryBytes)
                break;
            // Reached only if the file outgrew its reported size. For a size of 100 the buffer
            // holds 101 bytes, and the spare one lets the next read report the end without
            // resizing. If that byte is filled as well, the buffer grows to 101 * 2 + 4096 = 4298,
            // and never past one byte over the limit.
            bytes.resize(qMin<qsizetype>(used * 2 + 4096, maxEntryBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    if (used > maxEntryBytes)
        return QStringLiteral("too large for a desktop entry");
    bytes.truncate(used);
    return bytes;
}

} // namespace DesktopEntryFile
