/*
 * Converts the run history between records and JSON bytes, keeping the order of the list. encode()
 * gathers toJson() objects into an array; decode() parses the bytes and passes each element to
 * fromJson(). One bad record makes the whole decode fail.
 */
#include "core/ExecRecord.h"

namespace ExecRecordJson {

Json::Value toJson(const ExecRecord &r) {
    Json::Value o = Json::Value::object();
    o["id"] = Json::uuid(r.id);
    o["bookmarkName"] = Json::text(r.bookmarkName);
    o["bookmarkIcon"] = Json::text(r.bookmarkIcon);
    o["command"] = Json::text(r.command);
    o["output"] = Json::text(r.output);
    o["exitCode"] = r.exitCode;
    o["executedAt"] = Json::time(r.executedAt);
    return o;
}

// A member newly required here makes files written without it fail to decode, and ExecHistoryStore
// then starts empty.
ExecRecord fromJson(const Json::Value &o) {
    if (!o.is_object())
        throw Json::DecodeError("record is not an object");
    return {.id = Json::readUuid(o, "id"),
            .bookmarkName = Json::readText(o, "bookmarkName"),
            .bookmarkIcon = Json::readText(o, "bookmarkIcon"),
            .command = Json::readText(o, "command"),
            .output = Json::readText(o, "output"),
            .exitCode = Json::readInt32(o, "exitCode"),
            .executedAt = Json::readTime(o, "executedAt")};
}

Json::DecodeResult<ExecRecordList> decode(const QByteArray &bytes) {
    const auto json = Json::parse(bytes);
    if (!json)
        return {std::nullopt, QStringLiteral("not valid JSON")};
    if (!json->is_array())
        return {std::nullopt, QStringLiteral("expected an array of records")};
    // A DecodeError from any record ends here as error text, and the records read before it are
    // discarded.
    try {
        ExecRecordList records;
        records.reserve(qsizetype(json->size()));
        for (const auto &o : *json)
            records.append(fromJson(o));
        return {std::move(records), {}};
    } catch (const Json::DecodeError &e) {
        return {std::nullopt, QString::fromStdString(e.what())};
    }
}

// An empty list encodes as an empty array, which decode() accepts.
std::optional<QByteArray> encode(const ExecRecordList &records) {
    Json::Value a = Json::Value::array();
    for (const auto &r : records)
        a.push_back(toJson(r));
    return Json::dump(a);
}

} // namespace ExecRecordJson
