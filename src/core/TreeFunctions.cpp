#include "core/TreeFunctions.h"

namespace {

const BookmarkNode *findNodePtr(const QUuid &id, const BookmarkList &nodes) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return &node;
        if (const auto *f = node.folder())
            if (const auto *hit = findNodePtr(id, f->children))
                return hit;
    }
    return nullptr;
}

QString foldText(const QString &s) {
    return s.toLower().normalized(QString::NormalizationForm_C);
}

bool matches(const QString &text, const QString &key) {
    return foldText(text).contains(key);
}

BookmarkList filterWithKey(const BookmarkList &nodes, const QString &key) {
    BookmarkList kept;
    for (const auto &node : nodes) {
        if (const auto *item = node.item()) {
            if (matches(item->name, key) || matches(item->command, key))
                kept.push_back(node);
        } else {
            const auto &folder = *node.folder();
            BookmarkList children = filterWithKey(folder.children, key);
            if (!children.empty() || matches(folder.name, key)) {
                BookmarkFolder copy{folder.id, folder.name, folder.icon, std::move(children)};
                kept.emplace_back(std::move(copy));
            }
        }
    }
    return kept;
}

} // namespace

std::optional<BookmarkNode> findNode(const QUuid &id, const BookmarkList &nodes) {
    if (const auto *hit = findNodePtr(id, nodes))
        return *hit;
    return std::nullopt;
}

std::optional<QUuid> findParentID(const QUuid &id, const BookmarkList &nodes,
                                  const std::optional<QUuid> &parentID) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return parentID;
        if (const auto *f = node.folder())
            if (auto hit = findParentID(id, f->children, f->id))
                return hit;
    }
    return std::nullopt;
}

std::optional<QStringList> findPath(const QUuid &id, const BookmarkList &nodes,
                                    const QStringList &current) {
    for (const auto &node : nodes) {
        QStringList path = current;
        path.append(node.name());
        if (node.id() == id)
            return path;
        if (const auto *f = node.folder())
            if (auto hit = findPath(id, f->children, path))
                return hit;
    }
    return std::nullopt;
}

BookmarkList filterNodes(const BookmarkList &nodes, const QString &query) {
    // QString::contains treats the empty string as contained everywhere; an empty
    // query must match nothing.
    const QString key = foldText(query);
    if (key.isEmpty())
        return {};
    return filterWithKey(nodes, key);
}

std::vector<FolderOption> allFolderOptions(const BookmarkList &nodes, int64_t depth) {
    std::vector<FolderOption> options;
    for (const auto &node : nodes) {
        if (const auto *f = node.folder()) {
            options.push_back({f->id, f->name, depth});
            auto below = allFolderOptions(f->children, depth + 1);
            options.insert(options.end(), below.begin(), below.end());
        }
    }
    return options;
}
