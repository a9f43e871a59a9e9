#include "controls/BookmarkOutlineView.h"

#include "controls/BookmarkOutlineModel.h"
#include "controls/BookmarkRowDelegate.h"
#include "controls/OutlineDrop.h"
#include "controls/OutlineMenu.h"
#include "controls/RevealFile.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace {

// Where a drop at a point of the viewport would go: onto the row `parent` (row
// -1), into the gap before `row` of `parent`'s children, or onto the outline as a
// whole (no parent, row -1); with the mark that shows it.
struct DropPoint {
    QModelIndex parent;
    int row = -1;
    QRect mark;
    bool line = false;
};

// A move, even when the other program offered a copy: the nodes are ours.
void acceptAsMove(QDropEvent *event) {
    if (event->possibleActions() & Qt::MoveAction) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

} // namespace

struct BookmarkOutlineView::Private {
    BookmarkOutlineView *q;
    BookmarkStore &store;
    BookmarkOutlineModel *model = nullptr;
    QSet<QUuid> bound;                         // the owner's selection, as last set or reported
    bool updatingSelection = false;            // the view itself is changing the selection
    int dropping = 0;                          // inside the store call of a drop
    std::optional<BookmarkList> deferredNodes; // a tree that arrived during a drop
    std::function<void(QMenu *, const QPoint &)> present;
    std::function<Qt::DropAction(QDrag *)> runDrag;
    std::function<void(const QString &)> reveal;
    // Where a drag over the view would land: a line between rows, or the frame of
    // the folder it would go into.
    QRect dropMark;
    bool dropMarkIsLine = false;

    bool rowShown(const QModelIndex &index) const;
    DropPoint dropPointAt(QPoint pos) const;
    void setDropMark(const QRect &mark, bool line);
    QSet<QUuid> expandedIds() const;
    QModelIndexList shownSelectedRows() const;
    QSet<QUuid> shownSelectedIds() const;
    void syncSelection();
    void reload(const BookmarkList &nodes);
    std::vector<QUuid> sortedByRow(std::vector<QUuid> ids) const;
    bool handleDrop(const QMimeData *data, int row, const QModelIndex &parent, bool perform);
    void userSelectionChanged();
    void deselectInside(const QModelIndex &folder);
    QMenu *buildMenu(const std::vector<OutlineMenu::Entry> &entries);
    void run(const OutlineMenu::Entry &entry);
    void later(std::function<void()> work);
};

// A row exists only while every folder above it is expanded; a node inside a
// collapsed folder has no row, as the user sees it.
bool BookmarkOutlineView::Private::rowShown(const QModelIndex &index) const {
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (!q->isExpanded(p))
            return false;
    return true;
}

// The top and bottom bands of a row are the gaps above and below it, the middle
// is the row itself; the whole width counts, indentation included. The gap under
// an expanded folder is the first place inside it, where its first child begins.
DropPoint BookmarkOutlineView::Private::dropPointAt(QPoint pos) const {
    DropPoint at;
    const QModelIndex index = q->indexAt(pos);
    const BookmarkNode *node = model->node(index);
    if (!node)
        return at;
    const QRect rect = q->visualRect(index);
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    const QRect above(rect.left(), rect.top(), rect.width(), 0);
    const QRect below(rect.left(), rect.bottom() + 1, rect.width(), 0);
    if (pos.y() - rect.top() < margin) {
        at = {index.parent(), index.row(), above, true};
    } else if (rect.bottom() - pos.y() < margin) {
        if (node->isFolder() && q->isExpanded(index) && model->rowCount(index) > 0)
            at = {index, 0, below, true};
        else
            at = {index.parent(), index.row() + 1, below, true};
    } else if (node->isItem()) {
        at = {index, -1, below, true}; // lands right after it
    } else {
        at = {index, -1, rect, false};
    }
    return at;
}

void BookmarkOutlineView::Private::setDropMark(const QRect &mark, bool line) {
    if (mark == dropMark && line == dropMarkIsLine)
        return;
    dropMark = mark;
    dropMarkIsLine = line;
    q->viewport()->update();
}

// The expanded folders among the rows; one expanded inside a collapsed folder has
// no row and does not count.
QSet<QUuid> BookmarkOutlineView::Private::expandedIds() const {
    QSet<QUuid> ids;
    std::vector<QModelIndex> open{QModelIndex()};
    while (!open.empty()) {
        const QModelIndex parent = open.back();
        open.pop_back();
        const int rows = model->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            if (model->hasChildren(child) && q->isExpanded(child)) {
                ids.insert(model->idAt(child));
                open.push_back(child);
            }
        }
    }
    return ids;
}

QModelIndexList BookmarkOutlineView::Private::shownSelectedRows() const {
    QModelIndexList rows = q->selectionModel()->selectedRows();
    rows.removeIf([this](const QModelIndex &i) { return !rowShown(i); });
    return rows;
}

QSet<QUuid> BookmarkOutlineView::Private::shownSelectedIds() const {
    QSet<QUuid> ids;
    for (const QModelIndex &i : shownSelectedRows())
        ids.insert(model->idAt(i));
    return ids;
}

// Selects exactly the rows of the owner's ids. Ids without a row select nothing
// and stay in the owner's set.
void BookmarkOutlineView::Private::syncSelection() {
    QScopedValueRollback guard(updatingSelection, true);
    QItemSelection selection;
    for (const QUuid &id : std::as_const(bound)) {
        const QModelIndex index = model->indexOf(id);
        if (rowShown(index))
            selection.select(index, index);
    }
    q->selectionModel()->select(selection,
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QModelIndex current = q->currentIndex();
    if (!selection.isEmpty() && !selection.contains(current))
        q->selectionModel()->setCurrentIndex(selection.indexes().constFirst(),
                                             QItemSelectionModel::NoUpdate);
}

void BookmarkOutlineView::Private::reload(const BookmarkList &nodes) {
    // A reset drops selection and current row without a word, so the whole reload
    // runs as the view's own change and puts them back by id.
    QScopedValueRollback guard(updatingSelection, true);
    const Place place = q->place();
    // The current row stays current; where it goes (deleted, say), the next row beside
    // it becomes current, else the one before it, else its folder.
    const QModelIndex currentIndex = q->currentIndex();
    QList<QUuid> currentCandidates{model->idAt(currentIndex)};
    if (currentIndex.isValid())
        for (const QModelIndex &near :
             {currentIndex.siblingAtRow(currentIndex.row() + 1),
              currentIndex.siblingAtRow(currentIndex.row() - 1), currentIndex.parent()})
            if (near.isValid())
                currentCandidates << model->idAt(near);

    model->setNodes(nodes);

    // The layout is pending after the reset, so each expand only records the row.
    for (const QModelIndex &folder : model->folderIndexes())
        if (place.expanded.isEmpty() || place.expanded.contains(model->idAt(folder)))
            q->expand(folder);

    for (const QUuid &id : std::as_const(currentCandidates))
        if (const QModelIndex i = model->indexOf(id); rowShown(i)) {
            q->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
            break;
        }
    syncSelection();
    if (const QModelIndex t = model->indexOf(place.top); rowShown(t))
        q->scrollTo(t, QAbstractItemView::PositionAtTop);
}

// Row order is the order in which the store takes the nodes out and puts them
// back. Ids without a row come first.
std::vector<QUuid> BookmarkOutlineView::Private::sortedByRow(std::vector<QUuid> ids) const {
    struct Keyed {
        std::vector<int> path; // rows from the top; empty without a row
        QUuid id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ids.size());
    for (const QUuid &id : ids) {
        Keyed k{{}, id};
        const QModelIndex index = model->indexOf(id);
        if (rowShown(index))
            for (QModelIndex i = index; i.isValid(); i = i.parent())
                k.path.insert(k.path.begin(), i.row());
        keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed &a, const Keyed &b) { return a.path < b.path; });
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = keyed[i].id;
    return ids;
}

bool BookmarkOutlineView::Private::handleDrop(const QMimeData *data, int row,
                                              const QModelIndex &parent, bool perform) {
    const std::vector<QUuid> ids = sortedByRow(OutlineDrop::readIds(data));
    OutlineDrop::Proposal proposal;
    if (parent.isValid())
        proposal.target = model->idAt(parent);
    proposal.childIndex = row;
    const auto plan = OutlineDrop::planDrop(ids, proposal, model->nodes(), store.root());
    if (!plan)
        return false;
    if (perform) {
        // The new tree may come back while the view is still inside its drop
        // handling; it is shown once that has returned.
        ++dropping;
        store.moveMultiple(plan->ids, plan->parentId, plan->index);
        --dropping;
        if (deferredNodes)
            QTimer::singleShot(0, q, [this] {
                if (auto nodes = std::exchange(deferredNodes, std::nullopt))
                    q->setNodes(*nodes);
            });
    }
    return true;
}

// The owner hears of a change by the user one turn later, never from inside
// the selection change itself.
void BookmarkOutlineView::Private::userSelectionChanged() {
    if (updatingSelection)
        return;
    const QSet<QUuid> ids = shownSelectedIds();
    bound = ids;
    QTimer::singleShot(0, q, [this, ids] { emit q->selectedIdsEdited(ids); });
}

// Rows inside a collapsed folder are gone, so they leave the selection.
void BookmarkOutlineView::Private::deselectInside(const QModelIndex &folder) {
    QItemSelection gone;
    for (const QModelIndex &i : q->selectionModel()->selectedRows()) {
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            if (p == folder) {
                gone.select(i, i);
                break;
            }
    }
    if (!gone.isEmpty())
        q->selectionModel()->select(gone,
                                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void BookmarkOutlineView::Private::later(std::function<void()> work) {
    QTimer::singleShot(0, q, std::move(work));
}

QMenu *BookmarkOutlineView::Private::buildMenu(const std::vector<OutlineMenu::Entry> &entries) {
    auto *menu = new QMenu(q);
    for (const OutlineMenu::Entry &entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title());
        QObject::connect(action, &QAction::triggered, q, [this, entry] { run(entry); });
    }
    return menu;
}

// What a menu entry does. Everything but Reveal happens a turn later; a node
// that is gone by then is left alone.
void BookmarkOutlineView::Private::run(const OutlineMenu::Entry &entry) {
    using OutlineMenu::Action;
    const auto inStore = [this](const QUuid &id) {
        return OutlineDrop::treeHolds(store.root(), id);
    };
    switch (entry.action) {
    case Action::addItem:
    case Action::addFolder: {
        if (!entry.id)
            return;
        const QUuid id = *entry.id;
        const bool item = entry.action == Action::addItem;
        later([this, id, item, inStore] {
            if (!inStore(id))
                return;
            if (item)
                emit q->addItemRequested(id);
            else
                emit q->addFolderRequested(id);
        });
        return;
    }
    case Action::addItemRoot:
        later([this] { emit q->addItemRequested(std::nullopt); });
        return;
    case Action::addFolderRoot:
        later([this] { emit q->addFolderRequested(std::nullopt); });
        return;
    case Action::duplicate: {
        if (!entry.id)
            return;
        const auto source = findNode(*entry.id, model->nodes());
        if (!source || !source->item())
            return;
        const BookmarkItem &from = *source->item();
        BookmarkItem copy{.name = from.name + u' ' + L("bookmark.copySuffix"),
                          .icon = from.icon,
                          .command = from.command,
                          .actionType = from.actionType,
                          .clickCount = 0,
                          .lastAccessedAt = currentTime()};
        const QUuid id = from.id;
        later([this, id, copy, inStore] {
            // Right after the source in whatever list holds it now.
            if (inStore(id))
                store.insertAfter(id, copy, findParentID(id, store.root()));
        });
        return;
    }
    case Action::reveal:
        if (!entry.path.isEmpty())
            reveal(entry.path);
        return;
    case Action::deleteNode: {
        if (!entry.id)
            return;
        const QUuid id = *entry.id;
        later([this, id, inStore] {
            if (!inStore(id))
                return;
            store.remove(id);
            if (bound.remove(id))
                emit q->selectedIdsEdited(bound);
        });
        return;
    }
    case Action::deleteSelected: {
        // The rows the user sees selected, never ids hidden by a search.
        const QSet<QUuid> ids = shownSelectedIds();
        if (!ids.isEmpty())
            later([this, ids] { emit q->deleteRequested(ids); });
        return;
    }
    }
}

BookmarkOutlineView::BookmarkOutlineView(BookmarkStore &store, QWidget *parent)
    : QTreeView(parent), d(new Private{this, store}) {
    d->model = new BookmarkOutlineModel(this);
    d->model->setDropHandler(
        [this](const QMimeData *data, int row, const QModelIndex &parent, bool perform) {
            return d->handleDrop(data, row, parent, perform);
        });
    d->present = [](QMenu *menu, const QPoint &globalPos) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    };
    d->runDrag = [](QDrag *drag) {
        return drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    };
    d->reveal = [this](const QString &path) { revealFrom(this, path); };

    setModel(d->model);
    setItemDelegate(new BookmarkRowDelegate(this));
    setHeaderHidden(true);
    header()->setMinimumSectionSize(100);
    header()->setStretchLastSection(true);
    setIndentation(14);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Drops from other programs carry the same text, so this is not an internal move.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drops are placed and marked by the view itself (see dropPointAt).
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::MoveAction);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { d->userSelectionChanged(); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex &folder) { d->deselectInside(folder); });
}

BookmarkOutlineView::~BookmarkOutlineView() = default;

BookmarkOutlineView::Place BookmarkOutlineView::place() const {
    // Asking a hidden view for its top row would lay out the old tree for nothing.
    return {d->expandedIds(), isVisible() ? d->model->idAt(indexAt(QPoint(0, 0))) : QUuid()};
}

void BookmarkOutlineView::restorePlace(const Place &place) {
    // Only expanded: a fold would take the selection out of the rows it hides.
    for (const QModelIndex &folder : d->model->folderIndexes())
        if (place.expanded.contains(d->model->idAt(folder)) && !isExpanded(folder))
            expand(folder);
    if (const QModelIndex i = d->model->indexOf(place.top); !place.top.isNull() && d->rowShown(i))
        scrollTo(i, QAbstractItemView::PositionAtTop);
    else
        scrollToTop();
}

void BookmarkOutlineView::setNodes(const BookmarkList &nodes) {
    if (d->dropping) {
        d->deferredNodes = nodes;
        return;
    }
    d->deferredNodes.reset();
    if (nodes == d->model->nodes()) {
        d->syncSelection();
        return;
    }
    d->reload(nodes);
}

const BookmarkList &BookmarkOutlineView::nodes() const {
    return d->model->nodes();
}

QSet<QUuid> BookmarkOutlineView::selectedIds() const {
    return d->bound;
}

void BookmarkOutlineView::setSelectedIds(const QSet<QUuid> &ids) {
    d->bound = ids;
    d->syncSelection();
}

void BookmarkOutlineView::setMenuPresenter(std::function<void(QMenu *, const QPoint &)> present) {
    d->present = std::move(present);
}

void BookmarkOutlineView::setDragRunner(std::function<Qt::DropAction(QDrag *)> run) {
    d->runDrag = std::move(run);
}

void BookmarkOutlineView::setRevealer(std::function<void(const QString &)> reveal) {
    d->reveal = std::move(reveal);
}

void BookmarkOutlineView::mousePressEvent(QMouseEvent *event) {
    // The right button only opens a menu; the menu decides about the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // A click where no row is clears the selection, whatever the modifiers.
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid())
        clearSelection();
    QTreeView::mousePressEvent(event);
}

void BookmarkOutlineView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void BookmarkOutlineView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void BookmarkOutlineView::contextMenuEvent(QContextMenuEvent *event) {
    QPoint pos = event->pos();
    QPoint globalPos = event->globalPos();
    QModelIndex index = indexAt(pos);
    // From the keyboard: the menu of the current row, or of the empty area.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = d->rowShown(currentIndex()) ? currentIndex() : QModelIndex();
        pos = index.isValid() ? visualRect(index).center() : QPoint(0, 0);
        globalPos = viewport()->mapToGlobal(pos);
    }
    std::vector<OutlineMenu::Entry> entries;
    if (const BookmarkNode *node = d->model->node(index)) {
        // An unselected row is selected alone first; a selected one keeps the
        // selection as it is, several rows included.
        if (!selectionModel()->isSelected(index))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        // Titled from the stored node: a search may show a folder without the
        // contents a delete would remove with it.
        const std::optional<BookmarkNode> stored = findNode(node->id(), d->store.root());
        entries = OutlineMenu::rowEntries(stored ? *stored : *node,
                                          int(d->shownSelectedRows().size()));
    } else {
        entries = OutlineMenu::rootEntries();
    }
    d->present(d->buildMenu(entries), globalPos);
    event->accept();
}

void BookmarkOutlineView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QTreeView::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Opens or closes the current folder; on a bookmark the window may use it.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            const QModelIndex current = currentIndex();
            if (const BookmarkNode *node = d->model->node(current);
                node && node->isFolder() && d->rowShown(current)) {
                setExpanded(current, !isExpanded(current));
                event->accept();
                return;
            }
        }
        event->ignore();
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        QTreeView::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Delete)) {
        // As the context menu's Delete of the selected rows.
        const QModelIndexList rows = d->shownSelectedRows();
        if (rows.size() == 1) {
            d->run(OutlineMenu::Entry{.key = "ctx.delete",
                                      .action = OutlineMenu::Action::deleteNode,
                                      .id = d->model->idAt(rows.constFirst())});
            event->accept();
            return;
        }
        if (rows.size() > 1) {
            d->run(OutlineMenu::Entry{.key = "ctx.deleteN",
                                      .count = int(rows.size()),
                                      .action = OutlineMenu::Action::deleteSelected});
            event->accept();
            return;
        }
    }
    // Every other key is the window's.
    event->ignore();
}

void BookmarkOutlineView::startDrag(Qt::DropActions) {
    QModelIndexList rows = d->shownSelectedRows();
    if (rows.isEmpty())
        return;
    std::vector<QUuid> ids;
    for (const QModelIndex &i : rows)
        ids.push_back(d->model->idAt(i));
    ids = d->sortedByRow(std::move(ids));

    auto *drag = new QDrag(this);
    drag->setMimeData(OutlineDrop::makeMimeData(ids));
    const QRect rect = visualRect(d->model->indexOf(ids.front())).intersected(viewport()->rect());
    if (!rect.isEmpty()) {
        drag->setPixmap(viewport()->grab(rect));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    }
    // Whatever the drag reports, nothing is removed here: a drop onto the outline
    // has moved the nodes in the store, and the new tree comes back as usual.
    QPointer<QDrag> guard(drag);
    d->runDrag(drag);
    if (guard)
        guard->deleteLater();
}

void BookmarkOutlineView::dragMoveEvent(QDragMoveEvent *event) {
    const QPoint pos = event->position().toPoint();
    const DropPoint at = d->dropPointAt(pos);
    const bool allowed = d->handleDrop(event->mimeData(), at.row, at.parent, false);
    if (allowed)
        acceptAsMove(event);
    else
        event->ignore();
    d->setDropMark(allowed ? at.mark : QRect(), at.line);
    if (hasAutoScroll()) {
        const QRect inner = viewport()->rect().adjusted(autoScrollMargin(), autoScrollMargin(),
                                                        -autoScrollMargin(), -autoScrollMargin());
        if (!inner.contains(pos))
            startAutoScroll();
    }
}

void BookmarkOutlineView::dragLeaveEvent(QDragLeaveEvent *event) {
    d->setDropMark(QRect(), false);
    QTreeView::dragLeaveEvent(event);
}

void BookmarkOutlineView::dropEvent(QDropEvent *event) {
    d->setDropMark(QRect(), false);
    stopAutoScroll();
    setState(NoState);
    const DropPoint at = d->dropPointAt(event->position().toPoint());
    if (d->handleDrop(event->mimeData(), at.row, at.parent, true))
        acceptAsMove(event);
    else
        event->ignore();
}

void BookmarkOutlineView::paintEvent(QPaintEvent *event) {
    QTreeView::paintEvent(event);
    if (d->dropMark.width() <= 0)
        return;
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (d->dropMarkIsLine)
        painter.drawLine(d->dropMark.left(), d->dropMark.top(), d->dropMark.right(),
                         d->dropMark.top());
    else
        painter.drawRoundedRect(d->dropMark.adjusted(1, 1, -1, -1), 3, 3);
}
