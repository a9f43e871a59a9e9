/*
 * Runs edits on a BookmarkStore opened on a small tree in a temporary directory and compares three
 * results: the tree in memory, the tree a new store reads from the file, and the number of
 * rootChanged emissions. checkEdit() describes an edit that was carried out, and checkUntouched()
 * one that was refused. Nodes are addressed by names, from which their ids derive, so a repeated
 * name in a tree stands for a repeated id. checkEdit() expects exactly one announcement since the
 * fixture was built, so it suits a fixture that has had a single edit.
 */
#include "TestMain.h"
#include "helper_tree.h"

#include "core/BookmarkStore.h"
#include "core/TreeFunctions.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace TreeText;

namespace {

// A store opened on a file holding `tree`. The file is then removed, so after an
// edit its presence tells whether the edit saved.
struct Fixture {
    // The order of these members matters: they are destroyed from last to first, so the spy goes
    // before the store, and the store before the clock and directory it works with.
    QTemporaryDir dir;
    // Time stands still until a test advances it, so access times can be compared exactly.
    FixedClock clock{Timestamp{730000000}};
    std::unique_ptr<BookmarkStore> store;
    std::unique_ptr<QSignalSpy> changed;

    explicit Fixture(const QString &tree) : Fixture(parse(tree)) {}
    explicit Fixture(const BookmarkList &tree) {
        // The file has to be there when the store opens it. It can be removed right after, because
        // the store holds the tree in memory from then on.
        writeFile(path(), *BookmarkJson::encode(tree));
        store = std::make_unique<BookmarkStore>(path(), clock);
        QFile::remove(path());
        // Created last, so that only announcements made by edits are counted.
        changed = std::make_unique<QSignalSpy>(store.get(), &BookmarkStore::rootChanged);
    }
    QString path() const { return dir.filePath("bookmarks.json"); }
    bool saved() const { return QFileInfo::exists(path()); }
    // The tree as the next start would read it.
    BookmarkList reloaded() const { return BookmarkStore(path(), clock).root(); }
};

// Folders "<prefix>1" (top level) to "<prefix><depth>", each inside the one before.
BookmarkList chain(const QString &prefix, int depth) {
    // Works from the inside out: for depth 2 the first pass makes an empty folder 2 and the second
    // puts it into folder 1. The result has one node, or none for depth 0.
    BookmarkList list;
    for (int d = depth; d >= 1; --d) {
        const QString name = prefix + QString::number(d);
        list = {BookmarkFolder{.id = idFor(name), .name = name, .children = std::move(list)}};
    }
    return list;
}

// Turns a table's empty parent name into "no parent", which means the top level. A name that is
// not in the tree still gives an id, and the tests for unknown parents rely on that.
std::optional<QUuid> parentFor(const QString &name) {
    if (name.isEmpty())
        return std::nullopt;
    return idFor(name);
}

} // namespace

// The two check functions stand outside the private slots, so Qt Test does not run them as tests
// of their own.
class BookmarkEditsTest : public QObject {
    Q_OBJECT

    // An edit's result must be in the store and in the file, announced once, and
    // the announcement must come after both are up to date.
    void checkEdit(Fixture &f, const QString &expected) {
        QCOMPARE(shape(f.store->root()), expected);
        QCOMPARE(f.changed->count(), 1);
        QVERIFY(f.saved());
        // Compares all fields, whereas shape() shows only names and nesting: a command or an icon
        // lost in the file would be noticed only here.
        QCOMPARE(f.reloaded(), f.store->root());
    }

    // `tree` must describe the starting tree completely, since it is parsed again and compared in
    // all fields. The missing file shows that a refused edit does not save either.
    void checkUntouched(Fixture &f, const QString &tree) {
        QCOMPARE(shape(f.store->root()), tree);
        QCOMPARE(f.store->root(), parse(tree));
        QCOMPARE(f.changed->count(), 0);
        QVERIFY(!f.saved());
    }

private slots:
    void announcesAfterStoringAndSaving() {
        Fixture f("A F{x}");
        QString seenInStore, seenInFile;
        // The store emits during the edit itself, so this records what a listener finds at that
        // moment. If saving came after the signal, the reloaded tree would lack N.
        connect(f.store.get(), &BookmarkStore::rootChanged, this, [&] {
            seenInStore = shape(f.store->root());
            seenInFile = shape(f.reloaded());
        });
        f.store->insert(BookmarkItem{.name = "N"}, idFor("F"));
        QCOMPARE(seenInStore, QStringLiteral("A F{x N}"));
        QCOMPARE(seenInFile, seenInStore);
    }

    void moveMultiple_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("parent"); // empty: the top level
        // The index counts positions before the moved nodes are taken out. Moving A to 3 in "A B C
        // D" means in front of D: one moved node stood before index 3, so A lands at 2 in "B C D".
        QTest::addColumn<qint64>("atIndex");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one down") << "A B C D"
                                  << "A"
                                  << "" << 3LL << "B C A D";
        QTest::newRow("one up") << "A B C D"
                                << "D"
                                << "" << 0LL << "D A B C";
        // A and C both stand before index 4, so the place becomes 4 - 2 = 2 in the remaining "B
        // D".
        QTest::newRow("two to the end") << "A B C D"
                                        << "A C"
                                        << "" << 4LL << "B D A C";
        // Only A stands before index 2, as C is at 2 itself. The place is 2 - 1 = 1 in "B D", and
        // the nodes go there in the order of the ids, not of the tree.
        QTest::newRow("ids order wins") << "A B C D"
                                        << "C A"
                                        << "" << 2LL << "B C A D";
        // An index below zero counts as 0, and in the next case one past the end counts as the
        // end.
        QTest::newRow("negative index") << "A B C D"
                                        << "B"
                                        << "" << -5LL << "B A C D";
        QTest::newRow("index past the end") << "A B C D"
                                            << "A"
                                            << "" << 99LL << "B C D A";
        QTest::newRow("onto a folder row") << "N F{x y}"
                                           << "N"
                                           << "F" << 2LL << "F{x y N}";
        // The correction also applies inside a folder: x stood before index 2, so it lands at 1 in
        // the remaining "y z".
        QTest::newRow("within a folder") << "F{x y z}"
                                         << "x"
                                         << "F" << 2LL << "F{y x z}";
        QTest::newRow("into a folder, negative") << "F{x y} N"
                                                 << "N"
                                                 << "F" << -3LL << "F{N x y}";
        // The largest possible index must be brought into range without overflowing on the way.
        QTest::newRow("into a folder, huge index") << "F{x} N"
                                                   << "N"
                                                   << "F" << qint64(INT64_MAX) << "F{x N}";
        // y leaves a nested list, so no top-level position shifts and index 1 stays 1.
        QTest::newRow("out of a nested folder") << "F{x G{y}}"
                                                << "y"
                                                << "" << 1LL << "F{x G{}} y";
        // x already travels inside F, so it is not taken out a second time.
        QTest::newRow("folder with its child") << "A F{x y} B"
                                               << "F x"
                                               << "" << 0LL << "F{x y} A B";
        // With x named first it is taken out before F is, so the two arrive as neighbours and F
        // keeps only y.
        QTest::newRow("child before its folder") << "A F{x y} B"
                                                 << "x F"
                                                 << "" << 0LL << "x F{y} A B";
        // Taking F out shifts G to the front, so the target has to be found by its id and not by
        // an earlier position.
        QTest::newRow("into a sibling folder") << "F{x} G{y}"
                                               << "F"
                                               << "G" << 0LL << "G{F{x} y}";
        // The second mention of A neither moves it again nor counts twice in the correction: 4 - 1
        // = 3 is the end of "B C D".
        QTest::newRow("repeated id") << "A B C D"
                                     << "A A"
                                     << "" << 4LL << "B C D A";
        QTest::newRow("unknown id skipped") << "A B C D"
                                            << "Q A"
                                            << "" << 4LL << "B C D A";
        // Even a move of nothing is saved and announced once, as checkEdit() demands.
        QTest::newRow("no ids") << "A B C D"
                                << ""
                                << "" << 1LL << "A B C D";
    }

    void moveMultiple() {
        QFETCH(QString, tree);
        QFETCH(QString, ids);
        QFETCH(QString, parent);
        QFETCH(qint64, atIndex);
        QFETCH(QString, expected);

        Fixture f(tree);
        const int before = int(f.store->totalItemCount());
        f.store->moveMultiple(idsFor(ids), parentFor(parent), atIndex);
        checkEdit(f, expected);
        // Items are counted separately from the shape, so that a node lost or doubled by the move
        // shows up here too.
        QCOMPARE(int(f.store->totalItemCount()), before);
    }

    // A target the move cannot use changes nothing: no node is taken out and left
    // without a place.
    void moveMultipleRefusesABadTarget_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("parent");

        QTest::newRow("an item") << "A B F{x}"
                                 << "A"
                                 << "x";
        QTest::newRow("unknown") << "A B F{x}"
                                 << "A B"
                                 << "Q";
        // A alone could go into F, but F cannot go into itself, so the whole move is refused and A
        // stays where it was.
        QTest::newRow("a moved folder") << "A F{x}"
                                        << "A F"
                                        << "F";
        QTest::newRow("inside a moved folder") << "A F{x G{}}"
                                               << "F"
                                               << "G";
        // H lies inside F, which comes second in the list. The target must therefore be checked
        // against all ids before A, the first, is taken out.
        QTest::newRow("deep inside, moved later") << "F{G{H{}}} A"
                                                  << "A F"
                                                  << "H";
    }

    void moveMultipleRefusesABadTarget() {
        QFETCH(QString, tree);
        QFETCH(QString, ids);
        QFETCH(QString, parent);

        Fixture f(tree);
        f.store->moveMultiple(idsFor(ids), parentFor(parent), 0);
        checkUntouched(f, tree);
    }

    // Covers a QList and a braced list as arguments. Moving C to the front gives "C A B", then
    // moving B there gives "B C A".
    void moveMultipleTakesQtAndBracedLists() {
        Fixture f("A B C");
        f.store->moveMultiple(QList<QUuid>{idFor("C")}, std::nullopt, 0);
        f.store->moveMultiple({idFor("B")}, std::nullopt, 0);
        QCOMPARE(shape(f.store->root()), QStringLiteral("B C A"));
    }

    // insert() always finds a place: if the id given is missing, unknown or that of an item, the
    // node goes to the end of the top level.
    void insert_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested folder") << "G"
                                       << "A F{x G{y N}}";
        QTest::newRow("no folder") << ""
                                   << "A F{x G{y}} N";
        QTest::newRow("unknown id") << "Q"
                                    << "A F{x G{y}} N";
        QTest::newRow("an item's id") << "y"
                                      << "A F{x G{y}} N";
    }

    void insert() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        Fixture f("A F{x G{y}}");
        f.store->insert(BookmarkItem{.id = idFor("N"), .name = "N"}, parentFor(folder));
        checkEdit(f, expected);
    }

    // The parent decides which list receives the node and the sibling only where in it. An absent
    // sibling means the end of that list, but a parent that is unknown or an item refuses the
    // edit, where insert() would use the top level.
    void insertAfter_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("sibling");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("expected"); // "-": nothing happens

        QTest::newRow("top level") << "A B"
                                   << "A"
                                   << ""
                                   << "A N B";
        QTest::newRow("top level, last") << "A B"
                                         << "B"
                                         << ""
                                         << "A B N";
        QTest::newRow("top level, absent sibling") << "A B"
                                                   << "Q"
                                                   << ""
                                                   << "A B N";
        QTest::newRow("empty top level") << ""
                                         << "Q"
                                         << ""
                                         << "N";
        QTest::newRow("nested") << "A F{x G{y z}}"
                                << "y"
                                << "G"
                                << "A F{x G{y N z}}";
        // x does exist, but in F and not in G. Only the parent's own children are searched, so it
        // counts as absent.
        QTest::newRow("nested, absent sibling") << "A F{x G{y z}}"
                                                << "x"
                                                << "G"
                                                << "A F{x G{y z N}}";
        QTest::newRow("empty folder") << "A G{}"
                                      << "A"
                                      << "G"
                                      << "A G{N}";
        QTest::newRow("parent is an item") << "A F{x}"
                                           << "A"
                                           << "x"
                                           << "-";
        QTest::newRow("parent unknown") << "A F{x}"
                                        << "A"
                                        << "Q"
                                        << "-";
    }

    void insertAfter() {
        QFETCH(QString, tree);
        QFETCH(QString, sibling);
        QFETCH(QString, parent);
        QFETCH(QString, expected);
        Fixture f(tree);
        f.store->insertAfter(idFor(sibling), BookmarkItem{.id = idFor("N"), .name = "N"},
                             parentFor(parent));
        if (expected == u"-")
            checkUntouched(f, tree);
        else
            checkEdit(f, expected);
    }

    // Removing an id that is not there leaves the tree alone but still saves and announces, just
    // as update() does.
    void remove_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested item") << "A F{x G{y z}}"
                                     << "y"
                                     << "A F{x G{z}}";
        QTest::newRow("folder with its subtree") << "A F{x G{y z}} B"
                                                 << "F"
                                                 << "A B";
        QTest::newRow("absent id still saves") << "A F{x}"
                                               << "Q"
                                               << "A F{x}";
        // Equal names share an id: the shallower node goes first.
        QTest::newRow("siblings before children") << "F{A} A"
                                                  << "A"
                                                  << "F{A}";
    }

    void remove() {
        QFETCH(QString, tree);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        Fixture f(tree);
        f.store->remove(idFor(id));
        checkEdit(f, expected);
        // The id must be gone unless its name occurred more than once in the tree text: one call
        // removes one node, so the second A of "F{A} A" remains.
        QVERIFY(!findNode(idFor(id), f.store->root()) || tree.count(id) > 1);
    }

    // With a repeated id, update() and remove() can reach different nodes: in "F{y} y" the nested
    // y is updated, while in "F{A} A" the top-level A is removed.
    void update_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested item") << "A F{x G{y}}"
                                     << "A F{x G{y2}}";
        QTest::newRow("absent id still saves") << "A F{x}"
                                               << "A F{x}";
        // Equal names share an id: the first node in pre-order is replaced.
        QTest::newRow("pre-order") << "F{y} y"
                                   << "F{y2} y";
    }

    void update() {
        QFETCH(QString, tree);
        QFETCH(QString, expected);
        Fixture f(tree);
        // The id stays that of y and only the contents change. Where no node has this id, nothing
        // is inserted.
        f.store->update(BookmarkItem{.id = idFor("y"), .name = "y2", .command = "new"});
        checkEdit(f, expected);
    }

    void updateReplacesAFolderWhole() {
        Fixture f("A F{x y}");
        // A caller renaming a folder passes its children along; what it passes is what stays.
        f.store->update(
            BookmarkFolder{.id = idFor("F"), .name = "F2", .icon = "star", .children = parse("y")});
        checkEdit(f, "A F2{y}");
        // An icon does not appear in the shape, so it is checked by itself.
        QCOMPARE(f.store->root().at(1).folder()->icon, QStringLiteral("star"));

        Fixture g("A F{x}");
        // The item takes the place of the folder with the same id, and the child x goes with the
        // folder.
        g.store->update(BookmarkItem{.id = idFor("F"), .name = "F"}); // even its kind
        checkEdit(g, "A F");
    }

    void recordClick() {
        Fixture f("A F{x G{y}}");
        f.store->recordClick(idFor("y"));
        // Moves the clock between the two clicks, so the access time shows whether the second one
        // replaced the first.
        f.clock.advance(60);
        f.store->recordClick(idFor("y"));
        // Copies the item out, so that y does not depend on how long the found node lives.
        const auto y = *findNode(idFor("y"), f.store->root())->item();
        QCOMPARE(y.clickCount, 2);
        QCOMPARE(y.lastAccessedAt, std::optional<Timestamp>(f.clock.now()));
        QCOMPARE(f.changed->count(), 2);
        QCOMPARE(f.reloaded(), f.store->root());

        // A folder's id changes nothing, but the file is still written.
        Fixture g("A F{x}");
        g.store->recordClick(idFor("F"));
        checkEdit(g, "A F{x}");
        // The shape would not show a changed field, so the full comparison makes sure the click
        // left no trace in the tree.
        QCOMPARE(g.store->root(), parse("A F{x}"));
    }

    void recordClickStopsAtTheLargestCount() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        BookmarkList tree = parse("A");
        // One more click would overflow the signed 64-bit counter. The count has to stay at its
        // maximum while the access time still moves on to 5.
        tree[0].item()->clickCount = INT64_MAX;
        QVERIFY(writeFile(path, *BookmarkJson::encode(tree)));
        FixedClock clock{Timestamp{5}};
        BookmarkStore store(path, clock);
        store.recordClick(idFor("A"));
        QCOMPARE(store.root().at(0).item()->clickCount, INT64_MAX);
        QCOMPARE(store.root().at(0).item()->lastAccessedAt, std::optional<Timestamp>(Timestamp{5}));
        // The maximum must come back from the file exactly, which a number passed through a double
        // could not do.
        QCOMPARE(BookmarkStore(path, clock).root(), store.root());
    }

    // A folder whose stored id is all zeros is a folder like any other.
    void allZeroIdNamesItsFolder() {
        const QUuid zero;
        BookmarkList tree = parse("A Z{x}");
        tree[1].folder()->id = zero;
        Fixture f(tree);

        // A zero id passed as parent is still an id and differs from passing none. Z's children go
        // from "x" to "x i", then "x j i", and after A is moved in to "A x j i".
        f.store->insert(BookmarkItem{.id = idFor("i"), .name = "i"}, zero);
        f.store->insertAfter(idFor("x"), BookmarkItem{.id = idFor("j"), .name = "j"}, zero);
        f.store->moveMultiple({idFor("A")}, zero, 0);
        QCOMPARE(shape(f.store->root()), QStringLiteral("Z{A x j i}"));
        // Starts from a copy of the stored folder, because update() keeps only the children it is
        // given.
        BookmarkFolder renamed = *f.store->root().at(0).folder();
        renamed.name = "Z2";
        f.store->update(renamed);
        QCOMPARE(shape(f.store->root()), QStringLiteral("Z2{A x j i}"));
        QCOMPARE(f.changed->count(), 4);
        QCOMPARE(f.reloaded(), f.store->root());
        QVERIFY(f.reloaded().at(0).id().isNull());
    }

    // No edit makes the tree deeper than it may be read back.
    void editsKeepTheDepthLimit() {
        auto id = [](const char *prefix, int depth) {
            return idFor(prefix + QString::number(depth));
        };
        const QUuid deepest = id("d", maxTreeDepth - 1); // its children are at the last level
        // These folders leave exactly one level free below the deepest one. The second chain, e1
        // holding e2, serves as a two-level subtree to move.
        BookmarkList tree = chain("d", maxTreeDepth - 1);
        tree.push_back(chain("e", 2).front());
        Fixture f(tree);
        const BookmarkList start = f.store->root();

        // A folder with one item takes up two levels, so below `deepest` it would reach one level
        // past the limit.
        const BookmarkNode twoDeep =
            BookmarkFolder{.id = idFor("g"), .name = "g", .children = parse("y")};
        // Four ways to exceed the limit: insert, insert after a sibling, move, and update with
        // deeper children. They can share one fixture, since none of them may change anything.
        f.store->insert(twoDeep, deepest);
        f.store->insertAfter(idFor("none"), twoDeep, deepest);
        f.store->moveMultiple({id("e", 1)}, deepest, 0);
        BookmarkFolder deeper = *findNode(deepest, f.store->root())->folder();
        deeper.children = {twoDeep};
        f.store->update(deeper);
        checkUntouched(f, shape(start));

        // What fits is taken: a two-deep folder one level higher, an item at the last level.
        f.store->moveMultiple({id("e", 1)}, id("d", maxTreeDepth - 2), 0);
        f.store->insert(BookmarkItem{.id = idFor("leaf"), .name = "leaf"}, deepest);
        // An update that fills the last level exactly.
        BookmarkFolder full = *findNode(deepest, f.store->root())->folder();
        full.name = "full";
        full.children = {BookmarkItem{.id = idFor("only"), .name = "only"}};
        f.store->update(full);
        QCOMPARE(findNode(deepest, f.store->root())->name(), QStringLiteral("full"));
        QCOMPARE(f.changed->count(), 3);
        // The tree now reaches the limit exactly, and the next line shows that a tree of that
        // depth can still be read back.
        QCOMPARE(treeDepth(f.store->root()), maxTreeDepth);
        QCOMPARE(f.reloaded(), f.store->root());
    }

    // Only items count, at whatever depth: A, x, y, z and B make 5. Removing G takes y and z
    // along, which leaves 3, and the empty H adds nothing.
    void totalItemCount() {
        Fixture f("A F{x G{y z} H{}} B");
        QCOMPARE(f.store->totalItemCount(), 5);
        f.store->remove(idFor("G"));
        QCOMPARE(f.store->totalItemCount(), 3);
    }
};

REGISTER_TEST(BookmarkEditsTest, "bookmark_edits")
#include "tst_bookmark_edits.moc"
