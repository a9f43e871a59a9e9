#pragma once

#include "core/BookmarkModel.h"
#include "core/OpenCommand.h"

#include <QWidget>

#include <functional>
#include <optional>

class CommandTextEditor;
class OpenTargetEditor;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class IconPickerButton;
namespace EditorKit {
class SegmentedPicker;
}

// The content of the sheet that makes a bookmark, in one of two modes: a command with
// its action type (the mode it opens in), or a file, folder or URL to open, which
// becomes a silent `open` command. In the second mode a picked kind or target sets the
// icon, and a picked target or a typed URL names a bookmark whose name is still blank.
// The icon starts as the one of the last bookmark added ("lastIcon"). Add stores the
// icon, hands the new item to `onAdd` and closes the sheet's window; Cancel only closes.
//
// Children carry object names for tests: "title", "modePicker", "name", "iconPicker",
// "typePicker", "typeHint", "commandEditor", "visualSection", "openTargetEditor",
// "cancel", "add".
class AddItemSheet : public QWidget {
    Q_OBJECT
public:
    explicit AddItemSheet(std::function<void(const BookmarkItem &)> onAdd,
                          QWidget *parent = nullptr);

    enum class CreationMode { visual, command };
    static constexpr std::array<CreationMode, 2> allModes{CreationMode::visual,
                                                          CreationMode::command};
    static QString displayName(CreationMode mode);
    static constexpr QSize sheetSize() { return {460, 460}; }
    static const QString &lastIconKey();

    CreationMode mode() const { return m_mode; }
    QString name() const { return m_name; }
    QString icon() const { return m_icon; }
    QString command() const { return m_command; }
    BookmarkItem::ActionType actionType() const { return m_actionType; }
    OpenTargetConfig visualConfig() const;
    bool canAdd() const;
    // The bookmark Add would make now, with a new id.
    BookmarkItem makeItem() const;

private:
    void buildLayout();
    void render();
    void pullTarget();
    QString trimmedName() const { return m_name.trimmed(); }
    void add();

    std::function<void(const BookmarkItem &)> m_onAdd;
    CreationMode m_mode = CreationMode::command;
    QString m_name;
    QString m_icon;
    QString m_command;
    BookmarkItem::ActionType m_actionType = BookmarkItem::ActionType::terminal;
    OpenTargetKind m_targetKind = OpenTargetKind::file;
    QString m_targetPath;
    QString m_urlText;
    std::optional<QString> m_openWithApp;

    QLabel *m_title = nullptr;
    QFormLayout *m_form = nullptr;
    EditorKit::SegmentedPicker *m_modePicker = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_iconLabel = nullptr;
    IconPickerButton *m_iconPicker = nullptr;
    QLabel *m_typeLabel = nullptr;
    QComboBox *m_typePicker = nullptr;
    QLabel *m_typeHint = nullptr;
    QLabel *m_commandLabel = nullptr;
    QWidget *m_commandFrame = nullptr;
    CommandTextEditor *m_commandEditor = nullptr;
    QGroupBox *m_visualSection = nullptr;
    OpenTargetEditor *m_targetEditor = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
};
