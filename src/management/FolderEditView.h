#pragma once

#include "core/BookmarkModel.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class BookmarkStore;
class IconPickerButton;
class QLabel;
class QLineEdit;
class QPushButton;
namespace EditorKit {
class ElidedLabel;
class SectionLabel;
class SymbolTile;
} // namespace EditorKit

// The detail editor of one folder: its name and icon, with the number of direct
// children, an unsaved-changes marker, Reset and Save. It persists nothing: Save
// hands the folder to `onSave`.
//
// Save takes the folder's children from the newest stored copy, read from the store
// when Save is pressed, so a node moved into or out of the folder meanwhile is kept
// as it is; when the store no longer holds the folder, Save does nothing.
//
// Children carry object names for tests: "iconTile", "title", "subtitle", "name",
// "iconPicker", "unsaved", "reset", "save".
class FolderEditView : public QWidget {
    Q_OBJECT
public:
    // Reads the stored folder from BookmarkStore::shared() when saving.
    FolderEditView(const BookmarkFolder &folder,
                   std::function<void(const BookmarkFolder &)> onSave, QWidget *parent = nullptr);
    FolderEditView(const BookmarkFolder &folder,
                   std::function<void(const BookmarkFolder &)> onSave, BookmarkStore &store,
                   QWidget *parent = nullptr);

    QUuid folderId() const { return m_folder.id; }
    // A newer copy of the same folder: new source, unsaved input kept. A folder with
    // another id is ignored.
    void setSourceFolder(const BookmarkFolder &folder);

    QString name() const { return m_name; }
    QString icon() const { return m_icon; }
    bool hasChanges() const;
    bool canSave() const;

private:
    void buildLayout();
    void render();
    void save();
    BookmarkStore &store() const;

    BookmarkFolder m_folder;
    std::function<void(const BookmarkFolder &)> m_onSave;
    BookmarkStore *m_store = nullptr;
    QString m_name;
    QString m_icon;

    EditorKit::SymbolTile *m_tile = nullptr;
    EditorKit::ElidedLabel *m_title = nullptr;
    EditorKit::ElidedLabel *m_subtitle = nullptr;
    EditorKit::SectionLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    EditorKit::SectionLabel *m_iconLabel = nullptr;
    IconPickerButton *m_iconPicker = nullptr;
    QLabel *m_unsaved = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_save = nullptr;
};
