#include "controls/BookmarkOutlineView.h"

#include "core/BookmarkStore.h"

struct BookmarkOutlineView::Private {
    BookmarkStore &store;
    BookmarkList nodes;
    QSet<QUuid> bound;
};

BookmarkOutlineView::BookmarkOutlineView(BookmarkStore &store, QWidget *parent)
    : QTreeView(parent), d(new Private{store, {}, {}}) {}

BookmarkOutlineView::~BookmarkOutlineView() = default;

void BookmarkOutlineView::setNodes(const BookmarkList &nodes) { d->nodes = nodes; }
const BookmarkList &BookmarkOutlineView::nodes() const { return d->nodes; }
QSet<QUuid> BookmarkOutlineView::selectedIds() const { return d->bound; }
void BookmarkOutlineView::setSelectedIds(const QSet<QUuid> &ids) { d->bound = ids; }
void BookmarkOutlineView::setMenuPresenter(std::function<void(QMenu *, const QPoint &)>) {}
void BookmarkOutlineView::setDragRunner(std::function<Qt::DropAction(QDrag *)>) {}
void BookmarkOutlineView::setRevealer(std::function<void(const QString &)>) {}
void BookmarkOutlineView::mousePressEvent(QMouseEvent *e) { QTreeView::mousePressEvent(e); }
void BookmarkOutlineView::mouseReleaseEvent(QMouseEvent *e) { QTreeView::mouseReleaseEvent(e); }
void BookmarkOutlineView::mouseDoubleClickEvent(QMouseEvent *e) { QTreeView::mouseDoubleClickEvent(e); }
void BookmarkOutlineView::contextMenuEvent(QContextMenuEvent *e) { QTreeView::contextMenuEvent(e); }
void BookmarkOutlineView::keyPressEvent(QKeyEvent *e) { QTreeView::keyPressEvent(e); }
void BookmarkOutlineView::startDrag(Qt::DropActions) {}
