#pragma once

#include "core/BookmarkModel.h"

#include <QStringList>

// Questions about a tree, answered depth-first in list order (a node before its
// children); the searches stop at the first hit. No walk descends below
// maxTreeDepth.

// A folder as a row of the "Add to:" menu, indented by depth.
struct FolderOption {
    QUuid id;
    QString name;
    int64_t depth = 0;

    bool operator==(const FolderOption &) const = default;
};

std::optional<BookmarkNode> findNode(const QUuid &id, const BookmarkList &nodes);

// The folder that directly holds the node. None both for a top-level node and
// for an id not in the tree: ask findNode first to tell them apart.
std::optional<QUuid> findParentID(const QUuid &id, const BookmarkList &nodes,
                                  const std::optional<QUuid> &parentID = std::nullopt);

// Names from the top down to the node, its own name last.
std::optional<QStringList> findPath(const QUuid &id, const BookmarkList &nodes,
                                    const QStringList &current = {});

// The tree cut down to items whose name or command contains the query (case-
// and normalization-insensitive) and the folders that lead to them or whose own
// name matches. An empty query keeps nothing.
BookmarkList filterNodes(const BookmarkList &nodes, const QString &query);

std::vector<FolderOption> allFolderOptions(const BookmarkList &nodes, int64_t depth = 0);
