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
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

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
        QTest::newRow("lone surrogates") << withUnits({'a', 0xD800, 'b', 0xDC00, 0xDBFF});
        QTest::newRow("long") << QString(5000, u'ä') + "/" + QString(3000, u'\n');
    }

    void textIsWrittenAsTheLibraryWritesIt() {
        QFETCH(QString, text);
        Json::Writer w;
        w.writeText(text);
        QCOMPARE(*w.finish(), libraryText(Json::text(text)));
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

    void unwritableValuesFailTheText() {
        QVERIFY(!Json::dump(Json::Value::array({1, std::numeric_limits<double>::infinity()})));
        QVERIFY(!Json::dump(Json::Value::array({std::numeric_limits<double>::quiet_NaN()})));
        QVERIFY(!Json::dump(Json::Value("\xFF")));         // not UTF-8
        QVERIFY(!Json::dump(Json::Value("\xC3")));         // cut short
        QVERIFY(!Json::dump(Json::Value("\xED\xA0\x80"))); // an encoded surrogate
        QVERIFY(!Json::dump(Json::Value::object({{"\xC0\xAF", 1}})));
        QVERIFY(!Json::dump(Json::Value::binary({1, 2})));
    }

    void uuidsAreWrittenUpperCase() {
        QList<QUuid> ids{QUuid(),
                         QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
                         QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))};
        for (int i = 0; i < 50; ++i)
            ids << QUuid::createUuid();
        for (const QUuid &id : ids) {
            Json::Writer w;
            w.writeUuid(id);
            QCOMPARE(*w.finish(), '"' + UuidText::format(id).toUtf8() + '"');
        }
    }

    // The tree's direct writer and the Value it replaced give the same bytes.
    void treeTextMatchesItsValueForm() {
        BookmarkItem item{.name = "x/\"\\\t😀",
                          .icon = "bookmark.fill",
                          .command = "printf '%s\\n' \"$HOME\"/*.txt",
                          .actionType = BookmarkItem::ActionType::shell,
                          .lastAccessedAt = Timestamp{-0.5}};
        item.clickCount = INT64_MIN;
        BookmarkItem noTime{.name = "", .lastAccessedAt = std::nullopt};
        BookmarkFolder inner{.name = "简体", .children = {noTime}};
        BookmarkFolder outer{
            .name = "a / b", .icon = "", .children = {item, inner, BookmarkFolder{}}};
        const BookmarkList tree{outer, item, BookmarkFolder{.name = "E"}};
        QCOMPARE(*BookmarkJson::encode(tree), libraryText(BookmarkJson::toJson(tree)));
        QCOMPARE(*BookmarkJson::encode(tree, 1), *BookmarkJson::encode(tree, 1 << 20));
        QCOMPARE(*BookmarkJson::decode(*BookmarkJson::encode(tree)).value, tree);
    }
};

REGISTER_TEST(JsonWriterTest, "json_writer")
#include "tst_json_writer.moc"
