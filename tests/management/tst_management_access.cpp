/*
 * Drives the management window as a keyboard or screen reader user would, with key events, focus
 * changes and queries to the accessibility interfaces. A test builds a Window, usually selects a
 * node by id to open its editor, calls pump() after a change and then looks widgets up by object
 * name. Key events go to whichever widget has the focus, so the tests that send keys first make
 * the window active. Expected neighbours and names rest on the sample tree: folder A holds a1 and
 * folder B, B holds b1, and t follows A at the top level.
 */
#include "TestMain.h"
#include "helper_management_window.h"

#include "controls/BookmarkOutlineView.h"
#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "core/Localization.h"
#include "management/BookmarkListPanel.h"
#include "management/EditorKit.h"

#include <QAccessible>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QToolButton>

using namespace ManagementWindowTest;

namespace {

QString accessibleName(QWidget *widget) {
    // A widget without an interface gives an empty name, so the caller's comparison fails instead
    // of crashing.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The widgets Tab visits from `from` on, until it comes back or leaves `scope`.
QList<QWidget *> tabStops(QWidget *from, int count) {
    // The result starts with `from` and has `count` entries, for a count of at least one. Nothing
    // ends the walk early: if Tab comes round, a widget is listed twice.
    QList<QWidget *> stops{from};
    from->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < count; ++i) {
        // The focus is asked for anew on each pass, because the key must go to the widget the last
        // Tab reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    return stops;
}

} // namespace

// What a keyboard and screen reader user meets in the management window: every
// control named from the texts the user sees, in the current language, and Tab in
// the order things are shown.
class ManagementAccessTest : public QObject {
    Q_OBJECT

private slots:
    void init() { LocalizationManager::shared().setLanguage(Language::english); }
    // The language belongs to a shared object, so it is also put back after the last test, for
    // whatever runs next.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void controlsAreNamed_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const int en = int(Language::english);
        const int zh = int(Language::simplifiedChinese);
        QTest::newRow("add bookmark") << en << "addBookmark"
                                      << "Add bookmark to selected location";
        QTest::newRow("add folder") << en << "addFolder"
                                    << "Add folder to selected location";
        QTest::newRow("delete") << en << "deleteSelected"
                                << "Delete selected";
        QTest::newRow("settings") << en << "settings"
                                  << "Settings";
        QTest::newRow("search") << en << "searchField"
                                << "Search bookmarks...";
        QTest::newRow("clear search") << en << "clearSearch"
                                      << "Clear search";
        QTest::newRow("editor name") << en << "name"
                                     << "Name";
        QTest::newRow("editor command") << en << "commandText"
                                        << "Command";
        QTest::newRow("editor mode") << en << "modePicker"
                                     << "Edit Mode";
        QTest::newRow("editor action type") << en << "typePicker"
                                            << "Action Type";
        // This text is not compared: the test replaces it with the icon the button displays at
        // that moment.
        QTest::newRow("icon field") << en << "iconPicker"
                                    << "the icon shown";
        // The Chinese rows switch the language after the window is built and filled, so they check
        // that existing widgets are renamed, not just that new ones are named correctly.
        QTest::newRow("settings, Chinese") << zh << "settings"
                                           << "设置";
        QTest::newRow("clear search, Chinese") << zh << "clearSearch"
                                               << "清除搜索";
        QTest::newRow("editor name, Chinese") << zh << "name"
                                              << "名称";
    }
    void controlsAreNamed() {
        QFETCH(int, language);
        QFETCH(QString, control);
        QFETCH(QString, name);
        Window w;
        // A bookmark is open in the editor, with something searched.
        w.view->setSelectedIDs(ids({"t"}));
        pump();
        // Gives clearSearch something to clear before it is looked up.
        w.view->listPanel()->findChild<QLineEdit *>("searchField")->setText("x");
        LocalizationManager::shared().setLanguage(Language(language));
        pump();
        // Searching from the host covers the list panel and the editor with one lookup.
        QWidget *widget = w.host->findChild<QWidget *>(control);
        QVERIFY2(widget, qPrintable(control));
        if (auto *icon = qobject_cast<IconPickerButton *>(widget))
            name = icon->displayIcon();
        QCOMPARE(accessibleName(widget), name);
    }

    // The folder picker below the outline shows only the folder's name; a screen reader
    // finds it labelled by the text before it.
    void addToPickerIsLabelled() {
        Window w;
        auto *picker = w.find<QToolButton>("addToMenu");
        QVERIFY(picker);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(picker);
        QStringList labels;
        for (const auto &[other, relation] : iface->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        // Comparing the whole list also demands that there is exactly one label.
        QCOMPARE(labels, QStringList{QStringLiteral("Add to:")});
    }

    // From the search field Tab goes to the outline before the toolbar below it; in the
    // editor the mode and action type come before the command and Save last.
    void tabFollowsTheReadingOrder() {
        Window w;
        QApplication::setActiveWindow(w.host.get());
        QVERIFY(QTest::qWaitForWindowActive(w.host.get()));
        auto *search = w.find<QLineEdit>("searchField");
        // With two stops asked for, the last one is where a single Tab leads.
        QCOMPARE(tabStops(search, 2).last(), w.view->listPanel()->outline());

        w.view->setSelectedIDs(ids({"t"}));
        pump();
        auto *name = w.find<QLineEdit>("name");
        QVERIFY(name);
        const QList<QWidget *> stops = tabStops(name, 8);
        // Gives the place in the walk, 0 for the name field itself and -1 for a widget that Tab
        // did not reach.
        auto at = [&](QWidget *widget) { return stops.indexOf(widget); };
        auto *modes = w.find<EditorKit::SegmentedPicker>("modePicker");
        auto *types = w.find<EditorKit::SegmentedPicker>("typePicker");
        // Only the chosen segment of each picker is looked for, as the one Tab should stop at.
        QWidget *mode = modes->segment(modes->currentIndex());
        QWidget *type = types->segment(types->currentIndex());
        QWidget *command = w.find<CommandTextEditor>("commandEditor")->textView();
        // The first test rules out both -1 and the starting field, and the others build on it.
        // Stops 2, 3 and 4 pass; a command that was not reached gives -1 and fails against the
        // type.
        QVERIFY2(
            at(mode) > 0 && at(type) > at(mode) && at(command) > at(type),
            qPrintable(QStringLiteral("%1 %2 %3").arg(at(mode)).arg(at(type)).arg(at(command))));
    }

    // The command's frame is its only border: it shows the focus ring while the text
    // has the focus, in the editor and in the add sheet alike.
    void commandFrameShowsFocus_data() {
        QTest::addColumn<bool>("inSheet");
        QTest::newRow("editor") << false;
        QTest::newRow("add sheet") << true;
    }
    void commandFrameShowsFocus() {
        QFETCH(bool, inSheet);
        Window w;
        // Editor and sheet use the same object names, so each lookup below starts from the one
        // under test.
        QWidget *root = w.host.get();
        if (inSheet) {
            w.view->tryAddItem(std::nullopt);
            pump();
            QVERIFY(w.view->sheet());
            root = w.view->sheet();
        } else {
            w.view->setSelectedIDs(ids({"t"}));
            pump();
        }
        QApplication::setActiveWindow(root->window());
        QVERIFY(QTest::qWaitForWindowActive(root->window()));
        auto *frame = root->findChild<QFrame *>("commandFrame");
        auto *name = root->findChild<QLineEdit *>("name");
        QVERIFY(frame && name);
        QWidget *text = root->findChild<CommandTextEditor *>("commandEditor")->textView();
        const QColor window = frame->palette().color(QPalette::Window);
        // The strongest contrast across the left edge, at mid-height.
        auto edge = [&] {
            QImage image = frame->grab().toImage();
            // 1.0 is the ratio of two equal colours, the lowest there is, so any visible line
            // raises it.
            double best = 1.0;
            // Looks at the two outermost pixel columns, so a line is found in either of them.
            for (int x = 0; x < 2; ++x)
                best = std::max(best, WidgetKit::contrastRatio(
                                          image.pixelColor(x, image.height() / 2), window));
            return best;
        };
        name->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(name->hasFocus());
        QVERIFY2(edge() < 3.0, qPrintable(QString::number(edge())));
        // Kept to check later that drawing the ring does not push the text aside.
        const QPoint textAt = text->mapTo(frame, QPoint(0, 0));
        QTest::keyClick(name, Qt::Key_Tab, Qt::NoModifier);
        // Up to six more Tabs after the first; the limit ends the loop if the text cannot be
        // reached, and the check below then fails.
        for (int i = 0; i < 6 && QApplication::focusWidget() != text; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), text);
        QVERIFY2(edge() >= 3.0, qPrintable(QString::number(edge())));
        QCOMPARE(text->mapTo(frame, QPoint(0, 0)), textAt);
        // In the command text Tab has to move the focus on, not insert a tab character, or a
        // keyboard user could not get out.
        QTest::keyClick(text, Qt::Key_Tab);
        QVERIFY(!text->hasFocus());
        QVERIFY2(edge() < 3.0, qPrintable(QString::number(edge())));
    }

    // Save or Reset pressed by key turns itself off; the focus stays in the editor, on
    // its name, instead of jumping to the next control round the window.
    void focusStaysInTheEditorAfterSaveOrReset_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("button");
        QTest::newRow("bookmark, Save") << "t"
                                        << "save";
        QTest::newRow("bookmark, Reset") << "t"
                                         << "reset";
        QTest::newRow("folder, Save") << "B"
                                      << "save";
        QTest::newRow("folder, Reset") << "B"
                                       << "reset";
    }
    void focusStaysInTheEditorAfterSaveOrReset() {
        QFETCH(QString, node);
        QFETCH(QString, button);
        Window w;
        QApplication::setActiveWindow(w.host.get());
        QVERIFY(QTest::qWaitForWindowActive(w.host.get()));
        // B lies inside A, so its row shows only once A is open.
        w.view->listPanel()->outline()->expandAll();
        // The bytes from qPrintable() last only until the end of the statement, so they are passed
        // on directly and not kept.
        w.view->setSelectedIDs(ids({qPrintable(node)}));
        pump();
        auto *name = w.find<QLineEdit>("name");
        QVERIFY(name);
        name->setFocus(Qt::TabFocusReason);
        // Focus arriving by Tab selects the whole text of a QLineEdit. End drops that selection,
        // so the "2" is appended and does not replace the name.
        QTest::keyClick(name, Qt::Key_End);
        QTest::keyClicks(name, "2");
        pump();
        auto *pressed = w.find<QPushButton>(qPrintable(button));
        // The typed change must have enabled the button; a disabled one cannot take the focus.
        QVERIFY(pressed && pressed->isEnabled());
        for (int i = 0; i < 12 && QApplication::focusWidget() != pressed; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QTest::keyClick(pressed, Qt::Key_Space);
        pump();
        // Neither button may add or remove a top-level node.
        QCOMPARE(w.store->root().size(), sampleTree().size());
        QVERIFY(!pressed->isEnabled());
        // Qt moves the focus on when the widget holding it is disabled, so the editor has to bring
        // it back to the name.
        QCOMPARE(QApplication::focusWidget(), w.find<QLineEdit>("name"));
        // For t, Save leaves "t2" and Reset brings back "t".
        QCOMPARE(w.find<QLineEdit>("name")->text(), node + (button == "save" ? "2" : ""));
    }

    // After Delete in the outline the row beside the deleted one is current, so the
    // arrows go on from there.
    void deleteByKeyLeavesTheNeighbourCurrent_data() {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("current");
        QTest::newRow("the next row") << "a1"
                                      << "B";
        // "Before" means among its siblings. With all folders open the row right above t is b1,
        // yet A, the previous node on the same level, becomes current.
        QTest::newRow("the last row: the one before") << "t"
                                                      << "A";
        QTest::newRow("an only child: its folder") << "b1"
                                                   << "B";
    }
    void deleteByKeyLeavesTheNeighbourCurrent() {
        QFETCH(QString, deleted);
        QFETCH(QString, current);
        Window w;
        QApplication::setActiveWindow(w.host.get());
        QVERIFY(QTest::qWaitForWindowActive(w.host.get()));
        BookmarkOutlineView *outline = w.view->listPanel()->outline();
        outline->expandAll();
        w.view->setSelectedIDs(ids({qPrintable(deleted)}));
        pump();
        outline->setFocus();
        // Selecting by id must also have set the current row, the starting point for the key
        // press.
        QCOMPARE(outline->model()->data(outline->currentIndex()).toString(), deleted);
        QTest::keyClick(outline, Qt::Key_Delete);
        pump();
        // The key alone must remove the node from the store, not just from the view.
        QVERIFY(!findNode(idOf(deleted), w.store->root()));
        // Asked for again, so the checks read the outline the panel holds after the deletion.
        outline = w.view->listPanel()->outline();
        QVERIFY(outline->currentIndex().isValid());
        QCOMPARE(outline->model()->data(outline->currentIndex()).toString(), current);
    }

    // A sheet's window is titled with its heading, in the current language.
    void sheetsCarryTheirHeading() {
        Window w;
        w.view->showAddFolderSheet();
        pump();
        QVERIFY(w.view->sheet());
        QCOMPARE(w.view->sheet()->windowTitle(), QStringLiteral("Add Folder"));
        QCOMPARE(accessibleName(w.inSheet<QLineEdit>("name")), QStringLiteral("Folder Name *"));
        // Switched while the sheet is open, so its title and field names must follow in place.
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        pump();
        QCOMPARE(w.view->sheet()->windowTitle(), L("addFolder.title"));
        QCOMPARE(accessibleName(w.inSheet<QLineEdit>("name")), L("addFolder.name"));
        // The first sheet has to be gone before the next is opened, or sheet() could still give
        // the old one.
        w.view->sheet()->close();
        pump();
        LocalizationManager::shared().setLanguage(Language::english);
        w.view->tryAddItem(std::nullopt);
        pump();
        QVERIFY(w.view->sheet());
        QCOMPARE(w.view->sheet()->windowTitle(), L("addItem.title"));
        QCOMPARE(accessibleName(w.inSheet<QLineEdit>("name")), L("addItem.name"));
        // The name is read from the inner text view, since that is the widget that takes the
        // focus.
        QCOMPARE(accessibleName(w.inSheet<CommandTextEditor>("commandEditor")->textView()),
                 L("addItem.cmd"));
    }
};

REGISTER_TEST(ManagementAccessTest, "management_access")
#include "tst_management_access.moc"
