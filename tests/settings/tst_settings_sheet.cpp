/*
 * Checks the settings sheet as a whole: how the selected tab in the shared state decides which tab
 * is built, and how the sheet closes from a window or a dialog. Tests write a tag to the state or
 * click a segment, then compare the sheet's branch, tab instance and chosen segment. An
 * unrecognised tag lands on the history branch with no segment chosen. Later tests go through the
 * application shell and switch the language while tabs are open. The state outlives a single
 * sheet, so a new sheet opens on the tag last set.
 */
#include "TestMain.h"
#include "helper_settings.h"

#include "core/ExecHistoryStore.h"
#include "core/Localization.h"
#include "core/SettingsState.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/HistoryTab.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsSheet.h"
#include "settings/ToolsSettingsTab.h"
#include "shell/AppDelegate.h"
#include "shell/RootViews.h"
#include "shell/ShellWindow.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using SettingsFormat::TabBranch;
using namespace SettingsTest;

namespace {

// Null if the sheet has no such child; callers use the result without a check.
SegmentedControl *picker(QWidget *view) {
    return view->findChild<SegmentedControl *>("tabPicker");
}
QPushButton *doneButton(QWidget *view) {
    return view->findChild<QPushButton *>("done");
}

} // namespace

// Holds only the fixture. The sheets are made inside the tests, so one on the stack is gone before
// cleanup() drops the services it was built with.
class SettingsSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> f;

private slots:
    void init() { f = std::make_unique<SettingsFixture>(); }
    void cleanup() {
        f.reset();
        LocalizationManager::shared().setLanguage(Language::english);
        // The factory set by theShellOpensTheSettingsOnHistory() captures this object and lives
        // outside it, so it must not stay behind after the test.
        RootViews::setSettingsFactory({});
    }

    // The branch travels as an int so that it fits a plain test column. A segment of -1 means that
    // none is chosen.
    void tabChoice_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("branch");
        QTest::addColumn<int>("segment");
        QTest::addColumn<QString>("tabName");
        QTest::newRow("general") << "general" << int(TabBranch::general) << 0 << "generalTab";
        QTest::newRow("tools") << "tools" << int(TabBranch::tools) << 1 << "toolsTab";
        QTest::newRow("history") << "history" << int(TabBranch::history) << 2 << "historyTab";
        // Tags are matched with their case: "History" is not "history". It reaches the history tab
        // only through the fallback, which is why no segment is chosen.
        QTest::newRow("case differs") << "History" << int(TabBranch::history) << -1 << "historyTab";
        QTest::newRow("empty") << "" << int(TabBranch::history) << -1 << "historyTab";
        QTest::newRow("unknown") << "x" << int(TabBranch::history) << -1 << "historyTab";
    }

    void tabChoice() {
        QFETCH(QString, tag);
        QFETCH(int, branch);
        QFETCH(int, segment);
        QFETCH(QString, tabName);
        // Set before the view is made, as the notification click does.
        f->state->setSelectedTab(tag);
        SettingsSheet view(f->services());
        // The size holds before the sheet is shown, so it does not come from a window's layout.
        QCOMPARE(view.size(), QSize(500, 520));
        QCOMPARE(int(view.currentBranch()), branch);
        QCOMPARE(view.currentTab()->objectName(), tabName);
        QCOMPARE(picker(&view)->currentIndex(), segment);
        // The formatter is asked directly as well, so a wrong mapping can be told from a sheet
        // that does not follow it.
        QCOMPARE(int(SettingsFormat::branchFor(tag)), branch);
    }

    void followsTheStateAndRebuildsOnlyOnABranchChange() {
        SettingsSheet view(f->services());
        QCOMPARE(view.currentBranch(), TabBranch::general);
        // QPointer turns null when the widget is destroyed, which is how the deletion of the old
        // tab is seen below.
        QPointer<QWidget> general = view.currentTab();

        f->state->setSelectedTab("tools");
        QCOMPARE(view.currentBranch(), TabBranch::tools);
        QCOMPARE(picker(&view)->currentIndex(), 1);
        QTRY_VERIFY(!general); // the tab that was left is gone

        f->state->setSelectedTab("history");
        // Kept as a guarded pointer, so the instance checks below would see null if the tab had
        // been rebuilt and deleted.
        QPointer<QWidget> history = view.currentTab();
        QVERIFY(qobject_cast<HistoryTab *>(history));
        // Same branch: the same tab instance, only the segment changes.
        f->state->setSelectedTab("x");
        QCOMPARE(view.currentTab(), history.data());
        // The branch and the segment are separate results: "x" keeps the history tab but clears
        // the choice in the picker.
        QCOMPARE(picker(&view)->currentIndex(), -1);
        f->state->setSelectedTab("history");
        QCOMPARE(view.currentTab(), history.data());
        QCOMPARE(picker(&view)->currentIndex(), 2);
    }

    void aSegmentClickWritesTheStateAndTwoViewsFollowEachOther() {
        SettingsSheet a(f->services());
        SettingsSheet b(f->services());
        // The spy is on the state both sheets share, so it counts writes whichever sheet they come
        // from.
        QSignalSpy changes(f->state.get(), &SettingsState::selectedTabChanged);
        picker(&a)->segment(1)->click();
        QCOMPARE(f->state->selectedTab(), QString("tools"));
        // One click is one change. If the second sheet answered by writing a different tag back,
        // the count would be higher.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(a.currentBranch(), TabBranch::tools);
        QCOMPARE(b.currentBranch(), TabBranch::tools);
        QCOMPARE(picker(&b)->currentIndex(), 1);
        // Clicking the chosen segment keeps it chosen.
        picker(&b)->segment(1)->click();
        // A click on a checkable button would normally uncheck it, which would leave the picker
        // without a choice while the state still says "tools".
        QCOMPARE(picker(&b)->segment(1)->isChecked(), true);
        QCOMPARE(f->state->selectedTab(), QString("tools"));
    }

    // The application's window reads the run history when its History tab first
    // shows, not when the window is made: a run recorded meanwhile is there. (The
    // history is the process's own; no other test here may read it first.)
    void theApplicationHistoryIsReadWhenItsTabFirstShows() {
        const QString path = ExecHistoryStore::defaultPath();
        // A file left by an earlier run would add its rows to the count of 2 expected below.
        QFile::remove(path);
        // The store is a temporary that ends with this statement, so the run reaches the sheet
        // through the file and not through a shared object.
        ExecHistoryStore(path, f->clock).add(f->record("before", "", 0));
        // Must come before the sheet is made: opening straight on History would read the file
        // before the second run is in it.
        SettingsState::shared().setSelectedTab("general");
        // Built without services, so it uses the application's own state and history and not the
        // fixture's.
        SettingsSheet view;
        QCOMPARE(view.currentBranch(), TabBranch::general);
        ExecHistoryStore(path, f->clock).add(f->record("meanwhile", "", 0));

        SettingsState::shared().setSelectedTab("history");
        auto *history = qobject_cast<HistoryTab *>(view.currentTab());
        QVERIFY(history);
        // Both runs are there, so the second store kept what the first one had written, and the
        // tab read the file after both.
        QCOMPARE(history->list()->model()->rowCount(), 2);
        QCOMPARE(history->list()->model()->index(0, 0).data().toString(), QString("meanwhile"));
        // This state is the process's own and cleanup() does not reset it, so the test puts it
        // back on General itself.
        SettingsState::shared().setSelectedTab("general");
    }

    void leavingHistoryForgetsTheExpandedRow() {
        f->history->add(f->record("a", "out", 0));
        f->state->setSelectedTab("history");
        SettingsSheet view(f->services());
        auto *history = qobject_cast<HistoryTab *>(view.currentTab());
        // toggle() expands the row by its id without a mouse click, so the sheet need not be
        // shown.
        history->toggle(f->history->records().first().id);
        QVERIFY(history->expandedID());
        f->state->setSelectedTab("tools");
        f->state->setSelectedTab("history");
        auto *fresh = qobject_cast<HistoryTab *>(view.currentTab());
        QVERIFY(fresh && fresh != history);
        // The expanded id lives in the tab and not in the state, so a rebuilt tab starts with
        // none.
        QVERIFY(!fresh->expandedID());
        QVERIFY(!fresh->list()->outputText());
    }

    void doneClosesTheStandaloneWindowThroughItsClosing() {
        auto *view = new SettingsSheet(f->services());
        ShellWindow window(view);
        // Connected before the click, since a spy records only what is emitted after it is made.
        QSignalSpy closing(&window, &ShellWindow::closing);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(doneButton(view)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Escape));
        QVERIFY(clickVisible(doneButton(view)));
        // Exactly one closing signal: Done goes through the window's own closing and does not just
        // hide it.
        QCOMPARE(closing.size(), 1);
        QVERIFY(!window.isVisible());
    }

    void ctrlEscapeClosesASheet() {
        QWidget parent;
        parent.resize(760, 780);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The dialog deletes itself on closing, so the test holds it by a guarded pointer and
        // later checks that it is null.
        QPointer<QDialog> sheet = new QDialog(&parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new SettingsSheet(f->services());
        // Adding the view to the layout makes it a child of the dialog, so it is deleted together
        // with it.
        layout->addWidget(view);
        QSignalSpy finished(sheet.data(), &QDialog::finished);
        sheet->open();
        // Shortcuts work only in the active window, so the key press has to wait for activation.
        QApplication::setActiveWindow(sheet);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        // The key goes to the dialog, not to the Done button, so the shortcut must be found from
        // anywhere in the sheet.
        QTest::keyClick(sheet, Qt::Key_Escape, Qt::ControlModifier);
        QTRY_COMPARE(finished.size(), 1);
        QTRY_VERIFY(!sheet);
    }

    void theShellOpensTheSettingsOnHistory() {
        // What a click on a run's notification does: History first, then the window.
        RootViews::setSettingsFactory([this] { return new SettingsSheet(f->services()); });
        // The delegate gets the fixture's state, the same one the factory's sheets follow through
        // f->services().
        AppDelegate delegate(AppDelegate::Environment{.settings = f->state.get()});
        delegate.openSettings();
        auto *view = qobject_cast<SettingsSheet *>(delegate.settingsWindow()->rootView());
        QVERIFY(view);
        QCOMPARE(view->currentBranch(), TabBranch::general);
        f->state->setSelectedTab("history");
        delegate.openSettings();
        // Opening again while the window exists reuses it. The view is the same object and has
        // moved to History through the state.
        QCOMPARE(delegate.settingsWindow()->rootView(), view);
        QCOMPARE(view->currentBranch(), TabBranch::history);

        // Done forgets the window; the next opening builds a new view on History.
        QVERIFY(clickVisible(doneButton(view)));
        // Checked before the next opening, because openSettings() would reuse a window that was
        // still known.
        QVERIFY(!delegate.settingsWindow());
        delegate.openSettings();
        auto *again = qobject_cast<SettingsSheet *>(delegate.settingsWindow()->rootView());
        QVERIFY(again);
        QCOMPARE(again->currentBranch(), TabBranch::history);
    }

    // Every tab keeps its state through a language switch and shows the new texts.
    void aLanguageSwitchRetranslatesEveryTabInPlace() {
        // Both items are old enough and unclicked, so they match the default cleanup rule and give
        // the Tools tab two candidates.
        f->addItem("old", 40, 0);
        f->addItem("older", 50, 0);
        f->history->add(f->record("run", "", 0));
        SettingsSheet view(f->services());

        // General.
        auto *general = qobject_cast<GeneralSettingsTab *>(view.currentTab());
        QVERIFY(general);
        QCOMPARE(view.windowTitle(), QString("Settings")); // the title of the sheet around it
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(view.windowTitle(), QString("设置"));
        // The same instance after the switch: texts are replaced in place and the tab is not
        // rebuilt, so its state survives.
        QCOMPARE(view.currentTab(), general);
        QCOMPARE(picker(&view)->segment(0)->text(), QString("通用设置"));
        QCOMPARE(picker(&view)->segment(2)->text(), QString("执行历史"));
        QCOMPARE(doneButton(&view)->text(), QString("完成"));
        // Checked again because setting a button's text in Qt also resets its shortcut, so the
        // shortcut has to be set anew after each change of text.
        QCOMPARE(doneButton(&view)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Escape));
        QCOMPARE(general->findChild<QLabel *>("languageNote")->text(),
                 QString("修改后重启应用完全生效。"));
        QCOMPARE(general->findChild<QPushButton *>("checkNow")->text(), QString("立即检查"));
        // Back to English, so the next tab is built in English and the switch then has texts to
        // change.
        LocalizationManager::shared().setLanguage(Language::english);

        // Tools, with one candidate unpicked.
        f->state->setSelectedTab("tools");
        auto *tools = qobject_cast<ToolsSettingsTab *>(view.currentTab());
        QVERIFY(tools);
        // One of the two candidates is unpicked, so the two counts below differ: 2 in the preview
        // text, 1 selected.
        tools->toggleSelection(tools->previewCandidates().first().id);
        const QSet<QUuid> picks = tools->selectedCandidateIDs();
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(view.currentTab(), tools);
        QCOMPARE(tools->selectedCandidateIDs(), picks);
        QCOMPARE(tools->findChild<QLabel *>("previewText")->text(), QString("将删除 2 个书签"));
        QCOMPARE(tools->findChild<QLabel *>("selectedCount")->text(), QString("已选 1 个"));
        QCOMPARE(tools->findChild<QPushButton *>("deleteSelected")->text(), QString("删除选中"));
        LocalizationManager::shared().setLanguage(Language::english);

        // History, with its row expanded.
        f->state->setSelectedTab("history");
        auto *history = qobject_cast<HistoryTab *>(view.currentTab());
        QVERIFY(history);
        const QUuid id = f->history->records().first().id;
        history->toggle(id);
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(view.currentTab(), history);
        QCOMPARE(history->expandedID(), std::optional<QUuid>(id));
        // The run has no output, so the box shows the placeholder, which must change language too
        // although the row stays expanded.
        QCOMPARE(history->list()->outputText()->toPlainText(), QString("无输出"));
        QCOMPARE(history->findChild<QLabel *>("footerText")->text(), QString("1 个书签"));
        QCOMPARE(history->findChild<QPushButton *>("clearAll")->text(), QString("清空记录"));
    }
};

// The name under which the test program knows this class.
REGISTER_TEST(SettingsSheetTest, "settings_sheet")
#include "tst_settings_sheet.moc"
