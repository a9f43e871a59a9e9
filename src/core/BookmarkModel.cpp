/*
 * Turns action types to and from their stored text, reads the id and name of either kind of node,
 * and measures nesting. The two treeDepth() forms share one recursive walk, which spends one level
 * of `limit` at each descent and so stops when it runs out.
 */
#include "core/BookmarkModel.h"

#include "core/Localization.h"

#include <algorithm>

QString BookmarkItem::rawValue(ActionType type) {
    return type == ActionType::shell ? QStringLiteral("shell") : QStringLiteral("terminal");
}

std::optional<BookmarkItem::ActionType> BookmarkItem::actionTypeFromRaw(const QString &raw) {
    if (raw == u"terminal")
        return ActionType::terminal;
    if (raw == u"shell")
        return ActionType::shell;
    return std::nullopt;
}

QString BookmarkItem::displayName(ActionType type) {
    return L(type == ActionType::shell ? "action.shell" : "action.terminal");
}

const QUuid &BookmarkNode::id() const {
    return std::visit([](const auto &payload) -> const QUuid & { return payload.id; }, value);
}

const QString &BookmarkNode::name() const {
    return std::visit([](const auto &payload) -> const QString & { return payload.name; }, value);
}

int treeDepth(const BookmarkList &nodes, int limit) {
    if (nodes.empty())
        return 0;
    if (limit <= 0)
        return 1; // already past the limit the caller counts against
    int deepest = 1;
    for (const auto &node : nodes) {
        if (const auto *f = node.folder(); f && !f->children.empty()) {
            deepest = std::max(deepest, 1 + treeDepth(f->children, limit - 1));
            // With limit 2 and nodes nested four deep, the innermost call has limit 0 and answers
            // 1, the one above it answers 2, and this one 3, which is limit + 1.
            if (deepest > limit)
                return limit + 1;
        }
    }
    return deepest;
}

int treeDepth(const BookmarkNode &node, int limit) {
    if (limit <= 0)
        return 1;
    const auto *f = node.folder();
    const int below = f ? treeDepth(f->children, limit - 1) : 0;
    return std::min(1 + below, limit + 1);
}
