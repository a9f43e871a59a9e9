#pragma once

#include "core/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

// Conventions shared by both stored files: members in the order written, compact
// text, "/" escaped as "\/", upper-case UUIDs, times as seconds since 2001.
namespace Json {

using Value = nlohmann::ordered_json;

// Why a read failed; the whole read fails with the first one.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T> struct DecodeResult {
    std::optional<T> value;
    QString error;
    explicit operator bool() const { return value.has_value(); }
};

// Compact text with "/" escaped; none when the value cannot be written
// (a non-finite number, text that is not UTF-8).
std::optional<QByteArray> dump(const Value &value);

// Parses a whole document; none for anything that is not JSON.
std::optional<Value> parse(const QByteArray &bytes);

// Writers for the pinned value forms (dump() refuses a non-finite time).
Value uuid(const QUuid &id);
Value text(const QString &s);
Value time(Timestamp t);

// Strict readers of one member of an object. Each throws DecodeError when the
// member is missing, null (unless optional) or of the wrong type.
const Value &member(const Value &object, const char *name);
const Value &objectMember(const Value &object, const char *name);
QString readText(const Value &object, const char *name);
QUuid readUuid(const Value &object, const char *name);
int64_t readInt64(const Value &object, const char *name);
int32_t readInt32(const Value &object, const char *name);
Timestamp readTime(const Value &object, const char *name);
std::optional<Timestamp> readOptionalTime(const Value &object, const char *name);

} // namespace Json
