/*
 * Answers the window's questions about selection, search and labels from the arguments alone,
 * changing no state. Ids are looked up in the tree passed in on each call, so an id that has left
 * the tree leads to a fallback. The delete rule works on the id set that allIds() builds from the
 * displayed list.
 */
#include "management/ManagementRules.h"

#include "core/Localization.h"

namespace ManagementRules {

std::optional<QUuid> addTargetAfterSelection(const QSet<QUuid> &selection,
                                             const BookmarkList &nodes,
                                             const std::optional<QUuid> &current) {
    if (selection.isEmpty())
        return std::nullopt;
    if (selection.size() > 1)
        return current;
    const QUuid id = *selection.cbegin();
    const auto node = findNode(id, nodes);
    if (node && node->isFolder())
        return id;
    return findParentID(id, nodes);
}

DetailChoice detailChoice(const QSet<QUuid> &selection, const BookmarkList &nodes) {
    if (selection.size() > 1)
        return {DetailChoice::Kind::multiple, std::nullopt};
    if (selection.size() == 1) {
        // A single selected id that is no longer in the tree falls through to the empty choice.
        if (auto node = findNode(*selection.cbegin(), nodes)) {
            const auto kind =
                node->isFolder() ? DetailChoice::Kind::folder : DetailChoice::Kind::item;
            return {kind, std::move(node)};
        }
    }
    return {DetailChoice::Kind::empty, std::nullopt};
}

BookmarkList displayedNodes(const BookmarkList &nodes, const QString &searchText) {
    return searchText.isEmpty() ? nodes : filterNodes(nodes, searchText);
}

namespace {
// Walks depth first and adds to one shared set, so no sets are merged on the way back up.
void collectIds(const BookmarkList &nodes, QSet<QUuid> &ids) {
    for (const auto &node : nodes) {
        ids.insert(node.id());
        if (const auto *folder = node.folder())
            collectIds(folder->children, ids);
    }
}
} // namespace

QSet<QUuid> allIds(const BookmarkList &nodes) {
    QSet<QUuid> ids;
    collectIds(nodes, ids);
    return ids;
}

// With A, B and C selected and only A and C shown, the result holds A and C. A folder and a node
// inside it can both be in the result.
QList<QUuid> deletableIds(const QSet<QUuid> &selection, const QSet<QUuid> &shownIds) {
    QList<QUuid> ids;
    for (const QUuid &id : selection)
        if (shownIds.contains(id))
            ids.append(id);
    return ids;
}

QString emptyListText(const QString &searchText) {
    return searchText.isEmpty() ? L("list.empty") : L("list.noResults");
}

QString addTargetLabel(const std::optional<QUuid> &addTargetID, const BookmarkList &nodes) {
    if (addTargetID)
        if (auto path = findPath(*addTargetID, nodes); path && !path->isEmpty())
            return path->last();
    return L("location.root");
}

QString deleteHelpText(qsizetype count) {
    // Counts of 0 and 1 share the text without a number.
    return count < 2 ? L("btn.delete.help") : Lf("btn.deleteN.help", qint64(count));
}

QString folderRowTitle(const FolderOption &option) {
    // A folder "Docs" at depth 2 reads as four blanks followed by the name.
    return QStringLiteral("  ").repeated(qsizetype(option.depth)) + option.name;
}

} // namespace ManagementRules
