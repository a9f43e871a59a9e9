/*
 * Checks where dragged bookmarks and folders land in the outline, with trees written as short text
 * so that a whole result is one string comparison. Most checks go through the model's
 * canDropMimeData and dropMimeData, the calls a Qt view makes, and then compare the store's tree,
 * a reloaded copy, or both. Names are mapped to node ids, the drag carries those ids as text, and
 * the target is a parent index plus a row. The filtered cases put a reduced tree in the view while
 * the store keeps the full one, so shown rows must be translated to stored positions.
 */
#include "TestMain.h"
#include "helper_outline.h"

#include "controls/OutlineDrop.h"
#include "core/TreeFunctions.h"
#include "core/Uuid.h"

#include <QMimeData>
#include <QSignalSpy>

using namespace OutlineTest;

namespace {

// Braces hold a folder's children, so F has a and b, and G has the subfolder H and the bookmark
// g1. The top level has five entries, A F Y G Z, and so gaps 0 to 5.
const QString kTree = QStringLiteral("A F{a b} Y G{H{h1} g1} Z");

// Sets plain text alone, without the outline's own format, as a drag from another program could
// deliver it.
std::unique_ptr<QMimeData> idsText(const QStringList &lines) {
    auto data = std::make_unique<QMimeData>();
    data->setText(lines.join(u'\n'));
    return data;
}

// makeMimeData returns a plain pointer and the caller takes ownership. The names keep the given
// order, so a case can drag rows in another order than the tree shows.
std::unique_ptr<QMimeData> dragOf(const QString &names) {
    return std::unique_ptr<QMimeData>(OutlineDrop::makeMimeData(idsFor(names)));
}

} // namespace

class OutlineDropTest : public QObject {
    Q_OBJECT

private slots:
    // Each drop as the view hands it to the model: the row and parent Qt computes
    // from the pointer (-1 onto the parent's row, or onto the outline as a whole).
    // An empty result means refused, with nothing saved.
    void dropTable_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("dragged"); // in drag order
        QTest::addColumn<QString>("parent");  // "" for the top level
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("result");

        QTest::newRow("onto a folder: at its end") << kTree << "A"
                                                   << "F" << -1 << "F{a b A} Y G{H{h1} g1} Z";
        QTest::newRow("between two children") << kTree << "A"
                                              << "F" << 1 << "F{a A b} Y G{H{h1} g1} Z";
        QTest::newRow("onto a top-level bookmark: right after it")
            << kTree << "A"
            << "Y" << -1 << "F{a b} Y A G{H{h1} g1} Z";
        QTest::newRow("onto a bookmark in a folder: after it there")
            << kTree << "A"
            << "a" << -1 << "F{a A b} Y G{H{h1} g1} Z";
        QTest::newRow("folder onto itself") << kTree << "G"
                                            << "G" << -1 << "";
        QTest::newRow("folder into its subfolder") << kTree << "G"
                                                   << "H" << -1 << "";
        // Onto a bookmark means right after it, in its folder. Here that place is in H, inside the
        // dragged G, so it is refused like the direct drop onto H.
        QTest::newRow("folder onto a bookmark inside") << kTree << "G"
                                                       << "h1" << -1 << "";
        QTest::newRow("folder between its own children") << kTree << "G"
                                                         << "G" << 1 << "";
        QTest::newRow("folder into a nested gap") << kTree << "G"
                                                  << "H" << 0 << "";
        QTest::newRow("bookmark onto itself") << kTree << "A"
                                              << "A" << -1 << "";
        // A bookmark has no children, so a row below it names no place. Row -1 on the same
        // bookmark is fine and means after it.
        QTest::newRow("bookmark with a child position") << kTree << "A"
                                                        << "Y" << 0 << "";
        // The drag names Y first, but a comes earlier in the tree, so a is placed first.
        QTest::newRow("two rows go in row order") << kTree << "Y a"
                                                  << "" << 0 << "a Y A F{b} G{H{h1} g1} Z";
        // Gap 3 lies between Y and G while A is still counted. Once A is taken out it ends up at
        // index 2, so subtracting one before calling the store would put it in front of Y.
        QTest::newRow("down the same list: the store counts the gap before the move")
            << kTree << "A"
            << "" << 3 << "F{a b} Y A G{H{h1} g1} Z";
        QTest::newRow("onto the outline: at the end of the top level")
            << kTree << "A"
            << "" << -1 << "F{a b} Y G{H{h1} g1} Z A";
        // h1 already travels inside G; moving it separately as well would pull it out of H. Row 5
        // is the gap after Z.
        QTest::newRow("folder with its own bookmark stays whole")
            << kTree << "h1 G"
            << "" << 5 << "A F{a b} Y Z G{H{h1} g1}";
        QTest::newRow("into an empty folder") << "A E{}"
                                              << "A"
                                              << "E" << -1 << "E{A}";
        QTest::newRow("a folder to the top") << kTree << "H"
                                             << "" << 0 << "H{h1} A F{a b} Y G{g1} Z";
    }
    void dropTable() {
        QFETCH(QString, tree);
        QFETCH(QString, dragged);
        QFETCH(QString, parent);
        QFETCH(int, row);
        QFETCH(QString, result);

        Fixture f(tree, false);
        const QModelIndex target = parent.isEmpty() ? QModelIndex() : f.index(parent);
        // A name that is not found would give an invalid index, which means the top level, and the
        // case would quietly test something else.
        QVERIFY(parent.isEmpty() || target.isValid());
        const auto data = dragOf(dragged);

        // The answer while hovering and the result of the drop must agree. The drop is made even
        // when the first says no, so dropMimeData has to refuse by itself.
        const bool allowed = f.model()->canDropMimeData(data.get(), Qt::MoveAction, row, 0, target);
        QCOMPARE(allowed, !result.isEmpty());
        QCOMPARE(f.model()->dropMimeData(data.get(), Qt::MoveAction, row, 0, target), allowed);
        if (result.isEmpty()) {
            // The input goes through parse and shape too, so both sides are written in the same
            // form.
            QCOMPARE(shape(f.store->root()), shape(parse(tree)));
            QVERIFY(!f.saved());
        } else {
            QCOMPARE(shape(f.store->root()), result);
            // Checked again on a reloaded tree, so the move must have been saved and not just made
            // in memory.
            QCOMPARE(shape(f.reloaded()), result);
        }
    }

    // Text that does not name our nodes does nothing: no move, no save.
    void foreignText_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("result");
        const QString a = UuidText::format(idFor("A"));
        QTest::newRow("plain words") << QStringList{"hello"} << "";
        QTest::newRow("an id of nothing")
            << QStringList{UuidText::format(QUuid::createUuid())} << "";
        // The id text is matched strictly: braces around it or a blank after it make the line
        // unreadable, while lower case is accepted.
        QTest::newRow("braces") << QStringList{u'{' + a + u'}'} << "";
        QTest::newRow("trailing blank") << QStringList{a + u' '} << "";
        QTest::newRow("lower case is read")
            << QStringList{a.toLower()} << "F{a b A} Y G{H{h1} g1} Z";
        // One readable, known id is enough to allow the drop; the other lines are skipped.
        QTest::newRow("unknown ids are left out")
            << QStringList{UuidText::format(QUuid::createUuid()), a, "x"}
            << "F{a b A} Y G{H{h1} g1} Z";
    }
    void foreignText() {
        QFETCH(QStringList, lines);
        QFETCH(QString, result);
        Fixture f(kTree, false);
        const auto data = idsText(lines);
        // The target is F with row -1, so an accepted A goes behind b. The action offered is a
        // copy, yet the expected tree has A in one place only: the node is moved.
        const bool allowed =
            f.model()->canDropMimeData(data.get(), Qt::CopyAction, -1, 0, f.index("F"));
        QCOMPARE(allowed, !result.isEmpty());
        QCOMPARE(f.model()->dropMimeData(data.get(), Qt::CopyAction, -1, 0, f.index("F")), allowed);
        QCOMPARE(shape(f.store->root()), result.isEmpty() ? kTree : result);
        QCOMPARE(f.saved(), !result.isEmpty());
    }

    // The same text goes out both as plain text and under the outline's own type, and readIds must
    // turn it back into the same ids in the same order.
    void dragCarriesUpperCaseIdsInRowOrder() {
        Fixture f(kTree, false);
        const std::unique_ptr<QMimeData> data(f.model()->mimeData({f.index("A"), f.index("Y")}));
        const QString expected =
            UuidText::format(idFor("A")) + u'\n' + UuidText::format(idFor("Y"));
        QCOMPARE(data->text(), expected);
        QCOMPARE(QString::fromUtf8(data->data(OutlineDrop::mimeType)), expected);
        QVERIFY(expected == expected.toUpper());
        const auto ids = OutlineDrop::readIds(data.get());
        QCOMPARE(ids, idsFor("A Y"));
    }

    // While a search hides some siblings, a drop lands next to the rows the user
    // sees, and hidden nodes keep their places.
    void filteredDrop_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("result");
        // Shown for "x": xA F{xb xd} G{xg}
        QTest::newRow("onto a folder: after its hidden children too")
            << "xA"
            << "F" << -1 << "F{a xb c xd xA} Y G{xg}";
        // Shown row 0 is before xb, which is at stored index 1, so xA lands after the hidden a and
        // not at the very start of F.
        QTest::newRow("before the first shown child") << "xA"
                                                      << "F" << 0 << "F{a xA xb c xd} Y G{xg}";
        // Shown row 1 is before xd. The hidden c lies between xb and xd, and the drop goes behind
        // it, directly in front of the row named by the gap.
        QTest::newRow("between shown children, before the second")
            << "xA"
            << "F" << 1 << "F{a xb c xA xd} Y G{xg}";
        QTest::newRow("after the last shown child") << "xA"
                                                    << "F" << 2 << "F{a xb c xd xA} Y G{xg}";
        QTest::newRow("onto a shown bookmark") << "xA"
                                               << "xb" << -1 << "F{a xb xA c xd} Y G{xg}";
        // Y is hidden at the top level too, but F is the second entry in both lists, so row 1
        // needs no shift here.
        QTest::newRow("top level, before a shown folder") << "xg"
                                                          << "" << 1 << "xA xg F{a xb c xd} Y G{}";
        QTest::newRow("top level, at the shown end") << "xA"
                                                     << "" << 3 << "F{a xb c xd} Y G{xg} xA";
        QTest::newRow("onto the outline") << "xb"
                                          << "" << -1 << "xA F{a c xd} Y G{xg} xb";
    }
    void filteredDrop() {
        QFETCH(QString, dragged);
        QFETCH(QString, parent);
        QFETCH(int, row);
        QFETCH(QString, result);

        Fixture f("xA F{a xb c xd} Y G{xg}", false);
        // Filters only what the view shows; the store keeps the hidden a, c and Y. The comparison
        // on the next line makes sure the rows in the data table count the list they were written
        // for.
        f.view->setNodes(filterNodes(f.store->root(), "x"));
        QCOMPARE(shape(f.view->nodes()), QStringLiteral("xA F{xb xd} G{xg}"));
        const auto data = dragOf(dragged);
        const QModelIndex target = parent.isEmpty() ? QModelIndex() : f.index(parent);
        QVERIFY(f.model()->dropMimeData(data.get(), Qt::MoveAction, row, 0, target));
        // Compares the full saved tree, so a hidden node that got lost or moved would show up.
        QCOMPARE(shape(f.reloaded()), result);
    }

    // Without a filter, shown and stored positions are the same numbers.
    void planWithWholeTreeUsesShownPositions() {
        const BookmarkList tree = parse(kTree);
        for (int gap = 0; gap <= 5; ++gap) {
            // The same tree is passed as shown and as stored. The dragged a comes from inside F,
            // so taking it out shifts nothing at the top level, and an unset parent stands for
            // that level.
            const auto plan = OutlineDrop::planDrop(idsFor("a"), {std::nullopt, gap}, tree, tree);
            QVERIFY(plan);
            QCOMPARE(plan->index, gap);
            QVERIFY(!plan->parentId);
        }
        // Row -1 on G means its end. G has two children, H and g1, so the index is 2.
        const auto onto = OutlineDrop::planDrop(idsFor("A"), {idFor("G"), -1}, tree, tree);
        QCOMPARE(onto, (OutlineDrop::Plan{idsFor("A"), idFor("G"), 2}));
    }

    // Folders as deep as a file may hold are walked without trouble.
    void deepNesting() {
        QString tree = QStringLiteral("leaf");
        // Builds from the inside out: the first round gives D60{leaf}, the next D59{D60{leaf}},
        // and D1 ends up outermost.
        for (int i = 60; i >= 1; --i)
            tree = QStringLiteral("D%1{%2}").arg(i).arg(tree);
        tree += QStringLiteral(" top");
        Fixture f(tree, false);
        const auto data = dragOf("D1");
        // The leaf sits 60 folders below the dragged D1, so the check for dropping into oneself
        // has to follow the whole chain of parents.
        QVERIFY(!f.model()->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, f.index("leaf")));
        const auto up = dragOf("leaf");
        // Moves the deepest node out to the top level, right after the bookmark it is dropped on.
        QVERIFY(f.model()->dropMimeData(up.get(), Qt::MoveAction, -1, 0, f.index("top")));
        QVERIFY(shape(f.reloaded()).endsWith(QStringLiteral("top leaf")));
    }
};

REGISTER_TEST(OutlineDropTest, "outline_drop")
#include "tst_outline_drop.moc"
