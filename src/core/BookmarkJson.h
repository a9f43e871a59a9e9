#pragma once

#include "core/BookmarkModel.h"
#include "core/JsonSupport.h"

// JSON form of the tree: each node wrapped twice, {"item":{"_0":{...}}} or
// {"folder":{"_0":{...}}}, members in the order written here.
namespace BookmarkJson {

inline constexpr const char *invalidKeysMessage = "Invalid number of keys found, expected one.";

Json::Value toJson(const BookmarkItem &item);
Json::Value toJson(const BookmarkFolder &folder);
Json::Value toJson(const BookmarkNode &node);
Json::Value toJson(const BookmarkList &nodes);

// Strict readers; they throw Json::DecodeError.
BookmarkItem itemFromJson(const Json::Value &object);
BookmarkFolder folderFromJson(const Json::Value &object);
BookmarkNode nodeFromJson(const Json::Value &nodeObject);
BookmarkList nodesFromJson(const Json::Value &array);

// The whole top-level array, read whole or not at all.
Json::DecodeResult<BookmarkList> decode(const QByteArray &bytes);
// The same, always with the reader of any JSON text (decode() takes a shorter way
// through text as encode() writes it).
Json::DecodeResult<BookmarkList> decodeAnyText(const QByteArray &bytes);
Json::DecodeResult<BookmarkList> decode(const Json::Value &array);
// Writes the same text as dumping toJson(nodes). `sizeHint`, the size of the
// last text, saves regrowing the buffer.
std::optional<QByteArray> encode(const BookmarkList &nodes, qsizetype sizeHint = 0);

} // namespace BookmarkJson
