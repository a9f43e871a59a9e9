/*
 * Runs the history tab inside a real settings sheet and checks what it shows against the fixture's
 * history store. A test usually adds runs first, then opens the sheet on "history" and drives it
 * with mouse clicks, key presses or further store changes. Rows come newest first, so row 0 is the
 * run added last, and the same index fits both the list model and records(). Fixture and sheet are
 * made anew for a test and torn down after it, the sheet first.
 */
#include "TestMain.h"
#include "helper_settings.h"

#include "core/Localization.h"
#include "platform/WidgetKit.h"
#include "settings/HistoryTab.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsSheet.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace SettingsTest;

class HistoryTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> f;
    // Empty until open() fills it. It is declared after the fixture, so it would also be destroyed
    // before it without cleanup().
    std::unique_ptr<SettingsSheet> view;

    // The cast yields null when the sheet stands on another kind of tab, so a wrong branch shows
    // up as a null pointer.
    HistoryTab *open() { return qobject_cast<HistoryTab *>(openTab(*f, view, "history")); }
    static void clickHeader(HistoryTab *tab, int row) {
        HistoryListView *list = tab->list();
        // Scrolling comes first because headerRect() is asked for a viewport position afterwards;
        // row 99 of 100 would otherwise lie outside the area that can be clicked.
        list->scrollTo(list->model()->index(row, 0));
        // The header is the target, not the middle of the row: in an expanded row the middle may
        // fall into the output box, where a click does not toggle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->headerRect(row).center());
    }
    // The result of findChild is used unchecked, so the name must belong to an existing label; a
    // hidden label is found too.
    static QString label(QWidget *tab, const char *name) {
        return tab->findChild<QLabel *>(name)->text();
    }
    // For n = 3 the last arguments are 3, 2, 1 and the statuses 0, 1, 0. Row r then holds run n -
    // 1 - r, so row 0 is "run 2" and row 2 is "run 0".
    void addRuns(int n) {
        // Oldest first, so the last added is the newest.
        for (int i = 0; i < n; ++i)
            f->history->add(f->record(QString("run %1").arg(i), QString("out %1").arg(i), i % 2,
                                      double(n - i)));
    }

private slots:
    // Qt Test calls this before every test function and again for every data row, so no run leaks
    // from one row into the next.
    void init() { f = std::make_unique<SettingsFixture>(); }
    void cleanup() {
        // The sheet was opened on the fixture and shows its history, so it has to go while the
        // fixture still exists.
        view.reset();
        f.reset();
        // The language is process-wide. Resetting it here also covers a test that returned early
        // from a failed check.
        LocalizationManager::shared().setLanguage(Language::english);
    }

    void anEmptyHistoryShowsOnlyItsNote() {
        HistoryTab *tab = open();
        QVERIFY(tab);
        auto *empty = tab->findChild<QLabel *>("emptyText");
        // A child counts as visible only if its window is shown, so this check also gives meaning
        // to the two negative ones below.
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("No execution history"));
        QVERIFY(!tab->findChild<QPushButton *>("clearAll")->isVisible());
        QVERIFY(!tab->findChild<QLabel *>("footerText")->isVisible());
    }

    void footerText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << 1 << false << "1 bookmarks";
        QTest::newRow("twelve") << 12 << false << "12 bookmarks";
        // The language is part of the data row; footerText() switches it before the tab is built.
        QTest::newRow("twelve, Chinese") << 12 << true << "12 个书签";
    }

    void footerText() {
        QFETCH(int, count);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        if (chinese)
            LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        // Runs are added before the tab opens, so this covers the count read at construction;
        // followsTheHistoryWhileShown() covers later changes.
        addRuns(count);
        HistoryTab *tab = open();
        QCOMPARE(label(tab, "footerText"), expected);
        // The formatter is held to the same literal as the label, which tells a wrong text from a
        // label that was not filled.
        QCOMPARE(SettingsFormat::historyFooterText(count), expected);
    }

    void oneRowExpandsAtATime() {
        addRuns(3);
        f->history->add(f->record("markup", "<b>bold</b> & <img src=x>", 0));
        HistoryTab *tab = open();
        // Row numbers index this list directly: records[0] is "markup" and records[1] is "run 2"
        // with output "out 2".
        const ExecRecordList records = f->history->records();
        QCOMPARE(tab->list()->model()->rowCount(), 4);
        QCOMPARE(tab->list()->model()->index(0, 0).data().toString(), QString("markup"));

        clickHeader(tab, 1);
        QCOMPARE(tab->expandedID(), std::optional<QUuid>(records[1].id));
        QPlainTextEdit *out = tab->list()->outputText();
        QVERIFY(out && out->isVisible());
        QCOMPARE(out->toPlainText(), records[1].output);
        QVERIFY(out->isReadOnly());
        // Read-only must not cost the user the selection: text can still be marked by mouse and
        // keyboard for copying.
        QVERIFY(out->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(out->textInteractionFlags() & Qt::TextSelectableByKeyboard);

        // A click inside the box stays there.
        QTest::mouseClick(out->viewport(), Qt::LeftButton, {}, out->viewport()->rect().center());
        QCOMPARE(tab->expandedID(), std::optional<QUuid>(records[1].id));

        clickHeader(tab, 0);
        QCOMPARE(tab->expandedID(), std::optional<QUuid>(records[0].id));
        // Polled, because the box of the row that was left may go only after the click has
        // returned.
        QTRY_VERIFY(tab->list()->findChildren<QPlainTextEdit *>().size() == 1);
        // Markup in the output is shown as it is.
        QCOMPARE(tab->list()->outputText()->toPlainText(), QString("<b>bold</b> & <img src=x>"));
        // A second click on the same header collapses the row and leaves no id expanded.
        clickHeader(tab, 0);
        QVERIFY(!tab->expandedID());
        QTRY_VERIFY(tab->list()->findChildren<QPlainTextEdit *>().isEmpty());
    }

    // A screen reader reads a row as it shows: name, status, time and command, and
    // the output once Space expands it; the current row is marked while focused.
    void rowsReadAsTheyShowAndTheCurrentOneIsMarked() {
        // Status 1 is what makes the row read as failed in the text expected below.
        f->history->add(f->record("Disk", "42 GB free", 1));
        HistoryTab *tab = open();
        HistoryListView *list = tab->list();
        const ExecRecord record = f->history->records().first();
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
        QVERIFY(table && table->childCount() >= 1);
        // Returns the name of the first list item among the children. With a single run that is
        // the row under test; an empty string means no such child was found.
        auto rowText = [&] {
            for (int i = 0; i < table->childCount(); ++i)
                if (QAccessibleInterface *cell = table->child(i);
                    cell && cell->role() == QAccessible::ListItem)
                    return cell->text(QAccessible::Name);
            return QString();
        };
        const QString shown =
            QStringList{"Disk", L("history.failed"),
                        SettingsFormat::historyTimeText(record.executedAt), record.command}
                .join(", ");
        QCOMPARE(rowText(), shown);

        // A widget has focus only in an active window, and activation may take some event loop
        // passes, hence the polling after setFocus().
        view->activateWindow();
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(list->model()->index(0, 0));
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Samples one pixel, 2 units inside the left edge at mid-height. The grabbed image is in
        // device pixels, so both coordinates are scaled: with a ratio of 2 and a left edge of 0, x
        // is 4. The rectangle was taken while the row was collapsed, so later calls probe the same
        // point.
        auto markPixel = [&] {
            const QImage image = list->viewport()->grab().toImage();
            const qreal dpr = image.devicePixelRatio();
            return image.pixelColor(int((row.left() + 2) * dpr), int(row.center().y() * dpr));
        };
        const QColor ring = WidgetKit::focusRingColor(list->palette());
        QCOMPARE(markPixel().rgb(), ring.rgb());
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(tab->expandedID(), std::optional<QUuid>(record.id));
        // Expanding appends the output to the same name, after another comma.
        QCOMPARE(rowText(), shown + ", 42 GB free");
        // Moving focus to another widget of the same window must remove the mark although the
        // current row stays the same.
        view->findChild<QPushButton *>("done")->setFocus();
        QVERIFY(markPixel().rgb() != ring.rgb());
    }

    void anEmptyOutputReadsNoOutput() {
        f->history->add(f->record("quiet", "", 0));
        HistoryTab *tab = open();
        clickHeader(tab, 0);
        QPlainTextEdit *out = tab->list()->outputText();
        QVERIFY(out);
        QCOMPARE(out->toPlainText(), QString("No output"));
        // The secondary colour sets the placeholder apart from a run that really printed these
        // words.
        QCOMPARE(out->palette().color(QPalette::Text),
                 SettingsStyle::secondary(tab->list()->palette()));
    }

    void aLongNameWrapsAndALongCommandDoesNot() {
        ExecRecord shortOne = f->record("short", "", 0);
        ExecRecord longOne = f->record(QString("a long name ").repeated(12), "", 0);
        longOne.command = QString("echo ").repeated(200);
        ExecRecord longCommand = f->record("short", "", 0);
        longCommand.command = QString("echo ").repeated(200);
        // Added in this order, the rows are: 0 the long command, 1 the long name, 2 the short one.
        f->history->add(shortOne);
        f->history->add(longOne);
        f->history->add(longCommand);
        HistoryTab *tab = open();
        const int plain = tab->list()->headerRect(2).height();
        // Row 1 has a long name and a long command. Row 0 has the same command and keeps the plain
        // height, so the growth here comes from the name.
        QVERIFY(tab->list()->headerRect(1).height() > plain);
        QCOMPARE(tab->list()->headerRect(0).height(), plain);
    }

    void timesAreLocalAcrossDaylightSavingChanges_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<double>("seconds"); // since 2001, UTC
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTC") << QByteArray("UTC") << SettingsFixture::epoch << "03-07 14:05:09";
        // This is 00:59:59 UTC, one hour behind Berlin. The next row is one second later, 01:00:00
        // UTC, and reads 03:00:00 because the offset has become two hours.
        QTest::newRow("before spring change")
            << QByteArray("Europe/Berlin") << 796438799.0 << "03-29 01:59:59";
        QTest::newRow("after spring change")
            << QByteArray("Europe/Berlin") << 796438800.0 << "03-29 03:00:00";
        // 00:30 UTC plus two hours and, an hour later, 01:30 UTC plus one hour both give 02:30, so
        // two different instants share one text.
        QTest::newRow("autumn, summer time")
            << QByteArray("Europe/Berlin") << 814581000.0 << "10-25 02:30:00";
        QTest::newRow("autumn, winter time")
            << QByteArray("Europe/Berlin") << 814584600.0 << "10-25 02:30:00";
        // The text carries no year, so a run from 2019 looks like one from the same day of another
        // year.
        QTest::newRow("an earlier year")
            << QByteArray("Europe/Berlin") << 573660309.0 << "03-07 15:05:09";
        QTest::newRow("New York") << QByteArray("America/New_York") << SettingsFixture::epoch
                                  << "03-07 09:05:09";
    }

    void timesAreLocalAcrossDaylightSavingChanges() {
        QFETCH(QByteArray, zone);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // The scope needs a name: an unnamed temporary would end at the semicolon, before the
        // comparison.
        SettingsTest::TimeZoneScope scope(zone.constData());
        QCOMPARE(SettingsFormat::historyTimeText(Timestamp{seconds}), expected);
    }

    void followsTheHistoryWhileShown() {
        addRuns(2);
        HistoryTab *tab = open();
        // With two runs, row 1 is "run 0". The new run pushes it to row 2, so the checks below
        // hold only if expansion follows the id and not the row number.
        const QUuid expanded = f->history->records()[1].id;
        clickHeader(tab, 1);
        f->history->add(f->record("new", "fresh", 0));
        QTRY_COMPARE(tab->list()->model()->rowCount(), 3);
        QCOMPARE(tab->list()->model()->index(0, 0).data().toString(), QString("new"));
        QCOMPARE(tab->expandedID(), std::optional<QUuid>(expanded));
        QTRY_VERIFY(tab->list()->outputText());
        QCOMPARE(tab->list()->outputText()->toPlainText(), QString("out 0"));
        QCOMPARE(label(tab, "footerText"), QString("3 bookmarks"));
    }

    void anExpandedRunThatIsDroppedLeavesNoneExpanded() {
        addRuns(100);
        HistoryTab *tab = open();
        clickHeader(tab, 99); // the oldest
        QVERIFY(tab->list()->outputText());
        f->history->add(f->record("newest", "", 0));
        // The first row is polled, not the count, because the count is 100 both before and after
        // the change.
        QTRY_COMPARE(tab->list()->model()->index(0, 0).data().toString(), QString("newest"));
        QCOMPARE(tab->list()->model()->rowCount(), 100);
        // The dropped run was the expanded one, so its id no longer matches a row.
        QCOMPARE(tab->list()->expandedRow(), -1);
        QTRY_VERIFY(!tab->list()->outputText());
    }

    void clearAllAsksFirst() {
        addRuns(2);
        HistoryTab *tab = open();
        clickHeader(tab, 0);
        const auto expanded = tab->expandedID();
        QVERIFY(clickVisible(tab->findChild<QPushButton *>("clearAll")));
        QMessageBox *box = openBox(tab, "clearConfirm");
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QString("Clear all history?"));
        QCOMPARE(box->informativeText(), QString("This cannot be undone."));
        // Escape must mean the same as Cancel, so that leaving the question by keyboard deletes
        // nothing.
        QCOMPARE(box->escapeButton(), boxButton(box, "cancel"));
        QCOMPARE(boxButton(box, "cancel")->text(), QString("Cancel"));
        QCOMPARE(boxButton(box, "confirm")->text(), QString("Clear All"));
        QCOMPARE(box->buttonRole(boxButton(box, "confirm")), QMessageBox::DestructiveRole);
        QVERIFY(clickVisible(boxButton(box, "cancel")));
        // Waits until the first box is gone, so the later search by the same name finds the new
        // box.
        QTRY_VERIFY(!tab->findChild<QMessageBox *>("clearConfirm"));
        QCOMPARE(f->history->records().size(), 2);
        // Cancelling leaves the runs, the expanded id and the output box as they were.
        QCOMPARE(tab->expandedID(), expanded);
        QVERIFY(tab->list()->outputText());

        QVERIFY(clickVisible(tab->findChild<QPushButton *>("clearAll")));
        box = openBox(tab, "clearConfirm");
        QVERIFY(clickVisible(boxButton(box, "confirm")));
        // The store is empty as soon as the click returns; the tab may catch up later, so its note
        // is polled.
        QVERIFY(f->history->records().isEmpty());
        QTRY_VERIFY(tab->findChild<QLabel *>("emptyText")->isVisible());
        QVERIFY(!tab->findChild<QPushButton *>("clearAll")->isVisible());
        // The id stays; new runs have new ids, so none shows expanded.
        QCOMPARE(tab->expandedID(), expanded);
        f->history->add(f->record("later", "x", 0));
        QTRY_COMPARE(tab->list()->model()->rowCount(), 1);
        QVERIFY(!tab->list()->outputText());
    }

    // The repeated line is 26 characters long. 8192 / 26 is 315 in whole numbers, so 316 repeats
    // give 8216 characters, just over 8 KiB.
    void aFullHistoryOfLongOutputs() {
        // 8 KiB of output with markup in each of 100 runs.
        const QString output = QString("<b>line</b> & <i>more</i>\n").repeated(8192 / 26 + 1);
        for (int i = 0; i < 100; ++i)
            f->history->add(f->record(QString("run %1").arg(i), output, 0, 100.0 - i));
        HistoryTab *tab = open();
        QCOMPARE(tab->list()->model()->rowCount(), 100);
        QCOMPARE(label(tab, "footerText"), QString("100 bookmarks"));
        clickHeader(tab, 99);
        QPlainTextEdit *out = tab->list()->outputText();
        QVERIFY(out);
        // Compared with what the store holds, so the check is about the view showing the stored
        // text unchanged.
        QCOMPARE(out->toPlainText(), f->history->records()[99].output);
        QCOMPARE(tab->list()->boxHeight(), HistoryListView::boxMaxHeight);
        // A scroll range above zero shows that the text beyond the height limit can still be
        // reached.
        QVERIFY(out->verticalScrollBar()->maximum() > 0);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included right after it.
REGISTER_TEST(HistoryTabTest, "history_tab")
#include "tst_history_tab.moc"
