#include "TestMain.h"

#include "core/BookmarkJson.h"
#include "core/TreeFunctions.h"

#include <QRandomGenerator>

#include <QTest>

namespace {

BookmarkItem item(const QString &name, const QString &command = {}) {
    return BookmarkItem{.name = name, .command = command};
}

// System Info { Local IP, Disk Usage }, Work { Deep { Deeper { Build } } , Notes }, Top,
// Zip All
struct Fixture {
    BookmarkItem localIp = item("Local IP", "ipconfig getifaddr en0");
    BookmarkItem disk = item("Disk Usage", "df -h /");
    BookmarkItem build = item("Build", "make -C ~/src");
    BookmarkItem notes = item("Notes", "open ~/notes.txt");
    BookmarkItem top = item("Top", "top");
    BookmarkItem zip = item("Zip All", "tar cf");
    BookmarkFolder deeper{.name = "Deeper", .children = {build}};
    BookmarkFolder deep{.name = "Deep", .children = {deeper}};
    BookmarkFolder work{.name = "Work", .children = {deep, notes}};
    BookmarkFolder system{.name = "System Info", .children = {localIp, disk}};
    BookmarkList tree{system, work, top, zip};
};

// Writes a tree as a flat list that a test row can spell out. A folder's children follow its name
// as one bracketed entry: Work holding Deep holding Notes gives "Work", "(Deep,(Notes))". A folder
// with no children looks just like an item.
QStringList names(const BookmarkList &nodes) {
    QStringList out;
    for (const auto &n : nodes) {
        out << n.name();
        if (const auto *f = n.folder()) {
            const QStringList below = names(f->children);
            if (!below.isEmpty())
                out << "(" + below.join(",") + ")";
        }
    }
    return out;
}

} // namespace

class TreeFunctionsTest : public QObject {
    Q_OBJECT

private slots:
    void searches() {
        const Fixture f;
        QCOMPARE(findNode(f.localIp.id, f.tree)->name(), QStringLiteral("Local IP"));
        QVERIFY(findNode(f.deeper.id, f.tree)->isFolder());
        QCOMPARE(findPath(f.localIp.id, f.tree), QStringList({"System Info", "Local IP"}));
        QCOMPARE(findPath(f.build.id, f.tree), QStringList({"Work", "Deep", "Deeper", "Build"}));
        QCOMPARE(findParentID(f.localIp.id, f.tree), f.system.id);
        QCOMPARE(findParentID(f.build.id, f.tree), f.deeper.id);

        // A top-level node has no parent, like a missing id; findNode tells them apart.
        QCOMPARE(findPath(f.top.id, f.tree), QStringList({"Top"}));
        QVERIFY(!findParentID(f.top.id, f.tree));
        QVERIFY(findNode(f.top.id, f.tree));

        const QUuid missing = QUuid::createUuid();
        QVERIFY(!findNode(missing, f.tree));
        QVERIFY(!findParentID(missing, f.tree));
        QVERIFY(!findPath(missing, f.tree));

        QVERIFY(!findNode(f.top.id, {}));
        QVERIFY(!findPath(f.top.id, {}));
        QVERIFY(filterNodes({}, "a").empty());
        QVERIFY(allFolderOptions({}).empty());
    }

    void filters_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("command match, any case")
            << "DF" << QStringList{"System Info", "(Disk Usage)"};
        QTest::newRow("folder by its own name keeps no children") << "wor" << QStringList{"Work"};
        QTest::newRow("nothing") << "xyz" << QStringList{};
        QTest::newRow("deep match keeps the way down")
            << "build" << QStringList{"Work", "(Deep,(Deeper,(Build)))"};
        QTest::newRow("trailing blank is kept")
            << "disk " << QStringList{"System Info", "(Disk Usage)"};
        QTest::newRow("trailing blank misses") << "top " << QStringList{};
        QTest::newRow("empty query keeps nothing") << "" << QStringList{};
        QTest::newRow("icons are not searched") << "bookmark.fill" << QStringList{};
        // The first and last capitals fold like the rest.
        QTest::newRow("capital A folds") << "all" << QStringList{"Zip All"};
        QTest::newRow("capital Z folds") << "zip" << QStringList{"Zip All"};
    }

    void filters() {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        QCOMPARE(names(filterNodes(Fixture().tree, query)), kept);
    }

    void filterKeepsNodesUnchanged() {
        Fixture f;
        f.disk.clickCount = 7;
        // The fixture's tree was built before the click count changed, so a new one is made from
        // the changed item. Folder S doesn't match the query and is kept for its child.
        const BookmarkList tree{
            BookmarkFolder{.id = f.system.id, .name = "S", .children = {f.disk}}};
        const auto kept = filterNodes(tree, "disk");
        QCOMPARE(kept.at(0).id(), f.system.id);
        QVERIFY(*kept.at(0).folder()->children.at(0).item() == f.disk);
    }

    void canonicallyEquivalentTextsMatch() {
        const QString precomposed = QStringLiteral("Caf\u00e9");
        const QString decomposed = QStringLiteral("Cafe\u0301");
        // The query is folded too: its upper-case accented letter is lowered to U+00E9, and the
        // name's e and U+0301 compose to that same letter, so the two meet. The next line goes the
        // other way.
        QCOMPARE(filterNodes({item(decomposed)}, precomposed.toUpper()).size(), size_t(1));
        QCOMPARE(filterNodes({item(precomposed)}, decomposed).size(), size_t(1));
    }

    // The filter agrees with folding every text in full and searching the copy,
    // over generated names and queries: mixed case, accents composed and not,
    // letters whose lower case is longer or ASCII (U+0130, the Kelvin sign).
    void filterMatchesFullFolding() {
        // Some pieces compose with a neighbour, such as U+30AB before U+3099. Others would catch a
        // shortcut: U+00D7 and U+00F7 lie 32 apart like the two cases of a letter but are no pair,
        // and U+F900 is changed by normalization although it has no case.
        const QStringList pieces{"a",
                                 "B",
                                 "k",
                                 "K",
                                 " ",
                                 "-",
                                 "/",
                                 "e",
                                 "E",
                                 "i",
                                 "I",
                                 QString::fromUtf8("\u00E9"),
                                 QString::fromUtf8("\u00C9"),
                                 QString::fromUtf8("\u0301"),
                                 QString::fromUtf8("\u0130"),
                                 QString::fromUtf8("\u212A"),
                                 QString::fromUtf8("\u00DF"),
                                 QString::fromUtf8("\u03A3"),
                                 QString::fromUtf8("\u6587"),
                                 QString::fromUtf8("\u00C0"),
                                 QString::fromUtf8("\u00E0"),
                                 QString::fromUtf8("\u00D7"),
                                 QString::fromUtf8("\u00F7"),
                                 QString::fromUtf8("\u00B5"),
                                 QString::fromUtf8("\u00A0"),
                                 QString::fromUtf8("\u00DE"),
                                 QString::fromUtf8("\u00FE"),
                                 QString::fromUtf8("\u00FF"),
                                 QString::fromUtf8("\u0178"),
                                 QString::fromUtf8("\u4E2D"),
                                 QString::fromUtf8("\u9FFF"),
                                 QString::fromUtf8("\uF900"),
                                 QString::fromUtf8("\u3099"),
                                 QString::fromUtf8("\u30AB")};
        auto fold = [](const QString &t) {
            return t.toLower().normalized(QString::NormalizationForm_C);
        };
        // The fixed seed repeats the same trees and queries, so a failure can be run again.
        QRandomGenerator rng(7);
        // Draws from 0 to most pieces, both ends included, as bounded leaves out its upper end.
        // text(3) gives 0, 1, 2 or 3 pieces, so about one query in four is empty.
        auto text = [&](int most) {
            QString t;
            for (int i = int(rng.bounded(most + 1)); i > 0; --i)
                t += pieces.at(int(rng.bounded(qsizetype(pieces.size()))));
            return t;
        };
        BookmarkList tree;
        for (int f = 0; f < 20; ++f) {
            BookmarkFolder folder{.name = text(4)};
            for (int i = 0; i < 20; ++i)
                folder.children.emplace_back(item(text(6), text(6)));
            tree.emplace_back(std::move(folder));
        }
        for (int round = 0; round < 2000; ++round) {
            const QString query = text(3);
            const QString key = fold(query);
            BookmarkList expected;
            for (const auto &node : tree) {
                const auto &folder = *node.folder();
                BookmarkList children;
                // The generated trees are two levels deep, so one loop is enough and no recursion
                // is needed. The test for an empty key is there because every string contains the
                // empty one.
                for (const auto &child : folder.children)
                    if (!key.isEmpty() && (fold(child.item()->name).contains(key) ||
                                           fold(child.item()->command).contains(key)))
                        children.push_back(child);
                if (!key.isEmpty() && (!children.empty() || fold(folder.name).contains(key)))
                    expected.emplace_back(
                        BookmarkFolder{folder.id, folder.name, folder.icon, std::move(children)});
            }
            QVERIFY2(filterNodes(tree, query) == expected, qPrintable(query));
        }
    }

    // A list nested deeper than a tree may be (made by code, never read) is
    // walked down to the limit and no further.
    void walksStopAtTheDepthLimit() {
        const BookmarkItem bottom = item("bottom");
        BookmarkList list{bottom};
        QUuid atLimit;
        // Builds from the inside out, so that the folder numbered d ends up at level d. With a
        // limit of 3, say, the folders would run from f6 to f1 and bottom would lie at level 7.
        for (int d = maxTreeDepth + 3; d >= 1; --d) {
            BookmarkFolder folder{.name = "f" + QString::number(d), .children = std::move(list)};
            if (d == maxTreeDepth)
                atLimit = folder.id;
            list = {std::move(folder)};
        }
        // The true depth is greater; counting stops one past the limit, which is enough to tell
        // that a list is too deep.
        QCOMPARE(treeDepth(list), maxTreeDepth + 1);
        QVERIFY(findNode(atLimit, list));
        QVERIFY(!findNode(bottom.id, list));
        QVERIFY(!findPath(bottom.id, list));
        QCOMPARE(findPath(atLimit, list)->size(), maxTreeDepth);
        QVERIFY(filterNodes(list, "bottom").empty());
        QCOMPARE(allFolderOptions(list).size(), size_t(maxTreeDepth));
        // Encoding gives no bytes at all for such a list, rather than a tree cut short.
        QVERIFY(!BookmarkJson::encode(list));
    }

    void folderOptions() {
        const BookmarkFolder b{.name = "B"};
        const BookmarkFolder a{.name = "A", .children = {item("i"), b}};
        const BookmarkFolder c{.name = "C"};
        const auto options = allFolderOptions({a, item("top"), c});
        // Folders come in the order of a walk that goes down before it goes on: B, inside A,
        // stands before C. The number is the depth, from 0 at the top, and items are left out.
        const std::vector<FolderOption> expected{{a.id, "A", 0}, {b.id, "B", 1}, {c.id, "C", 0}};
        QVERIFY(options == expected);
    }
};

REGISTER_TEST(TreeFunctionsTest, "tree_functions")
#include "tst_tree_functions.moc"
