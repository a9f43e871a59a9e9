/*
 * Checks that bookmark trees survive the trip to JSON text and back, and that each way of reading
 * gives the same answer. Hand-written rows and exact expected bytes pin the format: which nodes
 * are accepted, how numbers are judged and how the writer spells its output. Generated damage then
 * compares readers with each other, direct text against a parsed document and `decode` against
 * `decodeAnyText`, so value and error text must match even where no expected result is written
 * down. A fixed clock is installed around every test, so default times are predictable, and the
 * random generators have constant seeds, so a failing round can be repeated.
 */
#include "TestMain.h"

#include "core/BookmarkJson.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Parsed from lower case, while the expected texts below hold the same ids in upper case. A
// comparison with written output therefore also checks that the writer changes the case.
const QUuid kItemId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid kFolderId = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// Wraps a comma-joined member list in the shape of an item node, so a row spells out just the
// members it is about. The result is one node without the array brackets that `decode` needs;
// callers add those.
QByteArray itemObject(const QByteArray &members) {
    return "{\"item\":{\"_0\":{" + members + "}}}";
}

// Has no clickCount and no lastAccessedAt, so that rows can append their own. The quoted "shell"
// must stay last: the "Terminal" row cuts off its 7 characters to put another value there.
const QByteArray kItemMembers = "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"N\","
                                "\"icon\":\"i\",\"command\":\"c\",\"actionType\":\"shell\"";

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the `_data` slot of the same name,
// once per row. Helpers belong in the plain private section, where they are not taken for tests.
class BookmarkJsonTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row, so items built without a
    // time all get the time of `m_clock`.
    void init() { setDefaultClock(&m_clock); }
    // Takes the pointer to the member clock back after each run, so it is not left behind when
    // this object goes away.
    void cleanup() { setDefaultClock(nullptr); }

    void newValuesHaveTheirDefaults() {
        // Only the name is given, so the checks that follow see the default member values. The
        // time check holds because the clock gives the same value when the item is built and when
        // the test asks again.
        const BookmarkItem item{.name = "X"};
        QCOMPARE(item.icon, QStringLiteral("bookmark.fill"));
        QCOMPARE(item.command, QString());
        QCOMPARE(item.actionType, BookmarkItem::ActionType::terminal);
        QCOMPARE(item.clickCount, 0);
        QCOMPARE(item.lastAccessedAt, std::optional<Timestamp>(m_clock.now()));
        QVERIFY(!item.id.isNull());
        // A default id is made anew for each value: two items with the same name still differ in
        // id.
        QVERIFY(BookmarkItem{.name = "X"}.id != item.id);

        const BookmarkFolder folder{.name = "F"};
        QCOMPARE(folder.icon, QStringLiteral("folder"));
        QVERIFY(folder.children.empty());
    }

    void actionTypeRawValues() {
        QCOMPARE(BookmarkItem::rawValue(BookmarkItem::ActionType::terminal),
                 QStringLiteral("terminal"));
        QCOMPARE(BookmarkItem::rawValue(BookmarkItem::ActionType::shell), QStringLiteral("shell"));
        QCOMPARE(BookmarkItem::actionTypeFromRaw("shell"), BookmarkItem::ActionType::shell);
        // Matching is exact: case counts, spaces are not trimmed, and an empty text yields no type
        // instead of falling back to the default one.
        for (const char *bad : {"", "Shell", " shell", "Terminal"})
            QVERIFY2(!BookmarkItem::actionTypeFromRaw(bad), bad);
        // Pins which type comes first, so reordering the list fails here.
        QCOMPARE(BookmarkItem::allActionTypes[0], BookmarkItem::ActionType::terminal);
    }

    void equalityCoversEveryField() {
        // The id and time are set by hand, so the copies below differ from this item in exactly
        // one field each.
        const BookmarkItem a{.id = kItemId, .name = "A", .lastAccessedAt = Timestamp{1.5}};
        BookmarkItem clicked = a;
        clicked.clickCount = 1;
        BookmarkItem noTime = a;
        noTime.lastAccessedAt.reset();
        QVERIFY(a == BookmarkItem(a));
        QVERIFY(!(a == clicked));
        QVERIFY(!(a == noTime));

        // The two folders differ only in the click count of their child, so folder equality has to
        // go down into the children.
        const BookmarkFolder parent{.id = kFolderId, .name = "P", .children = {a}};
        const BookmarkFolder parentClicked{.id = kFolderId, .name = "P", .children = {clicked}};
        QVERIFY(!(parent == parentClicked));

        // Same id and name as the item, but another kind of node: the kind alone must make them
        // unequal.
        const BookmarkNode folderNode = BookmarkFolder{.id = kItemId, .name = "A"};
        QVERIFY(!(folderNode == BookmarkNode(a)));
    }

    void writesTheExactText() {
        const BookmarkItem item{.id = kItemId,
                                .name = "Desk",
                                .icon = "folder.fill",
                                .command = "cd ~/Desktop && echo \"hi\"",
                                .actionType = BookmarkItem::ActionType::shell,
                                .lastAccessedAt = Timestamp{724123456.789}};
        // With no time the lastAccessedAt member is left out of the text, not written as null. The
        // count is 2^63-1, which a double cannot hold, so the expected digits show that it is
        // written as an integer.
        BookmarkItem noTime{.id = kItemId, .name = "n", .lastAccessedAt = std::nullopt};
        noTime.clickCount = 9223372036854775807LL;
        const BookmarkFolder folder{.id = kFolderId, .name = "F/G", .children = {item}};
        const BookmarkFolder empty{.id = kFolderId, .name = "E"};

        // Whole byte strings are compared, so member order, upper-case ids, the absence of spaces
        // and the escaping of every slash as \/ are all part of the format. Changing any of them
        // breaks this test even if the result is still valid JSON.
        QCOMPARE(*BookmarkJson::encode({item}),
                 QByteArray("[{\"item\":{\"_0\":{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                            "\"name\":\"Desk\","
                            "\"icon\":\"folder.fill\",\"command\":\"cd ~\\/Desktop && echo "
                            "\\\"hi\\\"\",\"actionType\":\"shell\","
                            "\"clickCount\":0,\"lastAccessedAt\":724123456.789}}}]"));
        QCOMPARE(
            *BookmarkJson::encode({noTime}),
            QByteArray("[{\"item\":{\"_0\":{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                       "\"name\":\"n\","
                       "\"icon\":\"bookmark.fill\",\"command\":\"\",\"actionType\":\"terminal\","
                       "\"clickCount\":9223372036854775807}}}]"));
        // Checking the start is enough: it covers the folder's own members and the opening of the
        // child, whose remaining bytes were compared above.
        QVERIFY(BookmarkJson::encode({folder})->startsWith(
            "[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\\/"
            "G\","
            "\"icon\":\"folder\",\"children\":[{\"item\":{\"_0\":{\"id\":\"0F8FAD5B"));
        // An empty folder still writes its children member, which the reader requires.
        QCOMPARE(*BookmarkJson::encode({empty}),
                 QByteArray("[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
                            "\"name\":\"E\","
                            "\"icon\":\"folder\",\"children\":[]}}}]"));
        QCOMPARE(*BookmarkJson::encode({}), QByteArray("[]"));
    }

    void nonFiniteTimeIsNotWritten() {
        // JSON has no spelling for NaN, so encoding gives no text at all instead of dropping the
        // time or writing null.
        const BookmarkItem item{
            .name = "x", .lastAccessedAt = Timestamp{std::numeric_limits<double>::quiet_NaN()}};
        QVERIFY(!BookmarkJson::encode({item}));
    }

    // The rows hold one node each, without the array around it. An empty error column means the
    // message is not compared with a fixed text, not that there is none. The rows that name a
    // message are those where the node does not have exactly one of the keys "folder" and "item".
    void reads_data() {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        const QString keys = BookmarkJson::invalidKeysMessage;

        QTest::newRow("plain item") << itemObject(kItemMembers + ",\"clickCount\":3") << true << "";
        // Unknown members are ignored at three depths here: beside the values, beside "_0" and
        // beside "item". The id is in lower case, which reading accepts.
        QTest::newRow("members in any order, extra ignored")
            << QByteArray("{\"item\":{\"_0\":{\"clickCount\":1,\"actionType\":\"terminal\","
                          "\"command\":\"c\",\"note\":1,"
                          "\"icon\":\"i\",\"name\":\"N\",\"id\":\"0f8fad5b-d9cb-469f-a165-"
                          "70867728950e\"},\"x\":2},\"note\":1}")
            << true << "";
        QTest::newRow("empty node") << QByteArray("{}") << false << keys;
        QTest::newRow("both keys") << QByteArray("{\"folder\":{},\"item\":{}}") << false << keys;
        QTest::newRow("other key only")
            << QByteArray("{\"bookmark\":{\"_0\":{}}}") << false << keys;
        QTest::newRow("no _0") << QByteArray("{\"item\":{}}") << false << "";
        QTest::newRow("_0 null") << QByteArray("{\"item\":{\"_0\":null}}") << false << "";
        QTest::newRow("item not an object") << QByteArray("{\"item\":5}") << false << "";
        // Cutting 7 characters leaves the text ending in "actionType": and a new value follows.
        // The type is spelled with a capital, so the item is refused.
        QTest::newRow("Terminal") << itemObject(kItemMembers.left(kItemMembers.size() - 7) +
                                                "\"Terminal\",\"clickCount\":0")
                                  << false << "";
        QTest::newRow("no clickCount") << itemObject(kItemMembers) << false << "";
        // A fraction or an exponent is fine as long as the value is whole: 5.0 and 50e-1 both read
        // as 5, while 5.5 is refused.
        QTest::newRow("clickCount 5.0")
            << itemObject(kItemMembers + ",\"clickCount\":5.0") << true << "";
        QTest::newRow("clickCount 5.5")
            << itemObject(kItemMembers + ",\"clickCount\":5.5") << false << "";
        // The range of qint64 is uneven: 2^63 is one too many, but -2^63 just fits.
        QTest::newRow("clickCount 2^63")
            << itemObject(kItemMembers + ",\"clickCount\":9223372036854775808") << false << "";
        QTest::newRow("clickCount -2^63")
            << itemObject(kItemMembers + ",\"clickCount\":-9223372036854775808") << true << "";
        // Whole numbers are judged by their text, never by the double it rounds to.
        QTest::newRow("clickCount below -2^63")
            << itemObject(kItemMembers + ",\"clickCount\":-9223372036854775809") << false << "";
        QTest::newRow("clickCount far below")
            << itemObject(kItemMembers + ",\"clickCount\":-1e19") << false << "";
        QTest::newRow("clickCount -2^63 as a fraction")
            << itemObject(kItemMembers + ",\"clickCount\":-9223372036854775808.0") << true << "";
        // As a double this rounds to exactly -2^63 and would look whole and in range. The .5 is
        // visible only in the text.
        QTest::newRow("clickCount just above -2^63 as a fraction")
            << itemObject(kItemMembers + ",\"clickCount\":-9223372036854775808.5") << false << "";
        // The opposite trap: as a double this rounds up to 2^63, which is out of range, yet the
        // written value fits and must be read.
        QTest::newRow("clickCount 2^63-1 as a fraction")
            << itemObject(kItemMembers + ",\"clickCount\":9223372036854775807.0") << true << "";
        QTest::newRow("clickCount 2^64")
            << itemObject(kItemMembers + ",\"clickCount\":18446744073709551616") << false << "";
        QTest::newRow("clickCount 5e0")
            << itemObject(kItemMembers + ",\"clickCount\":50e-1") << true << "";
        QTest::newRow("clickCount text")
            << itemObject(kItemMembers + ",\"clickCount\":\"5\"") << false << "";
        QTest::newRow("clickCount true")
            << itemObject(kItemMembers + ",\"clickCount\":true") << false << "";
        // A null time is accepted and means no time, unlike a null name, which is refused further
        // down.
        QTest::newRow("null time")
            << itemObject(kItemMembers + ",\"clickCount\":0,\"lastAccessedAt\":null") << true << "";
        QTest::newRow("integer time")
            << itemObject(kItemMembers + ",\"clickCount\":0,\"lastAccessedAt\":788918400") << true
            << "";
        QTest::newRow("time as text")
            << itemObject(kItemMembers + ",\"clickCount\":0,\"lastAccessedAt\":\"1\"") << false
            << "";
        // QUuid::fromString takes the braced form too, so the reader has to insist on the bare,
        // hyphenated one itself.
        QTest::newRow("braced uuid")
            << itemObject("\"id\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\",\"name\":\"N\","
                          "\"icon\":\"i\","
                          "\"command\":\"c\",\"actionType\":\"shell\",\"clickCount\":0")
            << false << "";
        QTest::newRow("uuid without hyphens")
            << itemObject(
                   "\"id\":\"0F8FAD5BD9CB469FA16570867728950E\",\"name\":\"N\",\"icon\":\"i\","
                   "\"command\":\"c\",\"actionType\":\"shell\",\"clickCount\":0")
            << false << "";
        QTest::newRow("null name")
            << itemObject(
                   "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":null,\"icon\":\"i\","
                   "\"command\":\"c\",\"actionType\":\"shell\",\"clickCount\":0")
            << false << "";
        // Its members sit directly in the node with neither "folder" nor "item" around them, so it
        // fails on the keys before any member matters.
        QTest::newRow("legacy flat object")
            << QByteArray("{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"N\","
                          "\"command\":\"c\","
                          "\"category\":\"Dev\",\"sortOrder\":1}")
            << false << keys;
        QTest::newRow("folder without children")
            << QByteArray("{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
                          "\"name\":\"F\",\"icon\":\"f\"}}}")
            << false << "";
    }

    // Runs each row through both overloads of `decode`. The expected outcome is checked on both
    // results, and the error texts and values are then compared with each other, which also covers
    // rows that name no message.
    void reads() {
        QFETCH(QByteArray, node);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        const QByteArray text = "[" + node + "]";
        const auto result = BookmarkJson::decode(text);
        QCOMPARE(bool(result), ok);
        if (!error.isEmpty())
            QCOMPARE(result.error, error);
        // Read from the events or from a whole document: the same outcome.
        const auto document = BookmarkJson::decode(*Json::parse(text));
        QCOMPARE(bool(document), ok);
        QCOMPARE(document.error, result.error);
        if (ok)
            QCOMPARE(*document.value, *result.value);
    }

    void readValuesAndCanonicalRewrite() {
        // Everything here is allowed but not how the writer would put it: members in reverse
        // order, lower-case ids, a plain slash, a count of 5.0 and a null time. The rewrite at the
        // end turns these into the one written form: 5.0 becomes 5 and the null time disappears.
        const QByteArray text =
            "[{\"folder\":{\"_0\":{\"children\":[{\"item\":{\"_0\":{\"lastAccessedAt\":null,"
            "\"clickCount\":5.0,\"actionType\":\"shell\",\"command\":\"open /tmp\",\"icon\":\"i\","
            "\"name\":\"a/b\",\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}}}],"
            "\"icon\":\"folder\",\"name\":\"F\",\"id\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\"}}}"
            "]";
        const auto result = BookmarkJson::decode(text);
        QVERIFY2(result, qPrintable(result.error));
        const auto &folder = *result.value->at(0).folder();
        const auto &item = *folder.children.at(0).item();
        QCOMPARE(folder.id, kFolderId);
        QCOMPARE(item.id, kItemId);
        QCOMPARE(item.name, QStringLiteral("a/b"));
        QCOMPARE(item.command, QStringLiteral("open /tmp"));
        QCOMPARE(item.clickCount, 5);
        QVERIFY(!item.lastAccessedAt);
        QCOMPARE(*BookmarkJson::encode(*result.value),
                 QByteArray("[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
                            "\"name\":\"F\","
                            "\"icon\":\"folder\",\"children\":[{\"item\":{\"_0\":{\"id\":"
                            "\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                            "\"name\":\"a\\/b\",\"icon\":\"i\",\"command\":\"open "
                            "\\/tmp\",\"actionType\":\"shell\",\"clickCount\":5}}}]}}}]"));
    }

    void roundTripsExactly() {
        // The name mixes two-byte and four-byte characters with those JSON must escape. The times
        // have a long fraction and a negative value, and the ids are generated, so equality also
        // proves that ids come back unchanged.
        BookmarkItem item{.name = "ü \"q\" \\ / \t 🚀",
                          .command = "echo $HOME | tr a-z A-Z",
                          .lastAccessedAt = Timestamp{788918400.123456}};
        item.clickCount = 42;
        const BookmarkList tree{
            BookmarkFolder{.name = "Top", .children = {item, BookmarkFolder{.name = "Deep"}}},
            BookmarkItem{.name = "t", .lastAccessedAt = Timestamp{-3.25}}};
        const auto bytes = BookmarkJson::encode(tree);
        QVERIFY(bytes);
        const auto back = BookmarkJson::decode(*bytes);
        QVERIFY2(back, qPrintable(back.error));
        QVERIFY(*back.value == tree);
        // Encoding what was read must give the same bytes, so loading and saving an untouched tree
        // does not alter its text.
        QCOMPARE(*BookmarkJson::encode(*back.value), *bytes);
    }

    // The rows of `reads` tell whether a count is accepted; these check which number comes out. A
    // reader going through a double could accept 9223372036854775807.0 and still return another
    // value.
    void exactCountsAtTheEdges_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("count");
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << qint64(INT64_MIN);
        QTest::newRow("-2^63 written as a fraction")
            << QByteArray("-9223372036854775808.000") << qint64(INT64_MIN);
        QTest::newRow("2^63-1 written as a fraction")
            << QByteArray("9223372036854775807.0") << qint64(INT64_MAX);
        QTest::newRow("exponent") << QByteArray("1.5E3") << qint64(1500);
        QTest::newRow("negative zero") << QByteArray("-0.0") << qint64(0);
        QTest::newRow("negative zero integer") << QByteArray("-0") << qint64(0);
    }
    void exactCountsAtTheEdges() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, count);
        const auto result =
            BookmarkJson::decode("[" + itemObject(kItemMembers + ",\"clickCount\":" + text) + "]");
        QVERIFY2(result, qPrintable(result.error));
        QCOMPARE(result.value->at(0).item()->clickCount, count);
    }

    // Names and commands come back exactly as stored, a leading U+FEFF included.
    void byteOrderMarksInTextsAreKept() {
        // (QString::fromUtf8 itself would drop the mark.)
        const QString bom(QChar(0xFEFF));
        BookmarkItem item{.id = kItemId,
                          .name = bom + "name",
                          .command = bom + bom + "echo",
                          .lastAccessedAt = Timestamp{5}};
        const BookmarkList tree{
            BookmarkFolder{.id = kFolderId, .name = bom, .icon = bom + "i", .children = {item}}};
        const QByteArray bytes = *BookmarkJson::encode(tree);
        QVERIFY(bytes.contains("\"name\":\"\xEF\xBB\xBFname\""));
        const auto back = BookmarkJson::decode(bytes);
        QVERIFY2(back, qPrintable(back.error));
        QCOMPARE(*back.value, tree);
        QCOMPARE(*BookmarkJson::encode(*back.value), bytes);
        QCOMPARE(back.value->at(0).folder()->children.at(0).item()->name.at(0), QChar(0xFEFF));
    }

    // A tree reads up to the deepest level kept; one level more and it is not read.
    // The short ways in and out and the document forms agree at the limit, for an
    // item and for an empty folder at the deepest level.
    void nestingDepth_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("folderAtBottom");
        QTest::addColumn<bool>("ok");
        QTest::newRow("deepest kept") << maxTreeDepth << false << true;
        QTest::newRow("empty folder deepest") << maxTreeDepth << true << true;
        QTest::newRow("one deeper") << maxTreeDepth + 1 << false << false;
        QTest::newRow("empty folder one deeper") << maxTreeDepth + 1 << true << false;
        QTest::newRow("20000 deep") << 20000 << false << false;
    }
    void nestingDepth() {
        QFETCH(int, depth);
        QFETCH(bool, folderAtBottom);
        QFETCH(bool, ok);
        // Opens four JSON levels per folder: the node, "folder", "_0" and the children array. The
        // closing "]}}}" undoes exactly these four.
        const QByteArray open =
            "{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\","
            "\"icon\":\"f\",\"children\":[";
        const QByteArray bottom =
            folderAtBottom ? open + "]}}}" : itemObject(kItemMembers + ",\"clickCount\":0");
        // The bottom node is itself one tree level, so depth - 1 folders go around it. At depth 1
        // the text is just the bottom node in an array.
        QByteArray text = "[" + open.repeated(depth - 1) + bottom;
        text += QByteArray("]}}}").repeated(depth - 1) + "]";
        const auto result = BookmarkJson::decode(text);
        QCOMPARE(bool(result), ok);
        const auto document = Json::parse(text);
        // An item at tree depth d sits 4d JSON levels deep: the outer array, 4(d - 1) for the
        // folders and 3 for the item. Parsing may therefore fail only when depth is above a
        // quarter of the parser's own limit.
        QVERIFY(document || depth > Json::maxNestingDepth / 4);
        if (document)
            QCOMPARE(bool(BookmarkJson::decode(*document)), ok);
        // Within the limit the hand-built text is already in written form, so direct encoding and
        // dumping the document must both give it back byte for byte.
        if (ok) {
            QCOMPARE(treeDepth(*result.value), depth);
            QCOMPARE(*BookmarkJson::encode(*result.value), text);
            QCOMPARE(*Json::dump(BookmarkJson::toJson(*result.value)), text);
            QCOMPARE(*BookmarkJson::decode(*document).value, *result.value);
        }
        // Members nobody reads may not nest without bound either.
        const QByteArray deepExtra =
            "[" +
            itemObject(kItemMembers + ",\"clickCount\":0,\"x\":" +
                       QByteArray("[").repeated(depth * 4) + QByteArray("]").repeated(depth * 4)) +
            "]";
        // The outer array and the three objects of the item take 4 levels before the nested arrays
        // start, hence the - 4. Both readers must apply the same bound, although "x" is ignored.
        QCOMPARE(bool(BookmarkJson::decode(deepExtra)), depth * 4 < Json::maxNestingDepth - 4);
        QCOMPARE(bool(Json::parse(deepExtra)), depth * 4 < Json::maxNestingDepth - 4);
    }

    // The event reader and the document reader agree on generated damage: members
    // given other values, repeated (the last one counts) or dropped.
    void eventAndDocumentReadersAgree() {
        BookmarkItem a{.id = kItemId, .name = "a", .lastAccessedAt = Timestamp{1.5}};
        BookmarkItem b{.id = kFolderId, .name = "b", .lastAccessedAt = std::nullopt};
        const BookmarkList tree{
            BookmarkFolder{.id = kFolderId,
                           .name = "F",
                           .children = {a, BookmarkFolder{.id = kItemId, .name = "G"}, b}},
            a};
        // The names contain no braces, so every brace in this text is structure. The edits below
        // rely on that.
        const QByteArray base = *BookmarkJson::encode(tree);
        const QByteArrayList keys{"folder",     "item",           "_0",       "id",
                                  "name",       "icon",           "command",  "actionType",
                                  "clickCount", "lastAccessedAt", "children", "x"};
        const QByteArrayList values{"null",
                                    "5",
                                    "5.0",
                                    "5.5",
                                    "-9223372036854775809",
                                    "1e19",
                                    "\"x\"",
                                    "\"shell\"",
                                    "{}",
                                    "[]",
                                    "true",
                                    "\"0f8fad5b-d9cb-469f-a165-70867728950e\"",
                                    "{\"_0\":{}}",
                                    "[{}]"};
        QRandomGenerator rng(11);
        int failures = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray text = base;
            // One or two edits per round, each adding a member to a randomly chosen object. The
            // inserted values are whole JSON values, so the damaged text still parses and only its
            // meaning as bookmarks can be wrong.
            for (int edits = 1 + int(rng.bounded(2)); edits > 0; --edits) {
                QList<qsizetype> opens;
                for (qsizetype i = 0; i < text.size(); ++i)
                    if (text[i] == '{')
                        opens << i;
                const qsizetype at = opens.at(int(rng.bounded(qsizetype(opens.size()))));
                const QByteArray member =
                    '"' + keys.at(int(rng.bounded(qsizetype(keys.size())))) +
                    "\":" + values.at(int(rng.bounded(qsizetype(values.size()))));
                if (rng.bounded(2) == 0) {
                    // At the end of the object: after every member of that name.
                    int depth = 0;
                    qsizetype end = at;
                    for (; end < text.size(); ++end) {
                        // Walks to the brace that closes the chosen object. Counting braces alone
                        // works because inserted values such as {"_0":{}} are balanced and hold
                        // none inside strings.
                        depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
                        if (depth == 0)
                            break;
                    }
                    text.insert(end, (text[end - 1] == '{' ? "" : ",") + member);
                } else {
                    // Placed in front, the new member loses to a later one of the same name;
                    // placed at the end, it wins. An empty object takes no comma in either case.
                    text.insert(at + 1, member + (text[at + 1] == '}' ? "" : ","));
                }
            }
            const auto events = BookmarkJson::decode(text);
            const auto document = Json::parse(text);
            QVERIFY2(document, text.constData());
            const auto fromDocument = BookmarkJson::decode(*document);
            QCOMPARE(bool(events), bool(fromDocument));
            QCOMPARE(events.error, fromDocument.error);
            if (events)
                QVERIFY2(*events.value == *fromDocument.value, text.constData());
            failures += events ? 0 : 1;
        }
        // Guards the test itself: if nearly all of the 3000 rounds failed, or nearly none, one of
        // the two outcomes would hardly have been compared.
        QVERIFY(failures > 300 && failures < 2900);
    }

    // Text as the writer writes it takes a shorter way in; it must land where the
    // reader of any text lands, for the written text and for every damage to it.
    void writtenTextReadsAsAnyText() {
        const QString odd = QStringLiteral("\"q\" a\\b / \t\n\u0001 é € 😀 \uFEFF");
        BookmarkList deep{BookmarkItem{.id = kItemId, .name = "leaf"}};
        // Starts from a leaf at depth 1 and wraps it maxTreeDepth - 1 times, so the tree is
        // exactly as deep as is still read.
        for (int level = 1; level < maxTreeDepth; ++level)
            deep = {BookmarkFolder{.id = kFolderId, .name = "d", .children = std::move(deep)}};
        // The trees cover the empty list, empty texts, counts at both ends of qint64, and times
        // from 5e-324, the smallest positive double, to 1e300, then the deepest tree and one of
        // several MiB.
        const QList<BookmarkList> trees{
            {},
            {BookmarkFolder{.id = kFolderId, .name = "", .icon = ""}},
            {BookmarkItem{.id = kItemId,
                          .name = odd,
                          .icon = odd,
                          .command = odd,
                          .actionType = BookmarkItem::ActionType::shell,
                          .clickCount = 999999999999999999,
                          .lastAccessedAt = std::nullopt},
             BookmarkItem{.id = kFolderId, .clickCount = -5, .lastAccessedAt = Timestamp{-0.0}},
             BookmarkItem{.id = kItemId, .clickCount = INT64_MAX, .lastAccessedAt = Timestamp{1e300}},
             BookmarkItem{.id = kItemId, .clickCount = INT64_MIN, .lastAccessedAt = Timestamp{5e-324}},
             BookmarkItem{.id = kItemId, .lastAccessedAt = Timestamp{724123456.789}},
             BookmarkItem{.id = kItemId, .lastAccessedAt = Timestamp{-12.0}},
             BookmarkItem{.id = kItemId, .lastAccessedAt = Timestamp{0.1}}},
            deep,
            largeTree(odd),
        };
        static const char kMutations[] = "{}[]:,\"\\ 0-+.eE5\x00\x80\xff";
        // The length is passed because the list contains a zero byte, at which a plain C string
        // would end. The - 1 leaves out only the terminator.
        const QByteArray mutations(kMutations, sizeof kMutations - 1);
        QRandomGenerator rng(7);
        for (const BookmarkList &tree : trees) {
            const QByteArray text = *BookmarkJson::encode(tree);
            const auto written = BookmarkJson::decode(text);
            QVERIFY2(written, qPrintable(written.error));
            QCOMPARE(*written.value, tree);
            QCOMPARE(*BookmarkJson::decodeAnyText(text).value, tree);
            // Numbers are where the two ways differ most: half the damage lands in
            // or next to one.
            QList<qsizetype> inNumbers;
            // Collects the offset of each number character that follows a colon. The inner loop
            // needs no bound, since the text ends in a bracket, which stops it.
            for (qsizetype i = 1; i < text.size(); ++i)
                if (text[i - 1] == ':')
                    for (qsizetype j = i; QByteArrayView("0123456789-.e+").contains(text[j]); ++j)
                        inNumbers << j;
            // The ends of a text read in runs: only the last run closes the array.
            for (const QByteArray &damaged : {text.chopped(1), text + ",", text + "]"}) {
                const auto a = BookmarkJson::decode(damaged);
                const auto b = BookmarkJson::decodeAnyText(damaged);
                QVERIFY(!a && !b);
                QCOMPARE(a.error, b.error);
            }
            // Each round decodes the whole text twice, so large texts get few rounds and small
            // ones thousands.
            const int rounds = text.size() > 1000000 ? 2 : text.size() > 10000 ? 300 : 6000;
            for (int round = 0; round < rounds; ++round) {
                QByteArray damaged = text;
                // Adding 0 or 1 also reaches the byte right after a number, such as its comma,
                // where an inserted digit or dot would extend it. The empty list has no numbers,
                // so there the offset is drawn from the whole text.
                const qsizetype at =
                    rng.bounded(2) && !inNumbers.isEmpty()
                        ? qMin(inNumbers.at(rng.bounded(inNumbers.size())) + rng.bounded(2),
                               damaged.size() - 1)
                        : rng.bounded(damaged.size());
                const char byte = mutations.at(rng.bounded(mutations.size()));
                switch (rng.bounded(3)) {
                case 0:
                    damaged[at] = byte;
                    break;
                case 1:
                    damaged.insert(at, byte);
                    break;
                default:
                    damaged.remove(at, 1);
                }
                const auto a = BookmarkJson::decode(damaged);
                const auto b = BookmarkJson::decodeAnyText(damaged);
                // Damage may leave the text valid, for instance when one digit replaces another.
                // So no outcome is expected as such: both ways must agree on success, error text
                // and value.
                QVERIFY2(bool(a) == bool(b) && a.error == b.error, damaged.constData());
                if (a)
                    QVERIFY2(*a.value == *b.value, damaged.constData());
            }
        }
        // One level deeper than kept: refused whichever way it is read.
        const QByteArray tooDeep = "[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-"
                                   "E07FC1F90AE7\",\"name\":\"\",\"icon\":\"\",\"children\":" +
                                   *BookmarkJson::encode(deep) + "}}}]";
        const auto refused = BookmarkJson::decode(tooDeep);
        QVERIFY(!refused);
        QCOMPARE(refused.error, QStringLiteral("folders nest too deep"));
    }

    void oneBadNodeFailsTheWholeArray() {
        const QByteArray good = itemObject(kItemMembers + ",\"clickCount\":0");
        QVERIFY(BookmarkJson::decode("[" + good + "," + good + "]"));
        // The broken node comes last, after two good ones: what was read before it is not handed
        // out as a partial result.
        QVERIFY(!BookmarkJson::decode("[" + good + "," + good + ",{\"item\":{\"_0\":{}}}]"));
        const QByteArray nestedBad =
            "[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\","
            "\"icon\":\"f\",\"children\":[{}]}}}]";
        QVERIFY(!BookmarkJson::decode(nestedBad));
        QVERIFY(!BookmarkJson::decode(QByteArray("{}")));
        QVERIFY(!BookmarkJson::decode(QByteArray("[")));
        QVERIFY(!BookmarkJson::decode(QByteArray("[\"\xff\"]")));
    }

private:
    // A text of several MiB is read in runs of top-level nodes side by side; its
    // names hold what could pass for the text between two nodes.
    static BookmarkList largeTree(const QString &odd) {
        // Its quotes are escaped when written, so the bytes match a real boundary just up to
        // "}}},{". Splitting the text at that short sequence alone would cut through the middle of
        // a name.
        const QString between = QStringLiteral("}}},{\"item\":{\"_0\":{\"id\":\"");
        BookmarkList tree;
        for (int i = 0; i < 10000; ++i) {
            // The leading number makes every top-level name different, so nodes that are lost,
            // repeated or put in the wrong order show up when the trees are compared.
            const QString name = QString::number(i) + (i % 2 ? odd : between);
            if (i % 3 == 0)
                tree.push_back(BookmarkItem{.id = kItemId, .name = name, .command = between});
            else
                tree.push_back(BookmarkFolder{
                    .id = kFolderId,
                    .name = name,
                    .children = {BookmarkItem{.id = kItemId, .name = odd, .command = name},
                                 BookmarkFolder{.id = kFolderId, .name = between}}});
        }
        return tree;
    }

    // Must live as long as the tests run, since `init` hands out its address.
    FixedClock m_clock{Timestamp{700000000.5}};
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this .cpp and
// not in a header.
REGISTER_TEST(BookmarkJsonTest, "bookmark_json")
#include "tst_bookmark_json.moc"
