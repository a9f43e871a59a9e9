#pragma once

#include "core/BookmarkModel.h"
#include "core/ExecResult.h"
#include "core/OpenCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

// Whether the shell reads `command` exactly as OpenCommandParser does: the same
// words, nothing expanded (no ~, $, backquote, glob, redirection, separator or
// comment outside quotes; no $, backquote or odd backslash inside double quotes).
// Only then does the rebuilt, single-quoted command open the same target.
bool readsLiterallyInShell(const QString &command);

// The bookmark editor's state and rules, without any widget: what it edits, what
// counts as a change, and what Reset, the mode switch, quick insert, Save and a
// test run do. The view keeps one and draws from it.
class BookmarkEditorModel {
public:
    enum class EditMode { visual, command };
    static constexpr std::array<EditMode, 2> allModes{EditMode::visual, EditMode::command};
    static QString rawValue(EditMode mode);
    static QString displayName(EditMode mode);

    static const QStringList &quickInsertSnippets();

    explicit BookmarkEditorModel(const BookmarkItem &item);

    // A newer copy of the same item: the baselines follow it, the edited values stay.
    void setSource(const BookmarkItem &item);
    const BookmarkItem &source() const { return m_item; }

    // Baselines, derived from the source.
    EditMode baselineMode() const { return m_baselineMode; }
    const QString &baselineCommand() const { return m_baselineCommand; }
    BookmarkItem::ActionType baselineActionType() const { return m_baselineActionType; }
    const std::optional<OpenTargetConfig> &baselineConfig() const { return m_baselineConfig; }

    // Edited values.
    QString name;
    QString icon;
    QString command;
    BookmarkItem::ActionType actionType = BookmarkItem::ActionType::terminal;
    EditMode editMode() const { return m_editMode; }
    OpenTargetKind targetKind = OpenTargetKind::file;
    QString targetPath;
    QString urlText;
    std::optional<QString> openWithApp;

    // Changes the mode and, when it differs, runs the mode reaction.
    void setEditMode(EditMode mode);
    // The four target fields at once, as the open-target editor holds them.
    void apply(const OpenTargetConfig &config);

    // Derived values, computed on every call.
    OpenTargetConfig visualConfig() const;
    QString effectiveCommand() const;
    BookmarkItem::ActionType effectiveActionType() const;
    bool isRunnable() const;
    bool hasChanges() const;
    bool canSave() const;
    QString title() const;
    QString headerSubtitle() const;

    void quickInsert(const QString &snippet);
    // Every edited value back to its baseline.
    void reset();
    // The item Save hands on. `stored` is the newest stored copy of the item, whose
    // click count and last access the saved item keeps.
    BookmarkItem savedItem(const BookmarkItem &stored) const;
    // The temporary item a test run executes; it is never stored.
    BookmarkItem runItem() const;
    // Whether a finished test run's result is shown: a failure always, a silent
    // success only with output, a terminal success never.
    static bool shouldShowResult(bool silent, const ExecResult &result);

private:
    void deriveBaselines();

    BookmarkItem m_item;
    EditMode m_editMode = EditMode::command;
    EditMode m_baselineMode = EditMode::command;
    QString m_baselineCommand;
    BookmarkItem::ActionType m_baselineActionType = BookmarkItem::ActionType::terminal;
    std::optional<OpenTargetConfig> m_baselineConfig;
};
