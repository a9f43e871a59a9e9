/*
 * Shows a TrayStatusItem with its menu on a private D-Bus bus and checks what a tray host would
 * see and do. The Desk struct holds one such setup: the bus, a host connection, a
 * StatusNotifierWatcher and the item. Tests build a QMenu, show it through Desk, then read it back
 * with dbusmenu calls as ExportedEntry trees or through OneReadHost, which keeps its own copy up
 * to date from signals. Both sides are turned into the same text lines, so an exported menu
 * compares directly with the Qt one. Item and host share one thread, so replies need a running
 * event loop.
 */
#include "PrivateBus.h"
#include "StatusNotifierWatcher.h"
#include "TestMain.h"
#include "helper_menu.h"

#include "core/AppIdentity.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/Timestamp.h"
#include "platform/DBusMenuExporter.h"
#include "platform/MenuText.h"
#include "platform/StatusItem.h"
#include "platform/SymbolIcons.h"
#include "shell/StatusMenu.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// An exported menu entry as a host reads it.
struct ExportedEntry {
    int id = 0;
    // Holds just the properties that were sent. A missing one stands for its default: no "enabled"
    // means enabled, and no "children-display" means the entry is not a submenu.
    QVariantMap properties;
    QList<ExportedEntry> children;
};

// Reads one dbusmenu node: a structure of id, property map and an array of children. Each child
// arrives wrapped in a variant that holds another such structure, so it is unwrapped and decoded
// by the same function. QDBusArgument is read strictly in sequence, so the begin and end calls
// must mirror the wire order exactly.
ExportedEntry decodeEntry(const QDBusArgument &arg) {
    ExportedEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        entry.children << decodeEntry(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

// Turns the nested string lists of a shortcut into text: keys of one chord join with "+", chords
// with a space. [["Control", "S"]] becomes "Control+S".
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
    // Only the children are written, never the entry itself, so the root of a layout gives no line
    // and top-level entries start without indent.
    for (const ExportedEntry &child : entry.children) {
        const QVariantMap &p = child.properties;
        if (p.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            out << indent + QStringLiteral("---");
            // A separator is written as "---" alone; its label, icon and children are not looked
            // at.
            continue;
        }
        QString line = indent + p.value(QStringLiteral("label")).toString();
        // The property is left out for enabled entries, so its absence must not count as off.
        // toBool() on a missing value would give false, hence the contains() test first.
        if (p.contains(QStringLiteral("enabled")) && !p.value(QStringLiteral("enabled")).toBool())
            line += QStringLiteral(" [off]");
        if (!p.value(QStringLiteral("icon-data")).toByteArray().isEmpty())
            line += QStringLiteral(" [icon]");
        if (p.contains(QStringLiteral("shortcut")))
            line += QStringLiteral(" [%1]").arg(shortcutText(p.value(QStringLiteral("shortcut"))));
        if (p.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu"))
            line += QStringLiteral(" >");
        out << line;
        // Children are listed right after their parent, two spaces deeper, even when the parent is
        // not marked as a submenu.
        describe(child, indent + QStringLiteral("  "), out);
    }
}

QStringList described(const ExportedEntry &entry) {
    QStringList lines;
    describe(entry, QString(), lines);
    return lines;
}

// Searches depth first and returns the first match, or null. The label is the exported form, so
// "x_y" must be asked for as "x__y". The pointer leads into the given tree and is valid only while
// that tree lives and stays unchanged.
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
    QElapsedTimer timer;
    timer.start();
    // A blocking wait would stop the item from answering, so qWait keeps the event loop turning in
    // 5 ms steps. After five seconds it gives up; reply() then returns a message of type
    // InvalidMessage, which callers catch by testing for ReplyMessage.
    while (!pending.isFinished() && timer.elapsed() < 5000)
        QTest::qWait(5);
    return pending.reply();
}

// Reads a bus reply of a(ia{sv}) into ids and properties.
QList<std::pair<int, QVariantMap>> decodeItems(const QDBusArgument &arg) {
    // A list of pairs rather than a map, so entries keep the order and number in which the bus
    // sent them.
    QList<std::pair<int, QVariantMap>> items;
    arg.beginArray();
    while (!arg.atEnd()) {
        int id = 0;
        QVariantMap properties;
        arg.beginStructure();
        arg >> id >> properties;
        arg.endStructure();
        items.append({id, properties});
    }
    arg.endArray();
    return items;
}

// A host as GNOME's is: it reads the whole layout with only the entries' kinds, asks
// for the properties of ids it has not seen, and learns of later changes only from
// the menu's signals.
class OneReadHost : public QObject {
    Q_OBJECT
public:
    // Subscribes before anything is read, so no change between the first read and later ones is
    // missed. Slots are named by string and matched at run time: renaming one without changing the
    // text here still compiles but leaves the host deaf.
    OneReadHost(QDBusConnection connection, QString service)
        : m_connection(std::move(connection)), m_service(std::move(service)) {
        const QString path = QStringLiteral("/MenuBar");
        const QString interface = QStringLiteral("com.canonical.dbusmenu");
        m_connection.connect(m_service, path, interface, QStringLiteral("LayoutUpdated"), this,
                             SLOT(onLayoutUpdated(uint, int)));
        m_connection.connect(m_service, path, interface, QStringLiteral("ItemsPropertiesUpdated"),
                             this, SLOT(onPropertiesUpdated(QDBusMessage)));
        QCoreApplication::processEvents(); // the match rules are in place
    }

    // Two steps: the whole structure from root 0 at depth -1 with just two property names, then
    // the full properties of ids not yet in m_properties. Ids already known are not asked for
    // again, so a change to them shows only if the exporter sent an update. Returns false when
    // either call fails.
    bool read() {
        const QDBusMessage reply =
            call(QStringLiteral("GetLayout"),
                 {0, -1, QStringList{QStringLiteral("type"), QStringLiteral("children-display")}});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return false;
        revision = reply.arguments().at(0).toUInt();
        m_structure = decodeEntry(reply.arguments().at(1).value<QDBusArgument>());
        QList<int> unknown;
        // Must run before the second call's results are stored, as it compares the new structure
        // with the properties kept from earlier reads.
        unseen(m_structure, unknown);
        // With nothing new there is no second call, so a repeated read of an unchanged menu costs
        // one GetLayout.
        if (unknown.isEmpty())
            return true;
        const QDBusMessage properties = call(QStringLiteral("GetGroupProperties"),
                                             {QVariant::fromValue(unknown), QStringList()});
        if (properties.type() != QDBusMessage::ReplyMessage)
            return false;
        for (const auto &[id, map] :
             decodeItems(properties.arguments().at(0).value<QDBusArgument>()))
            m_properties.insert(id, map);
        return true;
    }

    // The menu as the host shows it.
    ExportedEntry view() const { return merged(m_structure); }

    uint revision = 0;
    // The parent id of each LayoutUpdated in order of arrival, 0 being the root. Tests compare the
    // whole list, so it shows both how many announcements came and where they pointed.
    QList<int> layoutParents;
    int propertyUpdates = 0;

public slots:
    void onLayoutUpdated(uint, int parent) { layoutParents << parent; }
    // Applies an update to the cached properties: the first argument lists changed values, the
    // second names of properties gone back to their default. Changed values merge key by key,
    // leaving the rest of the entry as it was. When a disabled entry becomes enabled, for example,
    // removing "enabled" is enough to drop its "[off]".
    void onPropertiesUpdated(const QDBusMessage &message) {
        ++propertyUpdates;
        for (const auto &[id, map] : decodeItems(message.arguments().at(0).value<QDBusArgument>()))
            for (auto it = map.begin(); it != map.end(); ++it)
                m_properties[id].insert(it.key(), it.value());
        const QDBusArgument removed = message.arguments().at(1).value<QDBusArgument>();
        removed.beginArray();
        while (!removed.atEnd()) {
            int id = 0;
            QStringList names;
            removed.beginStructure();
            removed >> id >> names;
            removed.endStructure();
            // An erased key makes view() read the default again; keeping the old value would leave
            // the host's copy out of date.
            for (const QString &name : names)
                m_properties[id].remove(name);
        }
        removed.endArray();
    }

private:
    QDBusMessage call(const QString &method, const QVariantList &args) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_service, QStringLiteral("/MenuBar"),
                                           QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(args);
        return await(m_connection.asyncCall(message));
    }
    // Collects unknown ids in menu order, parents before children. The root's own id is not
    // included because only children are tested.
    void unseen(const ExportedEntry &entry, QList<int> &ids) const {
        for (const ExportedEntry &child : entry.children) {
            if (!m_properties.contains(child.id))
                ids << child.id;
            unseen(child, ids);
        }
    }
    // Builds a fresh copy of the structure with properties from both sources. Cached properties go
    // in first and those of the structure second, so on a clash the kind given by the latest
    // GetLayout wins.
    ExportedEntry merged(const ExportedEntry &entry) const {
        ExportedEntry out;
        out.id = entry.id;
        out.properties = m_properties.value(entry.id);
        for (auto it = entry.properties.begin(); it != entry.properties.end(); ++it)
            out.properties.insert(it.key(), it.value());
        for (const ExportedEntry &child : entry.children)
            out.children << merged(child);
        return out;
    }

    QDBusConnection m_connection;
    QString m_service;
    ExportedEntry m_structure;
    // Properties by entry id, kept across reads. Ids that leave the layout stay here, so an id
    // given to a different entry later would appear with the old properties; the tests that change
    // the tree would then see a wrong line.
    QHash<int, QVariantMap> m_properties;
};

bool isSubmenu(const ExportedEntry &entry) {
    return entry.properties.value(QStringLiteral("children-display")).toString() ==
           QLatin1String("submenu");
}

// True if a submenu at any depth has no children. A folder without bookmarks counts too, so the
// exporter has to put at least one entry into it.
bool hasEmptySubmenu(const ExportedEntry &entry) {
    for (const ExportedEntry &child : entry.children)
        if ((isSubmenu(child) && child.children.isEmpty()) || hasEmptySubmenu(child))
            return true;
    return false;
}

// Ids come parent first, then the submenus inside it, in menu order.
QList<int> submenuIds(const ExportedEntry &entry) {
    QList<int> ids;
    for (const ExportedEntry &child : entry.children) {
        if (isSubmenu(child))
            ids << child.id;
        ids << submenuIds(child);
    }
    return ids;
}

// Maps exported labels to ids over the whole tree. With equal labels the later one wins, and a
// nested entry replaces an ancestor of the same label. Separators all share the empty label, so
// only uniquely labelled entries are useful as keys.
QHash<QString, int> idsByLabel(const ExportedEntry &entry) {
    QHash<QString, int> ids;
    for (const ExportedEntry &child : entry.children) {
        ids.insert(child.properties.value(QStringLiteral("label")).toString(), child.id);
        ids.insert(idsByLabel(child));
    }
    return ids;
}

// Counts the levels below an entry: 0 without children, and 2 for a root that holds a folder with
// one item.
int levels(const ExportedEntry &entry) {
    int deepest = 0;
    for (const ExportedEntry &child : entry.children)
        deepest = std::max(deepest, 1 + levels(child));
    return deepest;
}

// What our own menu shows, submenus opened as the user opens them, in the lines
// described() gives for an exported menu.
void shownByQtInto(const QMenu &menu, const QString &indent, QStringList &out) {
    // Fires the signal by hand, before actions() is read, because menus here fill themselves when
    // they are about to show. No window opens. The signal is not const, hence the cast; the menu
    // may well gain entries from this call.
    emit const_cast<QMenu &>(menu).aboutToShow();
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            out << indent + QStringLiteral("---");
            continue;
        }
        // Passes the text through the exporter's own label conversion, so a Qt "&" and an exported
        // "_" come out in one form. No "[shortcut]" part is written here, so a comparison with
        // described() also fails if the host was sent a shortcut.
        QString line = indent + MenuText::dbusMenuLabel(action->text());
        if (!action->isEnabled())
            line += QStringLiteral(" [off]");
        if (!action->icon().isNull())
            line += QStringLiteral(" [icon]");
        if (action->menu())
            line += QStringLiteral(" >");
        out << line;
        if (QMenu *submenu = openSubmenu(action))
            shownByQtInto(*submenu, indent + QStringLiteral("  "), out);
    }
}

QStringList shownByQt(const QMenu &menu) {
    QStringList lines;
    shownByQtInto(menu, QString(), lines);
    return lines;
}

// Gathers the encoded icons of all entries below the given one, skipping those without an icon.
void collectImages(const ExportedEntry &entry, QList<QByteArray> &images) {
    for (const ExportedEntry &child : entry.children) {
        const QByteArray png = child.properties.value(QStringLiteral("icon-data")).toByteArray();
        if (!png.isEmpty())
            images << png;
        collectImages(child, images);
    }
}

// Joins the raw pixels of all sizes of an icon into one array. Widths and heights are read only to
// step past them; the result serves to tell whether two icons differ.
QByteArray pixmapBytes(const QVariant &value) {
    QByteArray all;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
        all += bytes;
    }
    arg.endArray();
    return all;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye sees it. Black gives 0 and white gives 1.
double luminance(const QColor &colour) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// WCAG contrast ratio, the same whichever colour comes first. Black and white give (1 + 0.05) / (0
// + 0.05) = 21; two equal colours give 1.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TrayItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_texts, which is built on a reference to it: members are destroyed in
    // reverse order, so the preferences outlive the texts, and the temporary folder outlives both.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LocalizationManager> m_texts;
    int m_layoutUpdates = 0;

    // One bus with a tray and an item on it, made anew in each test. Member order matters: the
    // item is destroyed first, while the list its report callback writes to, the watcher and the
    // bus still exist. The callback holds this Desk's address, so a Desk must stay where it was
    // created.
    struct Desk {
        PrivateBus bus;
        // A second connection plays the host, so calls to the item travel over the bus as they
        // would between two programs.
        QDBusConnection host = bus.connect(QStringLiteral("host"));
        std::unique_ptr<StatusNotifierWatcher> watcher;
        QStringList reports;
        std::unique_ptr<TrayStatusItem> item;

        // Replaces any earlier watcher, so it also serves to restart the tray. Without a host the
        // watcher runs but has nobody to draw items until registerHost() is called.
        bool startWatcher(bool withHost = true) {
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
            makeItem();
            if (menu)
                item->setMenu(menu);
            // Registration goes over the bus and completes in later turns of the event loop.
            // Waiting here lets callers rely on the item being listed once an empty string comes
            // back.
            if (!QTest::qWaitFor([this] { return watcher->items().size() == 1; }))
                return QStringLiteral("the tray holds %1 items").arg(watcher->items().size());
            return {};
        }
        // Creates the item on its own bus connection, with an image but without a menu. The
        // interval is a parameter so that a test of repeated registration need not wait for the
        // default two seconds.
        void makeItem(std::chrono::milliseconds registrationCheck = std::chrono::seconds(2)) {
            TrayStatusItem::Options options;
            options.bus = bus.connect(QStringLiteral("application"));
            options.xembed = false;
            options.registrationCheck = registrationCheck;
            // Messages meant for the user are collected instead of shown, so tests can count them.
            options.report = [this](const QString &message) { reports << message; };
            item = std::make_unique<TrayStatusItem>(options);
            item->setImage(SymbolIcons::icon(QStringLiteral("bookmark.fill")));
        }
        // The route for every method call to the item: sent from the host connection to the item's
        // service name, then awaited. The item must have been made first.
        QDBusMessage callItem(const QString &path, const QString &interface, const QString &method,
                              const QVariantList &args) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(item->serviceName(), path, interface, method);
            call.setArguments(args);
            return await(host.asyncCall(call));
        }
        QDBusMessage menuCall(const QString &method, const QVariantList &args) {
            return callItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                            method, args);
        }
        // Every LayoutUpdated of the menu calls the receiver's layoutUpdated(uint, int).
        bool forwardLayoutUpdates(QObject *receiver) {
            return host.connect(item->serviceName(), QStringLiteral("/MenuBar"),
                                QStringLiteral("com.canonical.dbusmenu"),
                                QStringLiteral("LayoutUpdated"), receiver,
                                SLOT(layoutUpdated(uint, int)));
        }
        // Reads a property through the standard Properties interface, whose answer is a variant
        // that has to be unwrapped once. A failed read gives an invalid QVariant, which then
        // converts to false, an empty string or an empty path in the checks.
        QVariant itemProperty(const QString &name) {
            const QDBusMessage reply =
                callItem(QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {QStringLiteral("org.kde.StatusNotifierItem"), name});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return {};
            return reply.arguments().constFirst().value<QDBusVariant>().variant();
        }
        // Fetches the menu with all properties; depth -1 means no limit set by the caller, and
        // parent 0 is the root. On failure it returns an entry without children and leaves
        // *revision untouched.
        ExportedEntry layout(uint *revision = nullptr, int depth = -1, int parent = 0) {
            const QDBusMessage reply =
                menuCall(QStringLiteral("GetLayout"), {parent, depth, QStringList()});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
                return {};
            if (revision)
                *revision = reply.arguments().at(0).toUInt();
            return decodeEntry(reply.arguments().at(1).value<QDBusArgument>());
        }
        // Reports only that the call was answered. Tests interested in the returned flag, which
        // tells the host whether to fetch again, make the call through menuCall() themselves.
        bool aboutToShow(int id) {
            return menuCall(QStringLiteral("AboutToShow"), {id}).type() ==
                   QDBusMessage::ReplyMessage;
        }
        // The layout a host sees once it has opened every submenu, each as a host
        // does: AboutToShow on its entry, then the layout fetched again.
        ExportedEntry openedLayout() {
            QSet<int> opened;
            // Fetches again after each opening, since an opened submenu may bring new submenus
            // with it. Each id goes into the set before it is opened, so it is opened once and the
            // loop ends when no unknown submenu is left.
            for (;;) {
                const ExportedEntry root = layout();
                const int next = unopenedSubmenu(root, opened);
                if (next < 0)
                    return root;
                opened.insert(next);
                if (!aboutToShow(next))
                    return {};
            }
        }
        // Finds the first submenu in menu order whose id is not in the set, going into opened ones
        // as well, or returns -1. Ids are taken to be 0 or more, as callers treat a negative
        // result as none.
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
        // The argument types have to match the protocol's signature: the data must be a variant,
        // and the timestamp an unsigned int, hence 0u. True means the event was answered, not that
        // the entry acted on it; a click on a disabled entry returns true as well.
        bool click(int id) {
            const QDBusMessage reply =
                menuCall(QStringLiteral("Event"),
                         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            return reply.type() == QDBusMessage::ReplyMessage;
        }
    };

    // Fills a menu from a tree passed by reference. Tests that later change the tree call show()
    // with a shared tree instead.
    void build(QMenu &menu, const BookmarkList &tree, RecordingTarget &target) {
        StatusMenuBuilder(*m_texts, target).build(menu, tree, std::nullopt);
    }

    // Text that is easily mangled on its way to a host: an underscore inside a name and at its
    // start, "&" alone and doubled, and a tab in a command.
    static BookmarkList typedTree() {
        return {fixtureItem(QStringLiteral("Build my_project"), QStringLiteral("cd x && make")),
                fixtureItem(QStringLiteral("R&D"), QStringLiteral("a\tb")),
                fixtureFolder(QStringLiteral("_tools & more"),
                              {fixtureItem(QStringLiteral("x_y"), QStringLiteral("&"))})};
    }

    // Opens a store on a path whose folder does not exist, so no saved bookmarks can come in, and
    // returns a copy of what it starts with. The clock is fixed to keep the result the same on
    // every run. Titles come from m_texts in the language set at that moment.
    BookmarkList defaultTree() {
        FixedClock clock{Timestamp{700000000}};
        BookmarkStore store(m_dir.filePath("no-such-folder/bookmarks.json"), clock,
                            [this](const char *key) { return m_texts->string(key); });
        return store.root();
    }

    int m_newIcons = 0;

public slots:
    void layoutUpdated(uint, int) { ++m_layoutUpdates; }
    // A public slot, because Qt Test runs private slots without arguments as tests of their own.
    void newIcon() { ++m_newIcons; }

private slots:
    // Runs once before the first test. The language list is given as English, so the labels
    // expected below do not depend on the machine's settings.
    void initTestCase() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.conf"));
        m_texts = std::make_unique<LocalizationManager>(*m_prefs, QStringList{"en-US"});
    }
    // Runs after every test and data row, failed ones included. One row switches to Chinese and
    // does not switch back itself; without this, later tests would look for English labels in
    // vain.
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
        // The item is made while no watcher runs, the opposite of showInTray(), which starts the
        // watcher first.
        desk.makeItem();

        // No tray: one line for the user, nothing shown.
        QTRY_COMPARE(desk.reports.size(), 1);
        QVERIFY(desk.reports.first().contains(QStringLiteral("no system tray")));
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::none);

        QVERIFY(desk.startWatcher(hostWithWatcher));
        if (!hostWithWatcher) {
            // That nothing happens cannot be polled for, so the test gives a wrong registration
            // 200 ms to turn up before checking that there is none.
            QTest::qWait(200);
            QVERIFY(desk.watcher->items().isEmpty());
            QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::none);
            // Only now is there a host to draw the item, and this alone must bring it to register.
            desk.watcher->registerHost();
        }
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::statusNotifier);

        // The tray restarts: the item goes with it and registers with the new one.
        desk.watcher->stop();
        // Waits for the item to notice the loss before a new watcher starts. Otherwise the checks
        // that follow could pass on the state left from the first tray.
        QTRY_COMPARE(desk.item->surface(), TrayStatusItem::Surface::none);
        QVERIFY(desk.startWatcher());
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::statusNotifier);
        QCOMPARE(desk.reports.size(), 1); // said once, at start only
    }

    // A watcher that takes the registration and drops the item (GNOME's does when
    // reading it fails as its session starts) is asked again until it lists the item;
    // one that lists it is not asked again.
    void registersAgainUntilTheWatcherListsIt() {
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        // Has to be set before the item exists, as its first registration already counts as one to
        // drop.
        desk.watcher->dropRegistrations = 2;
        desk.makeItem(std::chrono::milliseconds(50));
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        // Two registrations dropped and the third kept make three requests in all.
        QCOMPARE(desk.watcher->senders().size(), 3);
        QTest::qWait(600); // past the later looks
        QCOMPARE(desk.watcher->senders().size(), 3);
    }

    void silentWhenATrayRuns() {
        Desk desk;
        const QString failed = desk.showInTray();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Leaves time for a late message, since an empty list right after the start would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(desk.reports, QStringList());
    }

    void itemTellsHostsWhatItIs() {
        Desk desk;
        const QString failed = desk.showInTray();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // One menu for both clicks: hosts open the exported menu on a plain click too.
        QCOMPARE(desk.itemProperty(QStringLiteral("ItemIsMenu")).toBool(), true);
        QCOMPARE(desk.itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/MenuBar"));
        QCOMPARE(desk.itemProperty(QStringLiteral("Title")).toString(), AppIdentity::displayName());

        // The tooltip (s a(iiay) s s) carries the product name.
        const QDBusArgument tip =
            desk.itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, description;
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        // The image list is of no interest here, but it must be read through to the end: the title
        // comes after it in the same sequential argument.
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
            // Four bytes per pixel and no padding between rows: a 22 by 22 image must have 1936
            // bytes.
            QCOMPARE(bytes.size(), w * h * 4);
            sides << w;
            for (int i = 0; i + 3 < bytes.size(); i += 4) { // A R G B, network order
                const auto a = uchar(bytes[i]), r = uchar(bytes[i + 1]), g = uchar(bytes[i + 2]),
                           b = uchar(bytes[i + 3]);
                // Brightness from 0 to 255 in whole numbers; the weights add up to 1000, so white
                // gives exactly 255 and black 0.
                const int luma = (r * 299 + g * 587 + b * 114) / 1000;
                // Both flags gather over all sizes and ask for nearly solid pixels. Faint edge
                // pixels are left out, as they would not make the symbol visible on a panel.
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

        // The first layout read holds the folder's entries; no shortcuts, which a host
        // drawing the menu would show and never pass on.
        const QStringList lines = described(desk.layout());
        // Hosts read "_" as a mnemonic and "__" as an underscore, "&" as itself.
        const QStringList expected{"Build my__project [icon]",
                                   "      cd x && make [off]",
                                   "R&D [icon]",
                                   "      a b [off]",
                                   "__tools & more [icon] >",
                                   "  x__y [icon]",
                                   "        & [off]",
                                   "---",
                                   "Manage Bookmarks… [icon]",
                                   "Settings… [icon]",
                                   "Send Feedback… [icon]",
                                   "---",
                                   "Quit ZurazIrovevev"};
        // The six spaces before a command belong to its label, while indent from described() is
        // two spaces per level. The "&" inside the folder therefore has eight in front. The tab of
        // "a\tb" arrives as a space.
        QCOMPARE(lines, expected);
    }

    void hostClicksReachTheEntries() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Kept in a variable because the pointers found below lead into it.
        const ExportedEntry root = desk.openedLayout();

        const ExportedEntry *nested = findByLabel(root, QStringLiteral("x__y"));
        const ExportedEntry *commandLine = findByLabel(root, QStringLiteral("      cd x && make"));
        const ExportedEntry *manage = findByLabel(root, QStringLiteral("Manage Bookmarks…"));
        QVERIFY(nested && commandLine && manage);
        // Sent first on purpose: if the disabled entry did act, its call would stand at the front
        // of the list compared below.
        QVERIFY(desk.click(commandLine->id)); // disabled: nothing
        QVERIFY(desk.click(nested->id));
        QVERIFY(desk.click(manage->id));
        QTRY_COMPARE(target.calls, (QStringList{"execute", "manage"}));
        // The target gets the bookmark itself, with its name as typed and not in the "x__y" form
        // used to find the entry.
        QCOMPARE(target.items.front().name, QStringLiteral("x_y"));
    }

    // A host like GNOME's reads the layout once, with only the entries' kinds, then the
    // properties of the ids it does not know, and never asks to open a submenu it
    // holds empty (it refuses to show one): it must find every folder's entries there.
    void hostFindsEveryFolderInTheFirstLayout_data() {
        QTest::addColumn<QString>("tree");
        QTest::newRow("the default tree") << "default";
        QTest::newRow("an empty folder") << "empty folder";
        QTest::newRow("folders three deep") << "three deep";
    }
    void hostFindsEveryFolderInTheFirstLayout() {
        QFETCH(QString, tree);
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, tree == "default" ? defaultTree() : fixtureTree(tree), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        OneReadHost host(desk.host, desk.item->serviceName());
        QVERIFY(host.read());
        // Holds for the empty folder as well: it must come with an entry of its own, or a host of
        // this kind would not open it.
        QVERIFY(!hasEmptySubmenu(host.view()));
        // The host's side was read in full before shownByQt() opens the submenus, so nothing that
        // opening creates can help the export to pass.
        QCOMPARE(described(host.view()), shownByQt(menu));
    }

    // A host's read makes no menu entries: folders are listed from what they show and
    // become entries only as our own menu opens them. The host is then told, and sees
    // later changes both there and in the folders still described.
    void aHostReadMakesNoEntriesUntilOurMenuOpens() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        auto tree = std::make_shared<BookmarkList>(fixtureTree(QStringLiteral("three deep")));
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Counts the actions of the menu and of every submenu beneath it. An unchanged count after
        // a read shows that the export created none.
        const auto made = [&menu] { return menu.findChildren<QAction *>().size(); };
        const qsizetype before = made();
        OneReadHost host(desk.host, desk.item->serviceName());
        QVERIFY(host.read());
        QCOMPARE(described(host.view()).size(), 15); // every folder, in full
        QCOMPARE(made(), before);
        QVERIFY(menu.findChildren<QMenu *>().isEmpty());

        // Our own menu opens "One", then "Two" inside it.
        emit menu.aboutToShow();
        QMenu *one = menu.actions().at(0)->menu();
        QVERIFY(one);
        emit one->aboutToShow();
        QMenu *two = one->actions().at(0)->menu();
        QVERIFY(two);
        emit two->aboutToShow();
        QVERIFY(made() > before);
        QTRY_VERIFY(!host.layoutParents.isEmpty());
        // Needed because entries have been made for folders that were only described before; the
        // host takes over the new layout and any ids it has not met.
        QVERIFY(host.read());

        // "Mid" now has entries of its own; "Deep" inside "Three" is still described.
        BookmarkFolder &twoFolder = *(*tree)[0].folder()->children[0].folder();
        // Edits the same shared tree the menu was shown from. One change falls in a folder that
        // has been opened and the other in one that has not, so both ways of exporting are
        // covered.
        twoFolder.children[1].item()->name = QStringLiteral("Mid renamed");
        twoFolder.children[0].folder()->children[0].item()->command = QStringLiteral("x2");
        // Clears the count from opening the folders, so the wait below can be satisfied only by
        // the two edits.
        host.propertyUpdates = 0;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        QTRY_VERIFY(host.propertyUpdates > 0);
        // The first update ends the wait above, so a short pause lets the rest arrive. The host is
        // not read again: the updates alone must bring its copy in line.
        QTest::qWait(50);
        QMenu fresh;
        StatusMenuBuilder(*m_texts, target).build(fresh, *tree, std::nullopt);
        QCOMPARE(described(host.view()), shownByQt(fresh));
    }

    // A host like Plasma's reads one level at a time, and a submenu again when told it
    // changed; it would fetch a submenu only once it shows it, and show it empty. It
    // holds every folder's entries before it opens any.
    void levelByLevelHostHoldsEveryFolderBeforeOpeningIt() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, fixtureTree(QStringLiteral("three deep")), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Used here only to record LayoutUpdated signals; its read() is not called, as this test
        // fetches level by level itself.
        OneReadHost host(desk.host, desk.item->serviceName());
        // Maps a folder's id to the layout fetched for it at depth 1. Apart from the root, an id
        // gets in here only if an announcement named it, so the exporter must announce each folder
        // without its being opened.
        QHash<int, ExportedEntry> held{{0, desk.layout(nullptr, 1, 0)}};
        for (int turns = 0; turns < 20; ++turns) {
            QTest::qWait(20);
            // Takes the list away before walking it: each layout() call runs the event loop, where
            // new signals may append to host.layoutParents. Those land in the emptied list and are
            // handled in the next turn.
            for (int id : std::exchange(host.layoutParents, {}))
                held.insert(id, desk.layout(nullptr, 1, id));
        }
        int folders = 0;
        for (const ExportedEntry &level : std::as_const(held))
            for (const ExportedEntry &child : level.children)
                if (isSubmenu(child)) {
                    ++folders;
                    QVERIFY(held.contains(child.id));
                    QVERIFY(!held.value(child.id).children.isEmpty());
                    const QDBusMessage opened =
                        desk.menuCall(QStringLiteral("AboutToShow"), {child.id});
                    // False tells the host it has nothing to fetch, which is right as it already
                    // holds the entries checked above.
                    QCOMPARE(opened.arguments().value(0).toBool(), false);
                }
        QCOMPARE(folders, 3);
    }

    // A host that opens a submenu it already holds finds nothing to fetch: no answer
    // that asks for it, no announcement (a host re-reads the whole menu on each).
    void openingAHeldFolderSendsNothing() {
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, defaultTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        OneReadHost host(desk.host, desk.item->serviceName());
        QVERIFY(host.read());
        const uint revision = host.revision;
        const QList<int> folders = submenuIds(host.view());
        // Guards against a loop over too few folders, which would pass without testing anything.
        QVERIFY(folders.size() >= 3);
        for (int id : folders) {
            const QDBusMessage reply = desk.menuCall(QStringLiteral("AboutToShow"), {id});
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(reply.arguments().value(0).toBool(), false);
        }
        QTest::qWait(50);
        QCOMPARE(host.layoutParents, QList<int>());
        QCOMPARE(host.propertyUpdates, 0);
        QVERIFY(host.read());
        // The revision of a second read must equal the first: opening folders must not count as a
        // change to the layout.
        QCOMPARE(host.revision, revision);
    }

    // A change of the tree reaches a host that never re-reads properties of an id it
    // knows: a kept entry keeps its id, a changed property comes as an update of it,
    // and an added, removed or moved entry as an announcement naming the smallest
    // submenu around the change. A run changes nothing shown and sends nothing.
    void hostSeesChangesOfTheTree_data() {
        QTest::addColumn<QString>("change");
        // A folder is named by its label before the change, because its id is looked up in the ids
        // taken from the first read.
        QTest::addColumn<QString>("layoutParent"); // "" none, "top", or a folder's label
        // Says whether at least one property update must arrive, not how many.
        QTest::addColumn<bool>("properties");
        QTest::newRow("a run") << "run"
                               << "" << false;
        QTest::newRow("renames deep down") << "rename deep"
                                           << "" << true;
        QTest::newRow("a folder renamed") << "rename folder"
                                          << "" << true;
        QTest::newRow("a move inside a folder") << "move inside"
                                                << "Open" << false;
        // Entries move both at the top and in "Open", yet a single announcement is expected: the
        // root is the smallest submenu that surrounds both changes.
        QTest::newRow("moves at the top and inside") << "move"
                                                     << "top" << false;
        QTest::newRow("a delete two deep") << "delete deep"
                                           << "Inner" << false;
        QTest::newRow("a language switch") << "chinese"
                                           << "" << true;
    }
    void hostSeesChangesOfTheTree() {
        QFETCH(QString, change);
        QFETCH(QString, layoutParent);
        QFETCH(bool, properties);
        Desk desk;
        auto tree = std::make_shared<BookmarkList>(BookmarkList{
            fixtureItem(QStringLiteral("Build my_project"), QStringLiteral("make")),
            fixtureFolder(
                QStringLiteral("Open"),
                {fixtureItem(QStringLiteral("x_y"), QStringLiteral("&")),
                 fixtureFolder(QStringLiteral("Inner"),
                               {fixtureItem(QStringLiteral("deep"), QStringLiteral("ls")),
                                fixtureItem(QStringLiteral("deeper"), QStringLiteral("ls"))})}),
            fixtureFolder(QStringLiteral("Closed"),
                          {fixtureItem(QStringLiteral("z"), QStringLiteral("true"))})});
        RecordingTarget target;
        QMenu menu;
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        OneReadHost host(desk.host, desk.item->serviceName());
        QVERIFY(host.read());
        // Taken before any edit, with exported labels as keys; both the expected parents and the
        // check for kept ids rest on it.
        const QHash<QString, int> idsBefore = idsByLabel(host.view());

        // References into the shared tree, so the edits change the very data the menu was shown
        // from. The menu takes them up at the next show().
        BookmarkFolder &openFolder = *(*tree)[1].folder();
        BookmarkFolder &inner = *openFolder.children[1].folder();
        if (change == "run") {
            // Only click counts change, and the menu does not display them, so this row expects
            // neither kind of signal.
            for (BookmarkItem *item :
                 {(*tree)[0].item(), openFolder.children[0].item(), inner.children[0].item()})
                ++item->clickCount;
        } else if (change == "rename deep") {
            (*tree)[2].folder()->children[0].item()->name = QStringLiteral("z renamed");
            inner.children[0].item()->name = QStringLiteral("deep renamed");
        } else if (change == "rename folder") {
            openFolder.name = QStringLiteral("Opened");
        } else if (change == "move inside") {
            std::swap(openFolder.children[0], openFolder.children[1]);
        } else if (change == "move") {
            std::swap((*tree)[0], (*tree)[2]);
            std::swap(openFolder.children[0], openFolder.children[1]);
        } else if (change == "delete deep") {
            // Removes "deep" and leaves "deeper", which is why the list of kept labels at the end
            // names "deeper" only.
            inner.children.erase(inner.children.begin());
        } else {
            m_texts->setLanguage(Language::simplifiedChinese);
        }
        StatusMenuBuilder(*m_texts, target).show(menu, tree, std::nullopt);
        QTest::qWait(50); // the announcements go out in a later turn

        QList<int> expectedParents;
        if (layoutParent == "top")
            expectedParents << 0;
        else if (!layoutParent.isEmpty())
            expectedParents << idsBefore.value(layoutParent);
        // Compares the full list, so a second announcement for one change fails just as a wrong
        // parent does.
        QCOMPARE(host.layoutParents, expectedParents);
        QCOMPARE(host.propertyUpdates > 0, properties);
        // Reads again only after an announcement, as a host would. In rows with property updates
        // alone, the view below must be correct without a new read.
        if (!host.layoutParents.isEmpty())
            QVERIFY(host.read());

        // The host shows what a menu built from scratch shows, with the ids it knew.
        QMenu fresh;
        StatusMenuBuilder(*m_texts, target).build(fresh, *tree, std::nullopt);
        QCOMPARE(described(host.view()), shownByQt(fresh));
        const QHash<QString, int> idsAfter = idsByLabel(host.view());
        for (const QString &kept : {QStringLiteral("Build my__project"), QStringLiteral("x__y"),
                                    QStringLiteral("Inner"), QStringLiteral("deeper")})
            QCOMPARE(idsAfter.value(kept), idsBefore.value(kept));
        // A renamed folder is the same entry under a new label, so its id is looked up by the old
        // name before and the new name after.
        if (change == "rename folder")
            QCOMPARE(idsAfter.value(QStringLiteral("Opened")),
                     idsBefore.value(QStringLiteral("Open")));
    }

    // However deep the folders nest, a reply stays within the bus's nesting limit:
    // it stops at a fixed depth, where a placeholder opens the rest, fetched by the
    // host from there. The connection survives all of it.
    void aDeepChainIsAnsweredWithinTheBound() {
        Desk desk;
        BookmarkList chain{fixtureItem(QStringLiteral("bottom"), QStringLiteral("true"))};
        // Built from the inside out: L255 wraps the one bookmark and L1 ends up outermost, so the
        // number in a label is its depth.
        for (int level = 255; level >= 1; --level)
            chain = BookmarkList{fixtureFolder(QStringLiteral("L%1").arg(level), std::move(chain))};
        RecordingTarget target;
        QMenu menu;
        build(menu, chain, target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        int from = 0;
        int reached = 0; // the deepest folder level seen
        // The cap keeps the loop finite if reads make no headway. It also demands progress: 64
        // reads that gained three levels each would get only to 192, short of 255.
        for (int reads = 0; reads < 64; ++reads) {
            const QDBusMessage reply =
                desk.menuCall(QStringLiteral("GetLayout"), {from, -1, QStringList()});
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            const ExportedEntry root = decodeEntry(reply.arguments().at(1).value<QDBusArgument>());
            // The extra level is the placeholder, which sits one below the deepest folder listed.
            QVERIFY(levels(root) <= DBusMenuExporter::maxLayoutDepth + 1);
            QVERIFY(!root.children.isEmpty());
            // A read from the root also returns the fixed entries, so the chain is its first
            // child. A read from a folder returns that folder as the root itself.
            const ExportedEntry *entry = from == 0 ? &root.children.front() : &root;
            // Follows the chain as long as the only child is another submenu, and stops at the
            // folder that holds either the placeholder or the bookmark.
            while (entry->children.size() == 1 && isSubmenu(entry->children.front()))
                entry = &entry->children.front();
            // Drops the "L" and reads the number: "L17" gives 17.
            reached = entry->properties.value(QStringLiteral("label")).toString().mid(1).toInt();
            QVERIFY(!entry->children.isEmpty());
            const ExportedEntry &last = entry->children.front();
            if (last.properties.value(QStringLiteral("label")).toString() == "bottom")
                break;
            // The placeholder: disabled; the host opens its folder and reads from there.
            QCOMPARE(last.properties.value(QStringLiteral("label")).toString(),
                     QString::fromUtf16(DBusMenuExporter::placeholderLabel));
            QCOMPARE(last.properties.value(QStringLiteral("enabled")), QVariant(false));
            const QDBusMessage opened = desk.menuCall(QStringLiteral("AboutToShow"), {entry->id});
            // True means the folder has more to give than the host was sent, so the host should
            // fetch it. The next read starts at this folder.
            QCOMPARE(opened.arguments().value(0).toBool(), true);
            from = entry->id;
        }
        QCOMPARE(reached, 255);
        QVERIFY(desk.item->serviceName().size() > 0);
        // A message beyond the bus's limits would have cost the item its connection. A last full
        // read that returns every top-level entry shows it is still being served.
        QCOMPARE(desk.layout().children.size(), menu.actions().size()); // still on the bus
    }

    // A tree too large for one reply: folders are listed in full, level by level, up
    // to the size bound; each one past it holds a placeholder, and is listed in full
    // once the host opens it.
    void aLargeTreeIsCutByTheSizeBound() {
        Desk desk;
        BookmarkList tree;
        for (int f = 0; f < 4; ++f) {
            BookmarkList items;
            for (int i = 0; i < 500; ++i)
                items.push_back(fixtureItem(QStringLiteral("Bookmark %1").arg(i),
                                            QStringLiteral("echo %1").arg(i)));
            tree.push_back(fixtureFolder(QStringLiteral("F%1").arg(f), std::move(items)));
        }
        RecordingTarget target;
        QMenu menu;
        build(menu, tree, target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const ExportedEntry root = desk.layout();
        QCOMPARE(root.children.size(), menu.actions().size());
        // Each bookmark exports two entries, its title and the line with its command, so 500
        // bookmarks make 1000. Four such folders come to 4000, more than one reply may hold.
        QCOMPARE(root.children.front().children.size(), 1000); // the first folder in full
        const ExportedEntry &last = root.children.at(3);
        QCOMPARE(last.children.size(), 1);
        QCOMPARE(last.children.front().properties.value(QStringLiteral("label")).toString(),
                 QString::fromUtf16(DBusMenuExporter::placeholderLabel));
        // Created after the first layout was read, so it records only what opening the folder
        // announces.
        OneReadHost host(desk.host, desk.item->serviceName());
        const QDBusMessage opened = desk.menuCall(QStringLiteral("AboutToShow"), {last.id});
        QCOMPARE(opened.arguments().value(0).toBool(), true);
        // Waiting for the announcement first matters: the full list is promised from then on, and
        // the next layout must contain it.
        QTRY_COMPARE(host.layoutParents, QList<int>{last.id});
        // Reads from the root once more: the folder that was opened is now complete there too, not
        // only when asked for on its own.
        QCOMPARE(desk.layout().children.at(3).children.size(), 1000);
    }

    // A submenu that fills itself when it opens does so for a host too, before the
    // host reads it.
    void aSubmenuFillsItselfForTheHost() {
        Desk desk;
        QMenu menu;
        QMenu *lazy = menu.addMenu(QStringLiteral("Lazy"));
        // The isEmpty() check keeps a second opening from adding the entry again. The connection
        // is made before the menu reaches the item, so even the first read finds it.
        connect(lazy, &QMenu::aboutToShow, lazy, [lazy] {
            if (lazy->isEmpty())
                lazy->addAction(QStringLiteral("Filled_in"));
        });
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // No AboutToShow was sent by the host: reading the layout alone must cause the submenu to
        // fill.
        QCOMPARE(described(desk.layout()), (QStringList{"Lazy >", "  Filled__in"}));
    }

    // Both clicks on the item show the one menu. A host that draws the menu and still
    // sends Activate on a plain click shows its menu when that fails; a host that does
    // not draw it has us show ours.
    void clicksOnTheItem_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("hostReadTheMenu");
        QTest::addColumn<bool>("oursShown");
        QTest::newRow("Activate, menu not read") << "Activate" << false << true;
        QTest::newRow("ContextMenu, menu not read") << "ContextMenu" << false << true;
        QTest::newRow("Activate, menu read") << "Activate" << true << false;
        QTest::newRow("ContextMenu, menu read") << "ContextMenu" << true << true;
    }
    void clicksOnTheItem() {
        QFETCH(QString, method);
        QFETCH(bool, hostReadTheMenu);
        QFETCH(bool, oursShown);
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // This one read is what makes the item take the host for one that draws the menu itself;
        // the rest of the setup is the same for all rows.
        if (hostReadTheMenu)
            desk.layout();
        const QDBusMessage reply =
            desk.callItem(QStringLiteral("/StatusNotifierItem"),
                          QStringLiteral("org.kde.StatusNotifierItem"), method, {40, 10});
        if (oursShown) {
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            // The menu may open after the reply has gone out, so its visibility is polled. It is
            // hidden again before it goes out of scope.
            QTRY_VERIFY(menu.isVisible());
            menu.hide();
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
            // Gives a menu opened by mistake time to appear before checking that it has not.
            QTest::qWait(50);
            QVERIFY(!menu.isVisible());
        }
    }

    void aNewImageIsAnnounced() {
        Desk desk;
        const QString failed = desk.showInTray();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QByteArray before = pixmapBytes(desk.itemProperty(QStringLiteral("IconPixmap")));
        // Subscribed before the image changes, or the signal could pass unseen.
        QVERIFY(desk.host.connect(desk.item->serviceName(), QStringLiteral("/StatusNotifierItem"),
                                  QStringLiteral("org.kde.StatusNotifierItem"),
                                  QStringLiteral("NewIcon"), this, SLOT(newIcon())));
        // The counter belongs to the test object, not to Desk, so it starts from zero here rather
        // than from whatever an earlier use left.
        m_newIcons = 0;
        desk.item->setImage(SymbolIcons::icon(QStringLiteral("gearshape")));
        QTRY_COMPARE(m_newIcons, 1);
        const QByteArray after = pixmapBytes(desk.itemProperty(QStringLiteral("IconPixmap")));
        QVERIFY(!after.isEmpty());
        // The signal carries no image, so the property is read again to make sure that a host
        // fetching it gets the new pixels.
        QVERIFY(after != before);
    }

    // Every property read gets an answer, at once: the value, the default of a
    // property the entry does not carry, or an error for a name no entry has.
    void propertyReadsAreAnswered_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value"); // invalid: an error
        QTest::newRow("a label") << "Settings…"
                                 << "label" << QVariant(QStringLiteral("Settings…"));
        QTest::newRow("enabled by default") << "Settings…"
                                            << "enabled" << QVariant(true);
        // The command line of a bookmark, found by its exported label with the six leading spaces
        // and the tab turned into a space.
        QTest::newRow("disabled") << "      a b"
                                  << "enabled" << QVariant(false);
        QTest::newRow("no toggle") << "Settings…"
                                   << "toggle-state" << QVariant(-1);
        QTest::newRow("standard type") << "Settings…"
                                       << "type" << QVariant(QStringLiteral("standard"));
        QTest::newRow("an unknown name") << "Settings…"
                                         << "x-no-such-thing" << QVariant();
    }
    void propertyReadsAreAnswered() {
        QFETCH(QString, label);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const ExportedEntry root = desk.layout();
        const ExportedEntry *entry = findByLabel(root, label);
        QVERIFY(entry);
        QElapsedTimer timer;
        timer.start();
        const QDBusMessage reply =
            desk.menuCall(QStringLiteral("GetProperty"), {entry->id, property});
        // Well below the five seconds after which await() gives up, so a call left unanswered
        // fails here and is not mistaken for an error reply.
        QVERIFY(timer.elapsed() < 2000);
        if (!value.isValid()) {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            return;
        }
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant(), value);
    }

    // The host draws the menu in its own colours, light or dark, whatever ours are:
    // every symbol it gets stands out from the menus of the common hosts by 3:1.
    void symbolsReadOnHostMenus_data() {
        QTest::addColumn<bool>("darkPalette");
        QTest::newRow("our palette light") << false;
        QTest::newRow("our palette dark") << true;
    }
    void symbolsReadOnHostMenus() {
        QFETCH(bool, darkPalette);
        // The palette belongs to the whole application, so it is kept here to be put back for the
        // tests that follow.
        const QPalette saved = QApplication::palette();
        if (darkPalette) {
            QPalette dark = saved;
            dark.setColor(QPalette::All, QPalette::Text, Qt::white);
            dark.setColor(QPalette::All, QPalette::Window, QColor(0x20, 0x20, 0x20));
            QApplication::setPalette(dark);
        }
        Desk desk;
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        const QString failed = desk.showInTray(&menu);
        QList<QByteArray> images;
        collectImages(desk.layout(), images);
        // Put back before the first check, because a failed QVERIFY2 returns from the function at
        // once and would leave the dark palette in place. The icons are collected earlier, while
        // the palette under test still applies.
        QApplication::setPalette(saved);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Keeps the loop below from passing on an almost empty list; this tree's menu has seven
        // entries with icons.
        QVERIFY(images.size() >= 5);
        // Menus of GNOME, Breeze, Breeze Dark, xfce dark and a white one.
        const QList<QColor> menus{QColor(0x30, 0x30, 0x30), QColor(0xef, 0xf0, 0xf1),
                                  QColor(0x26, 0x29, 0x2d), QColor(0x2f, 0x2f, 0x2f), Qt::white};
        for (const QByteArray &png : images) {
            const QImage image = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!image.isNull());
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Partly transparent pixels are skipped: what they look like depends on the
                    // background they blend with, so their own colour says little.
                    if (pixel.alpha() < 255)
                        continue;
                    // Dark and light menus pull in opposite directions. On 0x303030, with a
                    // luminance of about 0.03, a pixel needs at least about 0.19; on the light
                    // Breeze colour, about 0.87, at most about 0.26. Each solid pixel has to fall
                    // between the two, so pure black or white symbols fail.
                    for (const QColor &background : menus)
                        QVERIFY2(contrast(pixel, background) >= 3.0,
                                 qPrintable(pixel.name() + " on " + background.name()));
                }
        }
    }
};

// Adds the class to the test program under this name. The moc include after it must stay in this
// file, below the classes: both Q_OBJECT classes are defined only here, one of them in an unnamed
// namespace.
REGISTER_TEST(TrayItemTest, "tray_item")
#include "tst_tray_item.moc"
