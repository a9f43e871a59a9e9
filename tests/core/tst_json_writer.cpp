/*
 * Compares the text made by Json::Writer, Json::dump and BookmarkJson::encode with what the JSON
 * library dumps for the same value, once libraryText has escaped the slashes. The literal tests
 * spell out the bytes as well, so a change in the library's own output would also be noticed. A
 * Writer serves for one value here: one write call, then finish(), whose result is dereferenced
 * and so must hold a text. The remaining tests cover values that have no text, UUIDs in both
 * directions, and a bookmark tree taken through encode and decode.
 */
#include "TestMain.h"

#include "core/BookmarkJson.h"
#include "core/Uuid.h"

#include <QTest>

#include <limits>

namespace {

// What the JSON library itself writes for a value, with "/" escaped: the text
// every stored file has had so far.
QByteArray libraryText(const Json::Value &v) {
    QByteArray out;
    for (char c : v.dump(-1, ' ', false, Json::Value::error_handler_t::strict)) {
        // A slash can occur only inside a string or key, never in JSON's structure or numbers, so
        // replacing it needs no parsing. "a/b" becomes "a\/b".
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

// Builds the text from raw UTF-16 units, so that it can hold a NUL or half of a surrogate pair,
// which an ordinary literal cannot carry.
QString withUnits(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

} // namespace

class JsonWriterTest : public QObject {
    Q_OBJECT

private slots:
    void textIsWrittenAsTheLibraryWritesIt_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << "Disk Usage";
        QTest::newRow("slashes") << "cd ~/a/b && echo //";
        QTest::newRow("quotes and backslashes") << "say \"hi\" \\ \\\" \\/";
        QTest::newRow("named escapes") << "\b\f\n\r\t";
        QTest::newRow("other controls") << withUnits({0, 1, 0x1B, 0x1F, 0x7F, 'x'});
        QTest::newRow("two and three bytes") << "é € 简体中文";
        QTest::newRow("four bytes") << "😀 𝄞";
        // Covers a high half followed by a letter, a low half with nothing before it to pair with,
        // and a high half at the very end.
        QTest::newRow("lone surrogates") << withUnits({'a', 0xD800, 'b', 0xDC00, 0xDBFF});
        // The output outgrows the input: 5000 two-byte letters, an escaped slash, 3000
        // two-character escapes and the quotes make 16004 bytes from 8001 units.
        QTest::newRow("long") << QString(5000, u'ä') + "/" + QString(3000, u'\n');
    }

    void textIsWrittenAsTheLibraryWritesIt() {
        QFETCH(QString, text);
        Json::Writer w;
        w.writeText(text);
        QCOMPARE(*w.finish(), libraryText(Json::text(text)));
        // The same text goes through a Value too, which holds the writer's direct path and
        // Json::dump to one result.
        QCOMPARE(*Json::dump(Json::text(text)), libraryText(Json::text(text)));
    }

    void numbersAreWrittenAsTheLibraryWritesThem() {
        const double doubles[] = {0.0,
                                  -0.0,
                                  7.0,
                                  -1.5,
                                  0.1,
                                  1e-7,
                                  724123456.789,
                                  788918400.0,
                                  123456789012345678.0,
                                  1e300,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min()};
        for (double d : doubles) {
            Json::Writer w;
            w.writeNumber(d);
            QCOMPARE(*w.finish(), libraryText(Json::Value(d)));
        }
        // INT64_MIN is the hard one: its magnitude does not fit in int64_t, so a writer that
        // simply negates it would overflow.
        const int64_t ints[] = {0, -1, 42, INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX};
        for (int64_t i : ints) {
            Json::Writer w;
            w.writeInteger(i);
            QCOMPARE(*w.finish(), libraryText(Json::Value(i)));
        }
        Json::Writer w;
        w.writeUnsigned(UINT64_MAX);
        QCOMPARE(*w.finish(), QByteArray("18446744073709551615"));
    }

    void documentsAreWrittenAsTheLibraryWritesThem() {
        Json::Value v = Json::Value::array();
        // The empty containers check that brackets close without a stray comma: the text starts
        // with [{},[],
        v.push_back(Json::Value::object());
        v.push_back(Json::Value::array());
        Json::Value o = Json::Value::object();
        o["z/key"] = true;
        o["a"] = nullptr;
        o["n"] = Json::Value::array({1, -2.5, "x", false, Json::Value::object({{"k", "v"}})});
        o["\"q\""] = "é";
        v.push_back(o);
        QCOMPARE(*Json::dump(v), libraryText(v));
    }

    // The stored text itself, written out: what every file has held so far.
    void literalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << "Disk Usage" << QByteArray("\"Disk Usage\"");
        QTest::newRow("slash") << "cd ~/a/b" << QByteArray("\"cd ~\\/a\\/b\"");
        QTest::newRow("quote, backslash")
            << "say \"hi\" \\/" << QByteArray("\"say \\\"hi\\\" \\\\\\/\"");
        QTest::newRow("named escapes") << "\b\f\n\r\t" << QByteArray("\"\\b\\f\\n\\r\\t\"");
        QTest::newRow("other controls")
            << withUnits({0, 1, 0x1F, 0x7F}) << QByteArray("\"\\u0000\\u0001\\u001f\x7f\"");
        // D83D and DE00 form one character, U+1F600, and must come out as the four bytes F0 9F 98
        // 80, not as two three-byte halves. FEFF is kept as ordinary text.
        QTest::newRow("multi-byte")
            << withUnits({0xE9, 0x20AC, 0xD83D, 0xDE00, 0xFEFF})
            << QByteArray("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF\"");
        QTest::newRow("lone surrogate") << withUnits({'a', 0xD800}) << QByteArray("\"a?\"");
    }
    void literalText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        Json::Writer w;
        w.writeText(text);
        QCOMPARE(*w.finish(), expected);
    }

    void literalNumbers() {
        // These are the shortest digits that read back as the same double. A whole number keeps
        // ".0" so that it stays a float, and an exponent has at least two digits, as in 1e-07.
        const std::pair<double, const char *> doubles[] = {
            {7.0, "7.0"},
            {-0.0, "-0.0"},
            {0.1, "0.1"},
            {-1.5, "-1.5"},
            {1e-7, "1e-07"},
            {724123456.789, "724123456.789"},
            {788918400.123456, "788918400.123456"},
            {123456789012345678.0, "1.2345678901234568e+17"},
            {1e300, "1e+300"},
            {5e-324, "5e-324"},
        };
        for (const auto &[value, text] : doubles) {
            Json::Writer w;
            w.writeNumber(value);
            QCOMPARE(*w.finish(), QByteArray(text));
        }
        const std::pair<int64_t, const char *> ints[] = {{0, "0"},
                                                         {-1, "-1"},
                                                         {INT64_MIN, "-9223372036854775808"},
                                                         {INT64_MAX, "9223372036854775807"}};
        for (const auto &[value, text] : ints) {
            Json::Writer w;
            w.writeInteger(value);
            QCOMPARE(*w.finish(), QByteArray(text));
        }
    }

    void unwritableValuesFailTheText() {
        // Not compared with libraryText, since the library writes null for infinity and NaN, while
        // here one such element must fail the whole array.
        QVERIFY(!Json::dump(Json::Value::array({1, std::numeric_limits<double>::infinity()})));
        QVERIFY(!Json::dump(Json::Value::array({std::numeric_limits<double>::quiet_NaN()})));
        QVERIFY(!Json::dump(Json::Value("\xFF")));         // not UTF-8
        QVERIFY(!Json::dump(Json::Value("\xC3")));         // cut short
        QVERIFY(!Json::dump(Json::Value("\xED\xA0\x80"))); // an encoded surrogate
        // A key is checked like any other string; C0 AF is an overlong slash.
        QVERIFY(!Json::dump(Json::Value::object({{"\xC0\xAF", 1}})));
        QVERIFY(!Json::dump(Json::Value::binary({1, 2})));
    }

    void uuidsAreWrittenUpperCase() {
        const std::pair<const char *, const char *> ids[] = {
            {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
            {"ffffffff-ffff-ffff-ffff-ffffffffffff", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
            {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
            {"7C9e6679-7425-40de-944B-e07fc1f90ae7", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
            {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        };
        for (const auto &[in, out] : ids) {
            const auto id = UuidText::parse(QString::fromLatin1(in));
            QVERIFY2(id, in);
            // Qt's own parser is the reference, and it takes either letter case, as the mixed-case
            // row needs.
            QCOMPARE(*id, QUuid::fromString(QLatin1String(in)));
            Json::Writer w;
            w.writeUuid(*id);
            QCOMPARE(*w.finish(), '"' + QByteArray(out) + '"');
            QCOMPARE(UuidText::format(*id), QString::fromLatin1(out));
        }
        // Random ones against Qt's own text form.
        for (int i = 0; i < 50; ++i) {
            const QUuid id = QUuid::createUuid();
            const QByteArray expected = id.toByteArray(QUuid::WithoutBraces).toUpper();
            Json::Writer w;
            w.writeUuid(id);
            QCOMPARE(*w.finish(), '"' + expected + '"');
            QCOMPARE(UuidText::format(id).toLatin1(), expected);
            QCOMPARE(UuidText::parse(QString::fromLatin1(expected)), std::optional<QUuid>(id));
        }
        // Only the bare hyphenated form is accepted. The bad ones have braces, no hyphens, a digit
        // too few, a letter that is not hex, and an underscore in a hyphen's place.
        for (const char *bad :
             {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
              "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
              "0f8fad5b_d9cb-469f-a165-70867728950e"})
            QVERIFY2(!UuidText::parse(QString::fromLatin1(bad)), bad);
    }

    // The tree's direct writer and the Value it replaced give the same bytes.
    void treeTextMatchesItsValueForm() {
        BookmarkItem item{.name = "x/\"\\\t😀",
                          .icon = "bookmark.fill",
                          .command = "printf '%s\\n' \"$HOME\"/*.txt",
                          .actionType = BookmarkItem::ActionType::shell,
                          .lastAccessedAt = Timestamp{-0.5}};
        item.clickCount = INT64_MIN;
        // With item, which has a time, this covers both states of the optional field, and its
        // empty name covers an empty string.
        BookmarkItem noTime{.name = "", .lastAccessedAt = std::nullopt};
        BookmarkFolder inner{.name = "简体", .children = {noTime}};
        BookmarkFolder outer{
            .name = "a / b", .icon = "", .children = {item, inner, BookmarkFolder{}}};
        const BookmarkList tree{outer, item, BookmarkFolder{.name = "E"}};
        QCOMPARE(*BookmarkJson::encode(tree), libraryText(BookmarkJson::toJson(tree)));
        // The second argument must not affect the bytes: the extremes 1 and 1048576 give the same
        // text.
        QCOMPARE(*BookmarkJson::encode(tree, 1), *BookmarkJson::encode(tree, 1 << 20));
        // Matching text could still have lost something in both forms, so the tree is also read
        // back and compared whole.
        QCOMPARE(*BookmarkJson::decode(*BookmarkJson::encode(tree)).value, tree);
    }
};

REGISTER_TEST(JsonWriterTest, "json_writer")
#include "tst_json_writer.moc"
