/*
 * Checks which bookmarks a BookmarkStore reports as stale for a number of days and a click bound.
 * Each case writes a tree to a temporary file, loads it into a store with a fixed clock, and
 * compares staleCandidates with countStale so the list and the number stay in step. The cutoff
 * depends on the process-wide TZ variable, so the class sets UTC before the first case and again
 * after each one, and restores the old value at the end.
 */
#include "TestMain.h"
#include "helper_tree.h"

#include "core/BookmarkStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace TreeText;

namespace {

// Exactly 24 hours, so it equals a calendar day only in a zone without clock changes; the rows
// using it run under UTC.
constexpr double kDay = 86400;

// A null array removes TZ; any other value, even an empty one, is set.
void setZone(const QByteArray &tz) {
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    // The C library keeps the zone it has already parsed; this makes it read the changed variable.
    tzset();
}

// A store holding `items` at the top level, or the tree given.
struct CleanupFixture {
    // Members are destroyed in reverse order, so the store goes first, then the clock, then the
    // folder with its file.
    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<BookmarkStore> store;

    CleanupFixture(Timestamp now, const BookmarkList &tree) : clock(now) {
        const QString path = dir.filePath("bookmarks.json");
        // The file must exist before the store is built on the same path, and the tree must be one
        // that encodes, as the result is dereferenced here.
        writeFile(path, *BookmarkJson::encode(tree));
        store = std::make_unique<BookmarkStore>(path, clock);
    }
};

// The id comes from the name, so a test can rebuild the expected id with idFor. A time of
// std::nullopt stands for an item never opened.
BookmarkItem itemAt(const QString &name, std::optional<Timestamp> lastAccessedAt,
                    int64_t clicks = 0) {
    BookmarkItem item{.id = idFor(name), .name = name, .lastAccessedAt = lastAccessedAt};
    item.clickCount = clicks;
    return item;
}

} // namespace

class CleanupTest : public QObject {
    Q_OBJECT

    QByteArray m_savedZone;
    // 2024-06-15 12:00:00.125 UTC; the fraction shows the cutoff keeps sub-second time.
    const Timestamp m_now{740145600.125};

private slots:
    void initTestCase() {
        // An unset variable is saved as a null array, which setZone later turns back into an unset
        // one.
        m_savedZone = qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ") : QByteArray();
        setZone("UTC");
    }
    void cleanupTestCase() { setZone(m_savedZone); }
    // Runs after every data row, failed ones too, so the Berlin zone cannot leak into later cases.
    void cleanup() { setZone("UTC"); }

    // An item is selected when its clicks are below the bound and it was either never opened or
    // last opened strictly before the cutoff.
    void selectionRule_data() {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("clicks");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<double>("age"); // seconds before now
        QTest::addColumn<qint64>("clickCount");
        QTest::addColumn<bool>("selected");

        QTest::newRow("31 days, 4 clicks") << 30LL << 5LL << true << 31 * kDay << 4LL << true;
        QTest::newRow("31 days, 5 clicks") << 30LL << 5LL << true << 31 * kDay << 5LL << false;
        QTest::newRow("29 days") << 30LL << 5LL << true << 29 * kDay << 0LL << false;
        // The comparison is strict: an age of 2592000 s sits on the cutoff and stays out, one
        // millisecond more gets in. If the cutoff lost its .125 s it would lie 0.125 s earlier and
        // miss that second item.
        QTest::newRow("exactly at the cutoff") << 30LL << 5LL << true << 30 * kDay << 0LL << false;
        QTest::newRow("a millisecond before it")
            << 30LL << 5LL << true << 30 * kDay + 0.001 << 0LL << true;
        QTest::newRow("never opened") << 30LL << 5LL << false << 0.0 << 4LL << true;
        QTest::newRow("never opened, 0 days") << 0LL << 5LL << false << 0.0 << 0LL << true;
        QTest::newRow("never opened, 10000 days") << 10000LL << 5LL << false << 0.0 << 0LL << true;
        QTest::newRow("never opened, too many clicks")
            << 30LL << 5LL << false << 0.0 << 5LL << false;
        QTest::newRow("made now, 1 day") << 1LL << 5LL << true << 0.0 << 0LL << false;
        QTest::newRow("made now, 0 days") << 0LL << 5LL << true << 0.0 << 0LL << false;
        // No count is below 0, so a bound of 0 selects nothing, however old the item is.
        QTest::newRow("no click bound") << 30LL << 0LL << true << 31 * kDay << 0LL << false;
        // Beyond the calendar's range the cutoff is now.
        QTest::newRow("huge days, old item")
            << qint64(INT64_MAX / 2) << 5LL << true << 1.0 << 0LL << true;
        QTest::newRow("huge days, item now")
            << qint64(INT64_MAX / 2) << 5LL << true << 0.0 << 0LL << false;
        // INT64_MIN has no positive counterpart in 64 bits, so negating it to step back in time
        // would overflow.
        QTest::newRow("days INT64_MIN") << qint64(INT64_MIN) << 5LL << true << 1.0 << 0LL << true;
        // This count fits a 32-bit int, so an integer range check alone would not catch it.
        QTest::newRow("2^30 days") << (qint64(1) << 30) << 5LL << true << 1.0 << 0LL << true;
    }

    void selectionRule() {
        QFETCH(qint64, days);
        QFETCH(qint64, clicks);
        QFETCH(bool, hasTime);
        QFETCH(double, age);
        QFETCH(qint64, clickCount);
        QFETCH(bool, selected);

        std::optional<Timestamp> time;
        if (hasTime)
            time = Timestamp{m_now.secondsSince2001 - age};
        CleanupFixture f(m_now, {itemAt("x", time, clickCount)});
        const auto candidates = f.store->staleCandidates(days, clicks);
        QCOMPARE(candidates.size(), selected ? 1 : 0);
        QCOMPARE(f.store->countStale(days, clicks), selected ? 1 : 0);
        if (selected)
            QCOMPARE(candidates.at(0),
                     (BookmarkStore::CleanupCandidate{idFor("x"), "x", "x", clickCount, time}));
    }

    // Days are calendar days in the local zone: the day a clock change falls in
    // is 23 or 25 hours long.
    void daylightSavingChange_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("selected");
        // Noon one calendar day earlier is only 23 hours back, so an age of 23.5 h is stale; a
        // flat 24 hours would leave it out.
        const double spring = 733572000; // 2024-03-31 12:00 CEST, clocks went forward at 02:00
        // Here noon of the day before is 25 hours back, so 24.5 h is not yet stale, though a flat
        // 24 hours would select it.
        const double autumn = 751719600; // 2024-10-27 12:00 CET, clocks went back at 03:00
        QTest::newRow("spring, 23.5 h") << spring << 23.5 * 3600 << true;
        QTest::newRow("spring, exactly 23 h") << spring << 23.0 * 3600 << false;
        QTest::newRow("spring, 22.5 h") << spring << 22.5 * 3600 << false;
        QTest::newRow("autumn, 24.5 h") << autumn << 24.5 * 3600 << false;
        QTest::newRow("autumn, exactly 25 h") << autumn << 25.0 * 3600 << false;
        QTest::newRow("autumn, 25.5 h") << autumn << 25.5 * 3600 << true;
    }

    void daylightSavingChange() {
        QFETCH(double, now);
        QFETCH(double, age);
        QFETCH(bool, selected);
        setZone("Europe/Berlin");
        CleanupFixture f(Timestamp{now}, {itemAt("x", Timestamp{now - age})});
        QCOMPARE(f.store->staleCandidates(1, 5).size(), selected ? 1 : 0);
        QCOMPARE(f.store->countStale(1, 5), selected ? 1 : 0);
    }

    void pathsAndOrder() {
        const auto old = std::optional<Timestamp>(Timestamp{0});
        BookmarkFolder tools{.id = idFor("Tools"), .name = "Tools", .children = {itemAt("x", old)}};
        BookmarkFolder dev{.id = idFor("Dev"),
                           .name = "Dev",
                           .children = {tools, itemAt("fresh", m_now), itemAt("d", std::nullopt)}};
        // The folder name contains the path separator and is not escaped, so a path is for display
        // and cannot be split back into folders.
        BookmarkFolder slashed{
            .id = idFor("a / b"), .name = "a / b", .children = {itemAt("y", old, 2)}};
        BookmarkFolder empty{.id = idFor("E"), .name = "E"};
        CleanupFixture f(m_now, {itemAt("top", old), dev, slashed, empty});
        const QString path = f.dir.filePath("bookmarks.json");
        // The store has loaded its tree by now. With the file gone, a write during the queries
        // would bring it back and be noticed below.
        QVERIFY(QFile::remove(path));

        const auto candidates = f.store->staleCandidates(30, 5);
        QStringList paths;
        for (const auto &c : candidates)
            paths << c.path;
        // Depth first in tree order: the subfolder's item comes before its later sibling "d", and
        // "fresh" is skipped.
        QCOMPARE(paths, (QStringList{"top", "Dev / Tools / x", "Dev / d", "a / b / y"}));
        QCOMPARE(candidates.at(3).name, QStringLiteral("y"));
        QCOMPARE(candidates.at(3).clickCount, 2);
        QCOMPARE(f.store->countStale(30, 5), candidates.size());

        // Read only: nothing is written.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.store->root().at(3).folder()->children.size(), 0u);
    }

    void emptyTree() {
        CleanupFixture f(m_now, {});
        QVERIFY(f.store->staleCandidates(30, 5).isEmpty());
        QCOMPARE(f.store->countStale(30, 5), 0);
    }
};

REGISTER_TEST(CleanupTest, "cleanup")
#include "tst_cleanup.moc"
