/*
 * Builds menus from bookmark trees with StatusMenuBuilder and checks their text, the calls their
 * entries make and how they change when the tree does. Tests either call build() for a menu made
 * in one go, or show() repeatedly on the same menu so that it is brought up to date in place.
 * Chosen entries report to a RecordingTarget, whose calls and items the tests compare with the
 * tree. Folder menus fill only as they open, so a test has to open them, by signal, popup or
 * helper, before it looks inside. The preferences and texts are shared by all tests, while trees,
 * menus and targets are made afresh in each.
 */
#include "TestMain.h"
#include "helper_menu.h"

#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/MenuText.h"
#include "shell/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The tree the update tests change: folders three deep, an empty one, a bookmark at
// the top.
BookmarkList changingTree() {
    // The update tests look nodes up by name, so each name occurs once. In menu order the
    // bookmarks are Build, Leaf, Mid, Site, Top.
    return {
        fixtureFolder("Tools",
                      {fixtureItem("Build", "make"),
                       fixtureFolder("Deep", {fixtureFolder("Deeper", {fixtureItem("Leaf", "ls")}),
                                              fixtureItem("Mid", "pwd")}),
                       fixtureFolder("Empty")}),
        fixtureFolder("Web", {fixtureItem("Site", "xdg-open https://example.invalid")}),
        fixtureItem("Top", "date")};
}

// Searches depth first, a folder itself before its children, and returns the first match or null.
// The pointer leads into the list, so it is good only until nodes are added, removed or moved;
// callers look a node up again for each change.
BookmarkNode *findNode(BookmarkList &nodes, const QString &name) {
    for (BookmarkNode &node : nodes) {
        if (node.name() == name)
            return &node;
        if (BookmarkFolder *folder = node.folder())
            if (BookmarkNode *found = findNode(folder->children, name))
                return found;
    }
    return nullptr;
}

// Removes the first node of that name, at whatever depth, and returns it with everything below it.
// A name that is nowhere in the tree ends the test program.
BookmarkNode take(BookmarkList &nodes, const QString &name) {
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->name() == name) {
            // Moved out before the erase, which destroys the element and ends the use of the
            // iterator.
            BookmarkNode node = std::move(*it);
            nodes.erase(it);
            return node;
        }
        // Goes down only where findNode() has seen the name, so the recursion cannot reach the
        // qFatal() below.
        if (BookmarkFolder *folder = it->folder())
            if (findNode(folder->children, name))
                return take(folder->children, name);
    }
    qFatal("no node to take");
}

// The name must be that of an existing folder: neither the lookup nor folder() is checked for
// null. The reference goes stale once the list holding the folder shifts its nodes.
BookmarkList &childrenOf(BookmarkList &root, const QString &folder) {
    return findNode(root, folder)->folder()->children;
}

// Every entry below `menu` that carries a bookmark, in menu order.
void bookmarkEntries(const QMenu &menu, QList<QAction *> &out) {
    // Opens nothing itself: entries of a folder that has not been opened yet are missing from the
    // result, so callers take a snapshot of the menu first. Results are appended to what the list
    // already holds.
    for (QAction *action : menu.actions()) {
        if (StatusMenuBuilder::representedItem(action))
            out << action;
        if (QMenu *submenu = action->menu())
            bookmarkEntries(*submenu, out);
    }
}

// Counts the changes menus tell their views (and a tray host) about.
class ActionEvents : public QObject {
public:
    // A plain total over all watched menus; it does not tell which menu or which kind of change it
    // was.
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
            event->type() == QEvent::ActionChanged)
            ++count;
        // False lets the event go on to the menu, which has to handle it as if nobody were
        // watching.
        return false;
    }
};

// Reaches only the submenus that exist at the time of the call. Call it after the folders have
// been opened, or changes inside them go uncounted.
void watchAll(QMenu &menu, ActionEvents &events) {
    menu.installEventFilter(&events);
    for (QAction *action : menu.actions())
        if (QMenu *submenu = action->menu())
            watchAll(*submenu, events);
}

} // namespace

// Tests make the target before the menu, so the menu and its entries are destroyed first and no
// entry outlives the target it reports to.
class StatusMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The declaration order matters: m_texts is constructed from the preferences, and these from a
    // path in m_dir, so destruction in reverse order takes down the user before what it was made
    // from.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LocalizationManager> m_texts;

    // The builder is a temporary and is gone when this returns, so the entries have to work
    // without it. Describing the menu lists nested entries too, which means that folders are
    // opened here; a test that needs them unopened must call the builder directly.
    QStringList build(const BookmarkList &tree, const std::optional<UpdateInfo> &update,
                      RecordingTarget &target, QMenu &menu) {
        StatusMenuBuilder(*m_texts, target).build(menu, tree, update);
        return describeMenu(menu);
    }

private slots:
    // Runs once, before the first test. The English texts expected throughout go with the language
    // list given here.
    void initTestCase() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.conf"));
        m_texts = std::make_unique<LocalizationManager>(*m_prefs, QStringList{"en-US"});
    }
    // Runs after each test and each data row, failed ones included, so a row that switches to
    // Chinese does not change the texts the next one sees.
    void cleanup() { m_texts->setLanguage(Language::english); }

    // Each expected string is one entry: its text, then marks such as [off] for disabled or > for
    // a folder. Nested entries are indented by two blanks a level, and a command line's own text
    // starts with six. So "true" inside one folder has 2 + 6 = 8 blanks before it, and "x" three
    // folders down has 6 + 6 = 12.
    void structure_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("update"); // a version, or empty for none
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("expected");

        // The end of the menu, the same whatever the tree holds. The Chinese row spells out its
        // own, as these texts are translated.
        const QStringList fixed{
            "---", "Manage Bookmarks… [icon] [Ctrl+,]", "Settings… [icon]", "Send Feedback… [icon]",
            "---", "Quit ZurazIrovevev [Ctrl+Q]"};
        // The placeholder stands in the bookmarks' place and is disabled, so the menu does not
        // begin with a separator.
        QTest::newRow("empty tree") << "empty"
                                    << "" << false << QStringList{"No Bookmarks [off]"} + fixed;
        // The update entry brings its own separator and comes before the bookmarks, or before the
        // placeholder when there are none.
        QTest::newRow("update known")
            << "empty"
            << "2.0" << false
            << QStringList{"New Version 2.0 Available → [icon]", "---", "No Bookmarks [off]"} +
                   fixed;
        // In a menu text a single & marks a mnemonic and a tab starts the shortcut column. The
        // version therefore has its & doubled and its tab turned into a blank: 3&4, tab, 5 becomes
        // "3&&4 5".
        QTest::newRow("update version is shown as sent")
            << "one item"
            << "3&4\t5" << false
            << QStringList{"New Version 3&&4 5 Available → [icon]", "---", "A [icon] [item]",
                           "      echo a [off] [mono]"} +
                   fixed;
        QTest::newRow("one item") << "one item"
                                  << "" << false
                                  << QStringList{"A [icon] [item]", "      echo a [off] [mono]"} +
                                         fixed;
        // An icon name that leads to no symbol costs only the icon: the entry is still there,
        // without the [icon] mark. "In" keeps its icon, which shows that the others are judged one
        // by one.
        QTest::newRow("icons that name no symbol")
            << "bad icons"
            << "" << false
            << QStringList{"Empty icon [item]",
                           "       [off] [mono]", // six blanks and an empty command
                           "Misspelled [item]",
                           "      ls [off] [mono]",
                           "Path [item]",
                           "      pwd [off] [mono]",
                           "No icon folder >",
                           "  In [icon] [item]",
                           "        true [off] [mono]"} +
                   fixed;
        // The folder keeps its submenu, with a disabled placeholder in it, and the entries after
        // it are not affected.
        QTest::newRow("empty folder")
            << "empty folder"
            << "" << false
            << QStringList{"F [icon] >", "  (Empty Folder) [off]", "After [icon] [item]",
                           "      date [off] [mono]"} +
                   fixed;
        QTest::newRow("three deep") << "three deep"
                                    << "" << false
                                    << QStringList{"One [icon] >",
                                                   "  Two [icon] >",
                                                   "    Three [icon] >",
                                                   "      Deep [icon] [item]",
                                                   "            x [off] [mono]",
                                                   "    Mid [icon] [item]",
                                                   "          y [off] [mono]",
                                                   "Top [icon] [item]",
                                                   "      z [off] [mono]"} +
                                           fixed;
        // Doubled ampersands show as single ones: "R&&D" reads R&D on screen, and the six in the
        // last command line stand for three.
        QTest::newRow("user text is escaped")
            << "user text"
            << "" << false
            << QStringList{"R&&D [icon] [item]",     "      a &&&& b c [off] [mono]",
                           "Tom && Jerry [icon] >",  "  (Empty Folder) [off]",
                           "Tab here [icon] [item]", "      &&&&&& [off] [mono]"} +
                   fixed;
        // The same tree as in the "empty folder" row. The names F and After and the command come
        // from the user and stay as they are; only the application's own texts change.
        QTest::newRow("chinese") << "empty folder"
                                 << "2.0" << true
                                 << QStringList{"发现新版本 2.0 → [icon]",
                                                "---",
                                                "F [icon] >",
                                                "  （空文件夹） [off]",
                                                "After [icon] [item]",
                                                "      date [off] [mono]",
                                                "---",
                                                "管理书签… [icon] [Ctrl+,]",
                                                "系统设置… [icon]",
                                                "反馈意见… [icon]",
                                                "---",
                                                "退出芬沃书签 [Ctrl+Q]"};
    }

    void structure() {
        QFETCH(QString, fixture);
        QFETCH(QString, update);
        QFETCH(bool, chinese);
        QFETCH(QStringList, expected);
        // Set before the menu is built, so that the build finds the Chinese texts; cleanup() sets
        // it back.
        if (chinese)
            m_texts->setLanguage(Language::simplifiedChinese);
        // Stays without a value when the row names no version, which is how the builder is told
        // that there is no update.
        std::optional<UpdateInfo> info;
        if (!update.isEmpty())
            info = UpdateInfo{update, QUrl("https://example.invalid/x.zip")};
        RecordingTarget target;
        QMenu menu;
        QCOMPARE(build(fixtureTree(fixture), info, target, menu), expected);
    }

    void subMenuTitlesAreTheFolderNames() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("user text"), std::nullopt, target, menu);
        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        // Entry 2, because the bookmark before the folder takes two entries, its name and its
        // command line.
        QMenu *folder = menu.actions().at(2)->menu();
        QVERIFY(folder);
        // A menu's title is read for mnemonics just as an entry's text is, so the ampersand is
        // doubled here as well.
        QCOMPARE(folder->title(), QStringLiteral("Tom && Jerry"));
    }

    void entriesReachTheirTargets() {
        RecordingTarget target;
        QMenu menu;
        const BookmarkList tree = fixtureTree("three deep");
        build(tree, UpdateInfo{"2.0", QUrl("https://example.invalid/x.zip")}, target, menu);
        const auto top = menu.actions();
        // update, ---, One, Top, its command, ---, Manage, Settings, Feedback, ---, Quit
        QCOMPARE(top.size(), 11);
        // The update entry and the fixed ones. Left out are the separators at 1, 5 and 9, the
        // folder at 2, and the bookmark and its command line at 3 and 4, which come later.
        for (int i : {0, 6, 7, 8, 10})
            top[i]->trigger();
        QCOMPARE(target.calls, (QStringList{"update", "manage", "settings", "feedback", "quit"}));

        // The deepest bookmark hands over the copy it was built with.
        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        // Walks One, Two, Three to Deep. The inner menus already have entries because build()
        // described the menu, which opened them.
        QAction *deep = top[2]->menu()->actions()[0]->menu()->actions()[0]->menu()->actions()[0];
        deep->trigger();
        top[3]->trigger();
        // The first five calls are those of the fixed entries above.
        QCOMPARE(target.calls.mid(5), (QStringList{"execute", "execute"}));
        const BookmarkItem &deepItem =
            *tree[0].folder()->children[0].folder()->children[0].folder()->children[0].item();
        // Only bookmarks hand over an item, so the items start at 0 although five calls came
        // before.
        QCOMPARE(target.items.at(0), deepItem);
        QCOMPARE(target.items.at(1), *tree[1].item());

        // Command lines cannot be chosen.
        target.calls.clear();
        // The entry is disabled, and a disabled action ignores even a trigger() from code.
        top[4]->trigger();
        QVERIFY(target.calls.isEmpty());
    }

    // A folder's entries are made when its submenu is about to show, once, from the
    // tree as it was when the menu was built.
    void submenusFillWhenTheyOpen() {
        // Calls the builder directly, since build() of this class would open the folders by
        // describing them.
        RecordingTarget target;
        QMenu menu;
        auto tree = std::make_unique<BookmarkList>(fixtureTree("three deep"));
        // A copy to compare with, as the tree itself is destroyed before the first folder opens.
        const BookmarkList built = *tree;
        StatusMenuBuilder(*m_texts, target).build(menu, *tree, std::nullopt);
        tree.reset(); // the caller's tree is gone before anything opens

        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        QMenu *folder = menu.actions()[0]->menu();
        QVERIFY(folder);
        // The submenu exists before it has entries, so the folder already shows as one that can be
        // opened.
        QVERIFY(folder->actions().isEmpty());
        QVERIFY(openSubmenu(menu.actions()[0]));
        const int entries = folder->actions().size();
        QVERIFY(entries > 0);
        QMenu *inner = folder->actions()[0]->menu();
        // Opening a folder fills that one level only: the folders inside it get a menu but no
        // entries yet.
        QVERIFY(inner && inner->actions().isEmpty());
        // The signal is emitted by hand, as Qt does each time a menu is about to show. Filling on
        // every signal would double the entries.
        emit folder->aboutToShow(); // opened again: nothing added
        QCOMPARE(folder->actions().size(), entries);

        // Opens Two, then Three, and takes the bookmark in it. This happens after the tree is
        // gone, so the entries come from what the menu kept.
        QAction *deep = openSubmenu(openSubmenu(folder->actions()[0])->actions()[0])->actions()[0];
        deep->trigger();
        QCOMPARE(target.items.size(), size_t(1));
        QCOMPARE(
            target.items.at(0),
            *built[0].folder()->children[0].folder()->children[0].folder()->children[0].item());
    }

    // Changing the tree after the build, without building again, must not reach an entry that is
    // already there: it hands over the bookmark as it was when the menu was made.
    void carriesACopyOfTheItem() {
        RecordingTarget target;
        QMenu menu;
        BookmarkList tree = fixtureTree("one item");
        build(tree, std::nullopt, target, menu);
        const BookmarkItem before = *tree[0].item();
        tree[0].item()->name = "changed later";
        tree[0].item()->clickCount = 9;
        menu.actions()[0]->trigger();
        QCOMPARE(target.items.at(0), before);
    }

    void rebuildReplacesEverything() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("three deep"), std::nullopt, target, menu);
        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        // A QPointer turns null when its object is deleted, which lets the test tell when the old
        // submenu goes.
        QPointer<QMenu> oldFolder = menu.actions()[0]->menu();
        StatusMenuBuilder::clear(menu);
        QCOMPARE(menu.actions().size(), 0);
        QCOMPARE(build(fixtureTree("one item"), std::nullopt, target, menu).first(),
                 QStringLiteral("A [icon] [item]"));
        // The old submenus go in a later turn, not while they might still be showing.
        QVERIFY(oldFolder);
        // Waits with the event loop running, which the deferred deletion needs.
        QTRY_VERIFY(!oldFolder);
        // The search covers all descendants, and the new tree has no folder, so a submenu found
        // here would be left over from the first build.
        QCOMPARE(menu.findChildren<QMenu *>().size(), 0);
        // One click is one run, one key one action, however often the menu was built.
        target.calls.clear();
        // Connections or shortcuts left from the first build would show up below as a second
        // "execute" or "quit".
        menu.actions()[0]->trigger();
        QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(target.calls, (QStringList{"execute", "quit"}));
    }

    // An open menu answers its entries' keys itself, from a submenu too.
    void keysWhileOpen() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("three deep"), std::nullopt, target, menu);
        menu.popup(QPoint(10, 10));
        QVERIFY(menu.isVisible());
        QTest::keyClick(&menu, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(target.calls, QStringList{"manage"});
        // Answering a key closes the menu, as choosing the entry with the mouse would.
        QVERIFY(!menu.isVisible());

        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        // The menu of "Two", which has no Quit entry of its own: the key has to find its way to
        // the top menu's entry.
        QMenu *deepest = menu.actions()[0]->menu()->actions()[0]->menu();
        QTest::keyClick(deepest, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(target.calls, (QStringList{"manage", "quit"}));

        // Keys of no entry, and the entries' keys without their modifier, do nothing.
        target.calls.clear();
        QTest::keyClick(&menu, Qt::Key_S, Qt::ControlModifier);
        // Shift makes it another key combination, so a match on the key and Ctrl alone would be
        // too loose.
        QTest::keyClick(&menu, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&menu, Qt::Key_Q);
        QVERIFY(target.calls.isEmpty());
    }

    void tallMenusScrollInOneColumn() {
        // Far taller than the test screen: without scrolling it would break into columns.
        BookmarkList tree;
        // Each bookmark gives two entries, so these 150 fill the positions 0 to 299 and the folder
        // added next is entry 300.
        for (int i = 0; i < 150; ++i)
            tree.push_back(fixtureItem(QStringLiteral("Item %1").arg(i), QStringLiteral("true")));
        // The folder gets a copy of the list as it is before the folder is added, so it holds the
        // 150 bookmarks and not itself.
        tree.push_back(fixtureFolder(QStringLiteral("F"), tree));
        RecordingTarget target;
        QMenu menu;
        build(tree, std::nullopt, target, menu);
        // The folder opened as a popup, which fills and styles itself on the way.
        emit menu.aboutToShow(); // the top menu shows, making its folders' menus
        QMenu *folder = menu.actions().at(300)->menu();
        QVERIFY(folder);
        folder->popup(QPoint(0, 0));
        QVERIFY(folder->isVisible());
        for (QMenu *m : {&menu, folder}) {
            QVERIFY(m->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, m));
            // A menu broken into columns would place some entries further right, so one common
            // left edge means one column.
            const int left = m->actionGeometry(m->actions().first()).left();
            for (QAction *action : m->actions())
                QCOMPARE(m->actionGeometry(action).left(), left);
        }
        QCOMPARE(folder->actions().size(), 300);
        folder->hide();
    }

    // A menu brought up to date in place equals one built afresh from the changed
    // tree, whichever of its folders had been opened before the change; the rest are
    // opened afterwards, as the user opens them. Its bookmark entries carry, and hand
    // over when chosen, the bookmarks as they are now.
    void updatesMatchAFreshBuild_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("opened"); // before the change: "none", "top" or "all"
        // Each row lists steps that updatesMatchAFreshBuild() knows by name; a new step needs a
        // branch there. Rows with several steps update the menu after each one.
        const QList<QPair<const char *, QStringList>> changes{
            {"a run", {"run"}},
            {"a rename deep inside", {"rename leaf"}},
            {"a folder renamed, with a new icon", {"rename folder"}},
            {"command, icon and type changed", {"edit build"}},
            {"moves within menus", {"move within"}},
            {"moves to other folders", {"move across"}},
            {"a bookmark deleted", {"delete mid"}},
            {"a folder deleted", {"delete deep"}},
            {"nodes added, one into the empty folder", {"add"}},
            {"a folder emptied", {"empty web"}},
            {"everything deleted, then added again", {"delete all", "restore"}},
            {"a folder in place of a bookmark of the same id", {"retype top"}},
            {"an id met twice", {"repeat id"}},
            {"a language switch", {"chinese"}},
            {"an update found, then a newer one", {"update", "newer update"}},
            {"an update found, then gone", {"update", "no update"}},
            {"a run, a rename and a move in turn", {"run", "rename leaf", "move across"}},
        };
        // Gives 17 changes times 3 ways of opening, 51 rows, named like "a run, top opened".
        for (const auto &[name, steps] : changes)
            for (const char *opened : {"none", "top", "all"})
                QTest::addRow("%s, %s opened", name, opened) << steps << QString(opened);
    }

    void updatesMatchAFreshBuild() {
        QFETCH(QStringList, changes);
        QFETCH(QString, opened);
        // Shared because show() takes the tree that way. The steps change this same tree in place,
        // so show() is given the very object it was given before, with other contents.
        auto tree = std::make_shared<BookmarkList>(changingTree());
        // Kept for the "restore" step, and for the id of Top in "retype top".
        const BookmarkList original = *tree;
        std::optional<UpdateInfo> update;
        RecordingTarget target;
        QMenu menu;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, update);
        // A snapshot opens all folders on its way, "top" opens just the first level, and "none"
        // leaves every folder unopened.
        if (opened == "all")
            menuSnapshot(menu);
        else if (opened == "top")
            for (QAction *action : menu.actions())
                openSubmenu(action);

        for (const QString &step : changes) {
            if (step == "run") {
                // One bookmark three folders deep, one in a top folder and one at the top.
                for (const char *name : {"Leaf", "Site", "Top"}) {
                    BookmarkItem &item = *findNode(*tree, name)->item();
                    ++item.clickCount;
                    item.lastAccessedAt = Timestamp{800000000};
                }
            } else if (step == "rename leaf") {
                // The ampersand, like the tab in the folder name below, checks that texts are
                // escaped when an entry is updated and not only when it is made.
                findNode(*tree, "Leaf")->item()->name = "Leaf & more";
            } else if (step == "rename folder") {
                BookmarkFolder &folder = *findNode(*tree, "Deeper")->folder();
                folder.name = "Deeper\tstill";
                folder.icon = "globe";
            } else if (step == "edit build") {
                BookmarkItem &item = *findNode(*tree, "Build")->item();
                item.command = "make -j4 && echo done";
                item.icon = "globe";
                item.actionType = BookmarkItem::ActionType::shell;
            } else if (step == "move within") {
                tree->insert(tree->begin(), take(*tree, "Top"));
                // Looked up after the insertion above, which shifts the top nodes; a reference
                // taken earlier would no longer be the children of Tools.
                BookmarkList &tools = childrenOf(*tree, "Tools");
                tools.insert(tools.begin(), take(tools, "Empty"));
            } else if (step == "move across") {
                // Taken into a variable before the target folder is looked up, since removing a
                // node can shift others and leave a reference to their children stale.
                BookmarkNode site = take(*tree, "Site");
                childrenOf(*tree, "Deeper").push_back(std::move(site));
                BookmarkNode mid = take(*tree, "Mid");
                tree->push_back(std::move(mid));
            } else if (step == "delete mid") {
                take(*tree, "Mid");
            } else if (step == "delete deep") {
                take(*tree, "Deep");
            } else if (step == "add") {
                // The folder was empty, so its placeholder has to make way for the new entry.
                childrenOf(*tree, "Empty").push_back(fixtureItem("First in", "true"));
                tree->insert(tree->begin(), fixtureFolder("New", {fixtureItem("Fresh", "id")}));
            } else if (step == "empty web") {
                // The reverse case: the placeholder has to appear in a folder that had entries.
                childrenOf(*tree, "Web").clear();
            } else if (step == "delete all") {
                tree->clear();
            } else if (step == "restore") {
                *tree = original;
            } else if (step == "retype top") {
                BookmarkNode &top = *findNode(*tree, "Top");
                top = fixtureFolder("Top", {fixtureItem("Inside", "true")});
                // The last node of the original tree is the bookmark Top. With its id on the new
                // folder, an entry matched by id alone would be taken for the same bookmark.
                top.folder()->id = original.back().id();
            } else if (step == "repeat id") {
                // The copy keeps the id, so the tree now has it twice, inside Tools and at the
                // top, and the menu needs an entry for each.
                tree->push_back(*findNode(*tree, "Build"));
            } else if (step == "chinese") {
                m_texts->setLanguage(Language::simplifiedChinese);
            } else if (step == "update") {
                update = UpdateInfo{"2.0", QUrl("https://example.invalid/2.zip")};
            } else if (step == "newer update") {
                update = UpdateInfo{"2.1", QUrl("https://example.invalid/3.zip")};
            } else if (step == "no update") {
                update.reset();
            } else {
                // Catches a misspelled step, which would otherwise change nothing and let the row
                // pass.
                QFAIL(qPrintable("no change " + step));
            }
            // Updates after each step, so that a later step meets a menu that has itself been
            // updated and not freshly built.
            StatusMenuBuilder(*m_texts, target).show(menu, tree, update);
        }

        QMenu fresh;
        StatusMenuBuilder(*m_texts, target).build(fresh, *tree, update);
        const QStringList expected = menuSnapshot(fresh);
        // The snapshot also opens the folders that were still unopened, so the search for entries
        // below finds them all.
        QCOMPARE(menuSnapshot(menu), expected);

        QList<QAction *> entries;
        bookmarkEntries(menu, entries);
        std::vector<BookmarkItem> carried;
        for (QAction *entry : entries) {
            // Read just before the trigger, so that what the entry carries can be compared with
            // what it hands over.
            carried.push_back(*StatusMenuBuilder::representedItem(entry));
            entry->trigger();
        }
        // Exactly one run for each entry: a connection added again by an update would give more
        // calls than entries.
        QCOMPARE(target.calls, QStringList(qsizetype(entries.size()), QStringLiteral("execute")));
        QVERIFY(target.items == carried);
    }

    // A run changes only what no entry shows: the entries stay as they are, none is
    // told of a change (a tray host would fetch the whole menu again), and the
    // bookmark entries carry the new count.
    void aRunTouchesNoEntry() {
        auto tree = std::make_shared<BookmarkList>(changingTree());
        RecordingTarget target;
        QMenu menu;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        menuSnapshot(menu); // every folder opened
        QList<QAction *> before;
        bookmarkEntries(menu, before);
        ActionEvents events;
        // Installed after the snapshot, so that the submenus exist to be watched and their filling
        // is not counted.
        watchAll(menu, events);

        BookmarkItem &leaf = *findNode(*tree, "Leaf")->item();
        leaf.clickCount = 41;
        leaf.lastAccessedAt = Timestamp{800000000};
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        // QAction::setData() with a new value also sends ActionChanged, so the new count has to
        // reach the entries by another way.
        QCOMPARE(events.count, 0);
        QList<QAction *> after;
        bookmarkEntries(menu, after);
        // Compares the pointers: the very same actions must remain, not equal ones made anew.
        QCOMPARE(after, before);

        QAction *entry = after.at(1); // Build, Leaf, ...
        QCOMPARE(StatusMenuBuilder::representedItem(entry), std::optional(leaf));
        entry->trigger();
        QCOMPARE(target.items.at(0).clickCount, 41);
    }

    // A submenu on screen while its folder changes shows the change at once; one whose
    // folder is gone closes, and nothing reaches it any more.
    void openSubmenuFollowsTheTree() {
        auto tree = std::make_shared<BookmarkList>(changingTree());
        RecordingTarget target;
        QMenu menu;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        menu.popup(QPoint(10, 10));
        // Entry 1 is Web, since the folder Tools before it takes one entry. Showing the top menu
        // has just made the folder menus.
        QPointer<QMenu> web = menu.actions().at(1)->menu();
        web->popup(QPoint(200, 10));
        QVERIFY(web->isVisible());
        QCOMPARE(web->actions().at(0)->text(), QStringLiteral("Site"));

        findNode(*tree, "Site")->item()->name = "Site, renamed";
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        QVERIFY(web->isVisible());
        QCOMPARE(web->actions().at(0)->text(), QStringLiteral("Site, renamed"));

        take(*tree, "Web");
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        // Hidden but not yet deleted: the menu is still reachable for a moment, which the next
        // steps make use of.
        QVERIFY(web);
        QVERIFY(!web->isVisible());
        // Top has moved up into the place of Web.
        QCOMPARE(menu.actions().at(1)->text(), QStringLiteral("Top"));
        // A tray host may still ask it to show before it goes: it stays as it was.
        const int entries = int(web->actions().size());
        emit web->aboutToShow();
        QCOMPARE(web->actions().size(), entries);
        // The entry still exists, but choosing it must not run a bookmark whose folder is gone.
        web->actions().at(0)->trigger();
        QVERIFY(target.calls.isEmpty());
        QTRY_VERIFY(!web);
        menu.hide();
    }

    void longTextsAreShortenedInTheMiddle() {
        // Start and end differ from the filler, so the checks can see that both survive and the
        // cut falls between them. The name has 7 + 200 + 6 = 213 characters, the command 9 + 300 +
        // 8 = 317.
        const QString longName =
            QStringLiteral("Deploy ") + QString(200, u'n') + QStringLiteral(" & end");
        const QString longCommand =
            QStringLiteral("rsync -a ") + QString(300, u'c') + QStringLiteral(" && tail");
        RecordingTarget target;
        QMenu menu;
        build({fixtureItem(longName, longCommand), fixtureItem("Short_one", "ls <b>"),
               fixtureFolder(longName, {})},
              std::nullopt, target, menu);
        // By position: 0 and 1 are the long bookmark and its command line, 2 and 3 the short one,
        // 4 the folder.
        const QList<QAction *> actions = menu.actions();
        const QString ellipsis(QChar(0x2026));

        const QString name = MenuText::shown(actions.at(0)->text());
        QVERIFY2(name.startsWith(QStringLiteral("Deploy ")) &&
                     name.endsWith(QStringLiteral(" & end")) && name.contains(ellipsis),
                 qPrintable(name));
        QVERIFY(name.size() < longName.size());
        // The tooltip has the whole name, with its single ampersand, as tooltips know no
        // mnemonics.
        QCOMPARE(actions.at(0)->toolTip(), longName);

        const QString line = MenuText::shown(actions.at(1)->text());
        QVERIFY(line.startsWith(QStringLiteral("      rsync -a ")));
        QVERIFY(line.endsWith(QStringLiteral(" && tail")));
        QVERIFY(line.contains(ellipsis));
        // The six blanks before the command are not part of it, so they are taken off before the
        // lengths are compared.
        QVERIFY(line.size() - 6 < longCommand.size());
        QCOMPARE(actions.at(1)->toolTip(), longCommand);

        // Short texts stay whole; a tooltip that looks like markup still shows as typed.
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Short_one"));
        QCOMPARE(actions.at(3)->text(), QStringLiteral("      ls <b>"));
        // Qt shows a tooltip that looks like markup as rich text, which would swallow the <b>;
        // escaped, it reads as typed.
        QVERIFY(!actions.at(3)->toolTip().contains(QStringLiteral("<b>")));
        QVERIFY(actions.at(3)->toolTip().contains(QStringLiteral("ls &lt;b&gt;")));

        QMenu *folder = openSubmenu(actions.at(4));
        QVERIFY(folder);
        // Shown even though a tray application has no active window.
        for (QMenu *m : {&menu, folder})
            QVERIFY(m->toolTipsVisible() && m->testAttribute(Qt::WA_AlwaysShowToolTips));
        // The folder's title is shortened like an entry's text, and the full name is kept in the
        // tooltip of the entry that opens it.
        QVERIFY(MenuText::shown(folder->title()).contains(ellipsis));
        QCOMPARE(folder->menuAction()->toolTip(), longName);
    }
};

REGISTER_TEST(StatusMenuTest, "status_menu")
#include "tst_status_menu.moc"
