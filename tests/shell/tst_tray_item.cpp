/*
 * Tests the tray item from the far side of D-Bus: the test plays the desktop's host, reads what
 * the item exports and sends it clicks. Each test makes its own Desk, which holds a bus, a watcher
 * and the item. It usually builds a QMenu, shows it in the tray and fetches its layout. Replies
 * are decoded into ExportedEntry trees and flattened to text lines, so that a whole menu compares
 * as a string list. Item and host share one thread, so the calls and waits here must keep the
 * event loop turning. Submenus start out empty and need an AboutToShow before their entries can be
 * read.
 */
#include "PrivateBus.h"
#include "StatusNotifierWatcher.h"
#include "TestMain.h"
#include "helper_menu.h"

#include "core/AppIdentity.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/StatusItem.h"
#include "platform/SymbolIcons.h"
#include "shell/StatusMenu.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// An exported menu entry as a host reads it.
struct ExportedEntry {
    // The default id 0 is also the id of the menu's root. An entry with no properties and no
    // children is what layout() returns on failure; described() turns it into an empty list.
    int id = 0;
    QVariantMap properties;
    QList<ExportedEntry> children;
};

// Reads one (id, properties, children) structure in wire order. QDBusArgument is a forward-only
// stream, so the reads can't be reordered or skipped.
ExportedEntry decodeEntry(const QDBusArgument &arg) {
    ExportedEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // Each child travels as a variant around the same structure, so it is unwrapped twice,
        // from the variant to the raw argument, before the recursion.
        entry.children << decodeEntry(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

// The property is a list of chords, each a list of key names. [["Control", "q"]] becomes
// "Control+q"; a second chord would follow after a space.
QString shortcutText(const QVariant &value) {
    QList<QStringList> chords;
    value.value<QDBusArgument>() >> chords;
    QStringList parts;
    for (const QStringList &chord : chords)
        parts << chord.join(u'+');
    return parts.join(u' ');
}

// One line per entry as in the menu tests: label, [off], [icon], [shortcut], ">".
void describe(const ExportedEntry &entry, const QString &indent, QStringList &out) {
    // Only children are written, so the root itself gives no line. Parents come before their
    // children, in menu order.
    for (const ExportedEntry &child : entry.children) {
        const QVariantMap &p = child.properties;
        if (p.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            out << indent + QStringLiteral("---");
            continue;
        }
        QString line = indent + p.value(QStringLiteral("label")).toString();
        // The menu protocol leaves out properties that have their default value, so a missing
        // "enabled" means enabled and only an explicit false gives [off].
        if (p.contains(QStringLiteral("enabled")) && !p.value(QStringLiteral("enabled")).toBool())
            line += QStringLiteral(" [off]");
        if (!p.value(QStringLiteral("icon-data")).toByteArray().isEmpty())
            line += QStringLiteral(" [icon]");
        if (p.contains(QStringLiteral("shortcut")))
            line += QStringLiteral(" [%1]").arg(shortcutText(p.value(QStringLiteral("shortcut"))));
        // The mark comes from the property, not from the children found. A submenu that has not
        // been filled yet still ends in ">", with no lines below it.
        if (p.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu"))
            line += QStringLiteral(" >");
        out << line;
        describe(child, indent + QStringLiteral("  "), out);
    }
}

QStringList described(const ExportedEntry &entry) {
    QStringList lines;
    describe(entry, QString(), lines);
    return lines;
}

// Searches depth first and compares the exported label, so underscores must be given doubled
// ("x__y"). The result points into `entry`'s tree and is valid only as long as that tree; it is
// null when nothing matches.
const ExportedEntry *findByLabel(const ExportedEntry &entry, const QString &label) {
    for (const ExportedEntry &child : entry.children) {
        if (child.properties.value(QStringLiteral("label")).toString() == label)
            return &child;
        if (const ExportedEntry *found = findByLabel(child, label))
            return found;
    }
    return nullptr;
}

// Waits for an asynchronous call: the item answers from this very thread.
QDBusMessage await(const QDBusPendingCall &pending) {
    // A blocking call would stop the event loop that has to produce the answer, so this polls and
    // lets events run. After five seconds without an answer, reply() gives an invalid message,
    // which callers notice by its type.
    QElapsedTimer timer;
    timer.start();
    while (!pending.isFinished() && timer.elapsed() < 5000)
        QTest::qWait(5);
    return pending.reply();
}

} // namespace

class TrayItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_texts, which is constructed from it, and therefore destroyed after it.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LocalizationManager> m_texts;
    // Counted by the layoutUpdated slot. The tests set it to 0 after their own preparations, so
    // that earlier signals don't count.
    int m_layoutUpdates = 0;

    // Member order matters. `bus` comes first because the initializer of `host` uses it, and
    // `reports` stands before `item` because the item's callback writes to it; destruction runs
    // the other way round, with the item going first.
    struct Desk {
        PrivateBus bus;
        QDBusConnection host = bus.connect(QStringLiteral("host"));
        std::unique_ptr<StatusNotifierWatcher> watcher;
        QStringList reports;
        std::unique_ptr<TrayStatusItem> item;

        bool startWatcher(bool withHost = true) {
            // The new watcher is constructed before the assignment destroys the old one, so a test
            // that restarts the tray calls stop() on the old one first.
            watcher = std::make_unique<StatusNotifierWatcher>(bus, withHost);
            return watcher->start();
        }
        // Starts a tray and shows the item in it, with `menu` when one is given: what
        // failed, or nothing.
        QString showInTray(QMenu *menu = nullptr) {
            if (!bus.isValid())
                return bus.errorString();
            if (!startWatcher())
                return QStringLiteral("the tray did not start");
            // The tray is already running when the item is made, and the menu is set before events
            // are processed for the registration, so the item has its menu by the time this
            // returns.
            makeItem();
            if (menu)
                item->setMenu(menu);
            // Registration arrives through the event loop, so the count is polled. Exactly one
            // item is required: a double registration would fail here too.
            if (!QTest::qWaitFor([this] { return watcher->items().size() == 1; }))
                return QStringLiteral("the tray holds %1 items").arg(watcher->items().size());
            return {};
        }
        void makeItem() {
            TrayStatusItem::Options options;
            // The item gets a connection of its own, apart from `host`, so calls between the two
            // go over the bus as they would between two programs.
            options.bus = bus.connect(QStringLiteral("application"));
            options.xembed = false;
            // The callback captures this Desk by address, so a Desk must stay where it was made
            // for as long as the item lives.
            options.report = [this](const QString &message) { reports << message; };
            item = std::make_unique<TrayStatusItem>(options);
            item->setImage(SymbolIcons::icon(QStringLiteral("bookmark.fill")));
        }
        QDBusMessage callItem(const QString &path, const QString &interface, const QString &method,
                              const QVariantList &args) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(item->serviceName(), path, interface, method);
            // The types of the arguments make up the call's D-Bus signature, so callers must pass
            // exactly the types the method expects.
            call.setArguments(args);
            return await(host.asyncCall(call));
        }
        QDBusMessage menuCall(const QString &method, const QVariantList &args) {
            return callItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                            method, args);
        }
        // Every LayoutUpdated of the menu calls the receiver's layoutUpdated(uint, int).
        bool forwardLayoutUpdates(QObject *receiver) {
            // Desk is no QObject, so the receiver is passed in. The slot's uint and int must match
            // the signal's arguments, or the connection is refused and this returns false.
            return host.connect(item->serviceName(), QStringLiteral("/MenuBar"),
                                QStringLiteral("com.canonical.dbusmenu"),
                                QStringLiteral("LayoutUpdated"), receiver,
                                SLOT(layoutUpdated(uint, int)));
        }
        QVariant itemProperty(const QString &name) {
            const QDBusMessage reply =
                callItem(QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {QStringLiteral("org.kde.StatusNotifierItem"), name});
            // A failed read gives an invalid QVariant, which converts to false or an empty string,
            // so the comparisons in the tests fail instead of crashing.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return {};
            return reply.arguments().constFirst().value<QDBusVariant>().variant();
        }
        // Depth -1 asks for the whole tree and 1 for direct children only; parent 0 is the root.
        // The empty name list asks for all properties. On failure `revision` is left as it was and
        // the entry is empty.
        ExportedEntry layout(uint *revision = nullptr, int depth = -1, int parent = 0) {
            const QDBusMessage reply =
                menuCall(QStringLiteral("GetLayout"), {parent, depth, QStringList()});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
                return {};
            if (revision)
                *revision = reply.arguments().at(0).toUInt();
            return decodeEntry(reply.arguments().at(1).value<QDBusArgument>());
        }
        // Tells only whether the call was answered. The answer's own flag, whether the host must
        // fetch the layout again, is dropped; tests that need it use menuCall().
        bool aboutToShow(int id) {
            return menuCall(QStringLiteral("AboutToShow"), {id}).type() ==
                   QDBusMessage::ReplyMessage;
        }
        // The layout a host sees once it has opened every submenu, each as a host
        // does: AboutToShow on its entry, then the layout fetched again.
        ExportedEntry openedLayout() {
            // Remembers the ids already opened, so each is opened once and the loop ends when no
            // new one turns up. With typedTree() the first fetch shows the folder without entries,
            // it is opened, and the second fetch shows "x__y" and no further submenu. This relies
            // on a submenu keeping its id between fetches.
            QSet<int> opened;
            for (;;) {
                const ExportedEntry root = layout();
                const int next = unopenedSubmenu(root, opened);
                if (next < 0)
                    return root;
                opened.insert(next);
                // An empty entry makes the caller's comparison fail, where a half-opened layout
                // could be mistaken for a real one.
                if (!aboutToShow(next))
                    return {};
            }
        }
        // Finds the first submenu in menu order that is not in `opened`, an outer one before those
        // inside it. -1 means none is left, so ids must not be negative.
        static int unopenedSubmenu(const ExportedEntry &entry, const QSet<int> &opened) {
            for (const ExportedEntry &child : entry.children) {
                if (child.properties.value(QStringLiteral("children-display")).toString() ==
                        QLatin1String("submenu") &&
                    !opened.contains(child.id))
                    return child.id;
                const int inner = unopenedSubmenu(child, opened);
                if (inner >= 0)
                    return inner;
            }
            return -1;
        }
        // True means only that the event was answered, not that an action ran: a click on a
        // disabled entry returns true as well.
        bool click(int id) {
            const QDBusMessage reply =
                menuCall(QStringLiteral("Event"),
                         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            return reply.type() == QDBusMessage::ReplyMessage;
        }
    };

    void build(QMenu &menu, const BookmarkList &tree, RecordingTarget &target) {
        // The builder is a temporary and gone after this line, while the submenus it made fill
        // themselves later. The target passed in is therefore kept alive by the test.
        StatusMenuBuilder(*m_texts, target).build(menu, tree, std::nullopt);
    }

    // Names and commands with the characters that menus treat specially: underscores inside and at
    // the start, ampersands alone and within text, and a tab. The folder covers the same for an
    // entry one level down.
    static BookmarkList typedTree() {
        return {fixtureItem(QStringLiteral("Build my_project"), QStringLiteral("cd x && make")),
                fixtureItem(QStringLiteral("R&D"), QStringLiteral("a\tb")),
                fixtureFolder(QStringLiteral("_tools & more"),
                              {fixtureItem(QStringLiteral("x_y"), QStringLiteral("&"))})};
    }

public slots:
    void layoutUpdated(uint, int) { ++m_layoutUpdates; }

private slots:
    void initTestCase() {
        // Kept in a temporary directory, so a test run neither reads nor changes the user's own
        // preferences.
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.conf"));
        m_texts = std::make_unique<LocalizationManager>(*m_prefs, QStringList{"en-US"});
    }
    // Runs after each test, also a failed one, so a switch to Chinese doesn't reach the tests that
    // expect English lines.
    void cleanup() { m_texts->setLanguage(Language::english); }

    void appearsOnceATrayExists_data() {
        QTest::addColumn<bool>("hostWithWatcher");
        QTest::newRow("the watcher comes with its host") << true;
        QTest::newRow("the host registers after the watcher") << false;
    }
    void appearsOnceATrayExists() {
        QFETCH(bool, hostWithWatcher);
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        desk.makeItem();

        // No tray: one line for the user, nothing shown.
        QTRY_COMPARE(desk.reports.size(), 1);
        QVERIFY(desk.reports.first().contains(QStringLiteral("no system tray")));
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::none);

        QVERIFY(desk.startWatcher(hostWithWatcher));
        if (!hostWithWatcher) {
            // That nothing happens can't be polled for, so the item gets a fixed time in which it
            // could wrongly register: a watcher without a host is not a tray yet.
            QTest::qWait(200);
            QVERIFY(desk.watcher->items().isEmpty());
            QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::none);
            desk.watcher->registerHost();
        }
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::statusNotifier);

        // The tray restarts: the item goes with it and registers with the new one.
        desk.watcher->stop();
        QTRY_COMPARE(desk.item->surface(), TrayStatusItem::Surface::none);
        // Starts with a host in both rows; only the first start differs between them.
        QVERIFY(desk.startWatcher());
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::statusNotifier);
        QCOMPARE(desk.reports.size(), 1); // said once, at start only
    }

    void silentWhenATrayRuns() {
        Desk desk;
        const QString failed = desk.showInTray();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Leaves time for a late report, which would otherwise slip past the check.
        QTest::qWait(50);
        QCOMPARE(desk.reports, QStringList());
    }

    void itemTellsHostsWhatItIs() {
        Desk desk;
        const QString failed = desk.showInTray();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // One menu for both clicks: hosts open the exported menu on a plain click too.
        QCOMPARE(desk.itemProperty(QStringLiteral("ItemIsMenu")).toBool(), true);
        // The path has to be the one menuCall() uses, or the other tests would be reading a menu
        // that hosts are not pointed to.
        QCOMPARE(desk.itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/MenuBar"));
        QCOMPARE(desk.itemProperty(QStringLiteral("Title")).toString(), AppIdentity::displayName());

        // The tooltip (s a(iiay) s s) carries the product name.
        const QDBusArgument tip =
            desk.itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, description;
        tip.beginStructure();
        tip >> iconName;
        // The tooltip's images are not checked but must still be read through, because the title
        // comes after them in the stream.
        tip.beginArray();
        while (!tip.atEnd()) {
            int w, h;
            QByteArray bytes;
            tip.beginStructure();
            tip >> w >> h >> bytes;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> description;
        tip.endStructure();
        QCOMPARE(title, AppIdentity::displayName());

        // The image holds light and dark: it shows on light panels and dark ones.
        const QDBusArgument pixmaps =
            desk.itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        QList<int> sides;
        bool light = false, dark = false;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            pixmaps.beginStructure();
            pixmaps >> w >> h >> bytes;
            pixmaps.endStructure();
            // Four bytes a pixel, so a 22 by 22 image has 1936 bytes.
            QCOMPARE(bytes.size(), w * h * 4);
            sides << w;
            for (int i = 0; i + 3 < bytes.size(); i += 4) { // A R G B, network order
                const auto a = uchar(bytes[i]), r = uchar(bytes[i + 1]), g = uchar(bytes[i + 2]),
                           b = uchar(bytes[i + 3]);
                // The weights add up to 1000, so the result stays within 0 to 255: white gives
                // 255, black 0.
                const int luma = (r * 299 + g * 587 + b * 114) / 1000;
                // Nearly transparent pixels don't count, or the empty background could pass for
                // dark. Both flags gather over all sizes, so the light and the dark pixel may come
                // from different images.
                light |= a > 200 && luma > 200;
                dark |= a > 150 && luma < 60;
            }
        }
        pixmaps.endArray();
        QVERIFY(sides.contains(22));
        QVERIFY(light);
        QVERIFY(dark);
    }

    void exportedTitlesReadAsTyped() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // Command lines are disabled entries whose labels begin with six spaces of their own.
        // Inside the folder describe() adds two more, which makes the eight before "&".
        const QStringList lines = described(desk.openedLayout());
        // Hosts read "_" as a mnemonic and "__" as an underscore, "&" as itself.
        const QStringList expected{"Build my__project [icon]",
                                   "      cd x && make [off]",
                                   "R&D [icon]",
                                   "      a b [off]",
                                   "__tools & more [icon] >",
                                   "  x__y [icon]",
                                   "        & [off]",
                                   "---",
                                   "Manage Bookmarks… [icon] [Control+comma]",
                                   "Settings… [icon]",
                                   "Send Feedback… [icon]",
                                   "---",
                                   "Quit ZurazIrovevev [Control+q]"};
        QCOMPARE(lines, expected);
    }

    void hostClicksReachTheEntries() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Kept in a variable because the pointers found below point into it.
        const ExportedEntry root = desk.openedLayout();

        const ExportedEntry *nested = findByLabel(root, QStringLiteral("x__y"));
        const ExportedEntry *commandLine = findByLabel(root, QStringLiteral("      cd x && make"));
        const ExportedEntry *manage = findByLabel(root, QStringLiteral("Manage Bookmarks…"));
        QVERIFY(nested && commandLine && manage);
        QVERIFY(desk.click(commandLine->id)); // disabled: nothing
        QVERIFY(desk.click(nested->id));
        QVERIFY(desk.click(manage->id));
        // The disabled entry was clicked first, so had it done anything, its call would stand in
        // this list. The order shows that each click reached its own entry.
        QTRY_COMPARE(target.calls, (QStringList{"execute", "manage"}));
        // The target gets the bookmark with its name as typed; the doubled underscore exists only
        // in the exported label.
        QCOMPARE(target.items.front().name, QStringLiteral("x_y"));
    }

    // The status menu's submenus fill themselves when a host is about to show them;
    // the host is told to fetch them again and then sees their entries, also when it
    // had fetched only the top level.
    void hostSeesASubmenuAfterAboutToShow_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("whole layout fetched") << -1;
        QTest::newRow("top level fetched") << 1;
    }
    void hostSeesASubmenuAfterAboutToShow() {
        QFETCH(int, depth);
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const ExportedEntry before = desk.layout(nullptr, depth);
        const ExportedEntry *folder = findByLabel(before, QStringLiteral("__tools & more"));
        QVERIFY(folder);
        // Holds for both depths: even a fetch of the whole layout doesn't fill a submenu.
        QVERIFY(folder->children.isEmpty());

        const QDBusMessage reply = desk.menuCall(QStringLiteral("AboutToShow"), {folder->id});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toBool(), true);
        const QStringList lines = described(desk.layout());
        QCOMPARE(lines.mid(4, 3), (QStringList{"__tools & more [icon] >", "  x__y [icon]",
                                                "        & [off]"}));
        // Opened again, it stays as it is: nothing for the host to fetch.
        const QDBusMessage again = desk.menuCall(QStringLiteral("AboutToShow"), {folder->id});
        QCOMPARE(again.arguments().value(0).toBool(), false);
    }

    void rebuildIsAnnounced() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        uint before = 0;
        desk.layout(&before);
        QVERIFY(desk.forwardLayoutUpdates(this));
        // Showing the menu and the first fetch may have sent signals already; only those after the
        // rebuild are to count.
        m_layoutUpdates = 0;

        StatusMenuBuilder::clear(menu);
        build(menu, {fixtureItem(QStringLiteral("Fresh_one"), QStringLiteral("true"))}, target);
        desk.item->setMenu(&menu);
        QTRY_VERIFY(m_layoutUpdates >= 1);
        uint after = 0;
        const QStringList lines = described(desk.layout(&after));
        QVERIFY(after > before);
        QCOMPARE(lines.first(), QStringLiteral("Fresh__one [icon]"));
    }

    // A change of the tree reaches a host as a build from scratch would show it, and
    // is announced only when something the host shows changed: a run is not (the host
    // would fetch the whole menu again after every run). The submenu the host has
    // open keeps its id through every change and shows the change.
    void hostSeesChangesOfTheTree_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("announced");
        // The first column picks the change in the test body, the second says whether the layout's
        // revision must move.
        QTest::newRow("a run") << "run" << false;
        QTest::newRow("a rename in a folder not opened") << "rename closed" << false;
        QTest::newRow("a rename in the open folder") << "rename open" << true;
        QTest::newRow("moves") << "move" << true;
        QTest::newRow("deletes") << "delete" << true;
        QTest::newRow("a language switch") << "chinese" << true;
    }
    void hostSeesChangesOfTheTree() {
        QFETCH(QString, change);
        QFETCH(bool, announced);
        Desk desk;
        // Shared, because the test changes this very tree in place and then shows it again.
        auto tree = std::make_shared<BookmarkList>(BookmarkList{
            fixtureItem(QStringLiteral("Build my_project"), QStringLiteral("make")),
            fixtureFolder(
                QStringLiteral("Open"),
                {fixtureItem(QStringLiteral("x_y"), QStringLiteral("&")),
                 fixtureFolder(QStringLiteral("Inner"),
                               {fixtureItem(QStringLiteral("deep"), QStringLiteral("ls"))})}),
            fixtureFolder(QStringLiteral("Closed"),
                          {fixtureItem(QStringLiteral("z"), QStringLiteral("true"))})});
        RecordingTarget target;
        QMenu menu;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const ExportedEntry top = desk.layout();
        const ExportedEntry *open = findByLabel(top, QStringLiteral("Open"));
        QVERIFY(open);
        // Copied out as a number, since it is used after the change to ask for the same submenu
        // again.
        const int openId = open->id;
        QVERIFY(desk.aboutToShow(openId));
        // Fetches just the submenu, as a host does that has it open on screen.
        desk.layout(nullptr, -1, openId);
        QVERIFY(desk.forwardLayoutUpdates(this));
        // Lets signals from the opening arrive first, so that they are not taken for the effect of
        // the change.
        QCoreApplication::processEvents();
        uint before = 0;
        desk.layout(&before);
        m_layoutUpdates = 0;

        BookmarkFolder &openFolder = *(*tree)[1].folder();
        if (change == "run") {
            // One bookmark at the top, one in the open folder and one in the closed one: a run
            // counts up a number that the menu doesn't show, wherever the bookmark is.
            for (BookmarkItem *item : {(*tree)[0].item(), openFolder.children[0].item(),
                                       (*tree)[2].folder()->children[0].item()})
                ++item->clickCount;
        } else if (change == "rename closed") {
            (*tree)[2].folder()->children[0].item()->name = QStringLiteral("z renamed");
            // "Inner" lies within the open folder but has not been opened itself, so a rename in
            // it must stay unannounced too.
            openFolder.children[1].folder()->children[0].item()->name = QStringLiteral("deeper");
        } else if (change == "rename open") {
            openFolder.children[0].item()->name = QStringLiteral("x_y renamed");
        } else if (change == "move") {
            // The open folder at index 1 stays in place while its neighbours trade places, and its
            // own two entries are swapped as well.
            std::swap((*tree)[0], (*tree)[2]);
            std::swap(openFolder.children[0], openFolder.children[1]);
        } else if (change == "delete") {
            tree->erase(tree->begin());
            openFolder.children.erase(openFolder.children.begin());
        } else {
            m_texts->setLanguage(Language::simplifiedChinese);
        }
        // Shows the changed tree in the same menu, without clearing it or setting it on the item
        // again, so the ids the host holds can live on.
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(); // the announcement goes out in a later turn
        uint after = 0;
        desk.layout(&after);
        // Checks both directions: for a run or a hidden rename the revision must be exactly the
        // old one. The signal count is looked at only where an announcement is due.
        QCOMPARE(after != before, announced);
        if (announced)
            QTRY_VERIFY(m_layoutUpdates >= 1);

        // Uses the id from before the change, so it also shows that the id still leads to this
        // folder. Both results must be read before the fresh menu takes the item over.
        const QStringList openLines = described(desk.layout(nullptr, -1, openId));
        const QStringList lines = described(desk.openedLayout());
        QMenu fresh;
        // A second menu built from the changed tree gives the expected lines, in whatever language
        // is now set, so none have to be written out here.
        StatusMenuBuilder(*m_texts, target).build(fresh, *tree, std::nullopt);
        desk.item->setMenu(&fresh);
        const ExportedEntry freshTop = desk.layout();
        // Looked up anew because the fresh menu has its own entries. The label is the bookmark
        // folder's name, which a language switch leaves alone.
        const ExportedEntry *freshOpen = findByLabel(freshTop, QStringLiteral("Open"));
        QVERIFY(freshOpen);
        const int freshOpenId = freshOpen->id;
        QVERIFY(desk.aboutToShow(freshOpenId));
        const QStringList expectedOpen = described(desk.layout(nullptr, -1, freshOpenId));
        QCOMPARE(openLines, expectedOpen);
        const QStringList expected = described(desk.openedLayout());
        QCOMPARE(lines, expected);
    }

    // A submenu that fills itself when it opens does so for a host too.
    void hostOpeningASubmenuLetsItFillItself() {
        Desk desk;
        QMenu menu;
        QMenu *lazy = menu.addMenu(QStringLiteral("Lazy"));
        connect(lazy, &QMenu::aboutToShow, lazy, [lazy] {
            // Adds the entry on the first opening only; without the check, each AboutToShow would
            // add another one.
            if (lazy->isEmpty())
                lazy->addAction(QStringLiteral("Filled_in"));
        });
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The layout is kept while its entry is used: the entry points into it.
        const auto layout = desk.layout();
        const ExportedEntry *entry = findByLabel(layout, QStringLiteral("Lazy"));
        QVERIFY(entry);
        const QDBusMessage reply = desk.menuCall(QStringLiteral("AboutToShow"), {entry->id});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toBool(), true); // the host must fetch it again
        const QStringList lines = described(desk.layout());
        QCOMPARE(lines, (QStringList{"Lazy >", "  Filled__in"}));
    }
};

REGISTER_TEST(TrayItemTest, "tray_item")
#include "tst_tray_item.moc"
