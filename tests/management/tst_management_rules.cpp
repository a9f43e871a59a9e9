/*
 * Checks the rules behind the management window on small trees, with no window or store. They
 * cover the add target and detail panel for a selection, the label and menu texts, the filtered
 * list, and the ids a delete acts on. Nodes get their ids from their names, so the data rows can
 * speak of "A" or "b1" and the test functions look the same ids up in a freshly built tree. The
 * language is fixed once because several results are compared as English text.
 */
#include "TestMain.h"

#include "core/Localization.h"
#include "management/ManagementRules.h"

#include <QTest>

using namespace ManagementRules;

namespace {

// A version 5 UUID depends on the namespace and the name alone, so equal names give equal ids on
// each call. Names must therefore be unique within a tree, and "gone" yields a valid id that
// belongs to no node.
QUuid idOf(const char *name) {
    static const QUuid ns =
        QUuid::fromString(QStringLiteral("{1d9f0c5e-3b52-4c3e-9a4b-5b0a7f6e2d11}"));
    return QUuid::createUuidV5(ns, QString::fromUtf8(name));
}

// The command matters just to the search test; elsewhere it stays empty.
BookmarkNode item(const char *name, const QString &command = QString()) {
    return BookmarkItem{.id = idOf(name), .name = QString::fromUtf8(name), .command = command};
}

// Takes the children by value and moves them in, so nested calls can build a tree in one
// expression.
BookmarkNode folder(const char *name, BookmarkList children = {}) {
    return BookmarkFolder{
        .id = idOf(name), .name = QString::fromUtf8(name), .children = std::move(children)};
}

// Folder A{item a1, folder B{item b1}}, then item t at the top level.
BookmarkList sampleTree() {
    return {folder("A", {item("a1"), folder("B", {item("b1")})}), item("t")};
}

QSet<QUuid> ids(std::initializer_list<const char *> names) {
    QSet<QUuid> set;
    for (const char *n : names)
        set.insert(idOf(n));
    return set;
}

using OptId = std::optional<QUuid>;

} // namespace

// Needed for the optional id columns, and placed at global scope as the macro requires.
Q_DECLARE_METATYPE(OptId)

class ManagementRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { LocalizationManager::shared().setLanguage(Language::english); }

    void addTarget_data() {
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<OptId>("before");
        QTest::addColumn<OptId>("after");
        const OptId none;
        // Starts from B so that the reset shows; starting from none would pass even if the rule
        // did nothing.
        QTest::newRow("nothing selected: top level") << QSet<QUuid>{} << OptId(idOf("B")) << none;
        QTest::newRow("a folder: the folder") << ids({"A"}) << none << OptId(idOf("A"));
        QTest::newRow("a nested folder: the folder") << ids({"B"}) << none << OptId(idOf("B"));
        QTest::newRow("a top-level item: top level") << ids({"t"}) << OptId(idOf("A")) << none;
        QTest::newRow("an item in a folder: its folder") << ids({"a1"}) << none << OptId(idOf("A"));
        QTest::newRow("an item two levels down: its own folder")
            << ids({"b1"}) << none << OptId(idOf("B"));
        // With two ids the old target comes back as it was. By itself, t would have led to the top
        // level.
        QTest::newRow("two selected: unchanged")
            << ids({"b1", "t"}) << OptId(idOf("B")) << OptId(idOf("B"));
        QTest::newRow("two selected, no target: unchanged") << ids({"A", "t"}) << none << none;
        // An id that cannot be found counts as no folder, so the old target A is dropped and not
        // kept.
        QTest::newRow("an id not in the tree: top level")
            << ids({"gone"}) << OptId(idOf("A")) << none;
    }
    void addTarget() {
        QFETCH(QSet<QUuid>, selection);
        QFETCH(OptId, before);
        QFETCH(OptId, after);
        QCOMPARE(addTargetAfterSelection(selection, sampleTree(), before), after);
    }

    void detailPanelChoice_data() {
        using Kind = DetailChoice::Kind;
        QTest::addColumn<QSet<QUuid>>("selection");
        // The kind travels as an int, which spares registering the enum as a metatype. An empty
        // name in the third column means that no node is expected.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("edited");
        QTest::newRow("nothing selected") << QSet<QUuid>{} << int(Kind::empty) << QString();
        QTest::newRow("a folder") << ids({"A"}) << int(Kind::folder) << "A";
        QTest::newRow("a nested folder") << ids({"B"}) << int(Kind::folder) << "B";
        QTest::newRow("an item") << ids({"t"}) << int(Kind::item) << "t";
        QTest::newRow("a nested item") << ids({"b1"}) << int(Kind::item) << "b1";
        QTest::newRow("two") << ids({"b1", "t"}) << int(Kind::multiple) << QString();
        // The number of selected ids decides before the tree is consulted: t and a gone id are
        // "multiple", while the gone id alone is "empty".
        QTest::newRow("two, one gone") << ids({"t", "gone"}) << int(Kind::multiple) << QString();
        QTest::newRow("one not in the tree") << ids({"gone"}) << int(Kind::empty) << QString();
    }
    void detailPanelChoice() {
        QFETCH(QSet<QUuid>, selection);
        QFETCH(int, kind);
        QFETCH(QString, edited);
        const DetailChoice choice = detailChoice(selection, sampleTree());
        QCOMPARE(int(choice.kind), kind);
        // A node must be present exactly when a name is expected, so the empty and multiple kinds
        // carry none.
        QCOMPARE(choice.node.has_value(), !edited.isEmpty());
        if (choice.node)
            QCOMPARE(choice.node->name(), edited);
    }

    // The label names the target folder itself, and the top level for a target whose
    // folder has gone.
    void addTargetLabelText() {
        const BookmarkList tree = sampleTree();
        QCOMPARE(addTargetLabel(std::nullopt, tree), QStringLiteral("Root"));
        QCOMPARE(addTargetLabel(idOf("B"), tree), QStringLiteral("B"));
        QCOMPARE(addTargetLabel(idOf("gone"), tree), QStringLiteral("Root"));
        QCOMPARE(addTargetLabel(idOf("A"), BookmarkList{}), QStringLiteral("Root"));
    }

    // Menu rows: every folder of the whole tree in pre-order, indented two blanks per level.
    void folderRows() {
        // The walk gives A, then B, C and D at depths 0, 1 and 2, so D gets four blanks. The
        // bookmarks x and y produce no row.
        const BookmarkList tree{folder("A"), item("x"),
                                folder("B", {folder("C", {folder("D"), item("y")})})};
        QStringList titles;
        for (const auto &option : allFolderOptions(tree))
            titles << folderRowTitle(option);
        QCOMPARE(titles, (QStringList{"A", "B", "  C", "    D"}));
    }

    void listTexts() {
        QCOMPARE(emptyListText(QString()), QStringLiteral("No bookmarks yet"));
        // A query that is not empty changes the note from an empty list to a search without hits.
        QCOMPARE(emptyListText(QStringLiteral("x")), QStringLiteral("No results"));
        QCOMPARE(deleteHelpText(0), QStringLiteral("Delete selected"));
        // Zero and one share the plain text; with 3 the number is written out.
        QCOMPARE(deleteHelpText(1), QStringLiteral("Delete selected"));
        QCOMPARE(deleteHelpText(3), QStringLiteral("Delete 3 selected items"));
    }

    // A delete acts on the selected nodes the list shows: those hidden by the search
    // and those gone from the tree are left alone.
    void deletable_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<QSet<QUuid>>("deleted");
        QTest::newRow("no search") << QString() << ids({"a1", "B", "t"}) << ids({"a1", "B", "t"});
        // The search for "b1" hides a1 and t, so one of the three selected ids is left to delete.
        QTest::newRow("search hides some") << "b1" << ids({"a1", "b1", "t"}) << ids({"b1"});
        // The lower-case query matches the folder name "A", while t has no such letter and is
        // hidden.
        QTest::newRow("a folder shown by its own name") << "a" << ids({"A", "t"}) << ids({"A"});
        QTest::newRow("gone from the tree") << QString() << ids({"t", "gone"}) << ids({"t"});
        QTest::newRow("search matching nothing") << "zzz" << ids({"t"}) << QSet<QUuid>{};
    }
    void deletable() {
        QFETCH(QString, search);
        QFETCH(QSet<QUuid>, selection);
        QFETCH(QSet<QUuid>, deleted);
        const BookmarkList tree = sampleTree();
        // Filters the tree, collects the ids still shown, and keeps the selected ones among them.
        const auto list = deletableIds(selection, allIds(displayedNodes(tree, search)));
        // The selection is a set without a fixed order, so the result is compared as a set. That
        // would hide duplicates, which is why the sizes are compared as well.
        QCOMPARE(QSet<QUuid>(list.begin(), list.end()), deleted);
        QCOMPARE(list.size(), deleted.size()); // each once
    }

    // The query is used as typed: no trimming; case does not matter.
    void displayedList() {
        const BookmarkList tree{item("df", QStringLiteral("df -h /")), item("two  blanks"),
                                item("one blank")};
        QCOMPARE(displayedNodes(tree, QString()), tree);
        QCOMPARE(displayedNodes(tree, QStringLiteral("DF")).size(), 1u);
        // Two blanks occur in one name alone. If the query were trimmed it would be empty, and all
        // three nodes would come back.
        QCOMPARE(displayedNodes(tree, QStringLiteral("  ")).size(), 1u);
        QCOMPARE(displayedNodes(tree, QStringLiteral("  ")).front().name(),
                 QStringLiteral("two  blanks"));
    }
};

// The name given here is separate from the class name and identifies the group of tests.
REGISTER_TEST(ManagementRulesTest, "management_rules")
#include "tst_management_rules.moc"
