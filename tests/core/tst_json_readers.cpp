#include "TestMain.h"

#include "core/BookmarkJson.h"
#include "core/ExecRecord.h"

#include <QTest>

#include <cmath>

// The two readers of stored text: the event reader, which reads the bookmark file
// straight into the tree, and the document reader, which reads the history, the
// older bookmark form and any other document. Whatever a text is, both come to
// the same outcome and report the same failure.
namespace {

const QByteArray kItemMembers = "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"N\","
                                "\"icon\":\"i\",\"command\":\"c\",\"actionType\":\"shell\"";

QByteArray item(const QByteArray &members) {
    return "{\"item\":{\"_0\":{" + members + "}}}";
}

QByteArray treeWithCount(const QByteArray &count) {
    return "[" + item(kItemMembers + ",\"clickCount\":" + count) + "]";
}

QByteArray treeWithTime(const QByteArray &time) {
    return "[" + item(kItemMembers + ",\"clickCount\":0,\"lastAccessedAt\":" + time) + "]";
}

// `inner` inside `levels` folders.
QByteArray inFolders(int levels, const QByteArray &inner) {
    const QByteArray open =
        "{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\","
        "\"icon\":\"f\",\"children\":[";
    return open.repeated(levels) + inner + QByteArray("]}}}").repeated(levels);
}

const ExecRecord kRecord{
    .id = QUuid::fromString(QStringLiteral("{16fd2706-8baf-433b-82eb-8c7fada847da}")),
    .bookmarkName = "n",
    .bookmarkIcon = "i",
    .command = "c",
    .output = "o",
    .exitCode = 0,
    .executedAt = Timestamp{5}};

QByteArray historyWith(const char *member, const QByteArray &value) {
    QByteArray text = *ExecRecordJson::encode({kRecord});
    const QByteArray was =
        member == QByteArrayView("exitCode") ? "\"exitCode\":0" : "\"executedAt\":5.0";
    Q_ASSERT(text.contains(was));
    return text.replace(was, "\"" + QByteArray(member) + "\":" + value);
}

Json::DecodeResult<BookmarkList> treeThroughDocument(const QByteArray &text) {
    const auto document = Json::parse(text);
    if (!document)
        return {std::nullopt, QStringLiteral("not valid JSON")};
    return BookmarkJson::decode(*document);
}

// The outcome as a text: the value read, or the failure.
template <class T, class F> QString outcome(const Json::DecodeResult<T> &result, F value) {
    return result ? value(*result.value) : result.error;
}

QString countOf(const BookmarkList &tree) {
    return QString::number(tree.at(0).item()->clickCount);
}

QString exitCodeOf(const ExecRecordList &records) {
    return QString::number(records.at(0).exitCode);
}

} // namespace

class JsonReadersTest : public QObject {
    Q_OBJECT

private slots:
    // A whole number is judged from its text: exactly whole and in range, or not,
    // whatever double it would round to.
    void wholeNumbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("count");    // as clickCount (64 bits)
        QTest::addColumn<QString>("exitCode"); // as exitCode (32 bits)
        const QString notWhole = "not a whole number in range in";
        const QString outOfRange = "number out of range in";
        const auto row = [](const char *name, const char *text, const QString &count,
                            const QString &exitCode) {
            QTest::newRow(name) << QByteArray(text) << count << exitCode;
        };
        row("zero", "0", "0", "0");
        row("negative zero", "-0", "0", "0");
        row("negative zero with a fraction", "-0.0", "0", "0");
        row("zero with a tiny exponent", "0e-400", "0", "0");
        row("whole fraction", "5.0", "5", "5");
        row("whole exponent", "1.5E3", "1500", "1500");
        row("largest 64-bit", "9223372036854775807", "9223372036854775807", outOfRange);
        row("smallest 64-bit", "-9223372036854775808", "-9223372036854775808", outOfRange);
        row("past 32 bits", "2147483648", "2147483648", outOfRange);
        row("2^63", "9223372036854775808", outOfRange, outOfRange);
        row("below -2^63", "-9223372036854775809", notWhole, notWhole);
        row("2^64", "18446744073709551616", notWhole, notWhole);
        row("1e19", "1e19", notWhole, notWhole);
        row("fraction", "0.5", notWhole, notWhole);
        row("smallest double", "5e-324", notWhole, notWhole);
        row("too small for a double", "1e-400", notWhole, notWhole);
        row("too small, negative", "-1e-400", notWhole, notWhole);
        row("rounds to negative zero", "-2e-324", notWhole, notWhole);
        row("rounds to zero", "2e-324", notWhole, notWhole);
        row("too large for a double", "1e400", "not valid JSON", "not valid JSON");
    }
    void wholeNumbers() {
        QFETCH(QByteArray, text);
        QFETCH(QString, count);
        QFETCH(QString, exitCode);
        const auto named = [](QString expected, const char *member) {
            return expected.endsWith(" in") ? expected + " \"" + member + "\"" : expected;
        };
        const QByteArray tree = treeWithCount(text);
        QCOMPARE(outcome(BookmarkJson::decode(tree), countOf), named(count, "clickCount"));
        QCOMPARE(outcome(BookmarkJson::decodeAnyText(tree), countOf), named(count, "clickCount"));
        QCOMPARE(outcome(treeThroughDocument(tree), countOf), named(count, "clickCount"));
        QCOMPARE(outcome(ExecRecordJson::decode(historyWith("exitCode", text)), exitCodeOf),
                 named(exitCode, "exitCode"));
    }

    // A time is the double its text reads as: one too small for a double is a zero
    // of its sign, in either reader.
    void timesTooSmallForADouble_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("negative");
        QTest::newRow("1e-400") << QByteArray("1e-400") << false;
        QTest::newRow("-1e-400") << QByteArray("-1e-400") << true;
        QTest::newRow("-2e-324") << QByteArray("-2e-324") << true;
    }
    void timesTooSmallForADouble() {
        QFETCH(QByteArray, text);
        QFETCH(bool, negative);
        const auto check = [&](std::optional<Timestamp> t) {
            return t && t->secondsSince2001 == 0.0 && std::signbit(t->secondsSince2001) == negative;
        };
        const QByteArray tree = treeWithTime(text);
        for (const auto &result : {BookmarkJson::decode(tree), treeThroughDocument(tree)}) {
            QVERIFY2(result, qPrintable(result.error));
            QVERIFY(check(result.value->at(0).item()->lastAccessedAt));
        }
        const auto history = ExecRecordJson::decode(historyWith("executedAt", text));
        QVERIFY2(history, qPrintable(history.error));
        QVERIFY(check(history.value->at(0).executedAt));
    }

    // The failure told is the first in reading order: the document reader's, which
    // checks a list's depth before its nodes and a folder's id, name and icon before
    // its children.
    void firstFailureInReadingOrder_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = item(kItemMembers + ",\"clickCount\":0");
        const QByteArray noCommand =
            item(QByteArray(kItemMembers).replace(",\"command\":\"c\"", "") + ",\"clickCount\":0");
        const QByteArray tooDeep = inFolders(maxTreeDepth, good);
        QTest::newRow("a node lacks a member, a later one nests too deep")
            << "[" + noCommand + "," + tooDeep + "]"
            << "missing member \"command\"";
        QTest::newRow("a node nests too deep, a later one lacks a member")
            << "[" + tooDeep + "," + noCommand + "]"
            << "folders nest too deep";
        QTest::newRow("a folder without icon whose children nest too deep")
            << "[{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
               "\"name\":\"F\",\"children\":[" +
                   inFolders(maxTreeDepth - 1, good) + "]}}}]"
            << "missing member \"icon\"";
        QTest::newRow("a list too deep that holds no node")
            << "[" + inFolders(maxTreeDepth, "5") + "]"
            << "folders nest too deep";
        QTest::newRow("nests too deep, then the text breaks off") << "[" + tooDeep + ",{"
                                                                  << "not valid JSON";
        QTest::newRow("deepest kept, and a node lacks a member")
            << "[" + inFolders(maxTreeDepth - 1, good) + "," + noCommand + "]"
            << "missing member \"command\"";
    }
    void firstFailureInReadingOrder() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const auto events = BookmarkJson::decode(text);
        const auto document = treeThroughDocument(text);
        QVERIFY(!events && !document);
        QCOMPARE(events.error, error);
        QCOMPARE(document.error, error);
    }

    // Only white space may follow the value: anything else, a NUL byte included,
    // makes the text unreadable, where it would otherwise be lost with the next save.
    void onlyWhiteSpaceAfterTheValue_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        const QByteArray tree = treeWithCount("0");
        const QByteArray nul(1, '\0');
        QTest::newRow("white space") << tree + " \r\n\t" << true;
        QTest::newRow("NUL, then more") << tree + nul + "x" << false;
        QTest::newRow("NUL at the end") << tree + nul << false;
        QTest::newRow("white space around a NUL") << tree + " " + nul + " " << false;
        QTest::newRow("NUL, then a second tree") << tree + nul + tree << false;
        QTest::newRow("a number, then NUL") << "123" + nul << false;
        QTest::newRow("other text") << tree + " x" << false;
    }
    void onlyWhiteSpaceAfterTheValue() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QCOMPARE(bool(Json::parse(text)), ok);
        const auto events = BookmarkJson::decode(text);
        QCOMPARE(bool(events), ok);
        if (!ok) {
            QCOMPARE(events.error, QStringLiteral("not valid JSON"));
            QCOMPARE(treeThroughDocument(text).error, QStringLiteral("not valid JSON"));
        }
        // The history reads the same way, with its records in place of the tree.
        const QByteArray history =
            QByteArray(text).replace(treeWithCount("0"), *ExecRecordJson::encode({kRecord}));
        const auto records = ExecRecordJson::decode(history);
        QCOMPARE(bool(records), ok);
        if (!ok)
            QCOMPARE(records.error, QStringLiteral("not valid JSON"));
    }
};

REGISTER_TEST(JsonReadersTest, "json_readers")
#include "tst_json_readers.moc"
