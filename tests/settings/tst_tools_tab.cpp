/*
 * Checks the cleanup tab: a rule of days and clicks read from the preferences, the candidates it
 * finds in the bookmark store, the picks among them, and the confirmed deletion. Tests fill the
 * store, open the tab, then step, click or change the store from outside and compare the texts,
 * checked rows and stored values. A rule change picks the candidates again, while a plain store
 * change leaves the picks alone. The time zone is set before the fixture is made and released
 * after it, because ages are counted in local days.
 */
#include "TestMain.h"
#include "helper_settings.h"

#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsSheet.h"
#include "settings/ToolsSettingsTab.h"

#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace SettingsTest;

namespace {

// The preference keys behind the two steppers. The tests use them both to store a rule beforehand
// and to see what the tab wrote.
const QString kDays = QStringLiteral("cleanup.days");
const QString kClicks = QStringLiteral("cleanup.clicks");

// Reduces the candidates to their paths and keeps their order, so one comparison checks both
// membership and sorting.
QStringList paths(const QList<BookmarkStore::CleanupCandidate> &candidates) {
    QStringList out;
    for (const auto &c : candidates)
        out << c.path;
    return out;
}

} // namespace

// The state of a test is three layers: zone, fixture, sheet. Each is made after the one it relies
// on and dropped before it.
class ToolsTabTest : public QObject {
    Q_OBJECT

    // Days are calendar days of the local zone; the fixture's edges are in UTC.
    std::unique_ptr<TimeZoneScope> zone;
    std::unique_ptr<SettingsFixture> f;
    // Filled by open(). A test that wants a second, fresh tab resets it first.
    std::unique_ptr<SettingsSheet> view;

    // The settings view, shown, on its Tools tab.
    ToolsSettingsTab *open() {
        return qobject_cast<ToolsSettingsTab *>(openTab(*f, view, "tools"));
    }
    // Null when there is no stepper of that name; callers use the result directly.
    static Stepper *stepper(QWidget *tab, const char *name) {
        return tab->findChild<Stepper *>(name);
    }
    static QString text(QWidget *tab, const char *name) {
        return tab->findChild<QLabel *>(name)->text();
    }
    static QPushButton *button(QWidget *tab, const char *name) {
        return tab->findChild<QPushButton *>(name);
    }
    // Does not scroll, so the row must already be inside the viewport. The tests click rows 0 to 3
    // only.
    static void clickRow(ToolsSettingsTab *tab, int row) {
        QListView *list = tab->previewList();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Counts by the model's check state, which is what the list draws. That makes it independent
    // of selectedCount(), and tests compare both.
    static int checkedRows(ToolsSettingsTab *tab) {
        int n = 0;
        QAbstractItemModel *m = tab->previewList()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            n += m->index(i, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1 : 0;
        return n;
    }

private slots:
    // The zone comes first, so the items and their ages are made under UTC whatever the machine is
    // set to.
    void init() {
        zone = std::make_unique<TimeZoneScope>("UTC");
        f = std::make_unique<SettingsFixture>();
    }
    void cleanup() {
        // The reverse of init(): the sheet uses the fixture, and the fixture was made under the
        // zone.
        view.reset();
        f.reset();
        zone.reset();
        LocalizationManager::shared().setLanguage(Language::english);
    }

    void defaultsAreShownAndNothingIsWrittenUntilAStep() {
        f->addItem("a", 40, 0);
        ToolsSettingsTab *tab = open();
        QVERIFY(tab);
        // Nothing is stored yet, so 30 and 5 are the defaults of the tab.
        QCOMPARE(stepper(tab, "daysStepper")->value(), 30);
        QCOMPARE(stepper(tab, "clicksStepper")->value(), 5);
        QCOMPARE(stepper(tab, "daysStepper")->findChild<QLabel *>("value")->text(), QString("30"));
        // Picks, renders and store changes write nothing.
        tab->clearSelection();
        f->addItem("b", 50, 0);
        // Lets the event loop run for a moment, so a write that was merely delayed would be caught
        // by the checks below.
        QTest::qWait(10);
        QVERIFY(!f->preferences->contains(kDays));
        QVERIFY(!f->preferences->contains(kClicks));

        QVERIFY(clickVisible(stepper(tab, "daysStepper")->incrementButton()));
        QCOMPARE(f->preferences->integer(kDays), std::optional<qint64>(31));
        // A step writes its own key only; the clicks value stays a default and is not stored along
        // with it.
        QVERIFY(!f->preferences->contains(kClicks));
        // A later tab shows the stored value.
        view.reset();
        tab = open();
        QCOMPARE(stepper(tab, "daysStepper")->value(), 31);
    }

    void stepperBounds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        // Also gives the direction of the step that must work: with true, increment is blocked and
        // decrement is tried.
        QTest::addColumn<bool>("up"); // the button that must do nothing
        QTest::addColumn<int>("shown");
        QTest::newRow("days at 1") << kDays << 1 << false << 1;
        QTest::newRow("days at 365") << kDays << 365 << true << 365;
        QTest::newRow("clicks at 1") << kClicks << 1 << false << 1;
        QTest::newRow("clicks at 999") << kClicks << 999 << true << 999;
        // Values put there by other means are used within the range and left alone.
        QTest::newRow("days below range") << kDays << -5 << false << 1;
        // 5000 is shown and used as 999, the upper end, and -5 in the row above as 1, the lower
        // end.
        QTest::newRow("clicks above range") << kClicks << 5000 << true << 999;
    }

    void stepperBounds() {
        QFETCH(QString, key);
        QFETCH(int, stored);
        QFETCH(bool, up);
        QFETCH(int, shown);
        f->preferences->set(key, stored);
        ToolsSettingsTab *tab = open();
        Stepper *s = stepper(tab, key == kDays ? "daysStepper" : "clicksStepper");
        QCOMPARE(s->value(), shown);
        // The value the rule uses is held to the same clamped number as the one on display.
        QCOMPARE(key == kDays ? tab->cleanupDays() : tab->cleanupClicks(), shown);
        QToolButton *blocked = up ? s->incrementButton() : s->decrementButton();
        // From here on this name hides the method open(), so the tab has to be opened before this
        // line.
        QToolButton *open = up ? s->decrementButton() : s->incrementButton();
        QVERIFY(!clickVisible(blocked));
        QCOMPARE(s->value(), shown);
        // Showing a clamped value must not write it back: with -5 stored, 1 is shown and -5 stays
        // in the preferences.
        QCOMPARE(f->preferences->integer(key), std::optional<qint64>(stored));
        QVERIFY(clickVisible(open));
        // The step starts from the value shown, not the one stored: -5 shows as 1 and becomes 2,
        // and 5000 shows as 999 and becomes 998.
        QCOMPARE(f->preferences->integer(key), std::optional<qint64>(shown + (up ? -1 : 1)));
    }

    // The rule as the tab reads it from the preferences, at its edges.
    void ruleBoundaries_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("expected");
        // Items: o31 (31 days, 4 clicks), o31c5 (31 days, 5 clicks), o29 (29 days, 0),
        // never (no opening, 0), exact (exactly 30 days, 0), edge (30 days and a second, 0).
        QTest::newRow("30 days, 5 clicks") << 30 << 5 << QStringList{"o31", "never", "edge"};
        // Clicks must be below the limit. With 6, o31c5 passes because 5 < 6; with 5 it fails
        // because 5 < 5 is false.
        QTest::newRow("30 days, 6 clicks")
            << 30 << 6 << QStringList{"o31", "o31c5", "never", "edge"};
        // With a limit of 1 only items without clicks pass, so o31 with its 4 clicks drops out.
        QTest::newRow("30 days, 1 click") << 30 << 1 << QStringList{"never", "edge"};
        // The age must exceed the limit: exact, at 30 days, now passes, while o29 sits right on 29
        // and stays out.
        QTest::newRow("29 days, 1 click") << 29 << 1 << QStringList{"never", "exact", "edge"};
        // An item that was never opened has no age to compare, so it matches even the longest
        // limit.
        QTest::newRow("365 days, 999 clicks") << 365 << 999 << QStringList{"never"};
        QTest::newRow("1 day, 999 clicks")
            << 1 << 999 << QStringList{"o31", "o31c5", "o29", "never", "exact", "edge"};
    }

    void ruleBoundaries() {
        QFETCH(int, days);
        QFETCH(int, clicks);
        QFETCH(QStringList, expected);
        f->addItem("o31", 31, 4);
        f->addItem("o31c5", 31, 5);
        f->addItem("o29", 29, 0);
        // Sorted as listed in the tree, whatever the order above.
        f->store->insert(f->item("exact", 30, 0));
        // One second as a fraction of a day, the smallest step past the limit that the rule has to
        // notice.
        f->store->insert(f->item("edge", 30 + 1.0 / 86400, 0));
        const QUuid never = f->addItem("never", std::nullopt, 0);
        // Moves "never" from the end to index 3, giving the tree order o31, o31c5, o29, never,
        // exact, edge. The expected lists follow that order.
        f->store->moveMultiple({never}, std::nullopt, 3);
        // Stored before the tab opens, because this test is about the rule as read at
        // construction.
        f->preferences->set(kDays, days);
        f->preferences->set(kClicks, clicks);
        ToolsSettingsTab *tab = open();
        QCOMPARE(paths(tab->previewCandidates()), expected);
        // A freshly opened tab has every candidate picked, so both counts equal the length of the
        // list.
        QCOMPARE(tab->selectedCount(), int(expected.size()));
        QCOMPARE(checkedRows(tab), int(expected.size()));
    }

    void previewSelectionAndRuleChanges() {
        const QUuid dev = f->addFolder("Dev");
        const QUuid tools = f->addFolder("Tools", dev);
        f->addItem("x", 40, 0, tools);
        f->addItem("top", std::nullopt, 0);
        f->addItem("c", 45, 1);
        f->addItem("d", 50, 4);
        // Opened one day ago, so it fails the 30-day limit although it has no clicks.
        f->addItem("recent", 1, 0);
        ToolsSettingsTab *tab = open();
        // Folders are walked in tree order, so the item nested two levels down comes first, with
        // its folder names in the path.
        QCOMPARE(paths(tab->previewCandidates()),
                 (QStringList{"Dev / Tools / x", "top", "c", "d"}));
        QCOMPARE(text(tab, "previewText"), QString("4 bookmarks will be deleted"));
        QCOMPARE(tab->findChild<QLabel *>("previewText")->palette().color(QPalette::WindowText),
                 SettingsStyle::orange());
        QCOMPARE(text(tab, "selectedCount"), QString("4 selected"));
        QCOMPARE(checkedRows(tab), 4);
        QCOMPARE(CleanupRowDelegate::metaLine(tab->previewCandidates()[1]),
                 QString("0 clicks · last opened never opened"));
        // The counterpart to the line above: an item with a last opening must not get the wording
        // for one without.
        QVERIFY(!CleanupRowDelegate::metaLine(tab->previewCandidates()[0]).contains("never"));

        // Two clicks on the same row take the pick away and give it back; the candidates stay the
        // same throughout.
        clickRow(tab, 1);
        QCOMPARE(text(tab, "selectedCount"), QString("3 selected"));
        QCOMPARE(checkedRows(tab), 3);
        clickRow(tab, 1);
        QCOMPARE(text(tab, "selectedCount"), QString("4 selected"));

        QVERIFY(clickVisible(button(tab, "clearSelection")));
        QCOMPARE(checkedRows(tab), 0);
        QVERIFY(!button(tab, "deleteSelected")->isEnabled());
        // Nothing picked: the result message and no question.
        tab->runSelected();
        QCOMPARE(text(tab, "previewText"), QString("No matching bookmarks"));
        QVERIFY(!tab->findChild<QMessageBox *>("cleanupConfirm"));
        QVERIFY(clickVisible(button(tab, "selectAll")));
        QCOMPARE(checkedRows(tab), 4);
        // Select All leaves the result message; a rule change clears it and picks all.
        QCOMPARE(text(tab, "previewText"), QString("No matching bookmarks"));
        // Unpicks a row first, so that the count of 3 below can come only from the rule change
        // picking everything again.
        clickRow(tab, 0);
        // The limit goes from 5 to 4, and "d" with exactly 4 clicks no longer passes, since 4 < 4
        // is false.
        QVERIFY(clickVisible(stepper(tab, "clicksStepper")->decrementButton()));
        QCOMPARE(paths(tab->previewCandidates()), (QStringList{"Dev / Tools / x", "top", "c"}));
        QCOMPARE(checkedRows(tab), 3);
        QCOMPARE(text(tab, "previewText"), QString("3 bookmarks will be deleted"));
    }

    // A row's last opening reads as a medium date (abbreviated month, full year) and a
    // short time without seconds, in the user's locale.
    void lastOpeningInMediumStyle_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US" << "Jan 26, 2026, 2:05 PM";
        QTest::newRow("en_GB") << "en_GB" << "26 Jan 2026, 14:05";
        QTest::newRow("C") << "C" << "26 Jan 2026, 14:05";
        QTest::newRow("zh_CN") << "zh_CN" << "2026年1月26日 14:05";
        QTest::newRow("de_DE") << "de_DE" << "26. Jan. 2026, 14:05";
    }
    void lastOpeningInMediumStyle() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // A default-constructed QLocale holds the current default, which is kept here to be put
        // back.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        // Built in UTC, and init() set the local zone to UTC, so 14:05 is expected without an
        // offset. The 7 seconds are there to show that they are dropped.
        const Timestamp at = Timestamp::fromUnixSeconds(
            double(QDateTime(QDate(2026, 1, 26), QTime(14, 5, 7), QTimeZone::utc())
                       .toSecsSinceEpoch()));
        const QString text = SettingsFormat::lastAccessedText(at);
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and would keep the foreign locale for later tests.
        QLocale::setDefault(before);
        QCOMPARE(text, expected);
    }

    void nothingMatches() {
        f->addItem("recent", 1, 0);
        ToolsSettingsTab *tab = open();
        QCOMPARE(text(tab, "previewText"), QString("No bookmarks matched"));
        QCOMPARE(tab->findChild<QLabel *>("previewText")->palette().color(QPalette::WindowText),
                 SettingsStyle::secondary(tab->palette()));
        // Asked relative to the tab, so the answer is about the widget being hidden within it and
        // not about whether the window is on screen.
        QVERIFY(!tab->previewList()->isVisibleTo(tab));
        QVERIFY(!button(tab, "selectAll")->isVisibleTo(tab));
        QVERIFY(!button(tab, "deleteSelected")->isEnabled());
    }

    void confirmFlowDeletesThePickedOnesOnceEach() {
        const QUuid folder = f->addFolder("F");
        f->addItem("a", 40, 0, folder);
        f->addItem("b", 40, 0, folder);
        f->addItem("c", 40, 0);
        // Matches the rule like the others, so what saves it from deletion is only that it gets
        // unpicked.
        f->addItem("keep", 40, 0);
        ToolsSettingsTab *tab = open();
        // The rows are a and b from the folder, then c, then keep, so row 3 is the last.
        clickRow(tab, 3); // "keep" unpicked
        QVERIFY(clickVisible(button(tab, "deleteSelected")));
        QMessageBox *box = openBox(tab, "cleanupConfirm");
        QVERIFY(box);
        QVERIFY(box->isModal());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QString("Delete 3 selected bookmarks?"));
        QCOMPARE(box->informativeText(), QString("These bookmarks will be permanently deleted."));
        QCOMPARE(box->escapeButton(), boxButton(box, "cancel"));
        QCOMPARE(box->buttonRole(boxButton(box, "confirm")), QMessageBox::DestructiveRole);
        QCOMPARE(boxButton(box, "confirm")->text(), QString("Delete"));
        QCOMPARE(boxButton(box, "cancel")->text(), QString("Cancel"));
        QVERIFY(clickVisible(boxButton(box, "cancel")));
        QTRY_VERIFY(!tab->findChild<QMessageBox *>("cleanupConfirm"));
        QCOMPARE(f->store->totalItemCount(), 4);
        // Cancelling changes neither the store nor the picks, so the same question can be asked
        // again.
        QCOMPARE(tab->selectedCount(), 3);

        QVERIFY(clickVisible(button(tab, "deleteSelected")));
        box = openBox(tab, "cleanupConfirm");
        QVERIFY(box);
        // Made just before the confirming click, so changes from building the tree and from the
        // cancelled round are not counted.
        QSignalSpy changes(f->store.get(), &BookmarkStore::rootChanged);
        QVERIFY(clickVisible(boxButton(box, "confirm")));
        QCOMPARE(changes.size(), 3); // one removal, and one save, per id
        QCOMPARE(f->store->totalItemCount(), 1);
        QTRY_COMPARE(text(tab, "previewText"), QString("Deleted 3 bookmarks"));
        QCOMPARE(paths(tab->previewCandidates()), QStringList{"keep"});
        // The item left over is still a candidate but was not picked, and the deletion must not
        // pick it again.
        QCOMPARE(checkedRows(tab), 0);
        QVERIFY(!button(tab, "deleteSelected")->isEnabled());
        // The emptied folder stays.
        QVERIFY(findNode(folder, f->store->root()));
    }

    // The ids are fixed when Delete Selected is pressed; the count is of real removals.
    void aConfirmationLeftOpenWhileTheTreeChanges() {
        // The id is kept so that this item can be removed behind the open question.
        const QUuid a = f->addItem("a", 40, 0);
        f->addItem("b", 40, 0);
        f->addItem("c", 40, 0);
        ToolsSettingsTab *tab = open();
        QVERIFY(clickVisible(button(tab, "deleteSelected")));
        QMessageBox *box = openBox(tab, "cleanupConfirm");
        QVERIFY(box);
        // Meanwhile: one pending item goes elsewhere, a new candidate arrives.
        f->store->remove(a);
        f->addItem("new", 40, 0);
        QTest::qWait(10);
        // The pending ids still include the item that is already gone and do not include the new
        // one.
        QCOMPARE(tab->pendingDeleteIDs().size(), 3);
        // Made after the outside changes, so it counts only what the confirmation itself does.
        QSignalSpy changes(f->store.get(), &BookmarkStore::rootChanged);
        QVERIFY(clickVisible(boxButton(box, "confirm")));
        // The signal also comes for the id that no longer exists, so this count is 3 while the
        // message below says 2.
        QCOMPARE(changes.size(), 3); // still one removal per pending id
        QTRY_COMPARE(text(tab, "previewText"), QString("Deleted 2 bookmarks"));
        QCOMPARE(paths(tab->previewCandidates()), QStringList{"new"});
        // The new item is listed but not picked, so a second press could not delete it unseen.
        QCOMPARE(checkedRows(tab), 0);
    }

    void anOpenConfirmationFollowsTheLanguageAndGoesWithItsTab() {
        f->addItem("a", 40, 0);
        ToolsSettingsTab *tab = open();
        QVERIFY(clickVisible(button(tab, "deleteSelected")));
        // Guarded, because the box is expected to be destroyed together with the tab while the
        // test still holds it.
        QPointer<QMessageBox> box = openBox(tab, "cleanupConfirm");
        QVERIFY(box);
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(box->text(), QString("确认删除选中的 1 个书签？"));
        QCOMPARE(boxButton(box, "cancel")->text(), QString("取消"));
        // The shell switches the tab (a notification click) while the question is open.
        f->state->setSelectedTab("history");
        QTRY_VERIFY(!box);
        // Losing the question counts as no answer: nothing is deleted.
        QCOMPARE(f->store->totalItemCount(), 1);
    }

    void aPickThatStopsMatchingLeavesTheCountsButNotThePicks() {
        const QUuid a = f->addItem("a", 40, 0);
        f->addItem("b", 40, 0);
        ToolsSettingsTab *tab = open();
        f->store->recordClick(a); // opened now: no longer stale
        // The count covers picks that are still candidates: "a" has dropped out of the list and
        // "b" remains, which gives 1.
        QTRY_COMPARE(text(tab, "selectedCount"), QString("1 selected"));
        QCOMPARE(text(tab, "previewText"), QString("1 bookmarks will be deleted"));
        // The id stays among the picks although it is not counted, so selectedCandidateIDs() can
        // hold more ids than selectedCount() reports.
        QVERIFY(tab->selectedCandidateIDs().contains(a));
    }

    void twoToolsTabsFollowEachOther() {
        f->addItem("a", 40, 0);
        ToolsSettingsTab *first = open();
        // Opens on Tools by itself, because open() has already set that tag in the state both
        // sheets share.
        SettingsSheet other(f->services());
        auto *second = qobject_cast<ToolsSettingsTab *>(other.currentTab());
        QVERIFY(second);
        // Picks belong to one tab, so the first one keeps its own. This makes the new pick below
        // visible, as the count would otherwise be 1 already.
        second->clearSelection();
        // The step goes from 30 to 31 days. The item is 40 days old and still matches, so the
        // candidates stay the same while the rule changes.
        QVERIFY(clickVisible(stepper(first, "daysStepper")->incrementButton()));
        QCOMPARE(stepper(second, "daysStepper")->value(), 31);
        // The other tab saw a new rule: every candidate picked again.
        QCOMPARE(second->selectedCount(), 1);
    }

    void fiveThousandCandidates() {
        BookmarkFolder folder{.name = "Many"};
        for (int i = 0; i < 5000; ++i)
            folder.children.push_back(f->item(QString("item %1").arg(i), 100, 0));
        // The folder is filled first and inserted once, so the store takes the 5000 items in a
        // single insertion.
        f->store->insert(folder);
        ToolsSettingsTab *tab = open();
        QCOMPARE(tab->previewList()->model()->rowCount(), 5000);
        QCOMPARE(text(tab, "selectedCount"), QString("5000 selected"));
        // The list keeps a height of 200 however many rows it has; the rest is reached by
        // scrolling.
        QCOMPARE(tab->previewList()->height(), 200);
        // One pick changed among thousands: the count must drop by exactly one.
        clickRow(tab, 0);
        QCOMPARE(text(tab, "selectedCount"), QString("4999 selected"));
    }
};

// Registers the class with the test program under this name; the moc output it needs for Q_OBJECT
// follows.
REGISTER_TEST(ToolsTabTest, "tools_tab")
#include "tst_tools_tab.moc"
