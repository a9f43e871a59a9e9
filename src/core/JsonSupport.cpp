#include "core/JsonSupport.h"

#include "core/Uuid.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace Json {

namespace {

// Bytes that cannot stand for themselves inside a string: the quote, the
// backslash, control characters, and "/" (written "\/" by convention).
constexpr bool escapedByte(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == '/';
}

// The longest form of one escaped byte: \u00XX.
constexpr qsizetype kMaxEscape = 6;

char *writeEscape(char *out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"':
    case '\\':
    case '/':
        *out++ = char(c);
        break;
    case '\b':
        *out++ = 'b';
        break;
    case '\t':
        *out++ = 't';
        break;
    case '\n':
        *out++ = 'n';
        break;
    case '\f':
        *out++ = 'f';
        break;
    case '\r':
        *out++ = 'r';
        break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 0xF];
    }
    return out;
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
    Writer writer;
    writer.writeValue(value);
    return writer.finish();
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

Writer::Writer(qsizetype reserve) {
    m_out.reserve(qMax<qsizetype>(reserve, 64));
}

void Writer::separate() {
    if (m_needComma)
        m_out.append(',');
}

void Writer::beginObject() {
    separate();
    m_out.append('{');
    m_needComma = false;
}

void Writer::endObject() {
    m_out.append('}');
    m_needComma = true;
}

void Writer::beginArray() {
    separate();
    m_out.append('[');
    m_needComma = false;
}

void Writer::endArray() {
    m_out.append(']');
    m_needComma = true;
}

// Makes room for `more` bytes and returns where they go; the caller gives back
// what it did not use with m_out.resize().
static char *grow(QByteArray &out, qsizetype more) {
    const qsizetype used = out.size();
    if (out.capacity() - used < more)
        out.reserve(qMax(used + more, out.capacity() * 2));
    out.resize(used + more);
    return out.data() + used;
}

void Writer::quoted(const char *utf8, qsizetype size) {
    char *out = grow(m_out, size * kMaxEscape + 2);
    *out++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (escapedByte(c))
            out = writeEscape(out, c);
        else
            *out++ = char(c);
    }
    *out++ = '"';
    m_out.resize(out - m_out.constData());
}

void Writer::key(std::string_view name) {
    separate();
    if (!QByteArrayView(name.data(), qsizetype(name.size())).isValidUtf8())
        m_failed = true;
    quoted(name.data(), qsizetype(name.size()));
    m_out.append(':');
    m_needComma = false;
}

void Writer::writeUtf8(std::string_view utf8) {
    separate();
    if (!QByteArrayView(utf8.data(), qsizetype(utf8.size())).isValidUtf8())
        m_failed = true;
    quoted(utf8.data(), qsizetype(utf8.size()));
    m_needComma = true;
}

void Writer::writeText(QStringView text) {
    separate();
    // UTF-16 to UTF-8 and escaping in one pass. A unit takes at most 6 bytes
    // (an escaped control character); a pair of surrogates takes 4.
    char *out = grow(m_out, text.size() * kMaxEscape + 2);
    *out++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (escapedByte(uchar(u)))
                out = writeEscape(out, uchar(u));
            else
                *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t cp = QChar::surrogateToUcs4(u, *p++);
            *out++ = char(0xF0 | (cp >> 18));
            *out++ = char(0x80 | ((cp >> 12) & 0x3F));
            *out++ = char(0x80 | ((cp >> 6) & 0x3F));
            *out++ = char(0x80 | (cp & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *out++ = '?'; // a lone surrogate, as QString::toUtf8() writes it
        } else {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    *out++ = '"';
    m_out.resize(out - m_out.constData());
    m_needComma = true;
}

void Writer::writeInteger(int64_t v) {
    separate();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, r.ptr - buf);
    m_needComma = true;
}

void Writer::writeUnsigned(uint64_t v) {
    separate();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, r.ptr - buf);
    m_needComma = true;
}

void Writer::writeNumber(double v) {
    separate();
    if (!std::isfinite(v)) {
        m_failed = true; // the library would write null, which no reader accepts as a time
        m_out.append("null");
    } else {
        // The library's own shortest round-trip form ("7.0", "724123456.789").
        char buf[64];
        char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
        m_out.append(buf, end - buf);
    }
    m_needComma = true;
}

void Writer::writeBool(bool v) {
    separate();
    m_out.append(v ? "true" : "false");
    m_needComma = true;
}

void Writer::writeNull() {
    separate();
    m_out.append("null");
    m_needComma = true;
}

void Writer::writeUuid(const QUuid &id) {
    separate();
    static constexpr char hex[] = "0123456789ABCDEF";
    char *out = grow(m_out, 38);
    *out++ = '"';
    auto put = [&](uint64_t v, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hex[(v >> shift) & 0xF];
    };
    put(id.data1, 8);
    *out++ = '-';
    put(id.data2, 4);
    *out++ = '-';
    put(id.data3, 4);
    *out++ = '-';
    put(id.data4[0], 2);
    put(id.data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    *out++ = '"';
    m_needComma = true;
}

void Writer::writeValue(const Value &v) {
    switch (v.type()) {
    case Value::value_t::object:
        beginObject();
        for (const auto &[name, member] : v.items()) {
            key(name);
            writeValue(member);
        }
        endObject();
        break;
    case Value::value_t::array:
        beginArray();
        for (const auto &element : v)
            writeValue(element);
        endArray();
        break;
    case Value::value_t::string:
        writeUtf8(v.get_ref<const std::string &>());
        break;
    case Value::value_t::boolean:
        writeBool(v.get<bool>());
        break;
    case Value::value_t::number_integer:
        writeInteger(v.get<int64_t>());
        break;
    case Value::value_t::number_unsigned:
        writeUnsigned(v.get<uint64_t>());
        break;
    case Value::value_t::number_float:
        writeNumber(v.get<double>());
        break;
    case Value::value_t::null:
        writeNull();
        break;
    default: // binary or discarded: no JSON text
        m_failed = true;
        writeNull();
    }
}

std::optional<QByteArray> Writer::finish() {
    if (m_failed)
        return std::nullopt;
    return std::move(m_out);
}

} // namespace Json
