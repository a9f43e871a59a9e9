#pragma once

#include "core/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The one producer of the stored text: compact JSON written straight into a
// buffer, members in call order, "/" escaped as "\/", other escapes and numbers
// exactly as the JSON library writes them. dump() writes a Value through it;
// large documents are written from their own data, with no Value in between.
// A value that cannot be written (a non-finite number, bytes that are not UTF-8)
// fails the whole text.
class Writer {
public:
    explicit Writer(qsizetype reserve = 0);

    void beginObject() {
        separate();
        put('{');
        m_needComma = false;
    }
    void endObject() {
        put('}');
        m_needComma = true;
    }
    void beginArray() {
        separate();
        put('[');
        m_needComma = false;
    }
    void endArray() {
        put(']');
        m_needComma = true;
    }
    // A member name; the next call writes its value.
    void key(std::string_view name);

    void writeText(QStringView text);
    void writeUtf8(std::string_view utf8);
    void writeInteger(int64_t v);
    void writeUnsigned(uint64_t v);
    void writeNumber(double v);
    void writeBool(bool v);
    void writeNull();
    void writeUuid(const QUuid &id); // upper case
    void writeTime(Timestamp t) { writeNumber(t.secondsSince2001); }
    // Fails the text when the value nests deeper than a reader would take.
    void writeValue(const Value &value, int depth = 0);

    // The text, or none if any part could not be written.
    std::optional<QByteArray> finish();

private:
    // Room for `more` bytes at m_pos.
    char *room(qsizetype more) { return m_limit - m_pos >= more ? m_pos : grow(more); }
    char *grow(qsizetype more);
    void put(char c) {
        *room(1) = c;
        ++m_pos;
    }
    void put(const char *bytes, qsizetype size);
    void separate() {
        if (m_needComma)
            put(',');
    }
    void quoted(const char *utf8, qsizetype size);

    QByteArray m_out; // sized ahead; what is written ends at m_pos
    char *m_pos = nullptr;
    char *m_limit = nullptr;
    bool m_needComma = false;
    bool m_failed = false;
};

// The deepest nesting of arrays and objects a reader accepts: enough for the
// deepest bookmark tree kept (four levels per folder), far below what would
// strain any walk of the result.
inline constexpr int maxNestingDepth = 1100;

// Parses a whole document; none for anything that is not JSON (white space alone
// may follow the value, a NUL byte is none) or nests deeper than maxNestingDepth.
// A number written as a fraction or with an exponent that is exactly a whole
// number in the signed 64-bit range (5.0, 1e3) is held as that integer; every
// other non-integer stays a double, so no integer reader ever sees a rounded value
// (-9223372036854775809 is not -2^63). A number that is not zero but too small
// for a double (1e-400) is held as a NaN of its sign, as no text is, so it is no
// whole number either; readTime() reads it as the zero it rounds to.
std::optional<Value> parse(const QByteArray &bytes);

// The exact whole number a JSON number text stands for, if it is one within the
// signed 64-bit range ("5", "5.0", "-0", "1e3"); none for fractions, texts out of
// range and anything that is not a JSON number.
std::optional<int64_t> exactInteger(std::string_view numberText);

// Stored text as written: valid UTF-8 (the parser has checked it) to UTF-16,
// a leading U+FEFF kept (QString::fromUtf8 would drop it).
QString textFromUtf8(std::string_view utf8);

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
