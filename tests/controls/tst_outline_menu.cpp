/*
 * Checks the context menu of a bookmark outline on two levels: the bare lists of entries, written
 * out as strings, and the menus opened on a shown view whose actions are then triggered. Fixture
 * strings such as "A F{a b} E{}" spell out a tree, where a bare name is a bookmark and a name with
 * braces is a folder with its children. Apart from Reveal, an action takes effect one event loop
 * turn after its trigger. The view tests therefore trigger, check that nothing has happened yet,
 * run the event loop, and then look at the signals, the selection or the saved tree.
 */
#include "TestMain.h"
#include "helper_outline.h"

#include "controls/OutlineMenu.h"
#include "core/Localization.h"
#include "core/ShellQuote.h"
#include "core/TreeFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>

using namespace OutlineTest;

namespace {

// Keys in order, "|" for a separator, a reveal with its path.
QString describe(const std::vector<OutlineMenu::Entry> &entries) {
    // The two-argument arg() fills both places in one pass, so a percent sign in a path is not
    // taken for another placeholder.
    QStringList out;
    for (const auto &e : entries) {
        if (e.separator)
            out << QStringLiteral("|");
        else if (e.action == OutlineMenu::Action::reveal)
            out << QStringLiteral("%1(%2)").arg(e.key, e.path);
        else
            out << QString::fromLatin1(e.key);
    }
    return out.join(u' ');
}

// Depth-first search in list order that returns the first bookmark of that name, or null. A folder
// is searched but never returned itself, even if its name matches. The pointer goes into the given
// list, so the list has to outlive it.
const BookmarkItem *named(const BookmarkList &nodes, const QString &name) {
    for (const auto &n : nodes) {
        if (n.item() && n.name() == name)
            return n.item();
        if (n.folder())
            if (const auto *hit = named(n.folder()->children, name))
                return hit;
    }
    return nullptr;
}

// The name is always "N", because only the command matters to the entries.
BookmarkNode itemWith(const QString &command) {
    return BookmarkItem{.name = QStringLiteral("N"), .command = command};
}

} // namespace

class OutlineMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

    QString doc() const { return m_files.filePath("doc.pdf"); }
    QString dir() const { return m_files.filePath("dir"); }

    // The tree of `f`, with the bookmark `name` running `command`.
    static void setCommand(Fixture &f, const QString &name, const QString &command) {
        // The changed node has to go back through update() to reach the store. The event loop turn
        // lets the view catch up, which the last line confirms. A failed check here returns from
        // this helper only, not from the calling test.
        auto node = findNode(idFor(name), f.store->root());
        QVERIFY(node && node->item());
        node->item()->command = command;
        f.store->update(*node);
        QCoreApplication::processEvents();
        QCOMPARE(f.view->nodes(), f.store->root());
    }

private slots:
    // Reveal is offered only for a path that exists on disk, so the file and the folder must be
    // there before any row runs.
    void initTestCase() {
        QVERIFY(TestFiles::writeFile(doc(), "pdf"));
        QVERIFY(QDir().mkpath(dir()));
        // With ~/Downloads present, the "tilde is taken literally" row can lack Reveal only
        // because the tilde is not expanded, not because the folder is absent.
        QVERIFY(QDir::home().mkpath("Downloads"));
    }
    // The language is shared by the whole process. Without this reset a Chinese row would leave
    // later tests comparing English titles with Chinese ones.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void rowEntries_data() {
        QTest::addColumn<int>("kind"); // 0 empty folder, 1 folder with children, 2 bookmark
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("entries");

        // Ends with the separator, so each folder row only appends the delete entry it expects.
        const QString folderMenu = "ctx.addBookmarkHere ctx.addSubfolder | ";
        QTest::newRow("empty folder") << 0 << "" << 1 << folderMenu + "ctx.delete";
        // A count of 0 gives the same menu as 1; the plural entry starts at 2.
        QTest::newRow("folder, nothing selected")
            << 1 << "" << 0 << folderMenu + "ctx.deleteFolder";
        QTest::newRow("folder, one row") << 1 << "" << 1 << folderMenu + "ctx.deleteFolder";
        // From two rows on, the number decides the delete entry, and whether the folder has
        // children no longer matters.
        QTest::newRow("folder, three rows") << 1 << "" << 3 << folderMenu + "ctx.deleteN";
        QTest::newRow("empty folder, two rows") << 0 << "" << 2 << folderMenu + "ctx.deleteN";
        const QString docPath = doc();
        QTest::newRow("existing file")
            << 2 << "open " + shellQuote(docPath) << 1
            << "ctx.duplicate revealInFinder(" + docPath + ") | ctx.delete";
        // Nothing creates this path, so the command is still a well-formed open of a file and only
        // the check on disk drops Reveal.
        QTest::newRow("vanished file")
            << 2 << "open " + shellQuote(docPath + ".gone") << 1 << "ctx.duplicate | ctx.delete";
        // The quoted application name must not be mistaken for the target: the path revealed is
        // the one after it.
        QTest::newRow("folder with an application")
            << 2 << "open -a 'Ed' " + shellQuote(dir()) << 0
            << "ctx.duplicate revealInFinder(" + dir() + ") | ctx.delete";
        QTest::newRow("url") << 2 << "open 'https://example.com'" << 1
                             << "ctx.duplicate | ctx.delete";
        QTest::newRow("tilde is taken literally")
            << 2 << "open ~/Downloads" << 1 << "ctx.duplicate | ctx.delete";
        QTest::newRow("not an open command") << 2 << "ls -la" << 1 << "ctx.duplicate | ctx.delete";
        // The file exists, yet with two rows selected both Duplicate and Reveal go. A folder keeps
        // its two add entries in the same case.
        QTest::newRow("bookmark, two rows")
            << 2 << "open " + shellQuote(docPath) << 2 << "ctx.deleteN";
    }
    void rowEntries() {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(int, selected);
        QFETCH(QString, entries);
        // Any kind other than 2 builds a folder, and a nonzero one gets a single child: 0 gives
        // F{} and 1 gives F{N}.
        const BookmarkNode node =
            kind == 2 ? itemWith(command)
                      : BookmarkNode(BookmarkFolder{.name = "F",
                                                    .children = kind ? BookmarkList{itemWith("x")}
                                                                     : BookmarkList{}});
        const auto made = OutlineMenu::rowEntries(node, selected);
        QCOMPARE(describe(made), entries);
        // The key alone does not show the number, so the title is checked too: three selected rows
        // must read "Delete 3 Items".
        for (const auto &e : made)
            if (e.action == OutlineMenu::Action::deleteSelected)
                QCOMPARE(e.title(), QStringLiteral("Delete %1 Items").arg(selected));
    }

    void rootEntries() {
        QCOMPARE(describe(OutlineMenu::rootEntries()),
                 QStringLiteral("ctx.addBookmarkRoot ctx.addFolder"));
    }

    // The menu is rendered with the current language's titles; every entry but
    // Reveal acts a turn later.
    void addEntriesAnswerLater() {
        Fixture f("A F{a b} E{}");
        QVERIFY(f.show());
        // Selected beforehand to show that a right-click below the rows leaves the selection
        // alone.
        f.view->setSelectedIds(idSet("A"));
        QSignalSpy items(f.view.get(), &BookmarkOutlineView::addItemRequested);
        QSignalSpy folders(f.view.get(), &BookmarkOutlineView::addFolderRequested);
        QSignalSpy selection(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);

        QMenu *menu = f.contextClick(f.below());
        QCOMPARE(titles(menu), (QStringList{"Add Bookmark to Root", "Add Folder"}));
        // Both are triggered before the event loop runs, so two delayed requests are pending at
        // once and neither may displace the other.
        entryTitled(menu, "Add Bookmark to Root")->trigger();
        entryTitled(menu, "Add Folder")->trigger();
        QCOMPARE(items.count() + folders.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(items.count(), 1);
        // No id stands for the top level; the folder's menu further down sends the folder's id
        // instead.
        QCOMPARE(items.at(0).at(0).value<std::optional<QUuid>>(), std::nullopt);
        QCOMPARE(folders.count(), 1);
        QCOMPARE(folders.at(0).at(0).value<std::optional<QUuid>>(), std::nullopt);
        QCOMPARE(f.selectedNames(), QStringList{"A"});

        menu = f.contextClick("F");
        QCOMPARE(titles(menu), (QStringList{"Add Bookmark to This Folder", "Add Subfolder", "|",
                                            "Delete Folder and Contents"}));
        entryTitled(menu, "Add Bookmark to This Folder")->trigger();
        entryTitled(menu, "Add Subfolder")->trigger();
        QCOMPARE(items.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(items.count(), 2);
        QCOMPARE(items.at(1).at(0).value<std::optional<QUuid>>(), idFor("F"));
        QCOMPARE(folders.at(1).at(0).value<std::optional<QUuid>>(), idFor("F"));
        // The view only asks for additions through its signals and writes nothing itself.
        QVERIFY(!f.saved());
        QCOMPARE(selection.count(), 1); // the right-click selected F alone
        QCOMPARE(selection.at(0).at(0).value<QSet<QUuid>>(), idSet("F"));
    }

    void duplicate_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("title");
        QTest::newRow("top level, English") << int(Language::english) << "Deploy"
                                            << "A Deploy Deploy Copy B F{x}"
                                            << "Duplicate Bookmark";
        QTest::newRow("in a folder") << int(Language::english) << "x"
                                     << "A Deploy B F{x x Copy}"
                                     << "Duplicate Bookmark";
        QTest::newRow("Chinese") << int(Language::simplifiedChinese) << "Deploy"
                                 << "A Deploy Deploy 副本 B F{x}"
                                 << "复制书签";
    }
    void duplicate() {
        QFETCH(int, language);
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(QString, title);
        LocalizationManager::shared().setLanguage(Language(language));
        // The expected shapes put the copy directly after its source, in the same parent.
        Fixture f("A Deploy B F{x}");
        // A source that has been used, so a copy of its count would show.
        for (int i = 0; i < 3; ++i)
            f.store->recordClick(idFor(source));
        QCOMPARE(findNode(idFor(source), f.store->root())->item()->clickCount, 3);
        // Recording the clicks has already written the file. It is removed so that saved() reports
        // only what the menu entry writes.
        QVERIFY(QFile::remove(f.path()));
        QVERIFY(f.show());
        QCoreApplication::processEvents();
        QMenu *menu = f.contextClick(source);
        QAction *entry = entryTitled(menu, title);
        QVERIFY(entry);
        // Seconds since the epoch, the unit of unixSeconds(). The copy's stamp may lie from one
        // second before this moment to five after it, which leaves room for rounding and a slow
        // run.
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        entry->trigger();
        QVERIFY(!f.saved());
        QCoreApplication::processEvents();

        const BookmarkList tree = f.reloaded();
        QCOMPARE(shape(tree), result);
        const auto original = findNode(idFor(source), tree);
        // shape() parts names with spaces, so "Deploy Copy" looks like two bookmarks there.
        // Looking up the exact name proves it is one. The suffix follows the current language,
        // which makes it "Deploy 副本" in the Chinese row.
        const BookmarkItem *copy = named(tree, source + u' ' + L("bookmark.copySuffix"));
        QVERIFY(original && copy);
        QVERIFY(copy->id != original->id());
        QCOMPARE(copy->icon, original->item()->icon);
        QCOMPARE(copy->command, original->item()->command);
        QCOMPARE(copy->actionType, original->item()->actionType);
        // The source stands at 3 clicks, so a plain copy of all fields would fail here.
        QCOMPARE(copy->clickCount, 0);
        QVERIFY(copy->lastAccessedAt);
        QVERIFY(copy->lastAccessedAt->unixSeconds() >= before - 1);
        QVERIFY(copy->lastAccessedAt->unixSeconds() <= before + 5);
        // The source stays selected; the selection does not move to the copy.
        QCOMPARE(f.selectedNames(), QStringList{source});
    }

    // The title warns of everything the store holds inside, also what a search hides.
    void deleteOne_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("result");
        const int en = int(Language::english);
        const int zh = int(Language::simplifiedChinese);
        QTest::newRow("bookmark") << "Y" << "" << en << "Delete"
                                  << "A F{a b} E{}";
        QTest::newRow("folder with contents") << "F" << "" << en << "Delete Folder and Contents"
                                              << "A Y E{}";
        QTest::newRow("empty folder") << "E" << "" << en << "Delete"
                                      << "A F{a b} Y";
        // The search matches the folder's name but neither a nor b, so the view shows F without
        // children while the store still holds both.
        QTest::newRow("folder a search shows alone")
            << "F" << "F" << en << "Delete Folder and Contents"
            << "A Y E{}";
        QTest::newRow("folder a search shows alone, Chinese")
            << "F" << "F" << zh << "删除文件夹及其内容"
            << "A Y E{}";
        QTest::newRow("empty folder found by a search") << "E" << "E" << en << "Delete"
                                                        << "A F{a b} Y";
    }
    void deleteOne() {
        QFETCH(QString, name);
        QFETCH(QString, search);
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, result);
        LocalizationManager::shared().setLanguage(Language(language));
        Fixture f("A F{a b} Y E{}");
        QVERIFY(f.show());
        if (!search.isEmpty()) {
            f.view->setNodes(filterNodes(f.store->root(), search));
            // Confirms that the view sees no children, so the warning in the title cannot come
            // from the visible rows.
            QCOMPARE(f.model()->rowCount(f.index(name)), 0);
        }
        // Selecting the row first means the right-click changes nothing, and the one selection
        // signal counted below comes from the deletion.
        f.view->setSelectedIds(idSet(name));
        QSignalSpy selection(f.view.get(), &BookmarkOutlineView::selectedIdsEdited);
        QSignalSpy deletes(f.view.get(), &BookmarkOutlineView::deleteRequested);
        QMenu *menu = f.contextClick(name);
        QAction *entry = entryTitled(menu, title);
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(!f.saved());
        QCoreApplication::processEvents();
        QCOMPARE(shape(f.reloaded()), result);
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection.at(0).at(0).value<QSet<QUuid>>(), QSet<QUuid>());
        QCOMPARE(f.view->selectedIds(), QSet<QUuid>());
        // A single node is deleted in the store directly; deleteRequested is kept for several
        // rows.
        QCOMPARE(deletes.count(), 0);
        // The view follows the store one turn later. It then shows the whole remaining tree, also
        // after a search: "F" filtered before, "A Y E{}" now.
        QCoreApplication::processEvents();
        QCOMPARE(shape(f.view->nodes()), result);
    }

    // Only the selected rows the user sees are handed over, never ids hidden by
    // the search.
    void deleteSeveralWhileFiltered() {
        Fixture f("xA B xC xD");
        QVERIFY(f.show());
        f.view->setSelectedIds(idSet("xA B xC"));
        f.view->setNodes(filterNodes(f.store->root(), "x"));
        QCOMPARE(f.selectedNames(), (QStringList{"xA", "xC"}));
        // B is hidden but its id stays in the selection, so the view holds three ids for two
        // visible rows. The menu must count 2.
        QCOMPARE(f.view->selectedIds(), idSet("xA B xC"));
        QSignalSpy deletes(f.view.get(), &BookmarkOutlineView::deleteRequested);

        QMenu *menu = f.contextClick("xC");
        QCOMPARE(titles(menu), QStringList{"Delete 2 Items"});
        menu->actions().constFirst()->trigger();
        QCOMPARE(deletes.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(deletes.count(), 1);
        QCOMPARE(deletes.at(0).at(0).value<QSet<QUuid>>(), idSet("xA xC"));
        QVERIFY(!f.saved()); // the window deletes them
    }

    void revealAtOnce() {
        Fixture f("A R");
        setCommand(f, "R", "open " + shellQuote(doc()));
        QVERIFY(f.show());
        QMenu *menu = f.contextClick("R");
        QCOMPARE(titles(menu),
                 (QStringList{"Duplicate Bookmark", "Reveal in Finder", "|", "Delete"}));
        entryTitled(menu, "Reveal in Finder")->trigger();
        // Checked without running the event loop, since Reveal does not wait a turn.
        QCOMPARE(f.revealed, QStringList{doc()});
    }

    // The tree changed while the menu was open (another window deleted the node):
    // the entries for it do nothing.
    void entriesForANodeGoneMeanwhile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("duplicate") << "Y"
                                   << "Duplicate Bookmark";
        QTest::newRow("delete") << "Y"
                                << "Delete";
        QTest::newRow("add into") << "F"
                                  << "Add Bookmark to This Folder";
        QTest::newRow("add subfolder") << "F"
                                       << "Add Subfolder";
    }
    void entriesForANodeGoneMeanwhile() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        Fixture f("A F{a} Y");
        QVERIFY(f.show());
        QMenu *menu = f.contextClick(name);
        QAction *entry = entryTitled(menu, title);
        QVERIFY(entry);
        f.store->remove(idFor(name));
        QCoreApplication::processEvents();
        // The view has already dropped the row, while the open menu still holds entries made for
        // it.
        QVERIFY(!f.index(name).isValid());
        // The removal above was itself saved. Deleting the file makes any later write visible to
        // saved().
        QFile::remove(f.path());
        QSignalSpy items(f.view.get(), &BookmarkOutlineView::addItemRequested);
        QSignalSpy folders(f.view.get(), &BookmarkOutlineView::addFolderRequested);
        entry->trigger();
        // Without this turn the checks below would pass merely because the entries act late.
        QCoreApplication::processEvents();
        QVERIFY(!f.saved());
        QCOMPARE(items.count() + folders.count(), 0);
    }

    void keyboardDeleteActsAsTheMenu() {
        Fixture f("A B C");
        QVERIFY(f.show());
        QSignalSpy deletes(f.view.get(), &BookmarkOutlineView::deleteRequested);
        f.click("B");
        QTest::keyClick(f.view.get(), Qt::Key_Delete);
        QCoreApplication::processEvents();
        QCOMPARE(shape(f.reloaded()), QStringLiteral("A C"));
        // A second turn lets the view take over the shortened tree before its rows are clicked
        // again.
        QCoreApplication::processEvents();
        f.click("A");
        f.click("C", Qt::ControlModifier);
        QTest::keyClick(f.view.get(), Qt::Key_Delete);
        QCoreApplication::processEvents();
        // One signal for both deletions: B went straight through the store, and only the pair A
        // and C is handed over.
        QCOMPARE(deletes.count(), 1);
        QCOMPARE(deletes.at(0).at(0).value<QSet<QUuid>>(), idSet("A C"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below it.
REGISTER_TEST(OutlineMenuTest, "outline_menu")
#include "tst_outline_menu.moc"
