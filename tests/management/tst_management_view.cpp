/*
 * Checks the management view against a store of its own, without the application around it. A test
 * builds a Window from the sample tree or from one it gives, acts through a click, a setter, a
 * signal emitted on the outline or a direct change in the store, lets pump() run, and then
 * compares the view's state with what the list panel, the detail panel and the store show.
 * Selection, search text and add target are separate pieces of state, and many cases check how one
 * holds while another changes.
 */
#include "TestMain.h"
#include "helper_management_window.h"

#include "controls/BookmarkOutlineView.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "management/BookmarkListPanel.h"
#include "management/DetailPanel.h"
#include "shell/RootViews.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QToolButton>

using namespace ManagementWindowTest;

namespace {

using OptId = std::optional<QUuid>;

// An open editor is told by its class name, such as FolderEditView; with no editor the current
// page answers with its object name, such as emptyView or multiView. One string thus covers both
// kinds of panel content.
QString detailKind(const Window &w) {
    DetailPanel *panel = w.view->detailPanel();
    if (QWidget *editor = panel->editor())
        return QString::fromLatin1(editor->metaObject()->className());
    return panel->currentWidget()->objectName();
}

QString labelText(const Window &w, const char *name) {
    return w.find<QLabel>(name)->text();
}

// A menu or button title as it reads on screen: "&&" shows one "&", a lone "&" marks
// the mnemonic and is not shown.
QString shownText(const QString &title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == u'&') {
            // With "R&&D", i = 1 sees a second "&", adds one and steps onto it, so the loop goes
            // on at D and gives "R&D". A lone "&" adds nothing: "R&D" gives "RD". The bound check
            // keeps a final "&" from reading past the end.
            if (i + 1 < title.size() && title.at(i + 1) == u'&')
                shown += title.at(++i);
            continue;
        }
        shown += title.at(i);
    }
    return shown;
}

void select(Window &w, const QSet<QUuid> &ids) {
    w.view->setSelectedIDs(ids);
    pump();
}

} // namespace

// The sample tree behind a default Window: folder A holds bookmark a1 and folder B, B holds
// bookmark b1, and bookmark t stands at the top level beside A. Removing A therefore takes a1, B
// and b1 with it.
class ManagementViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The language is process-wide and
    // languageSwitch() leaves it Chinese, so without this the English texts compared elsewhere
    // would depend on the order of the tests.
    void init() { LocalizationManager::shared().setLanguage(Language::english); }

    void freshWindow() {
        Window w;
        QCOMPARE(w.view->state().addTargetID, OptId());
        QVERIFY(w.view->state().selectedIDs.isEmpty());
        QCOMPARE(w.view->state().nodes, sampleTree());
        QCOMPARE(detailKind(w), QStringLiteral("emptyView"));
        QCOMPARE(labelText(w, "emptyTitle"), QStringLiteral("Select a bookmark or folder to edit"));
        QVERIFY(w.view->listPanel()->outline());
        QCOMPARE(w.view->listPanel()->outline()->nodes(), sampleTree());
        QCOMPARE(labelText(w, "count"), QStringLiteral("3 bookmarks"));
        QCOMPARE(w.find<QToolButton>("addToMenu")->text(), QStringLiteral("Root"));
        QVERIFY(!w.find<QToolButton>("deleteSelected")->isVisibleTo(w.host.get()));
        QVERIFY(!w.view->sheet());
    }

    // The add target and the detail panel through a run of selections.
    void selectionDrivesTargetAndDetail() {
        Window w;
        struct Step {
            const char *what;
            std::function<void()> act;
            OptId target;
            QString detail;
        };
        // The steps share one window, so each starts from what the last one left; their order is
        // part of the test. Adding t to the selection expects B, the target b1 had set. The menu's
        // root entry changes the target while A stays selected, so the folder editor stays too,
        // and the next selection overrides that choice.
        const std::vector<Step> steps{
            {"a folder", [&] { select(w, ids({"A"})); }, idOf("A"), "FolderEditView"},
            {"a top-level item", [&] { select(w, ids({"t"})); }, OptId(), "BookmarkEditView"},
            {"a nested item", [&] { select(w, ids({"b1"})); }, idOf("B"), "BookmarkEditView"},
            {"a second one",
             [&] {
                 select(w, ids({"b1", "t"}));
             },
             idOf("B"), "multiView"},
            {"none", [&] { select(w, {}); }, OptId(), "emptyView"},
            {"a folder again", [&] { select(w, ids({"A"})); }, idOf("A"), "FolderEditView"},
            {"the menu's root entry",
             [&] {
                 w.view->setAddTargetID(std::nullopt);
                 pump();
             },
             OptId(), "FolderEditView"},
            {"then an item in a folder", [&] { select(w, ids({"a1"})); }, idOf("A"),
             "BookmarkEditView"},
            {"an id not in the tree", [&] { select(w, ids({"gone"})); }, OptId(), "emptyView"},
        };
        for (const Step &step : steps) {
            step.act();
            QVERIFY2(w.view->state().addTargetID == step.target, step.what);
            QVERIFY2(detailKind(w) == step.detail, step.what);
        }
        select(w, ids({"b1", "t"}));
        QCOMPARE(labelText(w, "multiCount"), QStringLiteral("2 items selected"));
        QCOMPARE(w.find<QPushButton>("multiDelete")->text(),
                 QStringLiteral("Delete 2 Selected Items"));
    }

    // A tree change that keeps the selection recomputes nothing, and keeps the editor.
    void treeChangeKeepsTargetAndEditor() {
        Window w;
        select(w, ids({"b1"}));
        QPointer<QWidget> editor = w.view->detailPanel()->editor();
        QVERIFY(editor);
        // b1 moves from B to A while it stays selected. Running the selection rule again would
        // give A as the target, so B below shows that a tree change alone doesn't trigger it.
        w.store->moveMultiple({idOf("b1")}, idOf("A"), 0);
        pump();
        QCOMPARE(findParentID(idOf("b1"), w.view->state().nodes), OptId(idOf("A")));
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("B")));
        QCOMPARE(w.view->detailPanel()->editor(), editor.data());
        QCOMPARE(w.view->addTargetLabel(), QStringLiteral("B"));

        // The target's folder leaves the tree: the label reads Root, the id stays.
        w.store->remove(idOf("B"));
        pump();
        // b1 already sits in A, so it outlives the removal of B and stays selected. The target id
        // is not tidied up when its folder goes; the label alone falls back to the root's name.
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("B")));
        QCOMPARE(w.find<QToolButton>("addToMenu")->text(), QStringLiteral("Root"));
    }

    // Another window removes the selected node: the editor goes, nothing else changes.
    void selectedNodeRemovedElsewhere() {
        Window w;
        select(w, ids({"b1"}));
        QPointer<QWidget> editor = w.view->detailPanel()->editor();
        w.store->remove(idOf("B")); // the folder holding the edited bookmark
        pump();
        QVERIFY(!editor);
        QCOMPARE(detailKind(w), QStringLiteral("emptyView"));
        // Selected ids aren't pruned when their nodes vanish, so code that counts or deletes the
        // selection must look the ids up in the tree first.
        QCOMPARE(w.view->state().selectedIDs, ids({"b1"}));
    }

    void deleteButtonHelp_data() {
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("help");
        QTest::newRow("nothing") << QSet<QUuid>{} << QString() << false << QString();
        QTest::newRow("one") << ids({"t"}) << QString() << true << "Delete selected";
        QTest::newRow("three") << ids({"a1", "b1", "t"}) << QString() << true
                               << "Delete 3 selected items";
        // The help counts selected nodes that the list shows, not ids. Here the search leaves b1
        // of the three, and one node reads without a number; in the next row the missing id drops
        // out, so 3 ids give 2 items.
        QTest::newRow("three, two hidden by the search")
            << ids({"a1", "b1", "t"}) << "b1" << true << "Delete selected";
        QTest::newRow("three, one gone")
            << ids({"a1", "t", "gone"}) << QString() << true << "Delete 2 selected items";
    }
    void deleteButtonHelp() {
        QFETCH(QSet<QUuid>, selection);
        QFETCH(QString, search);
        QFETCH(bool, shown);
        QFETCH(QString, help);
        Window w;
        w.view->setSearchText(search);
        select(w, selection);
        auto *button = w.find<QToolButton>("deleteSelected");
        QCOMPARE(button->isVisibleTo(w.host.get()), shown);
        if (shown)
            QCOMPARE(button->toolTip(), help);
    }

    // The multi-selection's delete acts only on the rows the list shows: with every
    // selected node hidden by the search there is nothing for it to do.
    void multiDeleteNeedsAShownNode_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no search") << QString() << ids({"a1", "t"}) << true;
        QTest::newRow("search hides the whole selection") << "b1" << ids({"a1", "t"}) << false;
        QTest::newRow("search hides part of it") << "b1" << ids({"b1", "t"}) << true;
    }
    void multiDeleteNeedsAShownNode() {
        QFETCH(QString, search);
        QFETCH(QSet<QUuid>, selection);
        QFETCH(bool, enabled);
        Window w;
        w.view->setSearchText(search);
        select(w, selection);
        // The panel goes by the selected nodes in the tree, shown or not, so the multi page stays
        // up even when the search hides both of them. What the search changes is whether its
        // button is enabled.
        QCOMPARE(detailKind(w), QStringLiteral("multiView"));
        auto *button = w.find<QPushButton>("multiDelete");
        QCOMPARE(button->isEnabled(), enabled);
        // Made after the setup, so it counts the signals of the click alone. click() on a disabled
        // button does nothing, which leaves the spy empty.
        QSignalSpy changes(w.store.get(), &BookmarkStore::rootChanged);
        button->click();
        pump();
        QCOMPARE(changes.isEmpty(), !enabled);
    }

    // Every delete removes the selected nodes the list shows, one store call each.
    void deletes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSet<QUuid>>("selection");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("left");
        // b1 lies inside A, through B, and still counts as a removal of its own: 2 calls. A's
        // removal takes a1 and B along, which leaves t.
        QTest::newRow("toolbar, folder and its child")
            << "toolbar" << QString() << ids({"A", "b1"}) << 2 << QStringList{"t"};
        QTest::newRow("toolbar, one")
            << "toolbar" << QString() << ids({"t"}) << 1 << QStringList{"A", "a1", "B", "b1"};
        QTest::newRow("multi view")
            << "multi" << QString() << ids({"a1", "t"}) << 2 << QStringList{"A", "B", "b1"};
        QTest::newRow("filtered tree: hidden ids stay")
            << "toolbar"
            << "b1" << ids({"a1", "b1", "t"}) << 1 << QStringList{"A", "a1", "B", "t"};
        // The text "1" is found in a1 and b1 but not in t, so 2 of the 3 selected nodes go and t
        // stays. A and B aren't selected, so they stay as well.
        QTest::newRow("filtered tree, multi view")
            << "multi"
            << "1" << ids({"a1", "b1", "t"}) << 2 << QStringList{"A", "B", "t"};
        QTest::newRow("a gone id") << "toolbar" << QString() << ids({"t", "gone"}) << 1
                                   << QStringList{"A", "a1", "B", "b1"};
    }
    void deletes() {
        QFETCH(QString, how);
        QFETCH(QString, search);
        QFETCH(QSet<QUuid>, selection);
        QFETCH(int, calls);
        QFETCH(QStringList, left);
        Window w;
        w.view->setSearchText(search);
        select(w, selection);
        QSignalSpy changes(w.store.get(), &BookmarkStore::rootChanged);
        if (how == "toolbar") {
            auto *button = w.find<QToolButton>("deleteSelected");
            QVERIFY(button->isVisibleTo(w.host.get()));
            button->click();
        } else {
            QCOMPARE(detailKind(w), QStringLiteral("multiView"));
            QCOMPARE(labelText(w, "multiCount"), Lf("detail.nSelected", calls));
            w.find<QPushButton>("multiDelete")->click();
        }
        pump();
        QCOMPARE(changes.size(), calls);
        QStringList names;
        for (const char *name : {"A", "a1", "B", "b1", "t"})
            if (findNode(idOf(QString::fromUtf8(name)), w.reloaded()))
                names << QString::fromUtf8(name);
        QCOMPARE(names, left);
        // These two deletes empty the whole selection, including ids that the search hid and that
        // are still in the tree, such as a1 and t with the search "b1".
        QVERIFY(w.view->state().selectedIDs.isEmpty());
        QCOMPARE(w.view->state().addTargetID, OptId());
        QCOMPARE(detailKind(w), QStringLiteral("emptyView"));
    }

    // The outline's delete command: the given ids that the list shows go, and all of
    // the given ids leave the selection.
    void outlineDeleteKeepsTheRest() {
        Window w;
        select(w, ids({"a1", "b1", "t"}));
        emit w.view->listPanel()->outline()->deleteRequested(ids({"a1", "b1"}));
        pump();
        QCOMPARE(w.view->state().selectedIDs, ids({"t"}));
        QVERIFY(!findNode(idOf("a1"), w.store->root()));
        QVERIFY(!findNode(idOf("b1"), w.store->root()));
        QCOMPARE(detailKind(w), QStringLiteral("BookmarkEditView"));

        // During a search, an id the filter hides is not deleted.
        Window searched;
        searched.view->setSearchText(QStringLiteral("b1"));
        select(searched, ids({"a1", "b1", "t"}));
        QSignalSpy changes(searched.store.get(), &BookmarkStore::rootChanged);
        emit searched.view->listPanel()->outline()->deleteRequested(ids({"a1", "b1"}));
        pump();
        QCOMPARE(changes.size(), 1);
        QVERIFY(findNode(idOf("a1"), searched.reloaded()));
        QVERIFY(!findNode(idOf("b1"), searched.reloaded()));
        // a1 was hidden, so it stays in the tree, but it was among the given ids and so leaves the
        // selection with b1. Unlike the toolbar's delete, this one keeps t selected.
        QCOMPARE(searched.view->state().selectedIDs, ids({"t"}));
    }

    // The selection the outline reports is the window's; the rule runs on each change.
    void outlineSelectionIsTheWindows() {
        Window w;
        emit w.view->listPanel()->outline()->selectedIdsEdited(ids({"b1"}));
        pump();
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("B")));
        QCOMPARE(w.view->listPanel()->outline()->selectedIds(), ids({"b1"}));
        // The "Add to:" menu wins until the selection next changes.
        w.view->setAddTargetID(idOf("A"));
        // The same ids again are no change of selection, so the rule doesn't run; if it did, the
        // target would go back to B.
        emit w.view->listPanel()->outline()->selectedIdsEdited(ids({"b1"}));
        pump();
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("A")));
    }

    void searchStates() {
        Window w;
        auto *field = w.find<QLineEdit>("searchField");
        auto *clear = w.find<QToolButton>("clearSearch");
        QCOMPARE(field->placeholderText(), QStringLiteral("Search bookmarks..."));
        QVERIFY(!clear->isVisibleTo(w.host.get()));
        QPointer<BookmarkOutlineView> first = w.view->listPanel()->outline();

        QTest::keyClicks(field, "B1");
        pump();
        QCOMPARE(w.view->state().searchText, QStringLiteral("B1"));
        QVERIFY(clear->isVisibleTo(w.host.get()));
        QCOMPARE(w.view->listPanel()->outline(), first.data());
        // Typed in capitals, compared with the filter for "b1": the match ignores case. The count
        // below still covers the whole tree, not the hits.
        QCOMPARE(w.view->listPanel()->outline()->nodes(),
                 filterNodes(sampleTree(), QStringLiteral("b1")));
        QCOMPARE(labelText(w, "count"), QStringLiteral("3 bookmarks"));

        // Nothing matches: the note replaces the outline.
        QTest::keyClicks(field, "zz");
        pump();
        // The field now reads "B1zz". The outline is deleted, not hidden, so outline() is null
        // here and code that uses it must check for that.
        QVERIFY(!w.view->listPanel()->outline());
        QVERIFY(!first);
        QVERIFY(w.find<QLabel>("emptyText")->isVisibleTo(w.host.get()));
        QCOMPARE(labelText(w, "emptyText"), QStringLiteral("No results"));

        // Clearing shows the whole tree again in a new outline.
        clear->click();
        pump();
        QCOMPARE(field->text(), QString());
        QVERIFY(!clear->isVisibleTo(w.host.get()));
        QVERIFY(w.view->listPanel()->outline());
        QCOMPARE(w.view->listPanel()->outline()->nodes(), sampleTree());
        QVERIFY(!w.find<QLabel>("emptyText")->isVisibleTo(w.host.get()));
    }

    // A cleared search brings the list back as the user had it: scrolled to the same
    // row, with the folders the search had folded open again.
    void clearedSearchRestoresTheScroll_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("hits, the clear button") << "Item 15-1" << true;
        QTest::newRow("hits, erased key by key") << "Item 15-1" << false;
        // A query without hits deletes the outline, so the remembered place has to outlive it.
        // "Item 15-1" in the rows above has one hit, as items run from 0 to 4.
        QTest::newRow("no results in between") << "zzz" << true;
    }
    void clearedSearchRestoresTheScroll() {
        QFETCH(QString, query);
        QFETCH(bool, byButton);
        BookmarkList tree;
        for (int f = 0; f < 20; ++f) {
            BookmarkList items;
            for (int i = 0; i < 5; ++i)
                items.push_back(item(QStringLiteral("Item %1-%2").arg(f).arg(i)));
            tree.push_back(folder(QStringLiteral("Folder %1").arg(f), items));
        }
        Window w(tree);
        w.host->resize(760, 500);
        pump();
        BookmarkOutlineView *outline = w.view->listPanel()->outline();
        outline->restorePlace({.expanded = {}, .top = idOf("Item 8-2")});
        pump();
        const BookmarkOutlineView::Place before = outline->place();
        QCOMPARE(before.top, idOf("Item 8-2"));
        QCOMPARE(before.expanded.size(), 20);

        auto *field = w.find<QLineEdit>("searchField");
        QTest::keyClicks(field, query);
        pump();
        if (byButton) {
            w.find<QToolButton>("clearSearch")->click();
        } else {
            // The text passes through "Item 15-" down to "I" before it is empty, 9 keys in all.
            // The place from before the search must survive these steps, not be replaced by one
            // taken during them.
            for (qsizetype i = 0; i < query.size(); ++i)
                QTest::keyClick(field, Qt::Key_Backspace);
        }
        pump();
        QCOMPARE(w.view->state().searchText, QString());
        // The outline is fetched anew, as the search may have replaced it, and the wait allows for
        // a scroll position that settles a little later.
        QTRY_COMPARE(w.view->listPanel()->outline()->place().top, idOf("Item 8-2"));
        QCOMPARE(w.view->listPanel()->outline()->place().expanded, before.expanded);
    }

    void emptyTree() {
        Window w(BookmarkList{});
        QVERIFY(!w.view->listPanel()->outline());
        QCOMPARE(labelText(w, "emptyText"), QStringLiteral("No bookmarks yet"));
        QCOMPARE(labelText(w, "count"), QStringLiteral("0 bookmarks"));
        // The search text decides between the two notes: without one an empty tree reads "No
        // bookmarks yet", with "x" it reads "No results", though the tree is as empty as before.
        w.view->setSearchText(QStringLiteral("x"));
        pump();
        QCOMPARE(labelText(w, "emptyText"), QStringLiteral("No results"));
        // The toolbar still works without an outline.
        w.find<QToolButton>("addFolder")->click();
        pump();
        QVERIFY(w.view->sheet());
        w.view->sheet()->close();
        pump();
        QVERIFY(!w.view->sheet());
        QVERIFY(!w.view->state().showAddFolder);
    }

    // Every folder of the whole tree, searched or not, shown as typed.
    void addToMenuRows() {
        Window w(
            BookmarkList{folder("R&D"), item("x"), folder("B", {folder("C", {folder("D\tE")})})});
        w.view->setSearchText(QStringLiteral("x"));
        pump();
        QMenu *menu = w.view->listPanel()->addToMenu();
        // Emitted by hand, this stands for opening the menu, with no popup on screen; the rows are
        // read after it.
        emit menu->aboutToShow();
        QStringList shown;
        for (QAction *action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("--") : shownText(action->text()));
        // Two spaces of indent per level: C at depth 1 gets 2, D at depth 2 gets 4. The tab typed
        // in "D\tE" becomes a space, because a menu takes a tab in a title as the start of its
        // shortcut column. The bookmark x has no row.
        QCOMPARE(shown, (QStringList{"Root", "--", "R&D", "B", "  C", "    D E"}));

        menu->actions().at(2)->trigger();
        pump();
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("R&D")));
        auto *button = w.find<QToolButton>("addToMenu");
        QCOMPARE(shownText(button->text()), QStringLiteral("R&D"));
        menu->actions().at(0)->trigger();
        pump();
        QCOMPARE(w.view->state().addTargetID, OptId());
        QCOMPARE(button->text(), QStringLiteral("Root"));
    }

    // A tree of hundreds of folders: one scrolling column inside the screen.
    void addToMenuScrollsInOneColumn() {
        BookmarkList tree;
        for (int i = 0; i < 226; ++i)
            tree.push_back(folder(QStringLiteral("Folder %1").arg(i), {item(QString::number(i))}));
        Window w(tree);
        QMenu *menu = w.view->listPanel()->addToMenu();
        menu->popup(QPoint(0, 0));
        QVERIFY(menu->isVisible());
        // 226 folders plus Root and the separator make 228. Without the scrollable hint a menu
        // this long is split into columns, whose rows would have other left edges than the first;
        // the loop below looks for that.
        QCOMPARE(menu->actions().size(), 228);
        QVERIFY(menu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, menu));
        const int left = menu->actionGeometry(menu->actions().first()).left();
        for (QAction *action : menu->actions())
            QCOMPARE(menu->actionGeometry(action).left(), left);
        const QRect screen = menu->screen()->availableGeometry();
        QVERIFY(menu->height() <= screen.height());
        QVERIFY(menu->width() < screen.width() / 2);
        menu->hide();
    }

    // The outline's add commands open the context sheets for their folder.
    void outlineAddRequests() {
        Window w;
        // A differs from the folder used below, so the last check can show that the context sheets
        // leave the toolbar's add target alone.
        w.view->setAddTargetID(idOf("A"));
        auto *outline = w.view->listPanel()->outline();

        emit outline->addItemRequested(idOf("B"));
        pump();
        QCOMPARE(w.view->state().contextFolderID, OptId(idOf("B")));
        QVERIFY(w.view->state().showCtxAddItem);
        QVERIFY(w.view->sheet());
        w.view->sheet()->close();
        pump();
        QVERIFY(!w.view->state().showCtxAddItem);
        QCOMPARE(w.view->state().contextFolderID, OptId(idOf("B"))); // never cleared

        // No folder means the root. showAddItem stays false while showCtxAddItem is set: the
        // outline's requests and the toolbar keep separate flags.
        emit outline->addItemRequested(std::nullopt);
        pump();
        QCOMPARE(w.view->state().contextFolderID, OptId());
        QVERIFY(w.view->state().showCtxAddItem);
        QVERIFY(!w.view->state().showAddItem);
        w.view->sheet()->close();
        pump();

        emit outline->addFolderRequested(idOf("B"));
        pump();
        QCOMPARE(w.view->state().contextFolderID, OptId(idOf("B")));
        QVERIFY(w.view->state().showCtxAddFolder);
        w.view->sheet()->close();
        pump();
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("A")));
    }

    // The settings button shows the settings view, as the shell makes it, in a sheet.
    void settingsSheet() {
        Window w;
        // Set after the window exists and before the click that needs the view. The factory is
        // held outside the window, so the end of the test puts an empty one back.
        RootViews::setSettingsFactory([] {
            auto *view = new QWidget;
            view->setObjectName(QStringLiteral("settingsRoot"));
            return view;
        });
        auto *button = w.find<QToolButton>("settings");
        QCOMPARE(button->toolTip(), QStringLiteral("Settings"));
        button->click();
        pump();
        QPointer<QDialog> sheet = w.view->sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        auto *content = sheet->findChild<QWidget *>(QStringLiteral("settingsRoot"));
        QVERIFY(content);
        // Done closes the window that hosts the view.
        content->window()->close();
        pump();
        // The view's window() is the sheet itself, so closing that deletes the sheet, and
        // showSettings goes back to false with it.
        QVERIFY(!sheet);
        QVERIFY(!w.view->state().showSettings);
        RootViews::setSettingsFactory({});
    }

    void languageSwitch() {
        Window w;
        auto *field = w.find<QLineEdit>("searchField");
        QTest::keyClicks(field, "a");
        select(w, ids({"a1", "t"}));
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        pump();
        QCOMPARE(field->text(), QStringLiteral("a"));
        QCOMPARE(field->placeholderText(), QStringLiteral("搜索书签..."));
        QCOMPARE(labelText(w, "count"), QStringLiteral("3 个书签"));
        QCOMPARE(labelText(w, "addToText"), QStringLiteral("添加到："));
        QCOMPARE(w.find<QToolButton>("addToMenu")->text(), QStringLiteral("根目录"));
        QCOMPARE(w.find<QToolButton>("addBookmark")->toolTip(),
                 QStringLiteral("添加书签到所选位置"));
        QCOMPARE(w.find<QToolButton>("deleteSelected")->toolTip(), QStringLiteral("删除所选"));
        // Two are selected, but the search "a" hides t, so the label says 1 item and the tooltip
        // above has no number.
        QCOMPARE(labelText(w, "multiCount"), QStringLiteral("已选择 1 个项目"));
        select(w, {});
        QCOMPARE(labelText(w, "emptyTitle"), QStringLiteral("选择书签或文件夹进行编辑"));
        QCOMPARE(labelText(w, "emptyHint"), QStringLiteral("右键文件夹可快速添加内容"));
    }

    // A file that could not be read at start: the window shows the default tree, and
    // its first change leaves the file set aside untouched.
    void unreadableFileAtStart() {
        const QByteArray garbage("{ not json");
        // No tree is given, so these bytes stand as the bookmark file, and they don't parse as
        // JSON.
        Window w(std::nullopt, garbage);
        QVERIFY(!w.view->state().nodes.empty());
        QCOMPARE(w.view->listPanel()->outline()->nodes(), w.store->root());
        const QUuid first = w.store->root().front().id();
        w.view->setSelectedIDs({first});
        w.view->deleteSelected();
        pump();
        QVERIFY(!w.store->setAsidePath().isEmpty());
        // The delete above was the store's first change since the failed read; the old bytes must
        // still be there, unchanged, under the set-aside path.
        QFile aside(w.store->setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), garbage);
        QVERIFY(!findNode(first, w.reloaded()));
    }

    void largeTree() {
        BookmarkList tree;
        for (int f = 0; f < 100; ++f) {
            BookmarkList children;
            for (int i = 0; i < 100; ++i)
                children.push_back(item(QStringLiteral("item %1-%2").arg(f).arg(i)));
            tree.push_back(folder(QStringLiteral("folder %1").arg(f), std::move(children)));
        }
        Window w(tree);
        QCOMPARE(labelText(w, "count"), QStringLiteral("10000 bookmarks"));
        select(w, ids({"item 99-99"}));
        QCOMPARE(w.view->state().addTargetID, OptId(idOf("folder 99")));
        QCOMPARE(detailKind(w), QStringLiteral("BookmarkEditView"));
        w.view->setSearchText(QStringLiteral("item 42-4"));
        pump();
        // Hits are 42-4 and 42-40 to 42-49, so 1 + 10 = 11 items, all in folder 42; the other 99
        // folders drop out.
        QCOMPARE(w.view->listPanel()->outline()->nodes().size(), 1u);
        QCOMPARE(w.view->listPanel()->outline()->nodes().front().folder()->children.size(), 11u);
    }
};

REGISTER_TEST(ManagementViewTest, "management_view")
#include "tst_management_view.moc"
