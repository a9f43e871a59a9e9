#include "core/BookmarkJson.h"

namespace BookmarkJson {

using Json::Value;

Value toJson(const BookmarkItem &item) {
    Value o = Value::object();
    o["id"] = Json::uuid(item.id);
    o["name"] = Json::text(item.name);
    o["icon"] = Json::text(item.icon);
    o["command"] = Json::text(item.command);
    o["actionType"] = Json::text(BookmarkItem::rawValue(item.actionType));
    o["clickCount"] = item.clickCount;
    if (item.lastAccessedAt)
        o["lastAccessedAt"] = Json::time(*item.lastAccessedAt);
    return o;
}

Value toJson(const BookmarkFolder &folder) {
    Value o = Value::object();
    o["id"] = Json::uuid(folder.id);
    o["name"] = Json::text(folder.name);
    o["icon"] = Json::text(folder.icon);
    o["children"] = toJson(folder.children);
    return o;
}

Value toJson(const BookmarkNode &node) {
    Value wrapper = Value::object();
    if (const auto *f = node.folder())
        wrapper["folder"]["_0"] = toJson(*f);
    else
        wrapper["item"]["_0"] = toJson(*node.item());
    return wrapper;
}

Value toJson(const BookmarkList &nodes) {
    Value a = Value::array();
    for (const auto &n : nodes)
        a.push_back(toJson(n));
    return a;
}

BookmarkItem itemFromJson(const Value &o) {
    if (!o.is_object())
        throw Json::DecodeError("item is not an object");
    const QString raw = Json::readText(o, "actionType");
    const auto type = BookmarkItem::actionTypeFromRaw(raw);
    if (!type)
        throw Json::DecodeError("unknown actionType \"" + raw.toStdString() + "\"");
    // Every member named, so no fresh id or clock reading is made only to be replaced.
    return BookmarkItem{.id = Json::readUuid(o, "id"),
                        .name = Json::readText(o, "name"),
                        .icon = Json::readText(o, "icon"),
                        .command = Json::readText(o, "command"),
                        .actionType = *type,
                        .clickCount = Json::readInt64(o, "clickCount"),
                        .lastAccessedAt = Json::readOptionalTime(o, "lastAccessedAt")};
}

BookmarkFolder folderFromJson(const Value &o) {
    if (!o.is_object())
        throw Json::DecodeError("folder is not an object");
    return BookmarkFolder{.id = Json::readUuid(o, "id"),
                          .name = Json::readText(o, "name"),
                          .icon = Json::readText(o, "icon"),
                          .children = nodesFromJson(Json::member(o, "children"))};
}

BookmarkNode nodeFromJson(const Value &node) {
    if (!node.is_object())
        throw Json::DecodeError("node is not an object");
    // Only these two names count; a null value still counts as present.
    const bool hasFolder = node.contains("folder");
    const bool hasItem = node.contains("item");
    if (hasFolder == hasItem)
        throw Json::DecodeError(invalidKeysMessage);
    const Value &payload =
        Json::objectMember(Json::objectMember(node, hasFolder ? "folder" : "item"), "_0");
    if (hasFolder)
        return folderFromJson(payload);
    return itemFromJson(payload);
}

BookmarkList nodesFromJson(const Value &array) {
    if (!array.is_array())
        throw Json::DecodeError("expected an array of nodes");
    BookmarkList nodes;
    nodes.reserve(array.size());
    for (const auto &n : array)
        nodes.push_back(nodeFromJson(n));
    return nodes;
}

Json::DecodeResult<BookmarkList> decode(const Value &array) {
    try {
        return {nodesFromJson(array), {}};
    } catch (const Json::DecodeError &e) {
        return {std::nullopt, QString::fromStdString(e.what())};
    }
}

Json::DecodeResult<BookmarkList> decode(const QByteArray &bytes) {
    auto v = Json::parse(bytes);
    if (!v)
        return {std::nullopt, QStringLiteral("not valid JSON")};
    return decode(*v);
}

namespace {

// The same text as dumping toJson(), written straight from the tree: a large
// tree is saved after every edit, and a Value in between would cost more than
// the writing itself.
void writeNodes(Json::Writer &w, const BookmarkList &nodes);

void writeItem(Json::Writer &w, const BookmarkItem &item) {
    w.beginObject();
    w.key("id");
    w.writeUuid(item.id);
    w.key("name");
    w.writeText(item.name);
    w.key("icon");
    w.writeText(item.icon);
    w.key("command");
    w.writeText(item.command);
    w.key("actionType");
    w.writeUtf8(item.actionType == BookmarkItem::ActionType::shell ? "shell" : "terminal");
    w.key("clickCount");
    w.writeInteger(item.clickCount);
    if (item.lastAccessedAt) {
        w.key("lastAccessedAt");
        w.writeTime(*item.lastAccessedAt);
    }
    w.endObject();
}

void writeFolder(Json::Writer &w, const BookmarkFolder &folder) {
    w.beginObject();
    w.key("id");
    w.writeUuid(folder.id);
    w.key("name");
    w.writeText(folder.name);
    w.key("icon");
    w.writeText(folder.icon);
    w.key("children");
    writeNodes(w, folder.children);
    w.endObject();
}

void writeNodes(Json::Writer &w, const BookmarkList &nodes) {
    w.beginArray();
    for (const auto &node : nodes) {
        w.beginObject();
        w.key(node.isFolder() ? "folder" : "item");
        w.beginObject();
        w.key("_0");
        if (const auto *f = node.folder())
            writeFolder(w, *f);
        else
            writeItem(w, *node.item());
        w.endObject();
        w.endObject();
    }
    w.endArray();
}

} // namespace

std::optional<QByteArray> encode(const BookmarkList &nodes, qsizetype sizeHint) {
    Json::Writer writer(sizeHint);
    writeNodes(writer, nodes);
    return writer.finish();
}

} // namespace BookmarkJson
