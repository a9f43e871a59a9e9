#pragma once

#include "core/BookmarkModel.h"

#include <QPointer>
#include <QStackedWidget>
#include <QUuid>

#include <functional>
#include <optional>

class BookmarkEditView;
class BookmarkStore;
class FolderEditView;
class QLabel;
class QPushButton;

// The management window's right pane: nothing selected, several selected, or the
// editor of the one selected folder or bookmark.
//
// Editors are keyed by the id of the node they edit. Showing the same node again
// hands the editor the node's new copy and keeps what the user typed; another node
// gets a new editor, and the old one goes with its unsaved input.
//
// Children carry object names for tests: "emptyView", "multiView", "multiCount",
// "multiDelete", "editorPage".
class DetailPanel : public QStackedWidget {
    Q_OBJECT
public:
    // The editors read `store` when they save.
    explicit DetailPanel(BookmarkStore &store, QWidget *parent = nullptr);

    void showEmpty();
    void showMultiple(qsizetype count);
    void showFolder(const BookmarkFolder &folder,
                    const std::function<void(const BookmarkFolder &)> &onSave);
    void showItem(const BookmarkItem &item,
                  const std::function<void(const BookmarkItem &)> &onSave);
    // Texts of the empty and multi-selection views in the current language.
    void retranslate();

    // The open editor, or null.
    QWidget *editor() const { return m_editor; }

signals:
    void deleteClicked();

private:
    enum class EditorKind { none, folder, item };
    void buildEmptyView();
    void buildMultiView();
    void setEditor(QWidget *editor, EditorKind kind, const QUuid &id);
    void dropEditor();

    BookmarkStore &m_store;
    QWidget *m_emptyView = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QWidget *m_multiView = nullptr;
    QLabel *m_multiCount = nullptr;
    QPushButton *m_multiDelete = nullptr;
    qsizetype m_count = 0;
    QWidget *m_editorPage = nullptr;

    QPointer<QWidget> m_editor;
    EditorKind m_editorKind = EditorKind::none;
    QUuid m_editorId;
    std::optional<BookmarkNode> m_editorSource; // the copy the editor was last given
};
