/*
 * Runs bookmarks from the status menu to their end and checks the traces they leave: the click
 * count in the bookmarks file, the execution history and the desktop notification. Road builds the
 * application delegate on real stores in a temporary folder, a real process runner and a private
 * session bus. A test triggers a menu entry, polls until the history or the notification server
 * has the result, and then compares the details. Where no notification may come, it first gives
 * the bus time to deliver one.
 */
#include "NotificationServer.h"
#include "PrivateBus.h"
#include "TestFiles.h"
#include "TestMain.h"

#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/CommandExecutor.h"
#include "core/ExecHistoryStore.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "core/Uuid.h"
#include "platform/DesktopNotifications.h"
#include "platform/PosixProcessRunner.h"
#include "platform/StatusItem.h"
#include "platform/TerminalLauncher.h"
#include "shell/AppDelegate.h"
#include "shell/StatusMenu.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Fields not named here keep their defaults, so a new bookmark starts with the click count that
// the tests expect to grow from 0.
BookmarkItem bookmark(const QString &name, const QString &command,
                      BookmarkItem::ActionType type = BookmarkItem::ActionType::shell) {
    return {.name = name, .icon = "terminal", .command = command, .actionType = type};
}

// The whole road of one click on real parts: stores in a temporary folder, the real
// /bin/zsh, a private session bus with our own notification server on it.
struct Road {
    // Members are destroyed in reverse order, so this order matters. The folder comes first and
    // outlives the stores that keep files in it. The delegate comes last and goes before the
    // stores, settings, notifications and clock it was given by reference or pointer.
    QTemporaryDir dir;
    FixedClock clock{Timestamp{700000000}};
    Preferences prefs{dir.filePath("prefs.conf")};
    LocalizationManager texts{prefs, {"en-US"}};
    PrivateBus bus;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<BookmarkStore> store;
    std::unique_ptr<ExecHistoryStore> history;
    SettingsState settings;
    // Borrowed: the object itself is handed to whoever calls makeStatusItem, so this pointer must
    // not be used once the delegate has been reset.
    DetachedStatusItem *item = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    explicit Road(const BookmarkList &tree, bool withServer = true,
                  const QStringList &capabilities = NotificationServer::plainCapabilities()) {
        // Written before the delegate exists, because the store made during its start opens this
        // same path.
        TestFiles::writeFile(dir.filePath("bookmarks.json"), *BookmarkJson::encode(tree));
        // Without a server the pointer stays null, and such a test must not touch road.server.
        // Capabilities are set before the server starts, so it never runs with others.
        if (withServer) {
            server = std::make_unique<NotificationServer>(bus);
            server->setCapabilities(capabilities);
            server->start();
        }
        notifications = std::make_unique<DesktopNotifications>(bus.connect());
        // Terminal runs find their emulator only in the test's folder.
        CommandExecutor::setBackends(
            std::make_shared<PosixProcessRunner>(QString()),
            std::make_shared<TerminalLauncher>(QString(), QStringList{dir.filePath("term")}));
        // The callbacks capture this Road, so it has to stay at its address for as long as the
        // delegate lives.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .makeStatusItem =
                [this] {
                    auto made = std::make_unique<DetachedStatusItem>();
                    item = made.get();
                    return made;
                },
            .store = [this]() -> BookmarkStore & {
                store = std::make_unique<BookmarkStore>(dir.filePath("bookmarks.json"), clock);
                return *store;
            },
            .localization = &texts,
            .terminate = [] {},
            .checkIfNeeded = [](auto) {},
            .history = [this]() -> ExecHistoryStore & {
                // Made on the first request and reused after that, so the delegate and the test
                // look at the same records.
                if (!history)
                    history = std::make_unique<ExecHistoryStore>(dir.filePath("exec_history.json"),
                                                                 clock);
                return *history;
            },
            .settings = &settings,
            .notifications = notifications.get(),
            .clock = &clock,
        });
        delegate->applicationDidFinishLaunching();
    }

    // The backends are set for the whole process, not for this Road. This body runs before any
    // member is destroyed, so they are dropped while the folder still exists.
    ~Road() { CommandExecutor::setBackends(nullptr, nullptr); }

    // Looks only at the top level of the menu and needs the exact title; entries in folders must
    // be reached through their own menus. A missing title marks the test as failed, but QFAIL
    // leaves only this function and the caller goes on.
    void click(const QString &title) {
        for (QAction *a : item->menu()->actions())
            if (a->text() == title) {
                a->trigger();
                return;
            }
        QFAIL(qPrintable("no entry " + title));
    }

    // Gives 0 until the history has been made, so a test can start polling right after a click.
    int recordCount() { return history ? int(history->records().size()) : 0; }
    QByteArray historyFile() { return TestFiles::readFile(dir.filePath("exec_history.json")); }
    // Reads the file again each time, so it shows what was really saved and not what the store
    // holds in memory. The index counts top-level nodes, and the one it names must be a bookmark,
    // not a folder.
    BookmarkItem storedItem(int index) {
        return *BookmarkJson::decode(TestFiles::readFile(dir.filePath("bookmarks.json")))
                    .value->at(index)
                    .item();
    }
};

// Lets notification calls that are under way arrive.
void settleBus() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(10);
    }
}

} // namespace

class MenuRunTest : public QObject {
    Q_OBJECT

private slots:
    void silentFailureIsCountedRecordedAndNotified() {
        Road road({bookmark("Fail", "echo out; echo err >&2; exit 3")});
        QVERIFY2(road.bus.isValid(), qPrintable(road.bus.errorString()));
        // Moved 100 seconds past the start, so the access time checked below can only come from
        // the click and not from launching.
        road.clock.set(Timestamp{700000100});
        road.click("Fail");
        // Counted and saved before the command ends.
        QCOMPARE(road.storedItem(0).clickCount, 1);
        QCOMPARE(road.storedItem(0).lastAccessedAt, std::optional(Timestamp{700000100}));

        QTRY_COMPARE(road.recordCount(), 1);
        const ExecRecord record = road.history->records().first();
        QCOMPARE(record.bookmarkName, QStringLiteral("Fail"));
        // Both output streams are recorded, and the line break at the end is dropped. The
        // notification further down shows the same two lines joined by a space.
        QCOMPARE(record.output, QStringLiteral("out\nerr"));
        QCOMPARE(record.exitCode, 3);
        QVERIFY(road.historyFile().contains("\"output\":\"out\\nerr\",\"exitCode\":3"));

        QTRY_COMPARE(road.server->calls().size(), 1);
        const NotifyCall call = road.server->calls().first();
        QCOMPARE(call.summary, QStringLiteral("\u274C Fail failed"));
        QCOMPARE(call.body, QStringLiteral("out err"));
        // A click on it opens the History tab.
        QVERIFY(!road.delegate->settingsWindow());
        road.server->invokeAction(call.id);
        QTRY_VERIFY(road.delegate->settingsWindow());
        QCOMPARE(road.settings.selectedTab(), QStringLiteral("history"));
    }

    // The entry of a bookmark that has run, or changed, since the menu was built runs
    // the bookmark as it is stored now: counted on top of the stored count, with the
    // stored command and name.
    void entryRunsTheBookmarkAsStored() {
        Road road({BookmarkFolder{
            .name = "Tools",
            .children = {bookmark("Say", "printf first"), bookmark("Other", "true")}}});
        // Emitting the signal builds the submenus without putting a menu on the screen.
        emit road.item->menu()->aboutToShow(); // its folders' menus are made as it shows
        QMenu *folder = road.item->menu()->actions().at(0)->menu();
        emit folder->aboutToShow();
        QAction *entry = folder->actions().at(0);
        entry->trigger();
        QTRY_COMPARE(road.recordCount(), 1);
        // The same action is used again below, so it must be updated in place; a rebuilt menu
        // would leave this pointer dangling.
        QTRY_COMPARE(StatusMenuBuilder::representedItem(entry)->clickCount, 1);

        BookmarkItem changed = *road.store->root().at(0).folder()->children.at(0).item();
        changed.name = "Say again";
        changed.command = "printf second";
        // The copy came from the store after the first run, so it carries the count of 1 and
        // saving it does not reset the count. The second run then gives the 2 checked in the file.
        road.store->update(changed);
        QTRY_COMPARE(entry->text(), QStringLiteral("Say again"));
        entry->trigger();
        QTRY_COMPARE(road.recordCount(), 2);
        const ExecRecord record = road.history->records().first();
        QCOMPARE(record.bookmarkName, QStringLiteral("Say again"));
        QCOMPARE(record.command, QStringLiteral("printf second"));
        QCOMPARE(record.output, QStringLiteral("second"));
        const BookmarkItem stored =
            *BookmarkJson::decode(TestFiles::readFile(road.dir.filePath("bookmarks.json")))
                 .value->at(0)
                 .folder()
                 ->children.at(0)
                 .item();
        QCOMPARE(stored.clickCount, 2);
        QCOMPARE(stored.name, QStringLiteral("Say again"));
    }

    void quietSuccessIsRecordedOnly() {
        Road road({bookmark("Quiet", "true")});
        road.click("Quiet");
        QTRY_COMPARE(road.recordCount(), 1);
        QCOMPARE(road.history->records().first().exitCode, 0);
        // The record is there already, so a notification would be under way by now; the wait gives
        // it time to arrive before the count is checked.
        settleBus();
        QCOMPARE(road.server->calls().size(), 0);
        QCOMPARE(road.storedItem(0).clickCount, 1);
    }

    void successWithOutputIsNotified() {
        // Prints three lines, of which the notification shows the first two joined by a space;
        // "third" is left out.
        Road road({bookmark("Say", "printf 'a <b> & c\\nsecond\\nthird'")}, true,
                  NotificationServer::markupCapabilities());
        road.click("Say");
        QTRY_COMPARE(road.server->calls().size(), 1);
        QCOMPARE(road.server->calls().first().summary, QStringLiteral("Say completed"));
        // The server reads markup, so the command's text arrives escaped.
        QCOMPARE(road.server->calls().first().body, QStringLiteral("a &lt;b&gt; &amp; c second"));
    }

    void terminalRunIsRecordedWithoutNotification() {
        Road road({bookmark("Term", "htop", BookmarkItem::ActionType::terminal)});
        // The script plays the terminal emulator in the one folder the launcher was given. It
        // writes the arguments it receives to a file beside itself, which shows that the command
        // was passed on.
        QVERIFY(TestFiles::writeScript(road.dir.filePath("term/x-terminal-emulator"),
                                       "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"));

        road.click("Term");
        QTRY_COMPARE(road.recordCount(), 1);
        QCOMPARE(road.history->records().first().exitCode, 0);
        // The command's output belongs to the terminal, so the record holds only a successful
        // start and no text.
        QCOMPARE(road.history->records().first().output, QString());
        QTRY_VERIFY(QFile::exists(road.dir.filePath("term/args")));
        QVERIFY(TestFiles::readFile(road.dir.filePath("term/args")).contains("htop"));
        settleBus();
        QCOMPARE(road.server->calls().size(), 0);
    }

    // The click returns while the terminal is still being watched: this terminal ends
    // well only if the test can go on meanwhile, and fails when the click held it.
    void terminalClickReturnsBeforeTheStartIsChecked() {
        Road road({bookmark("Term", "htop", BookmarkItem::ActionType::terminal)});
        const QString gate = road.dir.filePath("term/gate");
        // The script waits for the gate file for at most 30 rounds of 0.02 seconds, about 0.6
        // seconds. If the click blocked, the gate could not be written in time, and the script
        // would end with code 3 and a message, failing both checks on the record.
        QVERIFY(TestFiles::writeScript(
            road.dir.filePath("term/x-terminal-emulator"),
            QString(
                "i=0\n"
                "while [ ! -e '%1' ]; do\n"
                "  i=$((i+1)); [ $i -gt 30 ] && { echo 'the click held the menu' >&2; exit 3; }\n"
                "  sleep 0.02\n"
                "done\n")
                .arg(gate)));

        road.click("Term");
        QVERIFY(TestFiles::writeFile(gate, QByteArray()));
        QTRY_COMPARE(road.recordCount(), 1);
        QCOMPARE(road.history->records().first().output, QString());
        QCOMPARE(road.history->records().first().exitCode, 0);
    }

    void noNotificationServiceStillRecords() {
        Road road({bookmark("Fail", "exit 1")}, false);
        road.click("Fail");
        QTRY_COMPARE(road.recordCount(), 1);
        QCOMPARE(road.history->records().first().exitCode, 1);
        QCOMPARE(road.storedItem(0).clickCount, 1);
        settleBus(); // nothing hangs or crashes while the post finds no server
    }

    void clicksOnOtherNotificationsAreIgnored() {
        Road road({bookmark("Fail", "exit 2")});
        road.click("Fail");
        QTRY_COMPARE(road.server->calls().size(), 1);
        // An id that was not given to the posted notification, so the action must neither open the
        // settings window nor change the tab.
        road.server->invokeAction(road.server->calls().first().id + 100);
        settleBus();
        QVERIFY(!road.delegate->settingsWindow());
        QCOMPARE(road.settings.selectedTab(), QStringLiteral("general"));
    }

    void resultAfterTheDelegateIsGoneIsStillRecorded() {
        // The pause keeps the command running while the delegate is destroyed. The history belongs
        // to Road and survives, so the result can still be recorded, but no notification is posted
        // for it.
        Road road({bookmark("Slow", "sleep 0.3; exit 4")});
        road.click("Slow");
        road.delegate.reset();
        QTRY_COMPARE(road.recordCount(), 1);
        QCOMPARE(road.history->records().first().exitCode, 4);
        settleBus();
        QCOMPARE(road.server->calls().size(), 0);
    }
};

REGISTER_TEST(MenuRunTest, "menu_run")
#include "tst_menu_run.moc"
