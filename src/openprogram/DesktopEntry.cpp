#include "DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The general escapes of string values: \s \n \t \r \\.
QString unescapeValue(const QString &raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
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
        default: // not an escape: kept for the Exec rules, which have their own
            out += c;
            out += next;
        }
    }
    return out;
}

QStringList dataFolders() {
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
    return folders;
}

// One piece of an Exec line: a plain argument, or a field code that stands alone.
struct Token {
    enum class Kind { plain, target, icon } kind = Kind::plain;
    QString text;
};

} // namespace

namespace DesktopEntries {

std::variant<DesktopEntry, QString> read(const QString &filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString());

    DesktopEntry entry{.filePath = filePath};
    QString type;
    bool hidden = false;
    bool inMainGroup = false;
    bool hasExec = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            inMainGroup = trimmed == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"Type")
            type = value;
        else if (key == u"Name")
            entry.name = value;
        else if (key == u"Icon")
            entry.icon = value;
        else if (key == u"Exec") {
            entry.exec = value;
            hasExec = true;
        } else if (key == u"Path")
            entry.workingDirectory = value;
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    if (type != u"Application")
        return QStringLiteral("%1 is not an application entry").arg(filePath);
    if (hidden)
        return QStringLiteral("%1 is hidden").arg(filePath);
    if (!hasExec || entry.exec.trimmed().isEmpty())
        return QStringLiteral("%1 has no Exec line").arg(filePath);
    return entry;
}

std::optional<QString> findById(const QString &id) {
    const QStringList folders = dataFolders();
    for (const QString &folder : folders) {
        const QString direct = folder + QStringLiteral("/applications/") + id;
        if (QFileInfo(direct).isFile())
            return direct;
    }
    // An entry in a subfolder has the subfolder's name and a '-' in front of its id.
    for (const QString &folder : folders) {
        const QString base = folder + QStringLiteral("/applications/");
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            QString relative = path.mid(base.size());
            relative.replace(u'/', u'-');
            if (relative == id)
                return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> findByProgram(const QString &program) {
    if (program.isEmpty() || program.contains(u'/'))
        return std::nullopt;
    for (const QString &folder : dataFolders()) {
        const QString base = folder + QStringLiteral("/applications/");
        QStringList paths;
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const QString &path : std::as_const(paths)) {
            const auto entry = read(path);
            const DesktopEntry *desktop = std::get_if<DesktopEntry>(&entry);
            if (!desktop)
                continue;
            const auto words = commandLine(*desktop, std::nullopt, false);
            const QStringList *arguments = std::get_if<QStringList>(&words);
            if (arguments && arguments->first() == program)
                return path;
        }
    }
    return std::nullopt;
}

std::variant<QStringList, QString>
commandLine(const DesktopEntry &entry, const std::optional<QString> &target, bool targetIsUrl) {
    // What %f and %u receive: a local path for %f where the target is a file: URL.
    QString asFile;
    QString asUrl;
    if (target) {
        asUrl = *target;
        asFile = *target;
        if (targetIsUrl) {
            const QUrl url(*target);
            if (url.isLocalFile())
                asFile = url.toLocalFile();
        }
    }

    // First the quoting: words, with \" \` \$ \\ escaped inside double quotes.
    QStringList words;
    QString word;
    bool started = false;
    bool quoted = false;
    const QString &exec = entry.exec;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < exec.size() &&
                     QStringLiteral("\"`$\\").contains(exec[i + 1]))
                word += exec[++i];
            else
                word += c;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                words << word;
            word.clear();
            started = false;
        } else {
            if (c == u'"')
                quoted = true;
            else
                word += c;
            started = true;
        }
    }
    if (quoted)
        return QStringLiteral("%1: unclosed quote in Exec").arg(entry.filePath);
    if (started)
        words << word;

    // Then the field codes. One that is a whole word may stand for no word at all.
    std::vector<Token> tokens;
    for (const QString &w : words) {
        if (w.size() == 2 && w[0] == u'%' && QStringLiteral("fFuUi").contains(w[1])) {
            if (w[1] == u'i') {
                tokens.push_back(Token{.kind = Token::Kind::icon});
            } else {
                const bool file = w[1] == u'f' || w[1] == u'F';
                tokens.push_back(Token{.kind = Token::Kind::target, .text = file ? asFile : asUrl});
            }
            continue;
        }
        QString text;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w[i] != u'%' || i + 1 >= w.size()) {
                text += w[i];
                continue;
            }
            const QChar code = w[++i];
            switch (code.unicode()) {
            case '%':
                text += u'%';
                break;
            case 'f':
            case 'F':
                text += asFile;
                break;
            case 'u':
            case 'U':
                text += asUrl;
                break;
            case 'c':
                text += entry.name;
                break;
            case 'k':
                text += entry.filePath;
                break;
            case 'i':
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break; // nothing inside a word, or deprecated
            default:
                return QStringLiteral("%1: unknown field code %%2 in Exec")
                    .arg(entry.filePath, QString(code));
            }
        }
        tokens.push_back(Token{.text = text});
    }

    QStringList arguments;
    for (const Token &t : tokens) {
        switch (t.kind) {
        case Token::Kind::plain:
            arguments << t.text;
            break;
        case Token::Kind::target:
            if (target)
                arguments << t.text;
            break;
        case Token::Kind::icon:
            if (!entry.icon.isEmpty())
                arguments << QStringLiteral("--icon") << entry.icon;
            break;
        }
    }
    if (arguments.isEmpty())
        return QStringLiteral("%1 has an empty Exec line").arg(entry.filePath);
    return arguments;
}

} // namespace DesktopEntries
