#include "TestFiles.h"
#include "TestMain.h"
#include "helper_menu.h"

#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/StatusItem.h"
#include "shell/AppDelegate.h"
#include "shell/ShellWindow.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A delegate on a private store, private texts and a status item no desktop shows.
struct Fixture {
    // Members are destroyed in reverse order: the delegate goes first, while the store, texts,
    // preferences and folder it works on still exist. Keep it declared last.
    QTemporaryDir dir;
    FixedClock clock{Timestamp{700000000}};
    Preferences prefs{dir.filePath("prefs.conf")};
    LocalizationManager texts{prefs, {"en-US"}};
    std::unique_ptr<BookmarkStore> store;
    // Not owned. It stays null until the delegate asks for its status item, so menu() and entry()
    // may be used only after launch.
    DetachedStatusItem *item = nullptr;
    int terminations = 0;
    int updateChecks = 0;
    // When unset, a check is counted but its callback is not called.
    std::optional<UpdateInfo> pendingUpdate;
    QList<QUrl> installs;
    std::unique_ptr<AppDelegate> delegate;

    // The file is written before the delegate exists, so it is in place whenever the store is
    // asked for.
    explicit Fixture(const QByteArray &file = "[]", bool hasButton = true) {
        TestFiles::writeFile(dir.filePath("bookmarks.json"), file);
        delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .makeStatusItem =
                [this, hasButton] {
                    auto made = std::make_unique<DetachedStatusItem>(hasButton);
                    // The plain pointer is taken before ownership passes to the caller with the
                    // return.
                    item = made.get();
                    return made;
                },
            .store = [this]() -> BookmarkStore & {
                // The fixture keeps ownership and hands out a reference. A second call would
                // destroy the first store and leave earlier references dangling.
                store = std::make_unique<BookmarkStore>(dir.filePath("bookmarks.json"), clock);
                return *store;
            },
            .localization = &texts,
            .terminate = [this] { ++terminations; },
            .checkIfNeeded =
                [this](std::function<void(std::optional<UpdateInfo>)> done) {
                    // Counted before the callback, which runs inside this call, so a pending
                    // update reaches the delegate before the check returns.
                    ++updateChecks;
                    if (pendingUpdate)
                        done(pendingUpdate);
                },
            .installUpdate = [this](const QUrl &url) { installs << url; },
        });
    }

    QStringList menu() const { return describeMenu(*item->menu()); }

    // Searches the top level only, for the exact text, ellipsis and arrow included. Callers use
    // the result without a null check, so a changed title has to be changed in the tests too.
    QAction *entry(const QString &text) const {
        for (QAction *a : item->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

// Searches depth first, a folder before its children, and returns the first match, so names in a
// test tree should be unique. The pointer leads into the list passed in and must not be kept
// across a change of it.
const BookmarkNode *named(const BookmarkList &nodes, const QString &name) {
    for (const BookmarkNode &node : nodes) {
        if (node.name() == name)
            return &node;
        if (const BookmarkFolder *folder = node.folder())
            if (const BookmarkNode *found = named(folder->children, name))
                return found;
    }
    return nullptr;
}

// Lets queued deliveries and deferred deletions run.
void settle() {
    // Several rounds, because work done in one round may post more for the next. Deferred
    // deletions are sent explicitly, since processEvents() alone does not run them here, outside a
    // running event loop.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void launch() {
        Fixture f;
        QVERIFY(!f.store); // nothing is touched before launching
        // Connected before launch, so that the first build is counted as well.
        QSignalSpy built(f.delegate.get(), &AppDelegate::menuBuilt);
        f.delegate->applicationDidFinishLaunching();
        QVERIFY(f.store); // the first build loaded the file
        QCOMPARE(f.item->imageSets(), 1);
        QVERIFY(!f.item->image().isNull());
        QCOMPARE(f.item->menu(), f.delegate->statusMenu());
        QCOMPARE(f.menu().first(), QStringLiteral("No Bookmarks [off]"));
        // Subscribing does not build the menu a second time.
        settle();
        QCOMPARE(built.count(), 1);
        QCOMPARE(f.delegate->menuBuildCount(), 1);

        QTimer *timer = f.delegate->updateTimer();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 3600 * 1000);
        QVERIFY(!timer->isSingleShot());
#ifndef Q_OS_MACOS
        QVERIFY(!f.delegate->mainMenu()); // text fields have their editing keys anyway
#endif
        QCOMPARE(AppDelegate::instance(), f.delegate.get());
    }

    // Without a button there is nothing to put an image on, but the menu must still be built and
    // attached.
    void launchWithoutButtonSkipsOnlyTheImage() {
        Fixture f("[]", false);
        f.delegate->applicationDidFinishLaunching();
        QCOMPARE(f.item->imageSets(), 0);
        QCOMPARE(f.delegate->menuBuildCount(), 1);
        QVERIFY(f.item->menu());
    }

    void oneRebuildPerStoreChange() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.store->insert(fixtureItem("First", "echo 1"));
        // Not from inside the change: in a later turn, reading the tree again.
        QCOMPARE(f.delegate->menuBuildCount(), 1);
        settle();
        QCOMPARE(f.delegate->menuBuildCount(), 2);
        // Only the first lines are compared, leaving out the fixed entries below. The six blanks
        // before the command belong to the entry's own text, as describeMenu adds no indent at the
        // top level.
        QCOMPARE(f.menu().mid(0, 2),
                 (QStringList{"First [icon] [item]", "      echo 1 [off] [mono]"}));

        f.store->insert(fixtureFolder("Tools"));
        f.store->insert(fixtureItem("Second", "echo 2"));
        settle();
        // Two changes made in the same turn give two rebuilds, from 2 to 4: they are not merged
        // into one.
        QCOMPARE(f.delegate->menuBuildCount(), 4);
        QCOMPARE(f.menu().mid(0, 6),
                 (QStringList{"First [icon] [item]", "      echo 1 [off] [mono]", "Tools [icon] >",
                              "  (Empty Folder) [off]", "Second [icon] [item]",
                              "      echo 2 [off] [mono]"}));

        // The list moves up after each removal, so index 0 is First, then Tools, then Second.
        f.store->remove(f.store->root().at(0).id());
        f.store->remove(f.store->root().at(0).id());
        f.store->remove(f.store->root().at(0).id());
        settle();
        QCOMPARE(f.menu().first(), QStringLiteral("No Bookmarks [off]"));
    }

    // Every change of the store or the language leaves the menu as a build from
    // scratch would make it, with the folders the user had opened and those opened
    // only afterwards.
    void menuFollowsTheStore_data() {
        QTest::addColumn<QString>("change");
        for (const char *change : {"a run", "a rename deep inside a folder not opened",
                                   "a rename inside the opened folder", "moves", "deletes",
                                   "an insert", "a language switch"})
            QTest::newRow(change) << QString(change);
    }
    void menuFollowsTheStore() {
        QFETCH(QString, change);
        const BookmarkList tree{
            fixtureFolder("Opened",
                          {fixtureItem("Inside", "echo in"), fixtureFolder("Nothing yet")}),
            fixtureFolder("Closed", {fixtureFolder("Inner", {fixtureItem("Deep", "echo deep")}),
                                     fixtureItem("Other", "true")}),
            fixtureItem("Top", "date")};
        // The tree goes in through the file, so the store loads it at launch and no change is
        // reported before the one under test.
        Fixture f(*BookmarkJson::encode(tree));
        f.delegate->applicationDidFinishLaunching();
        QMenu *menu = f.delegate->statusMenu();
        // The folder "Opened" is entry 0. Inside it an item takes two entries, its title and its
        // command line, so "Nothing yet" is entry 2. Both are open before the change, while
        // "Closed" stays unopened.
        QMenu *opened = openSubmenu(menu->actions().at(0));
        QVERIFY(opened && openSubmenu(opened->actions().at(2)));

        BookmarkStore &store = *f.store;
        // Looks the name up afresh on every call, because a change may move or replace the nodes.
        auto id = [&](const char *name) { return named(store.root(), name)->id(); };
        // Returns a copy. Editing it leaves the store alone until update() is called with it.
        auto item = [&](const char *name) { return *named(store.root(), name)->item(); };
        const int builds = f.delegate->menuBuildCount();
        if (change == "a run") {
            store.recordClick(id("Inside"));
            store.recordClick(id("Top"));
        } else if (change == "a rename deep inside a folder not opened") {
            BookmarkItem deep = item("Deep");
            deep.name = "Deep & renamed";
            store.update(deep);
        } else if (change == "a rename inside the opened folder") {
            BookmarkItem inside = item("Inside");
            inside.name = "Inside, renamed";
            inside.command = "echo renamed";
            store.update(inside);
        } else if (change == "moves") {
            store.moveMultiple({id("Closed")}, std::nullopt, 0);
            // Takes entries from two places, an opened folder and the top level, into a folder
            // that has not been opened.
            store.moveMultiple({id("Inside"), id("Top")}, id("Inner"), 0);
        } else if (change == "deletes") {
            store.remove(id("Inner"));
            store.remove(id("Nothing yet"));
        } else if (change == "an insert") {
            // This folder has already been opened while empty, so its placeholder has to give way
            // to the new entry.
            store.insert(fixtureItem("Added", "echo added"), id("Nothing yet"));
        } else {
            f.texts.setLanguage(Language::simplifiedChinese);
        }
        settle();
        // Not an exact number, since some rows make one change and others two.
        QVERIFY(f.delegate->menuBuildCount() > builds);

        RecordingTarget target;
        QMenu fresh;
        // Built straight from the store's present tree, with no update to announce, as the
        // delegate was told of none. The target is declared before the menu and so outlives it.
        StatusMenuBuilder(f.texts, target).build(fresh, store.root(), std::nullopt);
        // Taking the snapshot opens the remaining folders of both menus, so those first opened
        // after the change are checked too.
        QCOMPARE(menuSnapshot(*menu), menuSnapshot(fresh));
    }

    // Each window is a window to a screen reader, named by its title.
    void windowsAreWindowsToAScreenReader() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.delegate->openManagement();
        f.delegate->openSettings();
        f.delegate->openFeedback();
        for (QWidget *window : {static_cast<QWidget *>(f.delegate->managementWindow()),
                                static_cast<QWidget *>(f.delegate->settingsWindow()),
                                static_cast<QWidget *>(f.delegate->feedbackWindow())}) {
            QVERIFY(window);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window);
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::Window);
            QVERIFY(!window->windowTitle().isEmpty());
            QCOMPARE(iface->text(QAccessible::Name), window->windowTitle());
        }
    }

    void languageSwitchRebuildsAndRetitlesOpenWindows() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.delegate->openManagement();
        ShellWindow *management = f.delegate->managementWindow();
        QCOMPARE(management->windowTitle(), QStringLiteral("ZurazIrovevev — Bookmark Manager"));

        f.texts.setLanguage(Language::simplifiedChinese);
        QCOMPARE(f.delegate->menuBuildCount(), 1); // not inside the change
        settle();
        QCOMPARE(f.delegate->menuBuildCount(), 2);
        QCOMPARE(f.menu(), (QStringList{"暂无书签 [off]", "---", "管理书签… [icon] [Ctrl+,]",
                                        "系统设置… [icon]", "反馈意见… [icon]", "---",
                                        "退出芬沃书签 [Ctrl+Q]"}));
        QCOMPARE(management->windowTitle(), QStringLiteral("芬沃书签 — 书签管理"));
        // A language switch must not create windows that nobody has opened.
        QVERIFY(!f.delegate->settingsWindow());
        QVERIFY(!f.delegate->feedbackWindow());
        // A window opened later takes the current language.
        f.delegate->openSettings();
        QCOMPARE(f.delegate->settingsWindow()->windowTitle(), QStringLiteral("设置"));

        // Choosing the current language again still rebuilds and retitles.
        management->setWindowTitle("stale");
        // The stale title set just before makes the retitling visible; without it the title would
        // be right even if nothing had happened.
        f.texts.setLanguage(Language::simplifiedChinese);
        settle();
        QCOMPARE(f.delegate->menuBuildCount(), 3);
        QCOMPARE(management->windowTitle(), QStringLiteral("芬沃书签 — 书签管理"));
    }

    void updateEntry() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.delegate->notifyUpdate({"2.0", QUrl("https://example.invalid/2.zip")});
        // No settle() here: an update notice rebuilds the menu within the call, unlike a change of
        // store or language.
        QCOMPARE(f.delegate->menuBuildCount(), 2);
        QCOMPARE(f.menu().mid(0, 3),
                 (QStringList{"New Version 2.0 Available → [icon]", "---", "No Bookmarks [off]"}));
        f.delegate->notifyUpdate({"2.1", QUrl("https://example.invalid/3.zip")});
        QCOMPARE(f.delegate->availableUpdate()->version, QStringLiteral("2.1"));
        // It stays through later rebuilds.
        f.store->insert(fixtureItem("A", ""));
        settle();
        QCOMPARE(f.menu().first(), QStringLiteral("New Version 2.1 Available → [icon]"));
    }

    void automaticCheckAndInstallFromTheMenu() {
        Fixture f;
        f.pendingUpdate = UpdateInfo{"3.0", QUrl("https://example.invalid/3.0.zip")};
        f.delegate->applicationDidFinishLaunching();
        // After the launch, but not while the tray is still taking up the icon.
        QCOMPARE(f.updateChecks, 0);
        QCOMPARE(f.delegate->menuBuildCount(), 1);
        QTest::qWait(300);
        QCOMPARE(f.updateChecks, 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.updateChecks, 1, 10000);
        QCOMPARE(f.delegate->availableUpdate(), f.pendingUpdate);
        QVERIFY(QMetaObject::invokeMethod(f.delegate->updateTimer(), "timeout"));
        QCOMPARE(f.updateChecks, 2); // and on every tick
        QCOMPARE(f.delegate->menuBuildCount(), 3);

        f.entry("New Version 3.0 Available \u2192")->trigger();
        QCOMPARE(f.installs, QList<QUrl>{QUrl("https://example.invalid/3.0.zip")});
    }

    void quitEntryEndsTheApplication() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        // The fixture's terminate callback only counts, so the test process goes on running.
        f.entry("Quit ZurazIrovevev")->trigger();
        QCOMPARE(f.terminations, 1);
    }

    // For the two windows that cannot be resized, size and minimum are equal; windows() takes them
    // as lower bounds there.
    void windows_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("resizable");
        QTest::newRow("management")
            << "Manage Bookmarks…"
            << "ZurazIrovevev — Bookmark Manager" << QSize(760, 780) << QSize(680, 600) << true;
        QTest::newRow("settings") << "Settings…"
                                  << "Settings" << QSize(500, 520) << QSize(500, 520) << false;
        QTest::newRow("feedback") << "Send Feedback…"
                                  << "Send Feedback" << QSize(420, 340) << QSize(420, 340) << false;
    }

    void windows() {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, resizable);
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        auto current = [&]() -> ShellWindow * {
            if (entry.startsWith("Manage"))
                return f.delegate->managementWindow();
            if (entry.startsWith("Settings"))
                return f.delegate->settingsWindow();
            return f.delegate->feedbackWindow();
        };

        QVERIFY(!current());
        f.entry(entry)->trigger();
        QPointer<ShellWindow> window = current();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), title);
        // Inside the screen's free area, never below the minimum; a window of fixed size
        // as large as its content needs.
        const QRect room = window->screen()->availableGeometry();
        QVERIFY(room.contains(window->frameGeometry()));
        if (resizable) {
            QVERIFY(window->width() <= size.width() && window->height() <= size.height());
            QVERIFY(window->width() >= minimum.width() && window->height() >= minimum.height());
            QCOMPARE(window->minimumSize(), minimum);
            QCOMPARE(window->size(), size.boundedTo(room.size() - QSize(16, 48)));
        } else {
            QVERIFY(window->width() >= size.width() && window->height() >= size.height());
            QVERIFY(window->width() >= window->rootView()->minimumSizeHint().width());
            QVERIFY(window->height() >= window->rootView()->minimumSizeHint().height());
            QCOMPARE(window->minimumSize(), window->size());
        }
        QCOMPARE(window->maximumSize() == window->size(), !resizable);
        const QSize opened = window->size();
        QCOMPARE(bool(window->windowFlags() & Qt::WindowMinimizeButtonHint), resizable);
        QCOMPARE(bool(window->windowFlags() & Qt::WindowMaximizeButtonHint), resizable);
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QPointer<QWidget> view = window->rootView();
        QVERIFY(view);

        // A second request brings the same window forward.
        window->hide();
        f.entry(entry)->trigger();
        QCOMPARE(current(), window.data());
        QVERIFY(window->isVisible());
        QCOMPARE(window->rootView(), view.data());

        // Closing forgets it at once and drops it, view and all, in a later turn.
        window->close();
        QVERIFY(!current());
        QVERIFY(window);
        settle();
        QVERIFY(!window);
        QVERIFY(!view);

        // The next request builds a fresh window and view.
        f.entry(entry)->trigger();
        QVERIFY(current());
        QVERIFY(current()->rootView());
        QCOMPARE(current()->size(), opened);
    }

    // A second start shows the application: its open windows (a sheet on one of them
    // too) come back from being minimised and stay the ones open; with none open, the
    // management window opens.
    void showApplication_data() {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none open") << QStringList() << QStringList{"management"};
        QTest::newRow("management") << QStringList{"management"} << QStringList{"management"};
        QTest::newRow("settings only") << QStringList{"settings"} << QStringList{"settings"};
        QTest::newRow("all three") << QStringList{"management", "settings", "feedback"}
                                   << QStringList{"management", "settings", "feedback"};
        QTest::newRow("a sheet on the manager")
            << QStringList{"management", "sheet"} << QStringList{"management", "sheet"};
    }
    void showApplication() {
        QFETCH(QStringList, open);
        QFETCH(QStringList, expected);
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        QDialog *sheet = nullptr;
        for (const QString &name : open) {
            if (name == QLatin1String("management"))
                f.delegate->openManagement();
            else if (name == QLatin1String("settings"))
                f.delegate->openSettings();
            else if (name == QLatin1String("feedback"))
                f.delegate->openFeedback();
            else {
                sheet = new QDialog(f.delegate->managementWindow()->rootView());
                sheet->setWindowModality(Qt::WindowModal);
                sheet->open();
            }
        }
        auto windows = [&] {
            QMap<QString, QWidget *> all{{"management", f.delegate->managementWindow()},
                                         {"settings", f.delegate->settingsWindow()},
                                         {"feedback", f.delegate->feedbackWindow()},
                                         {"sheet", sheet}};
            all.removeIf([](auto it) { return it.value() == nullptr; });
            return all;
        };
        for (QWidget *w : windows())
            w->setWindowState(w->windowState() | Qt::WindowMinimized);

        f.delegate->showApplication();
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(QStringList(windows().keys()), sorted);
        const auto shown = windows();
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QVERIFY2(it.value()->isVisible(), qPrintable(it.key()));
            QVERIFY2(!it.value()->isMinimized(), qPrintable(it.key()));
        }
    }

    void windowsAreIndependent() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.delegate->openManagement();
        f.delegate->openFeedback();
        QPointer<ShellWindow> management = f.delegate->managementWindow();
        QPointer<QWidget> view = management->rootView();
        // Closes one window while the other is open; the delegate must forget just the one that
        // was closed.
        f.delegate->feedbackWindow()->close();
        settle();
        QVERIFY(!f.delegate->feedbackWindow());
        QCOMPARE(f.delegate->managementWindow(), management.data());
        QVERIFY(view && management->isVisible());
    }

    // A root view that closes its own window (a Done or Cancel button) goes through
    // the same path, and is not deleted under its own feet.
    void rootViewClosingItsWindow() {
        Fixture f;
        f.delegate->applicationDidFinishLaunching();
        f.delegate->openFeedback();
        QPointer<QWidget> view = f.delegate->feedbackWindow()->rootView();
        // The view is also the timer's context object, so the handler runs as the view's own and
        // would be dropped if the view went first.
        QTimer::singleShot(0, view, [view] {
            view->window()->close();
            // A failure here is recorded but leaves only the lambda; the test itself goes on.
            QVERIFY(view); // still alive while its own handler runs
        });
        settle();
        QVERIFY(!f.delegate->feedbackWindow());
        QVERIFY(!view);
    }

    // Both directions are tried because the texts differ in length: a window sized for one
    // language has to fit the other after the switch.
    void feedbackFormFitsItsWindow_data() {
        QTest::addColumn<Language>("opened");
        QTest::addColumn<Language>("switched");
        QTest::newRow("english, then chinese") << Language::english << Language::simplifiedChinese;
        QTest::newRow("chinese, then english") << Language::simplifiedChinese << Language::english;
    }
    void feedbackFormFitsItsWindow() {
        QFETCH(Language, opened);
        QFETCH(Language, switched);
        // The form's own texts follow the shared manager, the delegate its own.
        LocalizationManager::shared().setLanguage(opened);
        Fixture f;
        // Set before launch, so the window opens in this language instead of being switched to it.
        f.texts.setLanguage(opened);
        f.delegate->applicationDidFinishLaunching();
        f.delegate->openFeedback();
        settle();
        QPointer<ShellWindow> window = f.delegate->feedbackWindow();
        QVERIFY(window);
        auto fits = [&] {
            // Asked anew on every call, since the hint changes with the texts.
            const QSize hint = window->rootView()->sizeHint();
            return hint.width() <= window->width() && hint.height() <= window->height();
        };
        QVERIFY(fits());

        LocalizationManager::shared().setLanguage(switched);
        // Both managers are switched before settle(), so the form's texts and the delegate's own
        // change together before the fit is checked again.
        f.texts.setLanguage(switched);
        settle();
        QVERIFY(fits());
        // The shared manager lives on after this test, so later ones would otherwise start in the
        // row's second language.
        LocalizationManager::shared().setLanguage(Language::english);
    }
};

// The class is declared in a .cpp file, so the moc output its Q_OBJECT needs is included below,
// after the class is complete.
REGISTER_TEST(AppDelegateTest, "app_delegate")
#include "tst_app_delegate.moc"
