/*
 * Reads desktop entry files and turns their Exec line into an argument list. Failures come back as
 * a message in the other half of the variant, not as an exception. findByProgram runs each entry
 * it visits through read and then commandLine, so an entry that either one refuses is passed over
 * and the search goes on.
 */
#include "DesktopEntry.h"

#include "platform/DesktopEntryFile.h"

#include <QUrl>

namespace {

// One piece of an Exec line: a plain argument, or a field code that stands alone.
struct Token {
    // A target or icon is kept as a kind of its own because it may yield no argument at all, while
    // a plain token always yields one, even if empty.
    enum class Kind { plain, target, icon } kind = Kind::plain;
    QString text;
};

} // namespace

namespace DesktopEntries {

std::variant<DesktopEntry, QString> read(const QString &filePath) {
    const auto contents = DesktopEntryFile::readEntry(filePath);
    if (const QString *why = std::get_if<QString>(&contents))
        return QStringLiteral("cannot read %1: %2").arg(filePath, *why);

    const QHash<QString, QString> keys =
        DesktopEntryFile::mainGroup(std::get<QByteArray>(contents));
    // A missing key gives an empty string, so the checks below treat absent and empty alike.
    const DesktopEntry entry{
        .filePath = filePath,
        .name = keys.value(QStringLiteral("Name")),
        .icon = keys.value(QStringLiteral("Icon")),
        .exec = keys.value(QStringLiteral("Exec")),
    };
    if (keys.value(QStringLiteral("Type")) != u"Application")
        return QStringLiteral("%1 is not an application entry").arg(filePath);
    if (keys.value(QStringLiteral("Hidden")) == u"true")
        return QStringLiteral("%1 is hidden").arg(filePath);
    if (entry.exec.trimmed().isEmpty())
        return QStringLiteral("%1 has no Exec line").arg(filePath);
    return entry;
}

std::optional<QString> findByProgram(const QString &program) {
    // Only a bare name is looked up. The comparison below is exact, so "viewer" does not find an
    // entry whose Exec starts with "/usr/bin/viewer".
    if (program.isEmpty() || program.contains(u'/'))
        return std::nullopt;
    std::optional<QString> found;
    // Returning true moves on to the next entry; false ends the walk at the first match.
    DesktopEntryFile::forEachEntry([&](const QString &, const QString &path) {
        const auto entry = read(path);
        const DesktopEntry *desktop = std::get_if<DesktopEntry>(&entry);
        if (!desktop)
            return true;
        const auto words = commandLine(*desktop, std::nullopt, false);
        const QStringList *arguments = std::get_if<QStringList>(&words);
        // first() needs a non-empty list, which commandLine ensures by returning an error when no
        // argument is left.
        if (!arguments || arguments->first() != program)
            return true;
        found = path;
        return false;
    });
    return found;
}

// Words are split before field codes are filled in, so a target with blanks stays one argument.
// With the target "/tmp/a b", the line: viewer --title "My App" %f gives four arguments: viewer,
// --title, My App and /tmp/a b.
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
    // Tells an empty quoted word from no word: "" yields an empty argument, while a run of blanks
    // yields none.
    bool started = false;
    bool quoted = false;
    const QString &exec = entry.exec;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Blanks are ordinary characters in here. A backslash before any character outside the
        // four is kept, so "a\b" stays as written.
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
        // Codes inside a word are replaced in place: --url=%u becomes --url= when there is no
        // target, and the argument stays. A lone % at the end of a word is kept.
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
                // Both values go into one arg call, so a %2 within the file path is not taken for
                // a placeholder.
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
    // Reached when the line is, say, a lone %f and no target was given.
    if (arguments.isEmpty())
        return QStringLiteral("%1 has an empty Exec line").arg(entry.filePath);
    return arguments;
}

} // namespace DesktopEntries
