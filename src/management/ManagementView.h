#pragma once

#include "management/ManagementRules.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class BookmarkListPanel;
class BookmarkStore;
class DetailPanel;
class QSplitter;

// The management window's root view. It keeps its own copy of the bookmark tree,
// replaced whole by each tree the store announces, and the state both panels share;
// the list panel sits on the left of a split view and the detail panel on the right.
// Sheets and editors hand back whole nodes, which this view passes to the store.
//
// Every change of the state ends in one render a turn later, so that several
// changes in a row draw once, and never from inside the signal that made them.
class ManagementView : public QWidget {
    Q_OBJECT
public:
    // On the application's store.
    explicit ManagementView(QWidget *parent = nullptr);
    explicit ManagementView(BookmarkStore &store, QWidget *parent = nullptr);
    ~ManagementView() override;

    // Its `nodes` catch up with the store in the render a turn after each change.
    const ManagementState &state() const { return m_state; }
    BookmarkListPanel *listPanel() const { return m_listPanel; }
    DetailPanel *detailPanel() const { return m_detailPanel; }
    // The sheet on screen, or null.
    QDialog *sheet() const { return m_sheet; }

    // Writes of the state, as the panels make them.
    void setSelectedIDs(const QSet<QUuid> &ids); // runs the add-target rule when it changes
    void setSearchText(const QString &text);
    void setAddTargetID(const std::optional<QUuid> &folderID);

    // With a folder: the context add-bookmark sheet for that folder; without one, the
    // plain sheet for the add target.
    void tryAddItem(const std::optional<QUuid> &folderID);
    void showAddFolderSheet();
    void showSettingsSheet();
    QString addTargetLabel() const;
    // Deletes the selected nodes that the list shows, one store call each, then
    // empties the selection.
    void deleteSelected();

    // The outline's requests.
    void onAddItem(const std::optional<QUuid> &folderID);
    void onAddFolder(const std::optional<QUuid> &folderID);
    void onDelete(const QSet<QUuid> &ids);

    // Draws now what is pending (tests; the window does it a turn after each change).
    void render();

private:
    enum class Sheet { none, addItem, addFolder, ctxAddItem, ctxAddFolder, settings };

    void scheduleRender();
    void syncTree();
    void syncDisplayed();
    // `deleteCount`: the selected nodes on show, which Delete would remove.
    void renderDetail(qsizetype deleteCount);
    void presentPendingSheet();
    void sheetClosed(Sheet sheet);
    bool &flag(Sheet sheet);
    void insertNode(BookmarkNode node, const std::optional<QUuid> &folderID);

    BookmarkStore &m_store;
    ManagementState m_state;
    bool m_treeStale = false;       // a tree was announced and not copied yet
    bool m_displayedStale = true;   // the shown list must be worked out again
    bool m_displayedChanged = true; // the outline has not been given it yet
    bool m_renderPending = false;
    BookmarkList m_displayed;
    QSet<QUuid> m_shownIds;
    int64_t m_itemCount = 0; // bookmarks in the copied tree, counted once per copy

    QSplitter *m_splitter = nullptr;
    BookmarkListPanel *m_listPanel = nullptr;
    DetailPanel *m_detailPanel = nullptr;
    QPointer<QDialog> m_sheet;
    Sheet m_sheetKind = Sheet::none;
};
