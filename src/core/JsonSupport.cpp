#include "core/JsonSupport.h"

#include "core/Uuid.h"

#include <cmath>
#include <cstdint>

namespace Json {

namespace {

std::string escapeSlashes(const std::string &text) {
    // A "/" can only occur inside strings in JSON text, so a plain replace is exact.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

bool allFinite(const Value &v) {
    switch (v.type()) {
    case Value::value_t::number_float:
        return std::isfinite(v.get<double>());
    case Value::value_t::array:
    case Value::value_t::object:
        for (const auto &child : v)
            if (!allFinite(child))
                return false;
        return true;
    default:
        return true;
    }
}

[[noreturn]] void fail(const char *name, const char *what) {
    throw DecodeError(std::string(what) + " \"" + name + "\"");
}

// Whole number within [lo, hi], from an integer or a whole, finite double.
int64_t readWhole(const Value &v, const char *name, int64_t lo, int64_t hi) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > uint64_t(hi))
            fail(name, "number out of range in");
        return int64_t(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if (i < lo || i > hi)
            fail(name, "number out of range in");
        return i;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // double(hi) + 1 is exact for both ranges used here (2^31 and 2^63).
        if (!std::isfinite(d) || std::trunc(d) != d || d < double(lo) || d >= double(hi) + 1.0)
            fail(name, "not a whole number in range in");
        return int64_t(d);
    }
    fail(name, "expected a number in");
}

} // namespace

std::optional<QByteArray> dump(const Value &value) {
    if (!allFinite(value))
        return std::nullopt;
    try {
        const std::string text =
            escapeSlashes(value.dump(-1, ' ', false, Value::error_handler_t::strict));
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<Value> parse(const QByteArray &bytes) {
    Value v = Value::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

Value uuid(const QUuid &id) {
    return UuidText::format(id).toStdString();
}
Value text(const QString &s) {
    return s.toStdString();
}
Value time(Timestamp t) {
    return t.secondsSince2001;
}

const Value &member(const Value &object, const char *name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        fail(name, "missing member");
    return *it;
}

const Value &objectMember(const Value &object, const char *name) {
    const Value &v = member(object, name);
    if (!v.is_object())
        fail(name, "expected an object in");
    return v;
}

QString readText(const Value &object, const char *name) {
    const Value &v = member(object, name);
    if (!v.is_string())
        fail(name, "expected a string in");
    return QString::fromStdString(v.get_ref<const std::string &>());
}

QUuid readUuid(const Value &object, const char *name) {
    const Value &v = member(object, name);
    if (!v.is_string())
        fail(name, "expected a string in");
    auto id = UuidText::parse(std::string_view(v.get_ref<const std::string &>()));
    if (!id)
        fail(name, "invalid UUID in");
    return *id;
}

int64_t readInt64(const Value &object, const char *name) {
    return readWhole(member(object, name), name, INT64_MIN, INT64_MAX);
}

int32_t readInt32(const Value &object, const char *name) {
    return int32_t(readWhole(member(object, name), name, INT32_MIN, INT32_MAX));
}

Timestamp readTime(const Value &object, const char *name) {
    const Value &v = member(object, name);
    if (!v.is_number())
        fail(name, "expected a number in");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        fail(name, "not a finite number in");
    return {d};
}

std::optional<Timestamp> readOptionalTime(const Value &object, const char *name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return readTime(object, name);
}

} // namespace Json
