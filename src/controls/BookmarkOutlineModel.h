#pragma once

#include "core/BookmarkModel.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QUuid>

#include <functional>
#include <vector>

// The outline's rows: a copy of the tree, never changed in place. A new tree
// replaces it whole (a model reset); the view finds rows again by id.
class BookmarkOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        IsFolderRole,              // bool
        CommandRole,               // QString, empty for a folder
        IconRole,                  // QString, the symbol name
    };

    // Asked while a drag moves over the view (perform false) and on the drop.
    using DropHandler = std::function<bool(const QMimeData *data, int row,
                                           const QModelIndex &parent, bool perform)>;

    explicit BookmarkOutlineModel(QObject *parent = nullptr);

    void setNodes(BookmarkList nodes);
    const BookmarkList &nodes() const { return m_nodes; }
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    QModelIndex indexOf(const QUuid &id) const;
    const BookmarkNode *node(const QModelIndex &index) const;
    QUuid idAt(const QModelIndex &index) const;
    // Every folder, in no particular order.
    std::vector<QModelIndex> folderIndexes() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    // One per node, top level first, then breadth first, so that the children of
    // each folder lie side by side. Building and lookups need no recursion.
    struct Entry {
        const BookmarkNode *node;
        int parent;     // entry of the folder holding it, -1 at the top level
        int row;        // among its siblings
        int firstChild; // entry of its first child
        int childCount;
    };
    const Entry *entry(const QModelIndex &index) const;

    BookmarkList m_nodes;
    std::vector<Entry> m_entries;
    QHash<QUuid, int> m_byId;
    DropHandler m_dropHandler;
};
