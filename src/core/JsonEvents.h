#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// A reader of JSON text that reports what it reads as events, as it goes, with no
// document in between: the bookmark file is read straight into the tree with it.
// It takes exactly what Json::parse() takes (RFC 8259, strings valid UTF-8 with no
// lone surrogate escapes, a leading UTF-8 byte order mark skipped, nothing but
// white space after the value: a NUL byte there is an error, not an end) and numbers as
// it holds them: a whole number without fraction or exponent that fits is reported as
// such, every other one as the double it reads as, with its text; a number beyond the
// double range is an error.
//
// The handler's calls, each answering false to stop the read:
//   null() boolean(bool) number_integer(int64_t) number_unsigned(uint64_t)
//   number_float(double, std::string_view text) string(std::string_view)
//   key(std::string_view) start_object() end_object() start_array() end_array()
// and parse_error() once on malformed text. A text's view lasts until the next call.
// No recursion: the depth of the text costs memory only, and the handler limits it.
namespace Json {

namespace detail {

// What a byte can start or continue inside a string.
enum : uint8_t {
    kPlain = 0, // stands for itself
    kEnd,       // the closing quote
    kEscape,    // a backslash
    kControl,   // not allowed unescaped
    kLead2,     // C2..DF: one continuation byte follows
    kLeadE0,    // E0: A0..BF then one more
    kLead3,     // E1..EC, EE, EF: two follow
    kLeadED,    // ED: 80..9F (no surrogates) then one more
    kLeadF0,    // F0: 90..BF then two more
    kLead4,     // F1..F3: three follow
    kLeadF4,    // F4: 80..8F (nothing past U+10FFFF) then two more
    kInvalid,   // 80..C1, F5..FF: never a first byte
};

constexpr auto makeStringClasses() {
    struct Table {
        uint8_t c[256];
    } t{};
    for (int b = 0; b < 256; ++b) {
        uint8_t k = kPlain;
        if (b < 0x20)
            k = kControl;
        else if (b == '"')
            k = kEnd;
        else if (b == '\\')
            k = kEscape;
        else if (b < 0x80)
            k = kPlain;
        else if (b < 0xC2)
            k = kInvalid;
        else if (b < 0xE0)
            k = kLead2;
        else if (b == 0xE0)
            k = kLeadE0;
        else if (b == 0xED)
            k = kLeadED;
        else if (b < 0xF0)
            k = kLead3;
        else if (b == 0xF0)
            k = kLeadF0;
        else if (b < 0xF4)
            k = kLead4;
        else if (b == 0xF4)
            k = kLeadF4;
        else
            k = kInvalid;
        t.c[b] = k;
    }
    return t;
}
inline constexpr auto stringClasses = makeStringClasses();

inline bool isSpace(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A number's text as the JSON grammar has it, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?,
// and its magnitude when it is written whole.
struct Number {
    std::string_view text;
    bool negative = false;
    bool whole = true;     // no fraction, no exponent
    bool overflow = false; // whole, but past 64 bits
    uint64_t magnitude = 0;
};

// Reads a number at `p` (its first character) and steps past it; false for text
// that is not one. What follows is not looked at: "01" reads as 0, then "1".
inline bool scanNumber(const unsigned char *&p, const unsigned char *end, Number &n) {
    const unsigned char *start = p;
    n.negative = p != end && *p == '-';
    if (n.negative)
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    if (*p == '0') {
        ++p;
    } else {
        for (; p != end && isDigit(*p); ++p)
            if (!n.overflow &&
                (__builtin_mul_overflow(n.magnitude, uint64_t(10), &n.magnitude) ||
                 __builtin_add_overflow(n.magnitude, uint64_t(*p - '0'), &n.magnitude)))
                n.overflow = true;
    }
    auto digits = [&] {
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
        return true;
    };
    if (p != end && *p == '.') {
        n.whole = false;
        ++p;
        if (!digits())
            return false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        n.whole = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    n.text = std::string_view(reinterpret_cast<const char *>(start), p - start);
    return true;
}

// The double a valid number text stands for, as the C library reads it whatever
// the process locale; none past the double range.
double readDouble(std::string_view text, bool &finite);

// Reads a string at its opening quote and steps `from` past its closing one. A
// string with no escapes is viewed in place; one with escapes is gathered in a
// scratch text, valid until the next read. False for a malformed string.
class StringReader {
public:
    bool read(const unsigned char *&from, const unsigned char *to, std::string_view &out) {
        m_p = from;
        m_end = to;
        const bool ok = string(out);
        from = m_p;
        return ok;
    }

private:
    static bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    // One multi-byte character at m_p (its first byte classed `k`), checked and
    // stepped over.
    bool multiByte(uint8_t k) {
        const std::ptrdiff_t left = m_end - m_p;
        auto in = [&](std::ptrdiff_t i, unsigned char lo, unsigned char hi) {
            return i < left && m_p[i] >= lo && m_p[i] <= hi;
        };
        auto cont = [&](std::ptrdiff_t i) { return i < left && continuation(m_p[i]); };
        switch (k) {
        case detail::kLead2:
            if (!cont(1))
                return false;
            m_p += 2;
            return true;
        case detail::kLeadE0:
        case detail::kLead3:
        case detail::kLeadED:
            if (!(k == detail::kLeadE0   ? in(1, 0xA0, 0xBF)
                  : k == detail::kLeadED ? in(1, 0x80, 0x9F)
                                         : cont(1)) ||
                !cont(2))
                return false;
            m_p += 3;
            return true;
        case detail::kLeadF0:
        case detail::kLead4:
        case detail::kLeadF4:
            if (!(k == detail::kLeadF0   ? in(1, 0x90, 0xBF)
                  : k == detail::kLeadF4 ? in(1, 0x80, 0x8F)
                                         : cont(1)) ||
                !cont(2) || !cont(3))
                return false;
            m_p += 4;
            return true;
        default:
            return false;
        }
    }

    int hex4() {
        if (m_end - m_p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = m_p[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return -1;
            v = v * 16 + d;
        }
        m_p += 4;
        return v;
    }

    void appendUtf8(char32_t cp) {
        if (cp < 0x80) {
            m_scratch += char(cp);
        } else if (cp < 0x800) {
            m_scratch += char(0xC0 | (cp >> 6));
            m_scratch += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            m_scratch += char(0xE0 | (cp >> 12));
            m_scratch += char(0x80 | ((cp >> 6) & 0x3F));
            m_scratch += char(0x80 | (cp & 0x3F));
        } else {
            m_scratch += char(0xF0 | (cp >> 18));
            m_scratch += char(0x80 | ((cp >> 12) & 0x3F));
            m_scratch += char(0x80 | ((cp >> 6) & 0x3F));
            m_scratch += char(0x80 | (cp & 0x3F));
        }
    }

    // One escape after its backslash, appended to the scratch text.
    bool escape() {
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            m_scratch += char(c);
            return true;
        case 'b':
            m_scratch += '\b';
            return true;
        case 'f':
            m_scratch += '\f';
            return true;
        case 'n':
            m_scratch += '\n';
            return true;
        case 'r':
            m_scratch += '\r';
            return true;
        case 't':
            m_scratch += '\t';
            return true;
        case 'u': {
            const int u = hex4();
            if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF))
                return false; // a low surrogate with no high one before it
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                const int low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                appendUtf8(char32_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                return true;
            }
            appendUtf8(char32_t(u));
            return true;
        }
        default:
            return false;
        }
    }

    // A string at its opening quote. A string with no escapes is viewed in place;
    // one with escapes is gathered in the scratch text.
    bool string(std::string_view &out) {
        ++m_p;
        const unsigned char *start = m_p;
        bool gathered = false;
        for (;;) {
            // Plain bytes in a run: the common case, kept tight.
            while (m_p != m_end && detail::stringClasses.c[*m_p] == detail::kPlain)
                ++m_p;
            if (m_p == m_end)
                return false;
            const uint8_t k = detail::stringClasses.c[*m_p];
            if (k == detail::kEnd) {
                if (gathered) {
                    m_scratch.append(reinterpret_cast<const char *>(start), m_p - start);
                    out = m_scratch;
                } else {
                    out = std::string_view(reinterpret_cast<const char *>(start), m_p - start);
                }
                ++m_p;
                return true;
            }
            if (k == detail::kEscape) {
                if (!gathered) {
                    m_scratch.clear();
                    gathered = true;
                }
                m_scratch.append(reinterpret_cast<const char *>(start), m_p - start);
                ++m_p;
                if (!escape())
                    return false;
                start = m_p;
                continue;
            }
            if (k == detail::kControl || !multiByte(k))
                return false;
        }
    }

    const unsigned char *m_p = nullptr;
    const unsigned char *m_end = nullptr;
    std::string m_scratch;
};

} // namespace detail

template <class Handler> class EventReader {
public:
    EventReader(const char *begin, const char *end, Handler &handler)
        : m_p(reinterpret_cast<const unsigned char *>(begin)),
          m_end(reinterpret_cast<const unsigned char *>(end)), m_h(handler) {}

    // True when the whole text was read and no call asked to stop.
    bool run() {
        if (m_end - m_p >= 1 && m_p[0] == 0xEF) {
            if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF)
                return fail();
            m_p += 3;
        }
        // Each open container: true for an object.
        std::vector<bool> open;
        skipSpace();
        for (;;) {
            // A value.
            if (m_p == m_end)
                return fail();
            switch (*m_p) {
            case '{':
                ++m_p;
                if (!m_h.start_object())
                    return false;
                skipSpace();
                if (m_p != m_end && *m_p == '}') {
                    ++m_p;
                    if (!m_h.end_object())
                        return false;
                    break;
                }
                if (!member())
                    return false;
                open.push_back(true);
                continue;
            case '[':
                ++m_p;
                if (!m_h.start_array())
                    return false;
                skipSpace();
                if (m_p != m_end && *m_p == ']') {
                    ++m_p;
                    if (!m_h.end_array())
                        return false;
                    break;
                }
                open.push_back(false);
                continue;
            case '"': {
                std::string_view text;
                if (!string(text))
                    return fail();
                if (!m_h.string(text))
                    return false;
                break;
            }
            case 't':
                if (!literal("true"))
                    return fail();
                if (!m_h.boolean(true))
                    return false;
                break;
            case 'f':
                if (!literal("false"))
                    return fail();
                if (!m_h.boolean(false))
                    return false;
                break;
            case 'n':
                if (!literal("null"))
                    return fail();
                if (!m_h.null())
                    return false;
                break;
            default:
                if (*m_p == '-' || detail::isDigit(*m_p)) {
                    if (!number())
                        return false;
                    break;
                }
                return fail();
            }
            // After a value: the next member or element, or the end of containers.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    // Whatever follows the value, a NUL byte included, would be
                    // dropped by the next save: the text is not read.
                    if (m_p != m_end)
                        return fail();
                    return true;
                }
                if (m_p == m_end)
                    return fail();
                const bool inObject = open.back();
                if (*m_p == ',') {
                    ++m_p;
                    skipSpace();
                    if (inObject && !member())
                        return false;
                    break;
                }
                if (*m_p == (inObject ? '}' : ']')) {
                    ++m_p;
                    open.pop_back();
                    if (!(inObject ? m_h.end_object() : m_h.end_array()))
                        return false;
                    continue;
                }
                return fail();
            }
        }
    }

private:
    bool fail() {
        m_h.parse_error();
        return false;
    }

    void skipSpace() {
        while (m_p != m_end && detail::isSpace(*m_p))
            ++m_p;
    }

    // A member's name and colon; the value follows.
    bool member() {
        if (m_p == m_end || *m_p != '"')
            return fail();
        std::string_view name;
        if (!string(name))
            return fail();
        if (!m_h.key(name))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return fail();
        ++m_p;
        skipSpace();
        return true;
    }

    bool literal(std::string_view word) {
        if (std::size_t(m_end - m_p) < word.size() ||
            std::string_view(reinterpret_cast<const char *>(m_p), word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    bool string(std::string_view &out) { return m_strings.read(m_p, m_end, out); }

    // A number at its first character, reported to the handler.
    bool number() {
        detail::Number n;
        if (!detail::scanNumber(m_p, m_end, n))
            return fail();
        if (n.whole && !n.overflow) {
            if (!n.negative)
                return m_h.number_unsigned(n.magnitude);
            if (n.magnitude <= uint64_t(INT64_MAX) + 1)
                return m_h.number_integer(int64_t(0 - n.magnitude));
        }
        bool finite = true;
        const double v = detail::readDouble(n.text, finite);
        if (!finite)
            return fail();
        return m_h.number_float(v, n.text);
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    Handler &m_h;
    detail::StringReader m_strings;
};

// Reads `[begin, end)` into `handler`; true when the whole text was read.
template <class Handler> bool readEvents(const char *begin, const char *end, Handler &handler) {
    return EventReader<Handler>(begin, end, handler).run();
}

} // namespace Json
