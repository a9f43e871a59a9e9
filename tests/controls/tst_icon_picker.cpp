/*
 * Works the icon picker as a user or a screen reader does: the button opens a popup with a search
 * field over a grid of symbols, and a picked cell's name travels back to the button, which reports
 * it through selectionEdited and closes the popup. A selection set by the program is not reported.
 * Closing hides the popup at once but destroys it a little later, so several cases hold it in a
 * QPointer and wait for that to clear. The interface language is shared by the process and is put
 * back after each case.
 */
#include "TestMain.h"

#include "controls/IconCatalog.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "core/Localization.h"
#include "platform/WidgetKit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

struct PickerWindow {
    // Owns the button, which becomes its child through the layout.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    IconPickerButton *button = new IconPickerButton;

    PickerWindow() {
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(button);
        layout->addStretch();
        window->resize(420, 120);
    }
    bool showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    }
    // Call it only while the picker is closed, as a click on the button of an open picker closes
    // it. Returns null when the click opened nothing or the popup did not appear in time;
    // otherwise the popup belongs to the button and may vanish once closed.
    IconPickerPopup *open() {
        QTest::mouseClick(button, Qt::LeftButton);
        IconPickerPopup *popup = button->popup();
        if (popup && !QTest::qWaitForWindowExposed(popup))
            return nullptr;
        return popup;
    }
};

// Scrolls the grid so the cell sits below the pinned header; its viewport rectangle.
QRect revealCell(IconGridView *grid, const QString &name) {
    // A cell at 300 scrolls the grid to 240 and so shows 60 below the top edge. The scroll bar
    // limits the value to its range, so a cell near the top may stay higher than that.
    // visualRect() has to be asked after the scrolling, because its answer moves with it.
    for (const auto &cell : grid->gridLayout().cells)
        if (cell.name == name)
            grid->verticalScrollBar()->setValue(cell.rect.top() - 60);
    return grid->visualRect(name);
}

// Compares names exactly as the grid does not get to fold case or trim for the caller; a result
// above 1 would mean the chosen name occurs in more than one cell.
int highlightedCells(const IconGridView *grid) {
    int count = 0;
    for (const auto &cell : grid->gridLayout().cells)
        count += cell.name == grid->currentSelection() ? 1 : 0;
    return count;
}

} // namespace

class IconPickerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every case and every data row, failed ones too. Without it, a case
    // that switches to Chinese would break later ones that compare English texts.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void fieldShowsTheSelection_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("highlighted");
        // The button draws a default symbol for an empty selection, but the selection stays empty
        // and the grid must not present that symbol as chosen.
        QTest::newRow("empty") << ""
                               << "bookmark.fill" << 0;
        QTest::newRow("outside the catalog") << "globe"
                                             << "globe" << 0;
        QTest::newRow("catalog name") << "folder"
                                      << "folder" << 1;
        // Matching is by exact case: "Folder" is kept and shown as given, yet it does not mark the
        // cell "folder".
        QTest::newRow("case differs") << "Folder"
                                      << "Folder" << 0;
        QTest::newRow("markup") << "<b>x</b>"
                                << "<b>x</b>" << 0;
    }

    void fieldShowsTheSelection() {
        QFETCH(QString, selection);
        QFETCH(QString, shown);
        QFETCH(int, highlighted);
        PickerWindow w;
        QSignalSpy edits(w.button, &IconPickerButton::selectionEdited);
        w.button->setSelection(selection);
        QVERIFY(w.showActive());
        QCOMPARE(w.button->selection(), selection);
        QCOMPARE(w.button->displayIcon(), shown);
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        QCOMPARE(highlightedCells(popup->grid()), highlighted);
        // Neither setting the selection nor opening the picker counts as an edit, so an owner can
        // fill in the button without getting its own value back.
        QCOMPARE(edits.count(), 0);
    }

    void longNameIsDrawnWithoutGrowing() {
        PickerWindow w;
        // Far wider than the window's 420 pixels, so the button has to shorten or clip the name
        // instead of asking for more room.
        w.button->setSelection(QString(10000, u'x'));
        QVERIFY(w.showActive());
        QVERIFY(w.button->width() <= w.window->width());
        // grab() paints the button on the spot, so the long name really goes through the drawing
        // code.
        QVERIFY(!w.button->grab().isNull());
    }

    void markupNameIsShownAsText() {
        PickerWindow w;
        w.button->setSelection(QStringLiteral("<b>x</b>"));
        // Qt shows a tooltip that looks like markup as rich text. Escaping the name and wrapping
        // it in a qt tag makes the characters themselves visible.
        QCOMPARE(w.button->toolTip(), QStringLiteral("<qt>&lt;b&gt;x&lt;/b&gt;</qt>"));
    }

    void clickOnTheFieldWhileOpenCloses() {
        PickerWindow w;
        QVERIFY(w.showActive());
        QPointer<IconPickerPopup> popup = w.open();
        QVERIFY(popup);
        QTest::mouseClick(w.button, Qt::LeftButton);
        // The picker counts as closed right after the click, while the popup object goes only when
        // the event loop gets to it; hence the wait on the next line.
        QVERIFY(!w.button->isPickerShown());
        QTRY_VERIFY(!popup);
        QVERIFY(!w.button->popup());
    }

    void selectedCellIsFilledWithTheAccent() {
        PickerWindow w;
        w.button->setSelection(QStringLiteral("folder"));
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        IconGridView *grid = popup->grid();
        const auto &layout = grid->gridLayout();
        QCOMPARE(layout.sections.size(), size_t(8));
        const auto &files = layout.sections[1];
        // firstCell is an index into the flat list of cells that all sections share, so "folder"
        // is the first symbol of the second section.
        QCOMPARE(layout.cells[size_t(files.firstCell)].name, QStringLiteral("folder"));
        QVERIFY(grid->currentSelection() == QStringLiteral("folder"));
        // The rectangle is the cell's in the viewport; a point near its corner shows the fill.
        const QRect rect = revealCell(grid, QStringLiteral("folder"));
        // The colour is read from a picture of the viewport, so the cell must lie wholly inside
        // it.
        QVERIFY(grid->viewport()->rect().contains(rect));
        const QImage image = grid->viewport()->grab().toImage();
        // The picture is in device pixels and the rectangles in logical ones. At a ratio of 2, a
        // point at 18 is read from pixel 36.
        const qreal dpr = image.devicePixelRatio();
        const QColor corner =
            image.pixelColor(int((rect.left() + 8) * dpr), int((rect.top() + 8) * dpr));
        QCOMPARE(corner.rgb(), grid->palette().color(QPalette::Highlight).rgb());
        // A neighbour read from the same picture proves that the accent belongs to the chosen cell
        // and is not simply the background.
        const QRect other = grid->visualRect(QStringLiteral("folder.fill"));
        const QColor plain =
            image.pixelColor(int((other.left() + 8) * dpr), int((other.top() + 8) * dpr));
        QVERIFY(plain.rgb() != grid->palette().color(QPalette::Highlight).rgb());
    }

    // A symbol is picked without a mouse: Down from the search field enters the grid
    // at the chosen symbol (or the first result), the arrows move the current cell,
    // Return or Space picks it and closes the grid; Up from the top row goes back.
    void pickedByKeyboard_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("picked"); // empty: nothing is picked, the grid stays
        // Expected names come from the catalog itself, so a row states a position in the results
        // and not a fixed symbol.
        const auto star = IconCatalog::search(QStringLiteral("star"));
        const auto all = iconPickerSections(QString());
        QTest::newRow("first result, Return")
            << ""
            << "star" << QList<int>{Qt::Key_Down, Qt::Key_Return} << star.value(0);
        QTest::newRow("second result, Space")
            << ""
            << "star" << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Space} << star.value(1);
        // The current cell does not wrap round from the first one.
        QTest::newRow("left stops at the first")
            << ""
            << "star" << QList<int>{Qt::Key_Down, Qt::Key_Left, Qt::Key_Return} << star.value(0);
        // Right leads to column 1 and Down one row on, so the index is kColumns + 1: the tenth
        // symbol, with the eight cells a row that gridLayout() checks.
        QTest::newRow("down a row keeps the column")
            << ""
            << "" << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}
            << all[0].names.value(IconGridLayout::kColumns + 1);
        // "folder" opens the second section, so one step to the right from it is that section's
        // second name. Starting at the first cell of the grid would pick something else.
        QTest::newRow("starts at the chosen symbol")
            << "folder"
            << "" << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Return}
            << all[1].names.value(1);
        // Up hands the focus back to the search field, where L is then typed as text; nothing is
        // picked.
        QTest::newRow("up from the top row, then typing searches")
            << ""
            << "" << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_L} << QString();
    }
    void pickedByKeyboard() {
        QFETCH(QString, selection);
        QFETCH(QString, search);
        QFETCH(QList<int>, keys);
        QFETCH(QString, picked);
        PickerWindow w;
        w.button->setSelection(selection);
        QVERIFY(w.showActive());
        // Opened by keyboard too.
        w.button->setFocus();
        QTest::keyClick(w.button, Qt::Key_Space);
        QPointer<IconPickerPopup> popup = w.button->popup();
        QVERIFY(popup && QTest::qWaitForWindowExposed(popup));
        // The focus may reach the search field only after the popup is exposed; keys sent earlier
        // could go elsewhere.
        QTRY_COMPARE(QApplication::focusWidget(), popup->searchField());
        QSignalSpy edited(w.button, &IconPickerButton::selectionEdited);
        QTest::keyClicks(popup->searchField(), search);
        // The focus widget is asked for again before each key, because Down moves from the search
        // field into the grid and Up can move back.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (!picked.isEmpty()) {
            QCOMPARE(edited.size(), 1);
            QCOMPARE(edited.first().first().toString(), picked);
            QCOMPARE(w.button->selection(), picked);
            QTRY_VERIFY(!popup);
            return;
        }
        QVERIFY(popup);
        QCOMPARE(edited.size(), 0);
        QCOMPARE(QApplication::focusWidget(), popup->searchField());
        // One lower-case letter: Key_L is sent without Shift, and the field held nothing before
        // it.
        QCOMPARE(popup->searchField()->text(), QStringLiteral("l"));
    }

    // The current cell is drawn with a ring only while the grid has the focus.
    void currentCellIsMarkedWhileFocused() {
        PickerWindow w;
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        IconGridView *grid = popup->grid();
        QTest::keyClick(popup->searchField(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), grid);
        // With no symbol chosen, the grid is entered at its first cell.
        QCOMPARE(grid->currentCell(), 0);
        const QRect rect = grid->visualRect(grid->currentCellName());
        // Takes a new picture on every call and reads a point 2 pixels inside the left edge at
        // half height, where the ring runs and the symbol does not reach.
        auto ringPixel = [&] {
            const QImage image = grid->viewport()->grab().toImage();
            const qreal dpr = image.devicePixelRatio();
            return image.pixelColor(int((rect.left() + 2) * dpr), int(rect.center().y() * dpr));
        };
        const QColor ring = WidgetKit::focusRingColor(grid->palette());
        QCOMPARE(ringPixel().rgb(), ring.rgb());
        QVERIFY(WidgetKit::contrastRatio(ring, grid->palette().color(QPalette::Window)) >= 3.0);
        // The grid keeps its current cell, but the ring must go as soon as the focus is elsewhere.
        popup->searchField()->setFocus();
        QVERIFY(ringPixel().rgb() != ring.rgb());
    }

    // Screen readers see each cell as a list item named by its symbol, the current
    // one focused, and pick by a press; the field and the clear button are named.
    void cellsAndControlsAreAccessible() {
        PickerWindow w;
        w.button->setSelection(QStringLiteral("folder"));
        QVERIFY(w.showActive());
        // This interface belongs to the button, which outlives the popup, so it can still be used
        // after the picker closes. Those of the cells are not touched again after that.
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(w.button);
        QCOMPARE(field->role(), QAccessible::Button);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("folder"));
        QVERIFY(field->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        field->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QPointer<IconPickerPopup> popup = w.button->popup();
        QVERIFY(popup && popup->isVisible());
        QTest::keyClicks(popup->searchField(), QStringLiteral("star"));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(popup->clearButton())->text(QAccessible::Name),
            QStringLiteral("Clear search"));
        QVERIFY(popup->clearButton()->focusPolicy() & Qt::TabFocus);

        IconGridView *grid = popup->grid();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
        QCOMPARE(list->role(), QAccessible::List);
        const QStringList star = IconCatalog::search(QStringLiteral("star"));
        // The list's children are the results alone; a header counted as a child would shift every
        // index.
        QCOMPARE(list->childCount(), int(star.size()));
        QAccessibleInterface *second = list->child(1);
        QCOMPARE(second->role(), QAccessible::ListItem);
        QCOMPARE(second->text(QAccessible::Name), star[1]);
        QCOMPARE(second->parent(), list);
        QCOMPARE(list->indexOfChild(second), 1);
        // Both rect() and childAt() work in screen coordinates, so the centre needs no mapping.
        QVERIFY(list->childAt(second->rect().center().x(), second->rect().center().y()) == second);
        QTest::keyClick(popup->searchField(), Qt::Key_Down);
        QVERIFY(list->child(0)->state().focused);
        QVERIFY(!second->state().focused);

        QSignalSpy edited(w.button, &IconPickerButton::selectionEdited);
        // Cell 0 is the current one at this point, so a press that acted on the current cell and
        // not on its own would pick the wrong symbol.
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(edited.size(), 1);
        QCOMPARE(w.button->selection(), star[1]);
        QTRY_VERIFY(!popup);
        // The button's accessible name follows the new selection without the interface being
        // fetched again.
        QCOMPARE(field->text(QAccessible::Name), star[1]);
        // Switched while the picker is closed, so this checks the texts of a newly opened popup;
        // languageSwitchWhileOpen() covers one already on screen.
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        field->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(w.button->popup());
        QCOMPARE(QAccessible::queryAccessibleInterface(w.button->popup()->clearButton())
                     ->text(QAccessible::Name),
                 QStringLiteral("清除搜索"));
    }

    void openingStartsFreshWithTheSearchFocused() {
        PickerWindow w;
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        QVERIFY(w.button->isPickerShown());
        QTRY_COMPARE(QApplication::focusWidget(), popup->searchField());
        QCOMPARE(popup->grid()->sections().size(), size_t(8));
        // isVisibleTo() tells whether the button would show inside the popup. With no search text
        // there is nothing to clear, so it is hidden.
        QVERIFY(!popup->clearButton()->isVisibleTo(popup));
        // Both sides are screen coordinates: the popup starts at or below the lower edge of the
        // button and does not cover it.
        QVERIFY(popup->geometry().top() >=
                w.button->mapToGlobal(QPoint(0, w.button->height())).y());

        QTest::keyClicks(popup->searchField(), QStringLiteral("lock"));
        QCOMPARE(popup->grid()->sections().size(), size_t(1));
        // `popup` is assigned again below, so this second pointer is what shows that the first
        // popup was really destroyed.
        QPointer<IconPickerPopup> first = popup;
        QTest::keyClick(popup->searchField(), Qt::Key_Escape);
        QVERIFY(!w.button->isPickerShown());
        QTRY_VERIFY(!first);

        popup = w.open();
        QVERIFY(popup);
        // The search "lock" typed into the first popup must not carry over to this one.
        QCOMPARE(popup->searchField()->text(), QString());
        QCOMPARE(popup->grid()->sections().size(), size_t(8));
        QTRY_COMPARE(QApplication::focusWidget(), popup->searchField());
    }

    void searching() {
        PickerWindow w;
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        QTest::keyClicks(popup->searchField(), QStringLiteral("lock"));
        const auto sections = popup->grid()->sections();
        QCOMPARE(sections.size(), size_t(1));
        QCOMPARE(sections[0].title, QStringLiteral("Search Results"));
        QCOMPARE(sections[0].names.size(), 8);
        // The search also matches inside a word: "clockwise" contains "lock".
        QCOMPARE(sections[0].names.first(), QStringLiteral("arrow.clockwise"));
        QVERIFY(popup->clearButton()->isVisibleTo(popup));
        QVERIFY(popup->grid()->isVisibleTo(popup));
        QVERIFY(!popup->noResultsLabel()->isVisibleTo(popup));

        // A blank matches nothing: the empty results give way to the no-results text.
        popup->searchField()->clear();
        QTest::keyClick(popup->searchField(), Qt::Key_Space);
        // A search without hits still yields its one results section, with no names in it, so
        // emptiness has to be judged by the names and not by the number of sections.
        QCOMPARE(popup->grid()->sections().size(), size_t(1));
        QVERIFY(popup->grid()->sections()[0].names.isEmpty());
        QVERIFY(!popup->grid()->isVisibleTo(popup));
        QVERIFY(popup->noResultsLabel()->isVisibleTo(popup));
        QCOMPARE(popup->noResultsLabel()->text(), QStringLiteral("No matching icons"));
        // A single blank is text too, so it can be cleared although it finds nothing.
        QVERIFY(popup->clearButton()->isVisibleTo(popup));

        QTest::mouseClick(popup->clearButton(), Qt::LeftButton);
        QCOMPARE(popup->searchField()->text(), QString());
        QCOMPARE(popup->grid()->sections().size(), size_t(8));
        QVERIFY(popup->grid()->isVisibleTo(popup));
        QVERIFY(!popup->clearButton()->isVisibleTo(popup));
    }

    void clickOnACellWritesTheNameThenCloses() {
        PickerWindow w;
        w.button->setSelection(QStringLiteral("folder"));
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        bool openWhenWritten = false;
        // Records the state at the moment of the signal: the name is written first and the picker
        // closes after it, so a receiver still sees it open.
        connect(w.button, &IconPickerButton::selectionEdited, this,
                [&] { openWhenWritten = w.button->isPickerShown(); });
        QSignalSpy edits(w.button, &IconPickerButton::selectionEdited);
        IconGridView *grid = popup->grid();
        const QRect star = revealCell(grid, QStringLiteral("star"));
        // A click outside the viewport would hit no cell, so the scrolling is checked before the
        // mouse is used.
        QVERIFY(grid->viewport()->rect().contains(star));
        QCOMPARE(grid->nameAt(star.center()), QStringLiteral("star"));
        QTest::mouseMove(grid->viewport(), star.center());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, star.center());
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0).at(0).toString(), QStringLiteral("star"));
        QVERIFY(openWhenWritten);
        QCOMPARE(w.button->selection(), QStringLiteral("star"));
        QVERIFY(!w.button->isPickerShown());
        QTRY_VERIFY(!w.button->popup());
    }

    void escapeChangesNothing() {
        PickerWindow w;
        w.button->setSelection(QStringLiteral("gear"));
        QVERIFY(w.showActive());
        QSignalSpy edits(w.button, &IconPickerButton::selectionEdited);
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        QTest::keyClicks(popup->searchField(), QStringLiteral("star"));
        // One Escape closes the picker even with a search typed in; it does not merely clear the
        // field.
        QTest::keyClick(popup->searchField(), Qt::Key_Escape);
        QVERIFY(!w.button->isPickerShown());
        QCOMPARE(w.button->selection(), QStringLiteral("gear"));
        QCOMPARE(edits.count(), 0);
    }

    void languageSwitchWhileOpen() {
        PickerWindow w;
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        // Kept for comparison: a language switch translates the section titles, but the symbol
        // names are what gets stored and must stay the same.
        const QStringList names = popup->grid()->sections()[0].names;
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(w.button->accessibleDescription(), QStringLiteral("点击更换图标"));
        QCOMPARE(popup->grid()->sections()[0].title, QStringLiteral("开发 & 终端"));
        QCOMPARE(popup->grid()->sections()[0].names, names);
        // L() looks the text up in the language now set, so this fails if the open popup kept its
        // English placeholder.
        QCOMPARE(popup->searchField()->placeholderText(), L("icon.search.ph"));
        QTest::keyClicks(popup->searchField(), QStringLiteral("zzz"));
        QCOMPARE(popup->noResultsLabel()->text(), QStringLiteral("没有匹配的图标"));
    }

    void gridLayout() {
        const auto sections = iconPickerSections(QString());
        // Lays the sections out for a width of 400; the 22 comes back as the top of the first row,
        // the space its header takes.
        const auto layout = IconGridLayout::compute(sections, 400, 22);
        QCOMPARE(layout.cells.size(), size_t(223));
        // Eight cells to a row, 48 apart from a margin of 10, so the last one starts at 10 + 7 *
        // 48 = 346. The ninth cell then begins the second row.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(layout.cells[size_t(k)].rect.left(), 10 + k * 48);
        QCOMPARE(layout.cells[8].rect.top() - layout.cells[0].rect.top(), 48);
        QCOMPARE(layout.cells[0].rect.top(), 22);
        // 41 names: six rows, the next header 12 below the last.
        QCOMPARE(layout.sections[0].bottom, 22 + 6 * 44 + 5 * 4);
        QCOMPARE(layout.sections[1].header.top(), layout.sections[0].bottom + 12);

        // Starts at a value that is not expected below, so the 0 can only have been written by
        // pinnedSection().
        int headerY = 1;
        // Unscrolled, the first header stands in its natural place and none is pinned, which the
        // result -1 says.
        QCOMPARE(layout.pinnedSection(0, &headerY), -1);
        const int inThird = layout.sections[2].header.top() + 30;
        QCOMPARE(layout.pinnedSection(inThird, &headerY), 2);
        QCOMPARE(headerY, 0);
        // Near the end of a section the next one pushes its header out.
        const int nearEnd = layout.sections[2].bottom - 10;
        // Only 10 pixels of the section remain for a header 22 high, so it is drawn at 10 - 22 =
        // -12, its upper part out of view.
        QCOMPARE(layout.pinnedSection(nearEnd, &headerY), 2);
        QCOMPARE(headerY, -12);
        // A point under a header is no cell.
        QCOMPARE(layout.cellAt(QPoint(20, layout.sections[1].header.center().y())), -1);
        QCOMPARE(layout.cellAt(layout.cells[50].rect.center()), 50);
        // The height is that of the first row, but x = 5 lies in the left margin of 10.
        QCOMPARE(layout.cellAt(QPoint(5, layout.cells[0].rect.center().y())), -1);
    }

    void pinnedHeaderCoversTheCellsBeneath() {
        PickerWindow w;
        QVERIFY(w.showActive());
        IconPickerPopup *popup = w.open();
        QVERIFY(popup);
        IconGridView *grid = popup->grid();
        const auto &layout = grid->gridLayout();
        // 30 past the third header's natural place, so that header is pinned and the first row of
        // its section has begun to slide beneath it.
        grid->verticalScrollBar()->setValue(layout.sections[2].header.top() + 30);
        const QPoint top(
            grid->visualRect(layout.cells[size_t(layout.sections[2].firstCell)].name).center().x(),
            4);
        // The point lies on a cell as far as the layout goes, but the header is drawn over it
        // there, so a click must not pick a symbol the user cannot see.
        QCOMPARE(grid->nameAt(top), QString());
    }
};

REGISTER_TEST(IconPickerTest, "icon_picker")
#include "tst_icon_picker.moc"
