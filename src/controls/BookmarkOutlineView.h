#pragma once

#include "core/BookmarkModel.h"

#include <QPoint>
#include <QSet>
#include <QTreeView>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BookmarkStore;
class BookmarkOutlineModel;
class QDrag;
class QMenu;

// The tree of folders and bookmarks in the management window. It shows a copy of
// the nodes it is given and never edits them: moves (drag and drop), duplicates and
// single deletes go to the store, additions and multiple deletes back to the owner
// through signals; the changed tree comes back through setNodes().
//
// The owner holds the selection: setSelectedIds() applies it silently, and every
// change the user makes is reported once, in a later turn, by selectedIdsEdited().
class BookmarkOutlineView : public QTreeView {
    Q_OBJECT
public:
    // Uses `store` (BookmarkStore::shared() in the application) for drag and drop,
    // duplicate and single delete, and to map filtered positions to stored ones.
    explicit BookmarkOutlineView(BookmarkStore &store, QWidget *parent = nullptr);
    ~BookmarkOutlineView() override;

    // The top level to show: the whole tree or the tree cut down by a search. A list
    // equal to the one shown changes nothing but the selection's rows; another one
    // is shown with the expanded folders kept (all expanded when none was).
    void setNodes(const BookmarkList &nodes);
    const BookmarkList &nodes() const;

    // The selection as the owner holds it: the last value set or reported. Ids
    // without a row (filtered out, inside a collapsed folder) stay in it.
    QSet<QUuid> selectedIds() const;
    void setSelectedIds(const QSet<QUuid> &ids); // silent: writes nothing back

    // Where the user has the list: its expanded folders and the node in its top row
    // (null while hidden or empty). Restoring expands those folders again and scrolls
    // that node back to the top, or the list to its top when the node has no row.
    struct Place {
        QSet<QUuid> expanded;
        QUuid top;
    };
    Place place() const;
    void restorePlace(const Place &place);

    // Seams for tests; the defaults pop the menu up, run the drag with the desktop
    // and reveal through the workspace.
    void setMenuPresenter(std::function<void(QMenu *menu, const QPoint &globalPos)> present);
    void setDragRunner(std::function<Qt::DropAction(QDrag *drag)> run);
    void setRevealer(std::function<void(const QString &path)> reveal);

signals:
    void selectedIdsEdited(const QSet<QUuid> &ids); // user selection change, in a later turn
    void addItemRequested(const std::optional<QUuid> &folderId);
    void addFolderRequested(const std::optional<QUuid> &folderId);
    void deleteRequested(const QSet<QUuid> &ids);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class BookmarkOutlineModel;
    struct Private;
    std::unique_ptr<Private> d;
};
