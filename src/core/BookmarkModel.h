#pragma once

#include "core/Timestamp.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

struct BookmarkNode;

// A launchable bookmark: a named shell command with an icon.
// Aggregate with defaults, so `BookmarkItem{.name = "X"}` is a new item made now;
// pass `.lastAccessedAt = std::nullopt` for one never opened.
struct BookmarkItem {
    enum class ActionType {
        terminal, // types the command into a new terminal window
        shell,    // runs it silently and captures the output
    };
    static constexpr std::array<ActionType, 2> allActionTypes{ActionType::terminal,
                                                              ActionType::shell};
    static QString rawValue(ActionType type);
    static std::optional<ActionType> actionTypeFromRaw(const QString &raw);
    // Looked up at each call, so it follows the current language.
    static QString displayName(ActionType type);

    QUuid id = QUuid::createUuid();
    QString name;
    QString icon = QStringLiteral("bookmark.fill");
    QString command;
    ActionType actionType = ActionType::terminal;
    int64_t clickCount = 0;
    std::optional<Timestamp> lastAccessedAt = currentTime();

    bool operator==(const BookmarkItem &) const = default;
};

struct BookmarkFolder {
    QUuid id = QUuid::createUuid();
    QString name;
    QString icon = QStringLiteral("folder");
    std::vector<BookmarkNode> children;

    bool operator==(const BookmarkFolder &) const;
};

// One node of the tree: a folder or an item. A plain value; copying it copies
// the whole subtree, and no node knows its parent.
struct BookmarkNode {
    std::variant<BookmarkFolder, BookmarkItem> value;

    BookmarkNode(BookmarkFolder folder) : value(std::move(folder)) {}
    BookmarkNode(BookmarkItem item) : value(std::move(item)) {}

    bool isFolder() const { return std::holds_alternative<BookmarkFolder>(value); }
    bool isItem() const { return std::holds_alternative<BookmarkItem>(value); }
    const BookmarkFolder *folder() const { return std::get_if<BookmarkFolder>(&value); }
    BookmarkFolder *folder() { return std::get_if<BookmarkFolder>(&value); }
    const BookmarkItem *item() const { return std::get_if<BookmarkItem>(&value); }
    BookmarkItem *item() { return std::get_if<BookmarkItem>(&value); }

    const QUuid &id() const;
    const QString &name() const;

    bool operator==(const BookmarkNode &) const = default;
};

inline bool BookmarkFolder::operator==(const BookmarkFolder &o) const {
    return id == o.id && name == o.name && icon == o.icon && children == o.children;
}

using BookmarkList = std::vector<BookmarkNode>;

// How deep folders may nest. A top-level node is at depth 1, a node inside a
// top-level folder at depth 2, and so on. A file that nests deeper is not read,
// no edit makes the tree deeper, and so every walk of the tree (all recursive)
// can rely on this bound; a walk given a deeper list by code stops at it.
inline constexpr int maxTreeDepth = 256;

// The depth of the deepest node in `nodes` (0 for an empty list), counted from
// `nodes` at depth 1; the walk stops once `limit` is passed and then answers
// limit + 1.
int treeDepth(const BookmarkList &nodes, int limit = maxTreeDepth);
int treeDepth(const BookmarkNode &node, int limit = maxTreeDepth);
