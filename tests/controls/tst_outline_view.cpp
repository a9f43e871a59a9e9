/*
 * Drives the bookmark outline view with mouse, key, drag and paint events, and with edits to its
 * store, then checks selection, expansion, drawing and the resulting tree. A Fixture is built from
 * tree text such as "A F{a b}", where ids derive from names, so rows, selections and expected
 * trees can be written as short names. Two things arrive only after the event loop has turned: the
 * selectedIdsEdited signal and the tree that follows a store edit. Tests therefore call
 * processEvents() between an action and the check of its outcome, and check before that call where
 * the delay itself is the point.
 */
#include "TestMain.h"
#include "helper_outline.h"

#include "controls/BookmarkRowDelegate.h"
#include "controls/OutlineDrop.h"
#include "core/TreeFunctions.h"
#include "core/Uuid.h"

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>

using namespace OutlineTest;

namespace {

// Names must stay unique here, since equal names would share an id. H sits inside G so that
// collapsing a folder which itself holds a folder can be tested.
const QString kTree = QStringLiteral("A F{a b} Y G{H{h1} g1} Z");

// The i-th emission must exist, so callers compare the spy's count first; a failed QCOMPARE leaves
// the test before this is reached.
QSet<QUuid> reported(const QSignalSpy &spy, int i) {
    return spy.at(i).at(0).value<QSet<QUuid>>();
}

// Hands the whole node back to update(), which replaces a node entirely, so a renamed folder keeps
// its children. QVERIFY returns from this helper only: with an unknown name the test is marked
// failed but the caller goes on.
void rename(BookmarkStore &store, const QString &name, const QString &to) {
    auto node = findNode(idFor(name), store.root());
    QVERIFY(node);
    if (auto *item = node->item())
        item->name = to;
    else
        node->folder()->name = to;
    store.update(*node);
}

// Takes `button` and `buttons` apart because a move has no button of its own while one is still
// held. sendEvent() delivers at once, so a drag started by the event has run to its end when this
// returns.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

// Keeps no state between tests: each one builds its own Fixture, so the order they run in does not
// matter.
class OutlineViewTest : public QObject {
    Q_OBJECT

private slots:
    void firstLoadExpandsEveryFolder() {
        Fixture f(kTree);
        QCOMPARE(f.expandedNames(), (QStringList{"F", "G", "H"}));
        // Attached before the second tree is loaded, so that it watches the change. In that tree G
        // moves from the top level into F and b moves from F into G, so known ids turn up under
        // new parents.
        QAbstractItemModelTester tester(f.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.view->setNodes(parse("A E{} F{a G{b}}"));
        QVERIFY(!QTest::currentTestFailed());
    }

    // Every folder shows a disclosure, an empty one too; bookmarks never do.
    void emptyFolderIsExpandable() {
        // The tree has an empty folder, a filled one, a top-level item and a nested item, one for
        // each case below.
        Fixture f("A E{} F{a}");
        for (const auto &[name, expandable] :
             {std::pair{"A", false}, {"E", true}, {"F", true}, {"a", false}})
            QVERIFY2(f.model()->hasChildren(f.index(name)) == expandable, name);
        // The disclosure of E cannot come from its row count: hasChildren() is true while there
        // are no rows.
        QCOMPARE(f.model()->rowCount(f.index("E")), 0);
    }

    // No folder is expanded here, which is also the state that makes every folder open again; with
    // none to open, loading must simply leave the list flat.
    void treeWithoutFolders() {
        Fixture f("A B");
        QCOMPARE(f.expandedNames(), QStringList());
        QCOMPARE(f.model()->rowCount(), 2);
    }

    // The folders the user left expanded stay so after the tree changes; one
    // expanded inside a collapsed folder had no row and is not kept; with every
    // folder collapsed, all open again.
    void expansionAfterAChange_data() {
        // Folders are collapsed in the order listed. The last case goes from the inside out, so H
        // and G still have visible rows when their turn comes.
        QTest::addColumn<QStringList>("collapse");
        QTest::addColumn<QStringList>("expanded");
        QTest::newRow("one collapsed") << QStringList{"F"} << QStringList{"G", "H"};
        // Collapsing G takes away H's row, so only F is recorded as expanded. After the change G
        // and H are both closed, although the user never closed H.
        QTest::newRow("nested folder not recorded") << QStringList{"G"} << QStringList{"F"};
        QTest::newRow("everything collapsed")
            << QStringList{"H", "G", "F"} << QStringList{"F", "G", "H"};
    }
    void expansionAfterAChange() {
        QFETCH(QStringList, collapse);
        QFETCH(QStringList, expanded);
        Fixture f(kTree);
        for (const QString &name : collapse)
            f.view->collapse(f.index(name));
        // Giving Z its own name leaves the tree equal, and an equal tree does not reset the model.
        // The click makes the difference by changing Z's clickCount.
        rename(*f.store, "Z", "Z");
        f.store->recordClick(idFor("Z"));
        QCoreApplication::processEvents();
        // Confirms that the new tree has arrived. Without this the first two cases could pass just
        // because nothing was reloaded.
        QCOMPARE(f.view->nodes(), f.store->root());
        QCOMPARE(f.expandedNames(), expanded);
    }

    // A tree parsed again from the same text is equal in every field, as ids come from names and
    // the access time is a constant. Loading it must keep the rows and the selection.
    void equalTreeOnlySyncsSelection() {
        Fixture f(kTree);
        QSignalSpy resets(f.model(), &QAbstractItemModel::modelReset);
        f.view->setSelectedIds(idSet("Y"));
        f.view->setNodes(parse(kTree));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(f.selectedNames(), QStringList{"Y"});

        // A changed clickCount alone makes the tree differ, though names and structure stay the
        // same, so the model resets once.
        BookmarkList counted = f.view->nodes();
        counted[0].item()->clickCount = 1;
        f.view->setNodes(counted);
        QCOMPARE(resets.count(), 1);
    }

    // Ids set through setSelectedIds() come from outside, so the view must not report them back as
    // edits by the user.
    void bindingIsAppliedSilently() {
        Fixture f(kTree);
        QSignalSpy edits(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        f.view->collapse(f.index("G"));
        QCoreApplication::processEvents();
        f.view->setSelectedIds(idSet("h1"));
        // h1 lies in H inside the collapsed G and has no row to select. The ids that were set are
        // still kept and returned.
        QCOMPARE(f.selectedNames(), QStringList());
        QCOMPARE(f.view->selectedIds(), idSet("h1"));
        f.view->setSelectedIds(idSet("Y a"));
        QCOMPARE(f.selectedNames(), (QStringList{"Y", "a"}));
        // A report would be delivered only in a later turn, so a count taken without this call
        // would be zero in either case.
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 0);
    }

    // Each report carries the complete selection, not the difference: after A and then a control
    // click on Y it is {A, Y}.
    void userChangesAreReportedLater() {
        Fixture f(kTree);
        QVERIFY(f.show());
        QSignalSpy edits(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        f.click("A");
        QCOMPARE(edits.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 1);
        QCOMPARE(reported(edits, 0), idSet("A"));
        f.click("Y", Qt::ControlModifier);
        QCOMPARE(edits.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 2);
        QCOMPARE(reported(edits, 1), idSet("A Y"));
        QCOMPARE(f.view->selectedIds(), idSet("A Y"));
    }

    void clickWhereNoRowIsClears_data() {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("plain") << int(Qt::NoModifier);
        QTest::newRow("with control") << int(Qt::ControlModifier);
        QTest::newRow("with shift") << int(Qt::ShiftModifier);
    }
    void clickWhereNoRowIsClears() {
        QFETCH(int, modifiers);
        Fixture f(kTree);
        QVERIFY(f.show());
        f.click("A");
        f.click("Y", Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Created after both clicks have been reported, so the single emission counted below
        // belongs to the click outside the rows.
        QSignalSpy edits(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers),
                          f.below());
        QCOMPARE(f.selectedNames(), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 1);
        // Control and shift do not keep or extend the selection here: all three cases end in one
        // report with an empty set.
        QCOMPARE(reported(edits, 0), QSet<QUuid>());
    }

    void rightClickSelection() {
        Fixture f(kTree);
        QVERIFY(f.show());
        f.click("A");
        f.click("Y", Qt::ControlModifier);

        // A right button pressed and released where no row is keeps the selection.
        QTest::mousePress(f.view->viewport(), Qt::RightButton, {}, f.below());
        QTest::mouseRelease(f.view->viewport(), Qt::RightButton, {}, f.below());
        QCOMPARE(f.selectedNames(), (QStringList{"A", "Y"}));
        // Where no row is, the menu is the one for the top level, and opening it leaves the
        // selected rows alone.
        QCOMPARE(titles(f.contextClick(f.below())),
                 (QStringList{"Add Bookmark to Root", "Add Folder"}));
        QCOMPARE(f.selectedNames(), (QStringList{"A", "Y"}));

        // Y is part of the selection, so the menu acts on both selected rows and the selection
        // stays as it is.
        QCOMPARE(titles(f.contextClick("Y")), QStringList{"Delete 2 Items"});
        QCOMPARE(f.selectedNames(), (QStringList{"A", "Y"}));

        // Row a is outside the selection {A, Y}, so it becomes the only selected row before its
        // menu is built.
        QCOMPARE(titles(f.contextClick("a")), (QStringList{"Duplicate Bookmark", "|", "Delete"}));
        QCOMPARE(f.selectedNames(), QStringList{"a"});
        QCoreApplication::processEvents();
        QCOMPARE(f.view->selectedIds(), idSet("a"));

        // The menu key opens the current row's menu, wherever the pointer is.
        f.view->setCurrentIndex(f.index("F"));
        // The event carries a point below the rows, where a mouse would get the top-level menu.
        // Its Keyboard reason makes the view use the current row F instead.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, f.below(),
                              f.view->viewport()->mapToGlobal(f.below()));
        QCoreApplication::sendEvent(f.view->viewport(), &key);
        QCOMPARE(titles(f.menus.back()),
                 (QStringList{"Add Bookmark to This Folder", "Add Subfolder", "|",
                              "Delete Folder and Contents"}));
    }

    // Rows inside a collapsed folder are gone, so they leave the selection.
    void collapsingDeselectsHiddenRows() {
        Fixture f(kTree);
        QVERIFY(f.show());
        f.click("a");
        f.click("Y", Qt::ControlModifier);
        QCoreApplication::processEvents();
        // The two clicks have already been reported, so only the change caused by the collapse is
        // counted.
        QSignalSpy edits(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        f.view->collapse(f.index("F"));
        QCOMPARE(f.selectedNames(), QStringList{"Y"});
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 1);
        QCOMPARE(reported(edits, 0), idSet("Y"));
        // With a out of the selection the menu is the one for a single bookmark, not "Delete 2
        // Items".
        QCOMPARE(titles(f.contextClick("Y")), (QStringList{"Duplicate Bookmark", "|", "Delete"}));
    }

    // A changed tree resets the model, which invalidates its indexes, so expansion, selection and
    // current row have to be found again by id. Z gets a new name under its old id.
    void expansionAndSelectionSurviveAStoreChange() {
        Fixture f(kTree);
        QVERIFY(f.show());
        f.view->collapse(f.index("F"));
        f.click("g1");
        f.click("Y", Qt::ControlModifier);
        QCoreApplication::processEvents();
        QSignalSpy edits(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        QSignalSpy resets(f.model(), &QAbstractItemModel::modelReset);

        rename(*f.store, "Z", "Zed");
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(shape(f.view->nodes()), QStringLiteral("A F{a b} Y G{H{h1} g1} Zed"));
        QCOMPARE(f.expandedNames(), (QStringList{"G", "H"}));
        // Names come in row order: Y stands above g1 although g1 was clicked first.
        QCOMPARE(f.selectedNames(), (QStringList{"Y", "g1"}));
        QCOMPARE(f.model()->idAt(f.view->currentIndex()), idFor("Y"));
        // Putting the selection back could itself queue a report, which would arrive only in this
        // turn. None may come, as the user changed nothing.
        QCoreApplication::processEvents();
        QCOMPARE(edits.count(), 0);
        QCOMPARE(shape(f.reloaded()), shape(f.view->nodes()));
    }

    void rowHeights() {
        Fixture f(kTree);
        QVERIFY(f.show());
        // The first two checks tie the laid-out rows to the delegate's constants; the last two pin
        // the constants, so changing a height must be done here as well.
        QCOMPARE(f.view->visualRect(f.index("A")).height(), BookmarkRowDelegate::itemRowHeight);
        QCOMPARE(f.view->visualRect(f.index("F")).height(), BookmarkRowDelegate::folderRowHeight);
        QCOMPARE(BookmarkRowDelegate::itemRowHeight, 38);
        QCOMPARE(BookmarkRowDelegate::folderRowHeight, 26);
    }

    // What is drawn is the text as typed: markup, "&", tabs and breaks included.
    void rowsDrawPlainText() {
        Fixture f("R");
        const QString name = QStringLiteral("<b>R&D</b>\t&amp; one\ntwo");
        const QString command = QStringLiteral("echo '<i>x</i>' && ls");
        // The tab and the line break are each expected as one space, so "one\ntwo" is drawn as
        // "one two", while tags and "&amp;" stay as they are.
        f.store->update(BookmarkItem{.id = idFor("R"), .name = name, .command = command});
        QCoreApplication::processEvents();
        QVERIFY(f.show());
        RecordingDevice device(f.view->viewport()->size());
        f.view->viewport()->render(&device);
        // Joined without a separator, so that a text painted in several pieces is still found.
        const QString drawn = device.texts().join(QString());
        QVERIFY2(drawn.contains(QStringLiteral("<b>R&D</b> &amp; one two")), qPrintable(drawn));
        QVERIFY2(drawn.contains(command), qPrintable(drawn));
    }

    void longTextIsCutInTheMiddle() {
        Fixture f("R");
        // The command has 5 + 140 + 140 + 4 = 289 characters, far more than a view 200 pixels wide
        // can show. Its two ends differ, so the checks can tell that both survive around the
        // ellipsis.
        const QString command = "echo " + QString(140, u'a') + QString(140, u'z') + " END";
        f.store->update(BookmarkItem{.id = idFor("R"), .name = "R", .command = command});
        QCoreApplication::processEvents();
        f.view->resize(200, 300);
        QVERIFY(f.show());
        RecordingDevice device(f.view->viewport()->size());
        f.view->viewport()->render(&device);
        const auto texts = device.texts();
        // The name is drawn too, so the command is found by its beginning, which the cut must
        // leave intact.
        const auto line = std::find_if(texts.begin(), texts.end(), [](const QString &t) {
            return t.startsWith(QStringLiteral("echo a"));
        });
        QVERIFY2(line != texts.end(), qPrintable(texts.join(u'|')));
        QVERIFY(line->endsWith(QStringLiteral("zz END")));
        QVERIFY(line->contains(QChar(0x2026)));
        QVERIFY(line->size() < 100);
    }

    void unknownSymbolDrawsNoImage() {
        // Counts the images of one full painting in a fixture of its own. show() is not wrapped in
        // QVERIFY, because that macro returns without a value and this lambda returns a pair.
        const auto imagesFor = [](const QString &icon) {
            Fixture f("R");
            f.store->update(BookmarkItem{.id = idFor("R"), .name = "Named", .icon = icon});
            QCoreApplication::processEvents();
            f.view->show();
            RecordingDevice device(f.view->viewport()->size());
            f.view->viewport()->render(&device);
            return std::pair(device.images(), device.texts().join(QString()));
        };
        const auto [known, knownText] = imagesFor("terminal");
        const auto [unknown, unknownText] = imagesFor("no.such.symbol");
        // Only the difference counts: whatever other images are painted appear in both runs and
        // cancel out.
        QCOMPARE(known, unknown + 1);
        QVERIFY(unknownText.contains(QStringLiteral("Named")));
    }

    // A drag started with the mouse and dropped through the viewport's events;
    // the view removes nothing itself, the store's tree comes back a turn later.
    void dragThroughTheViewport_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("onto"); // "" for below the rows
        // 0 middle, -1 top, 1 bottom, 2 middle of the indentation, 3 bottom of a folder
        // collapsed first
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("result"); // "" for refused
        const QString same = kTree;
        QTest::newRow("onto a folder") << "A"
                                       << "F" << 0 << "F{a b A} Y G{H{h1} g1} Z";
        QTest::newRow("between two rows") << "A"
                                          << "b" << -1 << "F{a A b} Y G{H{h1} g1} Z";
        // The gap under F's row lies directly above a, so it means index 0 in F rather than the
        // place after F.
        QTest::newRow("under an expanded folder: its first place")
            << "A"
            << "F" << 1 << "F{A a b} Y G{H{h1} g1} Z";
        QTest::newRow("the lower band of a bookmark: below it")
            << "A"
            << "Y" << 1 << "F{a b} Y A G{H{h1} g1} Z";
        QTest::newRow("the lower band of a bookmark in a folder: below it there")
            << "Z"
            << "a" << 1 << "A F{a Z b} Y G{H{h1} g1}";
        // Collapsed, G shows no child below its row, so the same gap now means the place after G,
        // between G and Z.
        QTest::newRow("the lower band of a collapsed folder: below it")
            << "A"
            << "G" << 3 << "F{a b} Y G{H{h1} g1} A Z";
        QTest::newRow("onto a bookmark") << "Z"
                                         << "Y" << 0 << "A F{a b} Y Z G{H{h1} g1}";
        // The point is left of h1's text but still on its row, so Z lands where a drop on h1
        // itself would put it: behind it, in H.
        QTest::newRow("in the indentation of a nested row")
            << "Z"
            << "h1" << 2 << "A F{a b} Y G{H{h1 Z} g1}";
        QTest::newRow("below the rows") << "A"
                                        << "" << 0 << "F{a b} Y G{H{h1} g1} Z A";
        // This drop is accepted although the order stays the same, unlike the next one onto the
        // row itself, which is refused.
        QTest::newRow("the gap above itself") << "Y"
                                              << "Y" << -1 << same;
        QTest::newRow("onto its own row") << "Y"
                                          << "Y" << 0 << "";
        QTest::newRow("into itself") << "G"
                                     << "h1" << 0 << "";
    }
    void dragThroughTheViewport() {
        QFETCH(QString, source);
        QFETCH(QString, onto);
        QFETCH(int, band);
        QFETCH(QString, result);
        Fixture f(kTree);
        QVERIFY(f.show());
        QWidget *viewport = f.view->viewport();
        if (band == 3)
            f.view->collapse(f.index(onto));
        const QRect target = f.view->visualRect(f.index(onto));
        // Edge points lie one pixel inside the row, as QRect::bottom() is its last pixel: a row 38
        // high from y = 100 to 137 is hit at 101 or 136.
        const QPoint at = onto.isEmpty() ? f.below()
                          : band < 0     ? QPoint(target.center().x(), target.top() + 1)
                          : band == 1 || band == 3
                              ? QPoint(target.center().x(), target.bottom() - 1)
                          : band == 2    ? QPoint(2, target.center().y())
                                         : target.center();
        bool moveAccepted = false, dropAccepted = false;
        QString carried;
        int runs = 0;
        // The view passes its drag to this function, which plays the receiving side: it sends
        // enter, move and drop to the viewport and returns the action taken.
        f.view->setDragRunner([&](QDrag *drag) {
            ++runs;
            const QMimeData *data = drag->mimeData();
            carried = data->text();
            const auto actions = Qt::MoveAction | Qt::CopyAction;
            QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            moveAccepted = move.isAccepted();
            // After a refused move there is no drop, so dropAccepted stays false and the drag ends
            // without an action.
            if (!moveAccepted)
                return Qt::IgnoreAction;
            QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &drop);
            dropAccepted = drop.isAccepted();
            return drop.dropAction();
        });

        const QPoint start = f.centre(source);
        // The first move of 3 pixels is shorter than Qt's default drag distance of 10, the second
        // of 30 is beyond it. The drag runs inside one of these calls, before the release is sent.
        sendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, start + QPoint(0, 3), Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, start + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, start + QPoint(0, 30), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(runs, 1);
        QCOMPARE(carried, UuidText::format(idFor(source)));
        QCOMPARE(moveAccepted, !result.isEmpty());
        QCOMPARE(dropAccepted, !result.isEmpty());
        QCOMPARE(shape(f.view->nodes()), kTree); // not touched by the view itself
        QCoreApplication::processEvents();
        // For a refused drop the tree alone would not show that the store was left out, since the
        // store writes its file even for an edit without effect. Hence the check below that no
        // file exists.
        QCOMPARE(shape(f.view->nodes()), result.isEmpty() ? kTree : result);
        if (!result.isEmpty())
            QCOMPARE(shape(f.reloaded()), result);
        else
            QVERIFY(!f.saved());
    }

    // A store that announces its change at once still finds the view outside its
    // drop handling when the new tree is shown.
    void treeArrivingDuringADropIsShownAfterIt() {
        Fixture f(kTree, false);
        // The connection is direct, so setNodes() is called from inside dropMimeData(). The view
        // as context object ends the connection when the view goes.
        connect(f.store.get(), &BookmarkStore::rootChanged, f.view.get(),
                [&f] { f.view->setNodes(f.store->root()); });
        QSignalSpy resets(f.model(), &QAbstractItemModel::modelReset);
        const std::unique_ptr<QMimeData> data(OutlineDrop::makeMimeData(idsFor("A")));
        // Row -1 with F as parent means onto F itself, so A goes behind a and b.
        QVERIFY(f.model()->dropMimeData(data.get(), Qt::MoveAction, -1, 0, f.index("F")));
        // setNodes() has been called by now, but the reset waits for the next turn: resetting
        // earlier would invalidate indexes while the drop is still being handled.
        QCOMPARE(resets.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(shape(f.view->nodes()), QStringLiteral("F{a b A} Y G{H{h1} g1} Z"));
        QCOMPARE(f.expandedNames(), (QStringList{"F", "G", "H"}));
    }

    void keyboard() {
        Fixture f("A F{a} B");
        QVERIFY(f.show());
        f.click("A");
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QCOMPARE(f.selectedNames(), QStringList{"F"});
        // Return on a folder toggles it. The second press opens F again, which the next Down needs
        // in order to reach a.
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(!f.view->isExpanded(f.index("F")));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(f.view->isExpanded(f.index("F")));
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QCOMPARE(f.selectedNames(), QStringList{"a"});
        QCoreApplication::processEvents();
        QCOMPARE(f.view->selectedIds(), idSet("a"));

        // Keys the outline has no use for are left to the window.
        const std::pair<int, QString> keys[] = {
            {Qt::Key_X, "x"}, {Qt::Key_Space, " "}, {Qt::Key_Escape, QString()}};
        for (const auto &[key, text] : keys) {
            // Built by hand because the accepted flag is needed afterwards. A key event starts out
            // accepted, so a cleared flag shows that the view passed it on.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(f.view.get(), &press);
            QVERIFY(!press.isAccepted());
        }
        // The current row is the bookmark a, which has nothing to toggle, so here Return is left
        // to the window too.
        QKeyEvent onItem(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view.get(), &onItem);
        QVERIFY(!onItem.isAccepted());
        QCOMPARE(f.selectedNames(), QStringList{"a"});
    }

    // Covers 100 folders of 100 items each, then 60 folders inside one another. The trees go
    // straight to the view, and ids are read from the nodes because none is given from a name.
    void largeAndDeepTrees() {
        BookmarkList big;
        for (int folder = 0; folder < 100; ++folder) {
            BookmarkFolder f{.name = QStringLiteral("F%1").arg(folder)};
            for (int i = 0; i < 100; ++i)
                f.children.push_back(
                    BookmarkItem{.name = QStringLiteral("I%1.%2").arg(folder).arg(i)});
            big.push_back(std::move(f));
        }
        Fixture f("A");
        f.view->setNodes(big);
        QCOMPARE(f.expandedNames().size(), 100);
        const QUuid last = big.back().folder()->children.back().id();
        f.view->setSelectedIds({last});
        f.view->collapse(f.model()->indexOf(big.front().id()));
        // The new name makes the tree differ, so it is really reloaded. The collapsed first folder
        // leaves 99 expanded, and the selection follows the id to the new name.
        big.back().folder()->children.back().item()->name = "renamed";
        f.view->setNodes(big);
        QCOMPARE(f.expandedNames().size(), 99);
        QCOMPARE(f.selectedNames(), QStringList{"renamed"});

        BookmarkList deep{BookmarkItem{.name = "leaf"}};
        // Each pass wraps the list so far in one more folder, so D59 ends up outermost and the
        // leaf sits at level 61.
        for (int i = 0; i < 60; ++i)
            deep = {BookmarkFolder{.name = QStringLiteral("D%1").arg(i), .children = deep}};
        Fixture g("A");
        g.view->setNodes(deep);
        QCOMPARE(g.expandedNames().size(), 60);
        QModelIndex i = g.model()->index(0, 0);
        // Follows the first child until a node has no rows. That is the leaf, as each folder holds
        // exactly one node.
        while (g.model()->rowCount(i))
            i = g.model()->index(0, 0, i);
        QCOMPARE(i.data().toString(), QStringLiteral("leaf"));
        g.view->setSelectedIds({g.model()->idAt(i)});
        QCOMPARE(g.selectedNames(), QStringList{"leaf"});
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
REGISTER_TEST(OutlineViewTest, "outline_view")
#include "tst_outline_view.moc"
