#pragma once

#include "core/BookmarkModel.h"
#include "core/ExecResult.h"
#include "management/BookmarkEditorModel.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class BookmarkStore;
class CommandTextEditor;
class IconPickerButton;
class OpenTargetEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
namespace EditorKit {
class ElidedLabel;
class SectionLabel;
class SegmentedPicker;
class Spinner;
class SymbolTile;
} // namespace EditorKit

// The detail editor of one bookmark: its name and icon, and either its command with
// the action type (command mode) or the file, folder or URL it opens (visual mode),
// with a test run, an unsaved-changes marker, Reset and Save. It persists nothing:
// Save hands the rebuilt item to `onSave`.
//
// Save keeps the click count and last access time of the newest stored copy of the
// item, read from the store when Save is pressed; when the store no longer holds the
// item, Save does nothing.
//
// Children carry object names for tests: "iconTile", "title", "subtitle", "execute",
// "name", "iconPicker", "modePicker", "commandSection", "typePicker", "typeHint",
// "commandEditor", "quickInsert0".."quickInsert2", "visualSection", "openTargetEditor",
// "unsaved", "reset", "save".
class BookmarkEditView : public QWidget {
    Q_OBJECT
public:
    // Reads the stored item from BookmarkStore::shared() when saving.
    BookmarkEditView(const BookmarkItem &item, std::function<void(const BookmarkItem &)> onSave,
                     QWidget *parent = nullptr);
    BookmarkEditView(const BookmarkItem &item, std::function<void(const BookmarkItem &)> onSave,
                     BookmarkStore &store, QWidget *parent = nullptr);
    ~BookmarkEditView() override;

    QUuid itemId() const;
    // The store delivered a new version of the same item: new source, unsaved input kept.
    // An item with another id is ignored.
    void setSourceItem(const BookmarkItem &item);

    const BookmarkEditorModel &model() const { return m_model; }
    bool isRunning() const { return m_running; }
    // The result shown in the open output sheet.
    const std::optional<ExecResult> &execResult() const { return m_execResult; }
    QDialog *outputSheet() const { return m_sheet; }

private:
    void buildLayout();
    void render();
    void execute();
    void finishRun(bool silent, const ExecResult &result);
    void save();
    BookmarkStore &store() const;

    BookmarkEditorModel m_model;
    std::function<void(const BookmarkItem &)> m_onSave;
    BookmarkStore *m_store = nullptr;
    bool m_running = false;
    std::optional<ExecResult> m_execResult;
    QPointer<QDialog> m_sheet;
    // Execute, pressed by key, is off for the run and its focus waits on the name.
    bool m_focusWaitsOnName = false;

    EditorKit::SymbolTile *m_tile = nullptr;
    EditorKit::ElidedLabel *m_title = nullptr;
    EditorKit::ElidedLabel *m_subtitle = nullptr;
    QPushButton *m_execute = nullptr;
    EditorKit::Spinner *m_spinner = nullptr;
    EditorKit::SectionLabel *m_nameLabel = nullptr;
    QLineEdit *m_name = nullptr;
    EditorKit::SectionLabel *m_iconLabel = nullptr;
    IconPickerButton *m_iconPicker = nullptr;
    EditorKit::SectionLabel *m_modeLabel = nullptr;
    EditorKit::SegmentedPicker *m_modePicker = nullptr;
    QWidget *m_commandSection = nullptr;
    EditorKit::SectionLabel *m_typeLabel = nullptr;
    EditorKit::SegmentedPicker *m_typePicker = nullptr;
    QLabel *m_typeHint = nullptr;
    EditorKit::SectionLabel *m_commandLabel = nullptr;
    CommandTextEditor *m_commandEditor = nullptr;
    QLabel *m_quickInsertLabel = nullptr;
    QList<QPushButton *> m_quickInsert;
    QWidget *m_visualSection = nullptr;
    EditorKit::SectionLabel *m_visualLabel = nullptr;
    OpenTargetEditor *m_targetEditor = nullptr;
    QLabel *m_unsaved = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_save = nullptr;
};
