#include "core/BookmarkModel.h"

#include "core/Localization.h"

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
