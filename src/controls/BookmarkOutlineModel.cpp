/*
 * Serves a bookmark tree to a view from a flat array of entries that setNodes() rebuilds for each
 * new tree. The internal id of a model index is a position in that array, so finding a node, its
 * parent or its children is plain arithmetic, and a hash leads from node ids to the same
 * positions. Drops are passed to the handler; the rows themselves change only through setNodes().
 */
#include "controls/BookmarkOutlineModel.h"

#include "controls/OutlineDrop.h"

#include <QMimeData>

BookmarkOutlineModel::BookmarkOutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

// Entries point into m_nodes, so the list must not change without rebuilding them. With top-level
// folders A (holding X, Y) and B (holding Z), the entries become A, B, X, Y, Z: A gets firstChild
// 2 and childCount 2, B gets 4 and 1.
void BookmarkOutlineModel::setNodes(BookmarkList nodes) {
    beginResetModel();
    m_nodes = std::move(nodes);
    m_entries.clear();
    m_byId.clear();
    m_entries.reserve(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_entries.push_back({&m_nodes[i], -1, int(i), 0, 0});
    // The array grows while it is walked, which is how deeper levels get their turn. Entries are
    // reached by number because push_back may move them; the folder pointer stays good, as it
    // points into m_nodes.
    for (std::size_t e = 0; e < m_entries.size(); ++e) {
        const auto *folder = m_entries[e].node->folder();
        if (!folder)
            continue;
        const int first = int(m_entries.size());
        m_entries[e].firstChild = first;
        m_entries[e].childCount = int(folder->children.size());
        for (std::size_t c = 0; c < folder->children.size(); ++c)
            m_entries.push_back({&folder->children[c], int(e), int(c), 0, 0});
    }
    m_byId.reserve(qsizetype(m_entries.size()));
    // Should an id occur twice, the later entry replaces the earlier one in the hash.
    for (std::size_t e = 0; e < m_entries.size(); ++e)
        m_byId.insert(m_entries[e].node->id(), int(e));
    endResetModel();
}

// Null for the invisible root and for another model's index. The range check cannot tell an index
// kept from before a reset, which may now name a different node, so keep ids across setNodes(),
// not indexes.
const BookmarkOutlineModel::Entry *BookmarkOutlineModel::entry(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != this || index.internalId() >= m_entries.size())
        return nullptr;
    return &m_entries[index.internalId()];
}

QModelIndex BookmarkOutlineModel::indexOf(const QUuid &id) const {
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend())
        return {};
    return createIndex(m_entries[*it].row, 0, quintptr(*it));
}

// The pointer is borrowed from m_nodes and lasts until the next setNodes().
const BookmarkNode *BookmarkOutlineModel::node(const QModelIndex &index) const {
    const Entry *e = entry(index);
    return e ? e->node : nullptr;
}

QUuid BookmarkOutlineModel::idAt(const QModelIndex &index) const {
    const BookmarkNode *n = node(index);
    return n ? n->id() : QUuid();
}

std::vector<QModelIndex> BookmarkOutlineModel::folderIndexes() const {
    std::vector<QModelIndex> out;
    for (std::size_t e = 0; e < m_entries.size(); ++e)
        if (m_entries[e].node->isFolder())
            out.push_back(createIndex(m_entries[e].row, 0, quintptr(e)));
    return out;
}

QModelIndex BookmarkOutlineModel::index(int row, int column, const QModelIndex &parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (std::size_t(row) >= m_nodes.size())
            return {};
        // Top-level nodes are the first entries, so here the row is also the entry number.
        return createIndex(row, 0, quintptr(row));
    }
    const Entry *p = entry(parent);
    if (!p || row >= p->childCount)
        return {};
    // Siblings lie side by side: with firstChild 2, row 1 is entry 3.
    return createIndex(row, 0, quintptr(p->firstChild + row));
}

QModelIndex BookmarkOutlineModel::parent(const QModelIndex &child) const {
    const Entry *e = entry(child);
    if (!e || e->parent < 0)
        return {};
    return createIndex(m_entries[e->parent].row, 0, quintptr(e->parent));
}

int BookmarkOutlineModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return int(m_nodes.size());
    // By Qt's convention only the first column has children.
    if (parent.column() != 0)
        return 0;
    const Entry *p = entry(parent);
    return p ? p->childCount : 0;
}

int BookmarkOutlineModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool BookmarkOutlineModel::hasChildren(const QModelIndex &parent) const {
    if (!parent.isValid())
        return !m_nodes.empty();
    // An empty folder can be expanded too.
    const Entry *e = entry(parent);
    return e && parent.column() == 0 && e->node->isFolder();
}

QVariant BookmarkOutlineModel::data(const QModelIndex &index, int role) const {
    const Entry *e = entry(index);
    if (!e)
        return {};
    const BookmarkNode &n = *e->node;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return n.name();
    case IdRole:
        return QVariant::fromValue(n.id());
    case IsFolderRole:
        return n.isFolder();
    case CommandRole:
        return n.item() ? n.item()->command : QString();
    case IconRole:
        // Relies on a node that is not an item being a folder.
        return n.item() ? n.item()->icon : n.folder()->icon;
    default:
        return {};
    }
}

// The invalid index stands for the outline as a whole, which takes drops but cannot be selected or
// dragged.
Qt::ItemFlags BookmarkOutlineModel::flags(const QModelIndex &index) const {
    if (!entry(index))
        return Qt::ItemIsDropEnabled;
    // Bookmarks take drops too, so that the view proposes "onto this row", which
    // the drop rule turns into "right after it".
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// The view lets a drag enter by these formats; whether a particular place will take it is asked
// later, as the drag moves.
QStringList BookmarkOutlineModel::mimeTypes() const {
    return {QString::fromLatin1(OutlineDrop::mimeType), QStringLiteral("text/plain")};
}

QMimeData *BookmarkOutlineModel::mimeData(const QModelIndexList &indexes) const {
    std::vector<QUuid> ids;
    for (const QModelIndex &index : indexes)
        if (const BookmarkNode *n = node(index))
            ids.push_back(n->id());
    return OutlineDrop::makeMimeData(ids);
}

Qt::DropActions BookmarkOutlineModel::supportedDropActions() const {
    // A copy offered by another program is taken as a move too.
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions BookmarkOutlineModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

// Only a question, so the handler must change nothing here. Row -1 with a valid parent means onto
// that row. Without a handler every drop is refused.
bool BookmarkOutlineModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                           const QModelIndex &parent) const {
    return m_dropHandler && m_dropHandler(data, row, parent, false);
}

bool BookmarkOutlineModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                        const QModelIndex &parent) {
    return m_dropHandler && m_dropHandler(data, row, parent, true);
}
