/*
 * Turns the choices of a visual bookmark into an open command line and reads such a line back.
 * Building quotes the application and the target as single words; parsing trims the line, splits
 * it into shell-style words, checks their number and then classifies the target as a URL, folder
 * or file. Validation and parsing share one URL reader. Telling a folder from a file consults the
 * file system, so the same command can yield another kind after the disk changes.
 */
#include "core/OpenCommand.h"

#include "core/Localization.h"
#include "core/ShellQuote.h"

#include <QFileInfo>
#include <QUrl>

namespace {

struct UrlParts {
    bool parsed = false;
    QString scheme; // lower case
    QString host;
    QString path;
};

// The one URL reading shared by the validity test and the parser, so they never disagree.
UrlParts parseUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    // A plain path such as /tmp/a also parses, with an empty scheme, so callers must test the
    // scheme besides the parsed flag.
    if (text.isEmpty() || !url.isValid())
        return {};
    return UrlParts{
        .parsed = true, .scheme = url.scheme().toLower(), .host = url.host(), .path = url.path()};
}

} // namespace

namespace OpenTargetKinds {

// displayName() builds its text key from this value, such as visual.kind.folder, so a renamed
// value needs renamed text entries.
QString rawValue(OpenTargetKind kind) {
    switch (kind) {
    case OpenTargetKind::file:
        return QStringLiteral("file");
    case OpenTargetKind::folder:
        return QStringLiteral("folder");
    case OpenTargetKind::url:
        break;
    }
    return QStringLiteral("url");
}

std::optional<OpenTargetKind> fromRaw(const QString &raw) {
    for (OpenTargetKind kind : allCases)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString displayName(OpenTargetKind kind) {
    return L(QStringLiteral("visual.kind.") + rawValue(kind));
}

QString defaultIcon(OpenTargetKind kind) {
    switch (kind) {
    case OpenTargetKind::file:
        return QStringLiteral("doc.fill");
    case OpenTargetKind::folder:
        return QStringLiteral("folder.fill");
    case OpenTargetKind::url:
        break;
    }
    return QStringLiteral("globe");
}

} // namespace OpenTargetKinds

QString OpenTargetConfig::target() const {
    return kind == OpenTargetKind::url ? url.trimmed() : path;
}

bool OpenTargetConfig::isValid() const {
    if (kind != OpenTargetKind::url)
        return !path.isEmpty();
    const UrlParts parts = parseUrl(url.trimmed());
    if (!parts.parsed || parts.scheme.isEmpty())
        return false;
    return parts.scheme == u"file" ? !parts.path.isEmpty() : !parts.host.isEmpty();
}

QString OpenTargetConfig::command() const {
    const QString chosen = target();
    if (chosen.isEmpty())
        return {};
    QString text = QStringLiteral("open ");
    if (app && !app->isEmpty())
        text += QStringLiteral("-a ") + shellQuote(*app) + u' ';
    return text + shellQuote(chosen);
}

std::optional<QString> OpenTargetConfig::appDisplayName() const {
    if (!app || app->isEmpty())
        return std::nullopt;
    // The last component of the path: trailing slashes do not count, and a path of
    // slashes only is "/" itself. QFileInfo would give "" for "/x/Editor.app/".
    QString component = *app;
    while (component.size() > 1 && component.endsWith(u'/'))
        component.chop(1);
    // Without a slash lastIndexOf gives -1 and the whole name is kept. "/x/Editor.app/" has become
    // "/x/Editor.app" by now and gives "Editor.app", then "Editor".
    if (component != u"/")
        component = component.mid(component.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    const QString stem = dot < 0 ? component : component.left(dot);
    // A name whose only dot comes first, such as ".app", has an empty stem and is shown whole.
    return stem.isEmpty() ? component : stem;
}

std::optional<OpenTargetConfig> OpenCommandParser::parse(const QString &command) {
    const QString text = command.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QStringList> words = splitShell(text);
    if (!words || words->isEmpty() || words->at(0) != u"open")
        return std::nullopt;

    std::optional<QString> app;
    qsizetype targetIndex = 1;
    if (words->size() >= 2 && words->at(1) == u"-a") {
        if (words->size() < 3)
            return std::nullopt;
        app = words->at(2);
        targetIndex = 3;
    }
    // The target must be the last word: with -a it is at index 3 of four words, without it at
    // index 1 of two. A missing target and a surplus word both fail here.
    if (words->size() != targetIndex + 1)
        return std::nullopt;
    const QString &target = words->at(targetIndex);
    if (target.isEmpty())
        return std::nullopt;

    const UrlParts parts = parseUrl(target);
    if (parts.parsed && !parts.scheme.isEmpty() &&
        (parts.scheme == u"file" || !parts.host.isEmpty()))
        return OpenTargetConfig{
            .kind = OpenTargetKind::url, .path = QString(), .url = target, .app = app};

    // Taken as written: no ~ expansion, a relative path against the working folder,
    // symbolic links followed.
    const QFileInfo info(target);
    // A path that does not exist counts as a file.
    const OpenTargetKind kind =
        info.exists() && info.isDir() ? OpenTargetKind::folder : OpenTargetKind::file;
    return OpenTargetConfig{.kind = kind, .path = target, .url = QString(), .app = app};
}

std::optional<QStringList> OpenCommandParser::splitShell(const QString &text) {
    // One code point at a time. Quotes, the backslash and the separators are ASCII,
    // so a combining mark or a joiner beside them never changes what they are; a
    // backslash takes the whole code point after it, a surrogate pair included.
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: '' sets it without adding text, so an empty
    // word is still emitted.
    bool started = false;
    bool inSingle = false;
    bool inDouble = false;
    const qsizetype n = text.size();
    // The length of the code point at i: 2 for a surrogate pair, else 1.
    auto width = [&](qsizetype i) {
        return i + 1 < n && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    };
    for (qsizetype i = 0; i < n;) {
        const qsizetype w = width(i);
        // A surrogate pair gets 0, which matches no quote, backslash or separator, and is
        // therefore copied as ordinary text.
        const char16_t c = w == 1 ? text.at(i).unicode() : 0;
        const qsizetype next = i + w;
        const bool hasNext = next < n;
        if (inSingle) {
            if (c == u'\'')
                inSingle = false;
            else
                word += QStringView(text).mid(i, w);
        } else if (inDouble) {
            if (c == u'"') {
                inDouble = false;
            } else if (c == u'\\' && hasNext) {
                const qsizetype w2 = width(next);
                word += QStringView(text).mid(next, w2);
                i = next + w2;
                continue;
            } else {
                word += QStringView(text).mid(i, w);
            }
        } else if (c == u'\'') {
            // Quotes may open inside a word and do not end it, so 'it'\''s' from shellQuote()
            // reads back as the one word it's.
            inSingle = true;
            started = true;
        } else if (c == u'"') {
            inDouble = true;
            started = true;
        } else if (c == u'\\') {
            started = true;
            // A backslash at the very end has nothing to take and adds no text.
            if (hasNext) {
                const qsizetype w2 = width(next);
                word += QStringView(text).mid(next, w2);
                i = next + w2;
                continue;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (started) {
                words << word;
                word.clear();
                started = false;
            }
        } else {
            word += QStringView(text).mid(i, w);
            started = true;
        }
        i = next;
    }
    if (inSingle || inDouble)
        return std::nullopt;
    if (started)
        words << word;
    return words;
}
