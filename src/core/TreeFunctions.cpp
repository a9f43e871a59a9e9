#include "core/TreeFunctions.h"

#include <algorithm>

namespace {

// Every walk here descends at most to the deepest level a tree may have
// (`depth` is that of the list at hand).

const BookmarkNode *findNodePtr(const QUuid &id, const BookmarkList &nodes, int depth = 1) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return &node;
        if (const auto *f = node.folder(); f && depth < maxTreeDepth)
            if (const auto *hit = findNodePtr(id, f->children, depth + 1))
                return hit;
    }
    return nullptr;
}

QString foldText(const QString &s) {
    return s.toLower().normalized(QString::NormalizationForm_C);
}

// The query folded once, and matched against each text without building a
// folded copy of it where that copy would be the text lower-cased byte by byte.
class FoldedKey {
public:
    explicit FoldedKey(const QString &query) : m_key(foldText(query)) {
        m_ascii =
            std::all_of(m_key.cbegin(), m_key.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }
    bool isEmpty() const { return m_key.isEmpty(); }

    // Whether the folded text contains the key.
    bool foundIn(const QString &text) const {
        const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype n = text.size();
        bool ascii = true;
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i) {
            ascii = ascii && p[i] < 0x80;
            plain = isPlain(p[i]);
        }
        // Only texts with characters outside the plain ranges need the full
        // folding, into a copy.
        if (!plain)
            return foldText(text).contains(m_key);
        if (ascii && !m_ascii)
            return false;
        const char16_t *key = reinterpret_cast<const char16_t *>(m_key.constData());
        const qsizetype m = m_key.size();
        const char16_t first = key[0];
        for (qsizetype i = 0; i + m <= n; ++i) {
            if (lower(p[i]) != first)
                continue;
            qsizetype j = 1;
            while (j < m && lower(p[i + j]) == key[j])
                ++j;
            if (j == m)
                return true;
        }
        return false;
    }

private:
    // Characters whose folding is one character of their own and that never
    // combine with a neighbour under composition: ASCII, Latin-1 and the
    // common CJK ideographs. A text of only these folds to its characters'
    // lower cases, one by one.
    static bool isPlain(char16_t c) { return c < 0x100 || (c >= 0x4E00 && c <= 0x9FFF); }
    static char16_t lower(char16_t c) {
        if (c < 0x80)
            return c >= u'A' && c <= u'Z' ? c + 32 : c;
        // Latin-1 capitals, but for the multiplication sign.
        return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 32 : c;
    }

    QString m_key;
    bool m_ascii = true;
};

BookmarkList filterWithKey(const BookmarkList &nodes, const FoldedKey &key, int depth) {
    BookmarkList kept;
    for (const auto &node : nodes) {
        if (const auto *item = node.item()) {
            if (key.foundIn(item->name) || key.foundIn(item->command))
                kept.push_back(node);
        } else {
            const auto &folder = *node.folder();
            BookmarkList children;
            if (depth < maxTreeDepth)
                children = filterWithKey(folder.children, key, depth + 1);
            if (!children.empty() || key.foundIn(folder.name)) {
                BookmarkFolder copy{folder.id, folder.name, folder.icon, std::move(children)};
                kept.emplace_back(std::move(copy));
            }
        }
    }
    return kept;
}

std::optional<QUuid> findParentIn(const QUuid &id, const BookmarkList &nodes,
                                  const std::optional<QUuid> &parentID, int depth) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return parentID;
        if (const auto *f = node.folder(); f && depth < maxTreeDepth)
            if (auto hit = findParentIn(id, f->children, f->id, depth + 1))
                return hit;
    }
    return std::nullopt;
}

std::optional<QStringList> findPathIn(const QUuid &id, const BookmarkList &nodes,
                                      const QStringList &current, int depth) {
    for (const auto &node : nodes) {
        QStringList path = current;
        path.append(node.name());
        if (node.id() == id)
            return path;
        if (const auto *f = node.folder(); f && depth < maxTreeDepth)
            if (auto hit = findPathIn(id, f->children, path, depth + 1))
                return hit;
    }
    return std::nullopt;
}

void collectFolderOptions(const BookmarkList &nodes, int64_t depth, int level,
                          std::vector<FolderOption> &options) {
    for (const auto &node : nodes) {
        if (const auto *f = node.folder()) {
            options.push_back({f->id, f->name, depth});
            if (level < maxTreeDepth)
                collectFolderOptions(f->children, depth + 1, level + 1, options);
        }
    }
}

} // namespace

std::optional<BookmarkNode> findNode(const QUuid &id, const BookmarkList &nodes) {
    if (const auto *hit = findNodePtr(id, nodes))
        return *hit;
    return std::nullopt;
}

std::optional<QUuid> findParentID(const QUuid &id, const BookmarkList &nodes,
                                  const std::optional<QUuid> &parentID) {
    return findParentIn(id, nodes, parentID, 1);
}

std::optional<QStringList> findPath(const QUuid &id, const BookmarkList &nodes,
                                    const QStringList &current) {
    return findPathIn(id, nodes, current, 1);
}

BookmarkList filterNodes(const BookmarkList &nodes, const QString &query) {
    // QString::contains treats the empty string as contained everywhere; an empty
    // query must match nothing.
    const FoldedKey key(query);
    if (key.isEmpty())
        return {};
    return filterWithKey(nodes, key, 1);
}

std::vector<FolderOption> allFolderOptions(const BookmarkList &nodes, int64_t depth) {
    std::vector<FolderOption> options;
    collectFolderOptions(nodes, depth, 1, options);
    return options;
}
