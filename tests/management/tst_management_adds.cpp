/*
 * Adds bookmarks and folders through the window's sheets and checks where the new node lands. A
 * test sets the selection or the add target, opens a sheet from the toolbar, an outline signal or
 * the view itself, and fills it through widgets found by object name. Results are read from the
 * tree that reloaded() gives, not from the window. The pump() calls between steps let queued work
 * finish, so a sheet is looked up after one and expected gone after another.
 */
#include "TestMain.h"
#include "helper_management_window.h"

#include "controls/BookmarkOutlineView.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "management/AddFolderSheet.h"
#include "management/AddItemSheet.h"
#include "management/BookmarkListPanel.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace ManagementWindowTest;

namespace {

using OptId = std::optional<QUuid>;

// The names of a folder's children (the top level for none), as the file holds them.
QStringList childNames(const BookmarkList &tree, const OptId &folderID) {
    const BookmarkList *list = &tree;
    // Declared outside the if block because list may point into it and is still read in the loop
    // below.
    std::optional<BookmarkNode> found;
    if (folderID) {
        found = findNode(*folderID, tree);
        // An unknown id and the id of a bookmark both give the marker text, so neither can pass
        // for an empty folder.
        if (!found || !found->folder())
            return {QStringLiteral("<no folder>")};
        list = &found->folder()->children;
    }
    QStringList names;
    for (const auto &node : *list)
        names << node.name();
    return names;
}

// Fills the open add-bookmark sheet and presses Add.
void addBookmarkThroughSheet(Window &w, const QString &name) {
    // A failed check returns from this helper alone: the test is marked as failed, but the calling
    // slot runs on.
    QVERIFY(w.view->sheet());
    QVERIFY(w.view->sheet()->findChild<AddItemSheet *>());
    typeText(w.inSheet<QLineEdit>("name"), name);
    // The command is derived from the name, so "New" gets "echo New".
    typeText(w.inSheet<CommandTextEditor>("commandEditor"), QStringLiteral("echo ") + name);
    clickEnabled(w.inSheet<QPushButton>("add"));
    pump();
    QVERIFY(!w.view->sheet());
}

// The type check tells the two sheets apart, since both have a "name" field and an "add" button.
// There is no command to type here.
void addFolderThroughSheet(Window &w, const QString &name) {
    QVERIFY(w.view->sheet());
    QVERIFY(w.view->sheet()->findChild<AddFolderSheet *>());
    typeText(w.inSheet<QLineEdit>("name"), name);
    clickEnabled(w.inSheet<QPushButton>("add"));
    pump();
    QVERIFY(!w.view->sheet());
}

} // namespace

// Lets the optional id travel as a test data column. It stands outside the unnamed namespace
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(OptId)

class ManagementAddsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { LocalizationManager::shared().setLanguage(Language::english); }

    // Where each way of adding puts the new node. The add target comes from the
    // selection; the outline's commands carry their own folder.
    void addInto_data() {
        // The text is matched literally in addInto. The word "folder" in it also picks the sheet
        // helper, and a text that matches no branch ends up in the last one.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<OptId>("folder");
        QTest::newRow("toolbar, nothing selected: top level")
            << "toolbar item" << QSet<QUuid>{} << OptId();
        QTest::newRow("toolbar, a folder selected: that folder")
            << "toolbar item" << ids({"B"}) << OptId(idOf("B"));
        QTest::newRow("toolbar, an item selected: its folder")
            << "toolbar item" << ids({"a1"}) << OptId(idOf("A"));
        QTest::newRow("toolbar folder, a folder selected")
            << "toolbar folder" << ids({"A"}) << OptId(idOf("A"));
        QTest::newRow("context bookmark on B while A is the target")
            << "context item B" << ids({"A"}) << OptId(idOf("B"));
        QTest::newRow("context subfolder on B while A is the target")
            << "context folder B" << ids({"A"}) << OptId(idOf("B"));
        QTest::newRow("context bookmark at the top level while A is the target")
            << "context item root" << ids({"A"}) << OptId();
        QTest::newRow("context folder at the top level while B is the target")
            << "context folder root" << ids({"b1"}) << OptId();
    }
    void addInto() {
        QFETCH(QString, how);
        QFETCH(QSet<QUuid>, selection);
        QFETCH(OptId, folder);
        Window w;
        w.view->setSelectedIDs(selection);
        pump();
        // Read after the selection has been processed, so the comparison at the end covers the add
        // alone.
        const OptId targetBefore = w.view->state().addTargetID;
        // Taken before the add because the new node is expected last: for B, {"b1"} must become
        // {"b1", "New"}.
        const QStringList before = childNames(w.store->root(), folder);
        auto *outline = w.view->listPanel()->outline();
        const bool addsFolder = how.contains(QStringLiteral("folder"));
        if (how == "toolbar item")
            w.find<QToolButton>("addBookmark")->click();
        else if (how == "toolbar folder")
            w.find<QToolButton>("addFolder")->click();
        else if (how == "context item B")
            emit outline->addItemRequested(idOf("B"));
        else if (how == "context folder B")
            emit outline->addFolderRequested(idOf("B"));
        else if (how == "context item root")
            emit outline->addItemRequested(std::nullopt);
        else
            emit outline->addFolderRequested(std::nullopt);
        pump();
        if (addsFolder)
            addFolderThroughSheet(w, QStringLiteral("New"));
        else
            addBookmarkThroughSheet(w, QStringLiteral("New"));
        QCOMPARE(childNames(w.reloaded(), folder), before + QStringList{"New"});
        // Neither the selection nor the target moves.
        QCOMPARE(w.view->state().selectedIDs, selection);
        QCOMPARE(w.view->state().addTargetID, targetBefore);
    }

    // The sheet reads its folder when Add runs: a target deleted meanwhile sends the
    // bookmark to the top level.
    void targetGoneWhileSheetOpen() {
        Window w;
        w.view->setSelectedIDs(ids({"B"}));
        pump();
        w.find<QToolButton>("addBookmark")->click();
        pump();
        // B lies inside A, so the top level stays A, t and the late bookmark follows them.
        w.store->remove(idOf("B"));
        pump();
        addBookmarkThroughSheet(w, QStringLiteral("Late"));
        QCOMPARE(childNames(w.reloaded(), std::nullopt), (QStringList{"A", "t", "Late"}));
    }

    // A choice in the "Add to:" menu serves the toolbar until the selection changes.
    void menuChoiceServesToolbar() {
        Window w;
        w.view->setSelectedIDs(ids({"A"}));
        // Set after the selection, because selecting A afterwards would make A the target again.
        w.view->setAddTargetID(idOf("B"));
        pump();
        w.find<QToolButton>("addFolder")->click();
        pump();
        addFolderThroughSheet(w, QStringLiteral("Sub"));
        QCOMPARE(childNames(w.reloaded(), idOf("B")), (QStringList{"b1", "Sub"}));
    }

    // Cancel adds nothing and lowers the flag; one sheet at a time.
    void cancelAndOneAtATime() {
        Window w;
        // Counts the store's changes over both sheets; zero at the end shows that neither of them
        // wrote.
        QSignalSpy changes(w.store.get(), &BookmarkStore::rootChanged);
        w.view->tryAddItem(std::nullopt);
        // Requested before events run, so this call competes with the first sheet.
        w.view->showAddFolderSheet();
        pump();
        // A QPointer turns null when the dialog is destroyed, so the later check proves deletion
        // and not mere hiding.
        QPointer<QDialog> first = w.view->sheet();
        QVERIFY(first && first->findChild<AddItemSheet *>());
        QVERIFY(first->isVisible());
        clickEnabled(w.inSheet<QPushButton>("cancel"));
        pump();
        QVERIFY(!first);
        QVERIFY(!w.view->state().showAddItem);
        // The folder sheet waited for the first one.
        QVERIFY(w.view->sheet() && w.view->sheet()->findChild<AddFolderSheet *>());
        w.view->sheet()->close();
        pump();
        QVERIFY(!w.view->sheet());
        QCOMPARE(changes.size(), 0);
    }
};

// The include below brings in the moc output, which is needed here because the Q_OBJECT class is
// defined in a .cpp file.
REGISTER_TEST(ManagementAddsTest, "management_adds")
#include "tst_management_adds.moc"
