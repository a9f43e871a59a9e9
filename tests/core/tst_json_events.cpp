/*
 * Holds Json::readEvents to the behaviour of the JSON library's own event parser. Both handlers
 * write their events into a Log in the same form, ours() and library() wrap a run into an Outcome,
 * and the tests compare acceptance and log text. A table covers known good and bad texts, and a
 * seeded loop then damages the good ones at random. Two further tests use only our reader, for a
 * handler that refuses and for very deep nesting.
 */
#include "TestMain.h"

#include "core/JsonEvents.h"
#include "core/JsonSupport.h"

#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <cstring>
#include <string>

namespace {

// What a reader reported, one line per event, so two readers can be compared.
struct Log {
    std::string text;
    // The value goes in as raw bytes without escaping. Both handlers log through here, so equal
    // events give equal text.
    void add(char kind, std::string_view value = {}) {
        text += kind;
        text.append(value);
        text += '\n';
    }
    // Compares a double by its bits, so 0.0 and -0.0 differ and an error in the last place of a
    // conversion is seen.
    static std::string bits(double v) { return std::to_string(std::bit_cast<uint64_t>(v)); }
};

// Our reader's events.
struct OurEvents : Log {
    // The comma logs the event and then yields true, which tells the reader to go on.
    bool null() { return add('n'), true; }
    bool boolean(bool v) { return add(v ? 't' : 'f'), true; }
    // Signed and unsigned numbers get different letters, so a reader that picks the other type is
    // caught even when the digits agree.
    bool number_integer(int64_t v) { return add('i', std::to_string(v)), true; }
    bool number_unsigned(uint64_t v) { return add('u', std::to_string(v)), true; }
    // The source text is logged beside the bits, so both readers must also report the same
    // spelling of the number.
    bool number_float(double v, std::string_view text) {
        return add('d', bits(v) + " " + std::string(text)), true;
    }
    bool string(std::string_view v) { return add('s', v), true; }
    bool key(std::string_view v) { return add('k', v), true; }
    bool start_object() { return add('{'), true; }
    bool end_object() { return add('}'), true; }
    bool start_array() { return add('['), true; }
    bool end_array() { return add(']'), true; }
    // Logged as the last event, so two readers that fail after different events do not compare
    // equal.
    bool parse_error() { return add('E'), false; }
};

// The JSON library's events for the same text, in the same form.
struct LibraryEvents : Log {
    bool null() { return add('n'), true; }
    bool boolean(bool v) { return add(v ? 't' : 'f'), true; }
    bool number_integer(int64_t v) { return add('i', std::to_string(v)), true; }
    bool number_unsigned(uint64_t v) { return add('u', std::to_string(v)), true; }
    bool number_float(double v, const std::string &text) {
        return add('d', bits(v) + " " + text), true;
    }
    bool string(std::string &v) { return add('s', v), true; }
    // JSON text has no binary values; the library's handler interface asks for this function all
    // the same.
    bool binary(nlohmann::json::binary_t &) { return add('b'), true; }
    bool key(std::string &v) { return add('k', v), true; }
    // The size is left out of the log because our reader's event carries none.
    bool start_object(std::size_t) { return add('{'), true; }
    bool end_object() { return add('}'), true; }
    bool start_array(std::size_t) { return add('['), true; }
    bool end_array() { return add(']'), true; }
    // Position and message are dropped, since our reader reports neither.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return add('E'), false;
    }
};

struct Outcome {
    bool ok;
    std::string events;
};

Outcome ours(const QByteArray &text) {
    OurEvents h;
    // The end is passed as a pointer, so a NUL inside the text does not hide the bytes after it.
    const bool ok = Json::readEvents(text.constData(), text.constData() + text.size(), h);
    return {ok, h.text};
}

// The library ends a text at a NUL byte where a token would start; the readers
// take only white space after the value, so such a text is an error at that byte.
Outcome library(const QByteArray &text) {
    LibraryEvents h;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &h);
    // A raw NUL inside a string is already an error to the library, so in an accepted text it can
    // only stand where a token would start. For "123\0" the log then holds the number followed by
    // E, as our reader reports it.
    if (ok && text.contains('\0')) {
        h.add('E');
        ok = false;
    }
    return {ok, h.text};
}

// Texts that between them hold every kind of token, escape and character width.
const QByteArrayList kSeeds{
    "[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\","
    "\"icon\":\"folder\",\"children\":[{\"item\":{\"_0\":{\"name\":\"a\\/b \\\"q\\\" \\\\\","
    "\"clickCount\":7,\"lastAccessedAt\":724123456.789}}}]}}}]",
    " \t\n\r[true ,false, null ,\"\",{} , [ ] ,{\"\":0}]\r\n",
    "[\"\\u00e9\\u20AC\\uD83D\\uDE00\\u0000\\b\\f\\n\\r\\t\",\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    "\xEF\xBF\xBF\xF4\x8F\xBF\xBF\x7F\"]",
    "[0,-0,1,-1,9223372036854775807,-9223372036854775808,18446744073709551615,"
    "18446744073709551616,-9223372036854775809,1.5,-0.0,1e3,1E+3,2e-3,5e-324,1e-400,1e308]",
    "\xEF\xBB\xBF{\"a\":[[[{\"b\":\"c\"}]]],\"d\":-12.5e-1}",
};

// Bytes worth putting anywhere: structure, number and escape parts, and the edges
// of UTF-8's ranges.
const char kByteList[] = "{}[]:,\"\\/ \n0123456789-+.eEutfnlrbxD\x00\x1f\x7f\x80\x8f\x9f\xa0\xbb"
                         "\xbf\xc0\xc1\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff";
// The list contains a NUL itself, so its length comes from sizeof, less one for the terminator.
const QByteArray kBytes(kByteList, sizeof kByteList - 1);

} // namespace

class JsonEventsTest : public QObject {
    Q_OBJECT

private slots:
    // The expected answer is written down as well, so a mistake that both readers share would
    // still fail.
    void readsWhatTheLibraryReads_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        // The first bytes in hex make a row name that stays printable for seeds with control or
        // non-ASCII bytes.
        for (const QByteArray &seed : kSeeds)
            QTest::newRow(seed.left(12).toHex().constData()) << seed << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only space") << QByteArray(" \n") << false;
        QTest::newRow("scalar") << QByteArray("\"x\"") << true;
        QTest::newRow("trailing text") << QByteArray("[] x") << false;
        QTest::newRow("two values") << QByteArray("[][]") << false;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("member comma") << QByteArray("{\"a\":1,}") << false;
        // The mark is skipped only when all three bytes are there and nothing comes before them;
        // this row and the next break one condition each.
        QTest::newRow("bad byte order mark") << QByteArray("\xEF\xBB[]") << false;
        QTest::newRow("mark inside") << QByteArray(" \xEF\xBB\xBF[]") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("bare fraction") << QByteArray("[1.]") << false;
        QTest::newRow("bare exponent") << QByteArray("[1e]") << false;
        QTest::newRow("plus") << QByteArray("[+1]") << false;
        // Too large is refused, while too small is not: a seed holds 1e-400 and is accepted.
        QTest::newRow("past double range") << QByteArray("[1e400]") << false;
        // A one with 400 zeros fits no integer type, is then read as a double, and is out of range
        // there too.
        QTest::newRow("long whole past double range") << "[1" + QByteArray(400, '0') + "]" << false;
        // A high surrogate is valid only with a low one right after it. This row and the two below
        // cover a missing second half, a missing first half and a wrong second half.
        QTest::newRow("lone high escape") << QByteArray("[\"\\uD800\"]") << false;
        QTest::newRow("lone low escape") << QByteArray("[\"\\uDC00\"]") << false;
        QTest::newRow("high then other") << QByteArray("[\"\\uD800\\u0041\"]") << false;
        QTest::newRow("unknown escape") << QByteArray("[\"\\x\"]") << false;
        QTest::newRow("raw tab") << QByteArray("[\"\t\"]") << false;
        // These four rows break UTF-8 itself: a form longer than needed, an encoded surrogate, a
        // value past the last code point and a character without its last byte.
        QTest::newRow("overlong") << QByteArray("[\"\xC0\xAF\"]") << false;
        QTest::newRow("utf-8 surrogate") << QByteArray("[\"\xED\xA0\x80\"]") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("[\"\xF4\x90\x80\x80\"]") << false;
        QTest::newRow("cut character") << QByteArray("[\"\xE2\x82\"]") << false;
        QTest::newRow("unclosed") << QByteArray("[\"abc") << false;
        QTest::newRow("truncated literal") << QByteArray("[tru]") << false;
        // The lengths in these four rows are spelled out to keep the NUL and what follows it; here
        // that makes six bytes.
        QTest::newRow("NUL and more after the value") << QByteArray("[1] \0x", 6) << false;
        QTest::newRow("NUL after a number") << QByteArray("123\0", 4) << false;
        QTest::newRow("NUL inside") << QByteArray("[1\0]", 4) << false;
        QTest::newRow("NUL in a string") << QByteArray("[\"\0\"]", 5) << false;
    }

    // Acceptance, every value and the order of events, failures included, are the
    // library's: the bookmark file reads as it always has.
    void readsWhatTheLibraryReads() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        const Outcome a = ours(text);
        const Outcome b = library(text);
        QCOMPARE(a.ok, ok);
        QCOMPARE(b.ok, ok);
        // Compared for refused texts too, so both readers must have reported the same events
        // before the error.
        QCOMPARE(a.events, b.events);
    }

    void agreesWithTheLibraryOnDamagedText() {
        // A fixed seed repeats the same 20000 texts on every run, so a failure can be reproduced.
        QRandomGenerator rng(19);
        int accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray text = kSeeds.at(int(rng.bounded(qsizetype(kSeeds.size()))));
            for (int edits = 1 + int(rng.bounded(3)); edits > 0; --edits) {
                // The extra one allows a position just past the last byte, and keeps the bound
                // above zero when an earlier edit has emptied the text.
                const qsizetype at = rng.bounded(text.size() + 1);
                const char byte = kBytes.at(rng.bounded(kBytes.size()));
                switch (rng.bounded(5)) {
                case 4: // the end of a text is where a reader is most often wrong
                    text.append(byte);
                    break;
                case 0:
                    text.insert(at, byte);
                    break;
                case 1:
                    // Position size() is fine for inserting but has no byte to overwrite, so that
                    // edit does nothing.
                    if (at < text.size())
                        text[at] = byte;
                    break;
                case 2:
                    // Takes out one to three bytes; near the end QByteArray removes just what is
                    // there.
                    text.remove(at, 1 + rng.bounded(3));
                    break;
                default:
                    // May cut everything away, so the empty text is among those tried.
                    text.truncate(at);
                }
            }
            const Outcome a = ours(text);
            const Outcome b = library(text);
            // The logs are compared even when both readers refuse, which also checks how far each
            // of them got.
            if (a.ok != b.ok || a.events != b.events)
                QFAIL(qPrintable("they differ on " + text.toHex(' ')));
            accepted += a.ok ? 1 : 0;
        }
        // Both kinds of outcome were met often.
        QVERIFY2(accepted > 1000 && accepted < 19000, qPrintable(QString::number(accepted)));
    }

    // A handler's refusal stops the read at once, with no error reported.
    void stopsWhenTheHandlerRefuses() {
        struct Refusing : OurEvents {
            int opened = 0;
            // The count rises first, and the third call returns false before anything is logged.
            // It hides the base function instead of overriding it, which works because the reader
            // calls the handler by its own type.
            bool start_array() { return ++opened < 3 && OurEvents::start_array(); }
        } h;
        const QByteArray text = "[[[[[1]]]]]";
        QVERIFY(!Json::readEvents(text.constData(), text.constData() + text.size(), h));
        // Three of the five brackets were seen, so the reader stopped at the refusal.
        QCOMPARE(h.opened, 3);
        // Two logged openings and nothing else: no E, and no closing events for the arrays still
        // open.
        QCOMPARE(h.text, std::string("[\n[\n"));
    }

    // Nesting far deeper than any stack frame chain could take costs no recursion.
    void deepNestingNeedsNoStack() {
        // 1 << 20 is 1048576 levels. A reader that called itself for every level would use up a
        // usual thread stack long before the middle.
        const QByteArray text = QByteArray(1 << 20, '[') + QByteArray(1 << 20, ']');
        // Counted, not logged: the text holds nothing but arrays.
        struct Counting : OurEvents {
            long events = 0;
            bool start_array() { return ++events, true; }
            bool end_array() { return ++events, true; }
        } h;
        QVERIFY(Json::readEvents(text.constData(), text.constData() + text.size(), h));
        // One event for each bracket, 2097152 in all, so no level was skipped on the way in or
        // out.
        QCOMPARE(h.events, 2L << 20);
    }
};

REGISTER_TEST(JsonEventsTest, "json_events")
#include "tst_json_events.moc"
