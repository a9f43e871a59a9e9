#include "core/JsonSupport.h"

#include "core/Uuid.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Json {

namespace {

// Bytes that cannot stand for themselves inside a string: the quote, the
// backslash, control characters, and "/" (written "\/" by convention).
constexpr bool escapedByte(unsigned char c) {
    // The parameter is unsigned on purpose: as a signed char, each UTF-8 byte from 0x80 up would
    // be negative and pass for a control character.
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

// Builds messages such as: missing member "id". Being noreturn, it lets the readers go on after a
// failed check without an else branch or a dummy return.
[[noreturn]] void fail(const char *name, const char *what) {
    throw DecodeError(std::string(what) + " \"" + name + "\"");
}

// Whole number within [lo, hi], from an integer or a whole, finite double.
int64_t readWhole(const Value &v, const char *name, int64_t lo, int64_t hi) {
    // Must come before the signed test: the library's is_number_integer() is true for unsigned
    // values too, and get<int64_t>() would turn one above INT64_MAX negative. Only hi is checked,
    // since both callers pass a negative lo and a non-negative hi.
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
    // The parser holds every exact whole number in range as an integer (but -0.0,
    // kept as it is for times), so any other double here is a fraction or out of
    // range, whatever it rounds to; one too small for a double is a NaN.
    if (v.is_number_float()) {
        // -0.0 compares equal to 0.0, so the negative zero that number_float() keeps as a double
        // reads as plain 0.
        if (v.get<double>() == 0.0)
            return 0;
        fail(name, "not a whole number in range in");
    }
    fail(name, "expected a number in");
}

} // namespace

std::optional<QByteArray> dump(const Value &value) {
    Writer writer;
    writer.writeValue(value);
    return writer.finish();
}

namespace {

// The library's own document builder, with the nesting limited and whole
// numbers held exactly.
class LimitedDocument {
public:
    // The false turns the library's exceptions off, so a syntax error is recorded in m_dom and
    // shows in failed(). m_dom fills root in place, so root must outlive this object.
    explicit LimitedDocument(Value &root) : m_dom(root, false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(Value::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(Value::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(Value::number_float_t v, const std::string &text) {
        const auto whole = exactInteger(text);
        // -0.0 stays a double: as a time it is written back with its sign.
        if (whole && !(*whole == 0 && std::signbit(v)))
            return m_dom.number_integer(*whole);
        // A number too small for a double that is not zero ("1e-400") reads as a
        // zero: it is held as a NaN of that sign, which no text reads as, so that
        // no reader of whole numbers takes it for 0.
        if (!whole && v == 0.0)
            return m_dom.number_float(std::copysign(std::numeric_limits<double>::quiet_NaN(), v),
                                      text);
        return m_dom.number_float(v, text);
    }
    bool string(std::string &v) { return m_dom.string(v); }
    bool binary(Value::binary_t &v) { return m_dom.binary(v); }
    bool start_object(std::size_t n) { return deeper() && m_dom.start_object(n); }
    bool key(std::string &k) { return m_dom.key(k); }
    bool end_object() { return --m_depth, m_dom.end_object(); }
    bool start_array(std::size_t n) { return deeper() && m_dom.start_array(n); }
    bool end_array() { return --m_depth, m_dom.end_array(); }
    bool parse_error(std::size_t at, const std::string &token,
                     const nlohmann::detail::exception &e) {
        return m_dom.parse_error(at, token, e);
    }
    bool failed() const { return m_dom.is_errored(); }

private:
    // The 1100th open container is accepted and the 1101st refused. The count stays raised after a
    // refusal, which does no harm because parsing ends there.
    bool deeper() { return ++m_depth <= maxNestingDepth; }

    // This class lives in the library's internal detail namespace, so check it when the library is
    // upgraded.
    nlohmann::detail::json_sax_dom_parser<Value> m_dom;
    int m_depth = 0;
};

} // namespace

std::optional<Value> parse(const QByteArray &bytes) {
    // The library ends the text at a NUL byte, where only white space may follow
    // the value; and a NUL byte is nowhere else allowed either.
    if (bytes.contains('\0'))
        return std::nullopt;
    Value v;
    LimitedDocument builder(v);
    if (!Value::sax_parse(bytes.begin(), bytes.end(), &builder) || builder.failed())
        return std::nullopt;
    return v;
}

// Works on decimal digits alone, never through a double. For 12.50e1 it collects digits 1250 with
// scale -2, the exponent makes the scale -1, and stripping the last zero leaves 125 with scale 0,
// so the result is 125.
std::optional<int64_t> exactInteger(std::string_view t) {
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const bool negative = i < t.size() && t[i] == '-';
    if (negative)
        ++i;
    auto isDigit = [&](std::size_t at) { return at < t.size() && t[at] >= '0' && t[at] <= '9'; };
    if (!isDigit(i))
        return std::nullopt;
    std::string digits; // significant digits, leading zeros dropped
    int64_t scale = 0;  // the value is digits * 10^scale
    for (; isDigit(i); ++i)
        if (!(digits.empty() && t[i] == '0'))
            digits += t[i];
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!isDigit(i))
            return std::nullopt;
        for (; isDigit(i); ++i) {
            if (!(digits.empty() && t[i] == '0'))
                digits += t[i];
            // Counts dropped zeros as well, since they still hold a decimal place: 0.05e2 gives
            // digits 5 and scale -2 + 2 = 0, hence 5.
            --scale;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            minus = t[i++] == '-';
        if (!isDigit(i))
            return std::nullopt;
        // Capped at 2^40 so that a very long exponent cannot overflow e.
        int64_t e = 0;
        for (; isDigit(i); ++i)
            e = std::min<int64_t>(e * 10 + (t[i] - '0'), int64_t(1) << 40);
        scale += minus ? -e : e;
    }
    if (i != t.size())
        return std::nullopt;
    // Must precede the loop below, since back() on an empty string is undefined. The sign is lost
    // here, so number_float() checks it separately.
    if (digits.empty())
        return 0; // zero, however it is written
    // Moves trailing zeros into the scale, so that 5.0 goes from 50 with scale -1 to 5 with scale
    // 0. A scale still negative afterwards means a real fraction.
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    // INT64_MAX has 19 digits, so anything longer is out of range; any 19-digit number fits in
    // uint64_t, and the exact limit is tested below.
    if (scale < 0 || int64_t(digits.size()) + scale > 19)
        return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : digits)
        magnitude = magnitude * 10 + uint64_t(c - '0');
    for (int64_t k = 0; k < scale; ++k)
        magnitude *= 10; // at most 19 digits in all: no overflow
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is allowed here and becomes
        // INT64_MIN. The subtraction is done unsigned because that magnitude has no positive
        // int64_t to negate.
        if (magnitude > uint64_t(INT64_MAX) + 1)
            return std::nullopt;
        return int64_t(0 - magnitude);
    }
    if (magnitude > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(magnitude);
}

// Only text that starts with the three bytes of U+FEFF needs the decoder and its ConvertInitialBom
// flag; the rest takes the direct conversion.
QString textFromUtf8(std::string_view utf8) {
    if (utf8.size() >= 3 && utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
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

// The library's find() returns end() for anything that is not an object, so a wrong parent is also
// reported as a missing member. The result refers into object, and is valid only while object
// lives unchanged.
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
    // get_ref() reads the string without copying it. The type check must come first, or the
    // library would throw its own exception instead of DecodeError.
    return textFromUtf8(v.get_ref<const std::string &>());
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

// The bounds matter for unsigned values: 9223372036854775808 is parsed as unsigned and fails here.
int64_t readInt64(const Value &object, const char *name) {
    return readWhole(member(object, name), name, INT64_MIN, INT64_MAX);
}

// The cast loses nothing, as readWhole() has already thrown for values such as 2147483648.
int32_t readInt32(const Value &object, const char *name) {
    return int32_t(readWhole(member(object, name), name, INT32_MIN, INT32_MAX));
}

Timestamp readTime(const Value &object, const char *name) {
    const Value &v = member(object, name);
    if (!v.is_number())
        fail(name, "expected a number in");
    double d = v.get<double>();
    // A number too small for a double (see parse()): the zero it reads as.
    if (std::isnan(d))
        d = std::copysign(0.0, d);
    if (!std::isfinite(d))
        fail(name, "not a finite number in");
    return {d};
}

// Only absence and null count as no time; a member of the wrong type still throws, through
// readTime().
std::optional<Timestamp> readOptionalTime(const Value &object, const char *name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return readTime(object, name);
}

// Uses resize(), not reserve(), so that the bytes up to m_limit belong to the array and may be
// written. Until finish(), m_out.size() is the room available, not the length of the text.
Writer::Writer(qsizetype reserve) {
    m_out.resize(qMax<qsizetype>(reserve, 64));
    m_pos = m_out.data();
    m_limit = m_pos + m_out.size();
}

// The buffer is sized ahead and written through a pointer; its size is set once,
// by finish().
char *Writer::grow(qsizetype more) {
    // Kept as an offset because resize() may move the buffer and leave m_pos dangling. With 60 of
    // 64 bytes used and 10 more wanted, the new size is max(70, 128) = 128; doubling keeps
    // repeated growth cheap.
    const qsizetype used = m_pos - m_out.constData();
    m_out.resize(qMax(used + more, m_out.size() * 2));
    m_pos = m_out.data() + used;
    m_limit = m_out.data() + m_out.size();
    return m_pos;
}

// room() may replace m_pos but does not advance it, so each writer moves it on after filling the
// bytes.
void Writer::put(const char *bytes, qsizetype size) {
    std::memcpy(room(size), bytes, size_t(size));
    m_pos += size;
}

// Reserves the worst case once, so the loop needs no checks: 10 bytes ask for 10 * 6 + 2 = 62.
// Bytes from 0x80 up are copied as they are, so callers check the UTF-8 and write any comma
// beforehand.
void Writer::quoted(const char *utf8, qsizetype size) {
    char *out = room(size * kMaxEscape + 2);
    *out++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (escapedByte(c))
            out = writeEscape(out, c);
        else
            *out++ = char(c);
    }
    *out++ = '"';
    m_pos = out;
}

void Writer::key(std::string_view name) {
    separate();
    // Names are nearly always plain ASCII needing no escape: copied as they are.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return uchar(c) < 0x80 && !escapedByte(uchar(c));
    });
    if (plain) {
        // Three extra bytes: two quotes and the colon.
        char *out = room(qsizetype(name.size()) + 3);
        *out++ = '"';
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '"';
        *out++ = ':';
        m_pos = out;
    } else {
        if (!QByteArrayView(name.data(), qsizetype(name.size())).isValidUtf8())
            m_failed = true;
        quoted(name.data(), qsizetype(name.size()));
        put(':');
    }
    // The comma went before the name, so the value's own separate() must not put another after the
    // colon.
    m_needComma = false;
}

// Bad UTF-8 only sets the flag; the bytes are still written, and finish() withholds the text.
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
    char *out = room(text.size() * kMaxEscape + 2);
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
            // Consumes the second unit of the pair as well. D83D DE00 is U+1F600, written as F0 9F
            // 98 80.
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
    m_pos = out;
    m_needComma = true;
}

void Writer::writeInteger(int64_t v) {
    separate();
    // The longest value, INT64_MIN, takes 20 characters, so to_chars() cannot run out of room and
    // its error code needs no check.
    char *out = room(24);
    m_pos = std::to_chars(out, out + 24, v).ptr;
    m_needComma = true;
}

void Writer::writeUnsigned(uint64_t v) {
    separate();
    char *out = room(24);
    m_pos = std::to_chars(out, out + 24, v).ptr;
    m_needComma = true;
}

void Writer::writeNumber(double v) {
    separate();
    if (!std::isfinite(v)) {
        m_failed = true; // the library would write null, which no reader accepts as a time
        put("null", 4);
    } else {
        // The library's own shortest round-trip form ("7.0", "724123456.789").
        char *out = room(64);
        m_pos = nlohmann::detail::to_chars(out, out + 64, v);
    }
    m_needComma = true;
}

void Writer::writeBool(bool v) {
    separate();
    if (v)
        put("true", 4);
    else
        put("false", 5);
    m_needComma = true;
}

void Writer::writeNull() {
    separate();
    put("null", 4);
    m_needComma = true;
}

void Writer::writeUuid(const QUuid &id) {
    separate();
    static constexpr char hex[] = "0123456789ABCDEF";
    // 32 hex digits, four dashes and two quotes.
    char *out = room(38);
    *out++ = '"';
    // Goes from the highest digit down and keeps leading zeros: 0x1A2B with 8 digits starts at
    // shift 28 and gives 00001A2B.
    auto hexDigits = [&](uint64_t v, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hex[(v >> shift) & 0xF];
    };
    hexDigits(id.data1, 8);
    *out++ = '-';
    hexDigits(id.data2, 4);
    *out++ = '-';
    hexDigits(id.data3, 4);
    *out++ = '-';
    // The first two bytes of data4 form the fourth group; the other six make up the last.
    hexDigits(id.data4[0], 2);
    hexDigits(id.data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        hexDigits(id.data4[i], 2);
    *out++ = '"';
    m_pos = out;
    m_needComma = true;
}

void Writer::writeValue(const Value &v, int depth) {
    // depth counts the containers around v, starting from 0, so this refuses the 1101st level just
    // as LimitedDocument does. Scalars pass at any depth. Returning with nothing written may leave
    // a name without a value, which does not matter once m_failed is set.
    if (v.is_structured() && depth >= maxNestingDepth) {
        m_failed = true;
        return;
    }
    switch (v.type()) {
    case Value::value_t::object:
        beginObject();
        for (const auto &[name, member] : v.items()) {
            key(name);
            writeValue(member, depth + 1);
        }
        endObject();
        break;
    case Value::value_t::array:
        beginArray();
        for (const auto &element : v)
            writeValue(element, depth + 1);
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
    // Cuts off the unused room, and must run while m_pos still points into the buffer. The buffer
    // is then moved out to the caller, so nothing may be written through this object afterwards.
    m_out.truncate(m_pos - m_out.constData());
    m_pos = m_limit = nullptr;
    return std::move(m_out);
}

} // namespace Json
