/*
 * Drives the management window end to end, from the application's opening call to the bookmark
 * file on disk. The view comes from the factory in RootViews; clicks and typed text go through
 * toolbar, sheets and editor into BookmarkStore::shared(), and a second store reads the saved file
 * back. Both tests install the factory before opening and take it out at the end. They share one
 * store, so neither can count on a particular tree at its start.
 */
#include "TestMain.h"
#include "helper_management_window.h"

#include "controls/BookmarkOutlineView.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/BookmarkEditView.h"
#include "management/BookmarkListPanel.h"
#include "management/DetailPanel.h"
#include "shell/AppDelegate.h"
#include "shell/RootViews.h"
#include "shell/ShellWindow.h"

#include <QToolButton>

using namespace ManagementWindowTest;

namespace {

// The view is found among the top-level widgets: the first visible ShellWindow whose root view is
// a ManagementView. Without one the result is null, so callers check it before use.
ManagementView *openWindow(AppDelegate &delegate) {
    delegate.openManagement();
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ShellWindow *>(top); window && window->isVisible())
            if (auto *view = qobject_cast<ManagementView *>(window->rootView()))
                return view;
    return nullptr;
}

// Clicks the outline's row that shows `name`, as the user does.
void clickRow(BookmarkOutlineView *outline, const QString &name) {
    QVERIFY(outline);
    // The search starts at the first top-level row, goes down into child rows and stops at one
    // hit. A name used twice would click whichever row is found first, so pass names that occur
    // once.
    const QModelIndexList hits =
        outline->model()->match(outline->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!hits.isEmpty(), qPrintable(name));
    // visualRect() is in viewport coordinates, so a row not scrolled into view could put the click
    // outside the viewport.
    outline->scrollTo(hits.first());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualRect(hits.first()).center());
    pump();
}

template <class T> T *inSheet(ManagementView *view, const char *name) {
    return view->sheet() ? view->sheet()->findChild<T *>(QString::fromUtf8(name)) : nullptr;
}

} // namespace

// The window as the application opens it, on the application's store in this run's
// private data folder.
class ManagementFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { LocalizationManager::shared().setLanguage(Language::english); }

    void addFolderThenBookmarkThenEdit() {
        RootViews::setManagementFactory([] { return new ManagementView; });
        AppDelegate delegate;
        ManagementView *view = openWindow(delegate);
        QVERIFY(view);
        pump();
        // Counted before the first change, because the tree may already hold nodes. With 4 at the
        // start the file must end with 5: the folder adds one and the bookmark goes inside it.
        const qsizetype topLevel = BookmarkStore::shared().root().size();

        // A folder at the top level.
        view->findChild<QToolButton *>(QStringLiteral("addFolder"))->click();
        pump();
        typeText(inSheet<QLineEdit>(view, "name"), QStringLiteral("Work & Play"));
        clickEnabled(inSheet<QPushButton>(view, "add"));
        pump();
        QVERIFY(!view->sheet());

        // Selected in the outline, it becomes the add target of the toolbar's button.
        clickRow(view->listPanel()->outline(), QStringLiteral("Work & Play"));
        // The bookmark button must wait for this: clicked before the target changed, it would put
        // Disk outside the new folder.
        QTRY_COMPARE(view->addTargetLabel(), QStringLiteral("Work & Play"));
        view->findChild<QToolButton *>(QStringLiteral("addBookmark"))->click();
        pump();
        typeText(inSheet<QLineEdit>(view, "name"), QStringLiteral("Disk"));
        typeText(inSheet<CommandTextEditor>(view, "commandEditor"), QStringLiteral("df -h /"));
        clickEnabled(inSheet<QPushButton>(view, "add"));
        pump();
        QVERIFY(!view->sheet());

        // Edited and saved in the bookmark editor.
        clickRow(view->listPanel()->outline(), QStringLiteral("Disk"));
        // The folder was selected until now, so the cast waits for the bookmark's own editor; the
        // pointer is read after that, or it could be the old one.
        QTRY_VERIFY(qobject_cast<BookmarkEditView *>(view->detailPanel()->editor()));
        QWidget *editor = view->detailPanel()->editor();
        typeText(editor->findChild<QLineEdit *>(QStringLiteral("name")), QStringLiteral(" usage"));
        clickEnabled(editor->findChild<QPushButton *>(QStringLiteral("save")));
        pump();

        // The application's store writes on its own thread: the file, once written.
        BookmarkStore::shared().waitForSaves();
        // A separate store reads the default path anew, so the checks below see what reached the
        // file, not the shared store's memory.
        const BookmarkList tree =
            BookmarkStore(BookmarkStore::defaultPath(), Clock::system()).root();
        QCOMPARE(qsizetype(tree.size()), topLevel + 1);
        const BookmarkFolder *work = tree.back().folder();
        QVERIFY(work);
        QCOMPARE(work->name, QStringLiteral("Work & Play"));
        QCOMPARE(work->icon, QStringLiteral("folder"));
        QCOMPARE(work->children.size(), 1u);
        const BookmarkItem *disk = work->children.front().item();
        QVERIFY(disk);
        QCOMPARE(disk->name, QStringLiteral("Disk usage"));
        QCOMPARE(disk->command, QStringLiteral("df -h /"));
        QCOMPARE(disk->actionType, BookmarkItem::ActionType::terminal);
        QCOMPARE(disk->clickCount, 0);
        QCOMPARE(tree, BookmarkStore::shared().root());
        RootViews::setManagementFactory({});
    }

    // Closing the window with a sheet open drops both; the next opening starts afresh.
    void closeWithSheetOpen() {
        RootViews::setManagementFactory([] { return new ManagementView; });
        AppDelegate delegate;
        ManagementView *view = openWindow(delegate);
        QVERIFY(view);
        view->setSearchText(QStringLiteral("zz"));
        view->findChild<QToolButton *>(QStringLiteral("addBookmark"))->click();
        pump();
        // A QPointer turns null when its object is destroyed, so the checks after closing prove
        // that the sheet and the view are deleted, not just hidden.
        QPointer<QDialog> sheet = view->sheet();
        QVERIFY(sheet);
        typeText(inSheet<QLineEdit>(view, "name"), QStringLiteral("Never"));
        QPointer<ManagementView> first = view;
        view->window()->close();
        pump();
        QVERIFY(!first);
        QVERIFY(!sheet);

        view = openWindow(delegate);
        QVERIFY(view);
        QVERIFY(!view->sheet());
        QVERIFY(view->state().searchText.isEmpty());
        // The top level is the place to look: with nothing selected the add target is the root, so
        // a bookmark added by mistake would be there.
        for (const BookmarkNode &node : BookmarkStore::shared().root())
            QVERIFY(node.name() != QStringLiteral("Never"));
        RootViews::setManagementFactory({});
    }
};

REGISTER_TEST(ManagementFlowTest, "management_flow")
#include "tst_management_flow.moc"
