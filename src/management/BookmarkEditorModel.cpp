#include "management/BookmarkEditorModel.h"

#include "core/Localization.h"
#include "platform/DesktopApplications.h"

#include <QTextBoundaryFinder>

namespace {

using ActionType = BookmarkItem::ActionType;

// Characters the shell gives a meaning of its own outside quotes: expansions,
// globs, separators, redirections, grouping, comments, history and zsh's =cmd and
// ^pattern forms.
bool isShellSpecial(QChar c) {
    static const QString special = QStringLiteral("~$`*?[]{};&|<>()#!=^");
    return special.contains(c);
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The text's user-perceived characters, as the open-command parser walks them.
QStringList graphemes(const QString &text) {
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        characters << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return characters;
}

} // namespace

bool readsLiterallyInShell(const QString &command) {
    // The shell skips blanks and empty lines around a command; the parser trims any
    // white space, so other white space at either end would be read differently.
    qsizetype begin = 0;
    qsizetype end = command.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; };
    while (begin < end && blank(command[begin]))
        ++begin;
    while (end > begin && blank(command[end - 1]))
        --end;
    const QString text = command.mid(begin, end - begin);
    if (text != text.trimmed())
        return false;
    // The shell gets the command as a C string, which ends at the first NUL.
    if (text.contains(QChar(0)))
        return false;

    enum class Quote { none, single, dbl } quote = Quote::none;
    const QStringList characters = graphemes(text);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString &g = characters[i];
        if (g.size() != 1) {
            // A quote, blank or special character with a mark attached is ordinary
            // to the parser but still special to the shell.
            const QChar first = g.front();
            if (first.unicode() < 0x80 && !first.isLetterOrNumber())
                return false;
            continue;
        }
        const QChar c = g.front();
        const bool hasNext = i + 1 < characters.size();
        switch (quote) {
        case Quote::single:
            if (c == u'\'')
                quote = Quote::none;
            break;
        case Quote::dbl:
            if (c == u'"') {
                quote = Quote::none;
            } else if (c == u'$' || c == u'`') {
                return false;
            } else if (c == u'\\') {
                // The shell drops a backslash in double quotes only before these; the
                // parser drops it before anything.
                if (!hasNext || !QStringLiteral("$`\"\\").contains(characters[i + 1]))
                    return false;
                ++i;
            }
            break;
        case Quote::none:
            if (c == u'\'') {
                quote = Quote::single;
            } else if (c == u'"') {
                quote = Quote::dbl;
            } else if (c == u'\\') {
                // An escaped line break joins lines in the shell.
                if (!hasNext || characters[i + 1] == u"\n")
                    return false;
                ++i;
            } else if (c == u' ' || c == u'\t') {
                // A word break for both.
            } else if (isControl(c) || isShellSpecial(c)) {
                return false;
            }
            break;
        }
    }
    return quote == Quote::none;
}

QString BookmarkEditorModel::rawValue(EditMode mode) {
    return mode == EditMode::visual ? QStringLiteral("visual") : QStringLiteral("command");
}

QString BookmarkEditorModel::displayName(EditMode mode) {
    return L(mode == EditMode::visual ? "addItem.mode.visual" : "addItem.mode.command");
}

const QStringList &BookmarkEditorModel::quickInsertSnippets() {
    static const QStringList snippets{QStringLiteral("cd 目录"), QStringLiteral("claude"),
                                      QStringLiteral("open Typora")};
    return snippets;
}

namespace {

// The visual reading of a command, when it has one that means the same to the shell.
std::optional<OpenTargetConfig> literalOpenTarget(const QString &command) {
    if (!readsLiterallyInShell(command))
        return std::nullopt;
    return OpenCommandParser::parse(command);
}

} // namespace

BookmarkEditorModel::BookmarkEditorModel(const BookmarkItem &item) : m_item(item) {
    deriveBaselines();
    name = item.name;
    icon = item.icon;
    command = item.command; // the stored text, even where the baseline is rebuilt
    actionType = item.actionType;
    m_editMode = m_baselineMode;
    if (m_baselineConfig)
        apply(*m_baselineConfig);
}

void BookmarkEditorModel::deriveBaselines() {
    // Only a silent bookmark can be a visual one: a terminal command is never read.
    m_baselineConfig =
        m_item.actionType == ActionType::shell ? literalOpenTarget(m_item.command) : std::nullopt;
    m_baselineMode = m_baselineConfig ? EditMode::visual : EditMode::command;
    m_baselineCommand = m_baselineConfig ? m_baselineConfig->command() : m_item.command;
    m_baselineActionType = m_baselineConfig ? ActionType::shell : m_item.actionType;
}

void BookmarkEditorModel::setSource(const BookmarkItem &item) {
    m_item = item;
    deriveBaselines();
}

void BookmarkEditorModel::apply(const OpenTargetConfig &config) {
    targetKind = config.kind;
    targetPath = config.path;
    urlText = config.url;
    openWithApp = config.app;
}

void BookmarkEditorModel::setEditMode(EditMode mode) {
    if (mode == m_editMode)
        return;
    m_editMode = mode;
    if (mode == EditMode::command) {
        // No target leaves the typed command alone.
        const QString rebuilt = visualConfig().command();
        if (!rebuilt.isEmpty())
            command = rebuilt;
    } else if (const auto config = literalOpenTarget(command)) {
        apply(*config);
    }
}

OpenTargetConfig BookmarkEditorModel::visualConfig() const {
    return OpenTargetConfig{
        .kind = targetKind, .path = targetPath, .url = urlText, .app = openWithApp};
}

QString BookmarkEditorModel::effectiveCommand() const {
    return m_editMode == EditMode::visual ? visualConfig().command() : command;
}

BookmarkItem::ActionType BookmarkEditorModel::effectiveActionType() const {
    return m_editMode == EditMode::visual ? ActionType::shell : actionType;
}

bool BookmarkEditorModel::isRunnable() const {
    return !effectiveCommand().trimmed().isEmpty();
}

bool BookmarkEditorModel::hasChanges() const {
    return name != m_item.name || icon != m_item.icon || effectiveCommand() != m_baselineCommand ||
           effectiveActionType() != m_baselineActionType;
}

bool BookmarkEditorModel::canSave() const {
    return hasChanges() && !name.isEmpty() && isRunnable();
}

QString BookmarkEditorModel::title() const {
    return name.isEmpty() ? L("bmEdit.fallback") : name;
}

QString BookmarkEditorModel::headerSubtitle() const {
    if (m_editMode == EditMode::command)
        return BookmarkItem::displayName(effectiveActionType());
    QString text = Lf("visual.header.open", OpenTargetKinds::displayName(targetKind));
    // An installed application goes by its entry's name, as in the Open With row.
    const OpenTargetConfig config = visualConfig();
    if (const auto app = config.appDisplayName()) {
        const auto entry = DesktopApplications::entryFor(*config.app);
        text += QStringLiteral(" · ") + (entry ? entry->name : *app);
    }
    return text;
}

void BookmarkEditorModel::quickInsert(const QString &snippet) {
    command = command.isEmpty() ? snippet : command + QStringLiteral(" && ") + snippet;
}

void BookmarkEditorModel::reset() {
    name = m_item.name;
    icon = m_item.icon;
    command = m_baselineCommand;
    actionType = m_baselineActionType;
    const EditMode before = m_editMode;
    m_editMode = m_baselineMode;
    if (m_baselineConfig)
        apply(*m_baselineConfig);
    else
        apply(OpenTargetConfig{});
    if (before != m_editMode) {
        // The reaction finds the restored values and changes nothing; it runs as
        // after any other mode change.
        m_editMode = before;
        setEditMode(m_baselineMode);
    }
}

BookmarkItem BookmarkEditorModel::savedItem(const BookmarkItem &stored) const {
    return BookmarkItem{.id = m_item.id,
                        .name = name,
                        .icon = icon,
                        .command = effectiveCommand(),
                        .actionType = effectiveActionType(),
                        .clickCount = stored.clickCount,
                        .lastAccessedAt = stored.lastAccessedAt};
}

BookmarkItem BookmarkEditorModel::runItem() const {
    return BookmarkItem{.id = m_item.id,
                        .name = name,
                        .icon = icon,
                        .command = effectiveCommand(),
                        .actionType = effectiveActionType()};
}

bool BookmarkEditorModel::shouldShowResult(bool silent, const ExecResult &result) {
    const bool failed = !result.succeeded();
    return (silent || failed) && (!result.output.isEmpty() || failed);
}
