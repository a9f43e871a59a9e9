/*
 * Exercises ExecHistoryStore on an exec_history.json in a temporary folder, apart from the last
 * test, which uses the shared store. Records go in through add(), and a second store opened on the
 * same path shows what really reached the disk. Together the tests fix the store's rules: newest
 * first, at most 100 records after an add, output limited to 8192 bytes of UTF-8, and a file it
 * can't read moved aside instead of overwritten.
 */
#include "TestMain.h"
#include "helper_tree.h"

#include "core/AppPaths.h"
#include "core/ExecHistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TreeText;

namespace {

// The time falls as n rises, 1000 for record 0 and 900 for record 100. A store that sorted by time
// would therefore give another order than one that keeps the order of adding.
ExecRecord record(int n, const QString &output = QString(), int32_t exitCode = 0) {
    return {.id = QUuid::createUuid(),
            .bookmarkName = "run " + QString::number(n),
            .bookmarkIcon = "terminal",
            .command = "echo " + QString::number(n),
            .output = output,
            .exitCode = exitCode,
            .executedAt = Timestamp{double(1000 - n)}};
}

// Record 0 comes first in the file, so a record's index there equals the number in its name.
QByteArray recordsFile(int count) {
    ExecRecordList records;
    for (int i = 0; i < count; ++i)
        records.append(record(i));
    return *ExecRecordJson::encode(records);
}

// Order is compared by name because the ids are random.
QStringList names(const ExecRecordList &records) {
    QStringList out;
    for (const auto &r : records)
        out << r.bookmarkName;
    return out;
}

// A line feed, an ellipsis in UTF-8 and the word, 15 bytes in all. They are added on top of the
// limit, so a stored output can reach 8207 bytes.
const QByteArray kMarker = "\n\xE2\x80\xA6(truncated)";

} // namespace

class ExecHistoryTest : public QObject {
    Q_OBJECT

    FixedClock m_clock{Timestamp{730000000}};

private slots:
    // The limit counts UTF-8 bytes, not characters, and the cut falls back to the end of the last
    // character that fits whole.
    void outputCap_data() {
        QTest::addColumn<QByteArray>("output"); // UTF-8
        QTest::addColumn<QByteArray>("stored");
        // These fillers leave 3, 2, 1 and 0 bytes free below the limit of 8192.
        const QByteArray a8189(8189, 'a'), a8190(8190, 'a'), a8191(8191, 'a'), a8192(8192, 'a');
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Reaching the limit is not passing it, so no marker is added.
        QTest::newRow("exactly 8192") << a8192 << a8192;
        QTest::newRow("8193 ASCII") << a8192 + "b" << a8192 + kMarker;
        // One byte is free and the character needs two. It is dropped whole, and 8191 bytes stay
        // before the marker.
        QTest::newRow("2-byte character across the limit")
            << a8191 + "\xC3\xA9xyz" << a8191 + kMarker;
        QTest::newRow("3-byte character across the limit")
            << a8190 + "\xE2\x82\xACx" << a8190 + kMarker;
        // Three bytes are free for a character of four, the most that can go unused.
        QTest::newRow("4-byte character across the limit")
            << a8189 + "\xF0\x9F\x98\x80x" << a8189 + kMarker;
        // 8188 + 4 is exactly 8192: the character fits and nothing follows it, so the text is kept
        // unchanged.
        QTest::newRow("4-byte character ending at the limit")
            << QByteArray(8188, 'a') + "\xF0\x9F\x98\x80"
            << QByteArray(8188, 'a') + "\xF0\x9F\x98\x80";
        // 8190 + 2 fills the limit, so the character stays and only the z is lost.
        QTest::newRow("2-byte character ending at the limit, more after")
            << a8190 + "\xC3\xA9z" << a8190 + "\xC3\xA9" + kMarker;
    }

    void outputCap() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        ExecHistoryStore store(path, m_clock);
        ExecRecord r = record(1, QString::fromUtf8(output), 3);
        // Copied before add(), so the comparison below rests on what was handed in.
        const ExecRecord original = r;
        store.add(r);
        const ExecRecord &kept = store.records().at(0);
        QCOMPARE(kept.output.toUtf8(), stored);
        QCOMPARE(kept.id, original.id);
        QCOMPARE(kept.command, original.command);
        QCOMPARE(kept.exitCode, 3);
        // Loading must give the shortened text back as it is: it is longer than 8192 bytes because
        // of the marker, yet it must not be cut a second time.
        QCOMPARE(ExecHistoryStore(path, m_clock).records().at(0).output, kept.output);
    }

    void keepsTheNewestHundred() {
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        ExecHistoryStore store(path, m_clock);
        QSignalSpy changed(&store, &ExecHistoryStore::recordsChanged);
        QStringList expected;
        // One more than the store keeps, so the last add has to push out the oldest record.
        for (int i = 0; i < 101; ++i) {
            store.add(record(i)); // executedAt falls as i rises: order is still insertion order
            expected.prepend("run " + QString::number(i));
        }
        // The expected list is newest first, so its last entry is "run 0".
        expected.removeLast();
        // One signal per add, also for the add that drops a record.
        QCOMPARE(changed.count(), 101);
        QCOMPARE(names(store.records()), expected);
        QCOMPARE(names(ExecHistoryStore(path, m_clock).records()), expected);
    }

    void loadsEveryRecordOfTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        // More than 100 on purpose: loading neither shortens the list nor rewrites the file.
        const QByteArray file = recordsFile(150);
        QVERIFY(writeFile(path, file));
        ExecHistoryStore store(path, m_clock);
        QCOMPARE(store.records().size(), 150);
        QCOMPARE(readFile(path), file);
        // The limit takes effect at the first add. The new record goes in front and 99 of the old
        // ones stay, so index 99 holds "run 98" and runs 99 to 149 are gone.
        store.add(record(999));
        QCOMPARE(store.records().size(), 100);
        QCOMPARE(store.records().at(0).bookmarkName, QStringLiteral("run 999"));
        QCOMPARE(store.records().at(1).bookmarkName, QStringLiteral("run 0"));
        QCOMPARE(store.records().at(99).bookmarkName, QStringLiteral("run 98"));
    }

    // Fixes the file's text byte for byte: the order of members, no spaces, ids in upper case and
    // every slash written as \/.
    void writesTheExactText() {
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        ExecHistoryStore store(path, m_clock);
        // The id is given in lower case to show that the writer changes its case.
        store.add({.id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
                   .bookmarkName = "Disk",
                   .bookmarkIcon = "internaldrive",
                   .command = "df -h /",
                   .output = "/dev/vda 40%",
                   .exitCode = -2,
                   .executedAt = Timestamp{724123456.789}});
        QCOMPARE(readFile(path),
                 QByteArray(
                     "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"bookmarkName\":\"Disk\","
                     "\"bookmarkIcon\":\"internaldrive\",\"command\":\"df -h \\/\","
                     "\"output\":\"\\/dev\\/vda 40%\",\"exitCode\":-2,"
                     "\"executedAt\":724123456.789}]"));
        // The fraction of the time must survive the trip through decimal text without change.
        const ExecRecord back = ExecHistoryStore(path, m_clock).records().at(0);
        QCOMPARE(back.executedAt, Timestamp{724123456.789});
        // A negative code is a failure too; only zero counts as success.
        QVERIFY(!back.succeeded());
        QVERIFY(record(1).succeeded());
    }

    void readsAnyMemberOrderAndCase() {
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        // The members come in reverse order, the time is a whole number, the id is in lower case,
        // and an unknown member has to be skipped.
        QVERIFY(writeFile(path,
                          "[{\"executedAt\":5,\"exitCode\":1,\"output\":\"o\",\"command\":\"c\","
                          "\"bookmarkIcon\":\"i\",\"bookmarkName\":\"n\",\"extra\":null,"
                          "\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}]"));
        ExecHistoryStore store(path, m_clock);
        QCOMPARE(store.records().size(), 1);
        QCOMPARE(store.records().at(0).executedAt, Timestamp{5});
        QCOMPARE(store.records().at(0).bookmarkName, QStringLiteral("n"));
    }

    // A file that cannot be used gives an empty history; it is left alone at load
    // and set aside, not overwritten, by the first save.
    void unusableFileIsKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keptAside");
        QByteArray noTime = recordsFile(1);
        // executedAt is the last member, so cutting at its comma and closing the object and the
        // list leaves valid JSON that lacks just this member.
        noTime = noTime.left(noTime.indexOf(",\"executedAt\"")) + "}]";
        QByteArray textCode = recordsFile(1);
        textCode.replace("\"exitCode\":0", "\"exitCode\":\"0\"");
        // 2147483648 is one above the largest 32-bit signed value; wrapped round, it would become
        // a large negative code.
        QByteArray bigCode = recordsFile(1);
        bigCode.replace("\"exitCode\":0", "\"exitCode\":2147483648");
        QTest::newRow("missing") << QByteArray("<none>") << false;
        QTest::newRow("no executedAt") << noTime << true;
        QTest::newRow("exitCode as text") << textCode << true;
        QTest::newRow("exitCode beyond 32 bits") << bigCode << true;
        // 1e-400 lies below the smallest double. Rounded to 0 it would pass for a successful run,
        // so the whole file counts as unusable.
        QTest::newRow("exitCode too small for a double")
            << QByteArray(recordsFile(1)).replace("\"exitCode\":0", "\"exitCode\":1e-400") << true;
        // The length is given because a plain C string would end at the NUL. The records before it
        // are good, but anything after them spoils the file.
        QTest::newRow("NUL and more after the records")
            << recordsFile(1) + QByteArray("\0x", 2) << true;
        QTest::newRow("not JSON") << QByteArray("[{") << true;
        QTest::newRow("a folder") << QByteArray("<dir>") << true;
    }

    void unusableFileIsKept() {
        QFETCH(QByteArray, content);
        QFETCH(bool, keptAside);
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        if (content == "<dir>")
            QVERIFY(QDir().mkpath(path));
        else if (content != "<none>")
            QVERIFY(writeFile(path, content));

        ExecHistoryStore store(path, m_clock);
        QVERIFY(store.records().isEmpty());
        // Opening the store must leave the bytes alone; only a save may move the file.
        if (content != "<none>" && content != "<dir>")
            QCOMPARE(readFile(path), content);

        store.add(record(7));
        // The path stays empty when there was nothing to move, as with the missing file.
        QCOMPARE(store.setAsidePath().isEmpty(), !keptAside);
        // The bytes set aside must be the original ones, so the user's data can still be recovered
        // by hand.
        if (keptAside && content != "<dir>")
            QCOMPARE(readFile(store.setAsidePath()), content);
        // Only the beginning of the name is fixed, so the test does not depend on how the rest is
        // made.
        if (keptAside)
            QVERIFY(QFileInfo(store.setAsidePath())
                        .fileName()
                        .startsWith("exec_history.json.unreadable-"));
        // The new record went into a fresh file at the usual path, and that file loads normally.
        QCOMPARE(names(ExecHistoryStore(path, m_clock).records()), QStringList{"run 7"});
    }

    void clearEmptiesTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("exec_history.json");
        ExecHistoryStore store(path, m_clock);
        store.add(record(1));
        store.add(record(2));
        // Made after the two adds, so it counts only the signal from clear().
        QSignalSpy changed(&store, &ExecHistoryStore::recordsChanged);
        // Starts at -1 so that a slot that was not called differs from one that found an empty
        // history.
        int seen = -1;
        // Sender and receiver share a thread, so the slot runs inside the emit and opens the file
        // as it is at that very moment.
        connect(&store, &ExecHistoryStore::recordsChanged, this,
                [&] { seen = int(ExecHistoryStore(path, m_clock).records().size()); });
        store.clear();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(seen, 0); // saved before the announcement
        QVERIFY(store.records().isEmpty());
        // Clearing writes an empty list; it does not delete the file.
        QCOMPARE(readFile(path), QByteArray("[]"));
        store.add(record(3));
        QCOMPARE(names(ExecHistoryStore(path, m_clock).records()), QStringList{"run 3"});
    }

    void sharedHistoryLivesInTheDataFolder() {
        auto &store = ExecHistoryStore::shared();
        QCOMPARE(&store, &ExecHistoryStore::shared());
        QCOMPARE(store.filePath(), AppPaths::dataDirectory() + "/exec_history.json");
        // Holds only when the data folder has no history yet. The add below writes there for real,
        // so a second run on the same folder would find that record here.
        QVERIFY(store.records().isEmpty());
        store.add(record(1));
        QVERIFY(QFileInfo::exists(store.filePath()));
    }
};

REGISTER_TEST(ExecHistoryTest, "exec_history")
#include "tst_exec_history.moc"
