/*
 * Carries dragged bookmark nodes as a list of ids and works out where a drop puts them.
 * makeMimeData() writes the ids, readIds() gets them back, and planDrop() turns them and a
 * proposed place into a plan, changing neither tree. The proposal is in terms of the shown tree
 * while the plan is for the stored one, so places are carried across by node id, not by row
 * number.
 */
#include "controls/OutlineDrop.h"

#include "core/Uuid.h"

#include <QMimeData>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace OutlineDrop {

namespace {

// The nodes from the top level down to the node with `id`, that node last; empty
// when it is not in the tree. Walks without recursion, so any depth is fine here.
std::vector<const BookmarkNode *> pathTo(const QUuid &id, const BookmarkList &nodes) {
    // One list being walked and the next position in it. At the top of the loop path holds one
    // node less than stack: the folders whose lists are open.
    struct Level {
        const BookmarkList *list;
        std::size_t next;
    };
    std::vector<Level> stack{{&nodes, 0}};
    std::vector<const BookmarkNode *> path;
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.next == top.list->size()) {
            stack.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        // The position moves on before any push, because push_back() may reallocate the stack and
        // leave top dangling.
        const BookmarkNode &node = (*top.list)[top.next++];
        path.push_back(&node);
        if (node.id() == id)
            return path;
        if (const auto *f = node.folder(); f && !f->children.empty())
            stack.push_back({&f->children, 0});
        else
            path.pop_back();
    }
    return {};
}

const BookmarkNode *locate(const QUuid &id, const BookmarkList &nodes) {
    const auto path = pathTo(id, nodes);
    return path.empty() ? nullptr : path.back();
}

// Gathers ids from all depths; the visiting order is irrelevant, as they go into a set.
void collectIds(const BookmarkList &nodes, QSet<QUuid> &into) {
    std::vector<const BookmarkList *> lists{&nodes};
    while (!lists.empty()) {
        const BookmarkList *list = lists.back();
        lists.pop_back();
        for (const BookmarkNode &node : *list) {
            into.insert(node.id());
            if (const auto *f = node.folder())
                lists.push_back(&f->children);
        }
    }
}

int64_t positionOf(const QUuid &id, const BookmarkList &list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id() == id)
            return int64_t(i);
    return -1;
}

// The children of the folder `parentId` in `tree`, the top level for none.
const BookmarkList *childrenOf(const std::optional<QUuid> &parentId, const BookmarkList &tree) {
    if (!parentId)
        return &tree;
    const BookmarkNode *node = locate(*parentId, tree);
    // An unknown id or a bookmark gives null, not the top level, so the caller refuses the drop.
    if (!node || !node->isFolder())
        return nullptr;
    return &node->folder()->children;
}

QString joined(const std::vector<QUuid> &ids) {
    QStringList lines;
    lines.reserve(qsizetype(ids.size()));
    for (const QUuid &id : ids)
        lines << UuidText::format(id);
    return lines.join(u'\n');
}

} // namespace

bool treeHolds(const BookmarkList &tree, const QUuid &id) {
    return locate(id, tree) != nullptr;
}

// Both formats carry the same lines, one id each. The caller owns the returned object.
QMimeData *makeMimeData(const std::vector<QUuid> &ids) {
    auto *data = new QMimeData;
    const QString text = joined(ids);
    data->setData(QString::fromLatin1(mimeType), text.toUtf8());
    data->setText(text);
    return data;
}

std::vector<QUuid> readIds(const QMimeData *data) {
    std::vector<QUuid> ids;
    if (!data)
        return ids;
    QString text;
    if (data->hasFormat(QString::fromLatin1(mimeType)))
        text = QString::fromUtf8(data->data(QString::fromLatin1(mimeType)));
    else if (data->hasText())
        text = data->text();
    // Lines that are not ids are skipped, so unrelated text gives an empty list, which planDrop()
    // refuses.
    for (const QString &line : text.split(u'\n'))
        if (auto id = UuidText::parse(line))
            ids.push_back(*id);
    return ids;
}

std::optional<Plan> planDrop(const std::vector<QUuid> &ids, const Proposal &proposal,
                             const BookmarkList &shown, const BookmarkList &stored) {
    if (ids.empty())
        return std::nullopt;

    // A node cannot go onto or into itself, nor into a folder inside it: refused
    // when the target or a folder above it is among the dragged nodes.
    const BookmarkNode *target = nullptr;
    std::vector<const BookmarkNode *> targetPath;
    if (proposal.target) {
        targetPath = pathTo(*proposal.target, shown);
        if (targetPath.empty())
            return std::nullopt;
        target = targetPath.back();
        const QSet<QUuid> dragged(ids.begin(), ids.end());
        for (const BookmarkNode *node : targetPath)
            if (dragged.contains(node->id()))
                return std::nullopt;
    }

    // The destination list and the place in it, still as shown.
    std::optional<QUuid> parentId;
    std::optional<QUuid> after; // a drop onto a bookmark: right after it
    int childIndex = proposal.childIndex;
    if (target && target->isItem()) {
        if (childIndex != -1)
            return std::nullopt;
        // The node before the last on the path is the parent; a path of one node means the top
        // level, and parentId stays empty.
        if (targetPath.size() > 1)
            parentId = targetPath[targetPath.size() - 2]->id();
        after = target->id();
    } else if (target) {
        parentId = target->id();
    }

    // The parent must be a folder in both trees, or the place cannot be carried over.
    const BookmarkList *storedList = childrenOf(parentId, stored);
    const BookmarkList *shownList = childrenOf(parentId, shown);
    if (!storedList || !shownList)
        return std::nullopt;

    int64_t index = 0;
    if (after) {
        const int64_t i = positionOf(*after, *storedList);
        if (i < 0)
            return std::nullopt;
        index = i + 1;
    } else if (childIndex == -1) {
        index = int64_t(storedList->size());
    } else {
        // The shown row at p is the anchor. With a, b, c stored and a, c shown, index 1 means
        // before c, which is stored index 2.
        const std::size_t p = std::size_t(std::max(0, childIndex));
        if (p < shownList->size()) {
            index = positionOf((*shownList)[p].id(), *storedList);
        } else if (shownList->empty()) {
            index = int64_t(storedList->size());
        } else {
            // Past the last shown row means right after that row, so stored nodes hidden behind it
            // stay behind the drop.
            index = positionOf(shownList->back().id(), *storedList);
            if (index >= 0)
                ++index;
        }
        if (index < 0)
            return std::nullopt;
    }

    // The index counts the stored list as it stands, with the dragged nodes still in it. Ids
    // missing from the stored tree are left out, and the rest keep their order.
    Plan plan{.parentId = parentId, .index = index};
    QSet<QUuid> known;
    collectIds(stored, known);
    for (const QUuid &id : ids)
        if (known.contains(id))
            plan.ids.push_back(id);
    if (plan.ids.empty())
        return std::nullopt;
    return plan;
}

} // namespace OutlineDrop
