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
#include <QTest>

#include <memory>

namespace {

// An exported menu entry as a host reads it.
struct ExportedEntry {
    int id = 0;
    QVariantMap properties;
    QList<ExportedEntry> children;
};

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
    for (const ExportedEntry &child : entry.children) {
        const QVariantMap &p = child.properties;
        if (p.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            out << indent + QStringLiteral("---");
            continue;
        }
        QString line = indent + p.value(QStringLiteral("label")).toString();
        if (p.contains(QStringLiteral("enabled")) && !p.value(QStringLiteral("enabled")).toBool())
            line += QStringLiteral(" [off]");
        if (!p.value(QStringLiteral("icon-data")).toByteArray().isEmpty())
            line += QStringLiteral(" [icon]");
        if (p.contains(QStringLiteral("shortcut")))
            line += QStringLiteral(" [%1]").arg(shortcutText(p.value(QStringLiteral("shortcut"))));
        if (p.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu"))
            line += QStringLiteral(" >");
        out << line;
        describe(child, indent + QStringLiteral("  "), out);
    }
}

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
    while (!pending.isFinished() && timer.elapsed() < 5000)
        QTest::qWait(5);
    return pending.reply();
}

} // namespace

class TrayItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LocalizationManager> m_texts;
    int m_layoutUpdates = 0;

    struct Desk {
        PrivateBus bus;
        QDBusConnection host = bus.connect(QStringLiteral("host"));
        std::unique_ptr<StatusNotifierWatcher> watcher;
        QStringList reports;
        std::unique_ptr<TrayStatusItem> item;

        bool startWatcher(bool withHost = true) {
            watcher = std::make_unique<StatusNotifierWatcher>(bus, withHost);
            return watcher->start();
        }
        void makeItem() {
            TrayStatusItem::Options options;
            options.bus = bus.connect(QStringLiteral("application"));
            options.xembed = false;
            options.report = [this](const QString &message) { reports << message; };
            item = std::make_unique<TrayStatusItem>(options);
            item->setImage(SymbolIcons::icon(QStringLiteral("bookmark.fill")));
        }
        QDBusMessage callItem(const QString &path, const QString &interface, const QString &method,
                              const QVariantList &args) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(item->serviceName(), path, interface, method);
            call.setArguments(args);
            return await(host.asyncCall(call));
        }
        QVariant itemProperty(const QString &name) {
            const QDBusMessage reply =
                callItem(QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {QStringLiteral("org.kde.StatusNotifierItem"), name});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return {};
            return reply.arguments().constFirst().value<QDBusVariant>().variant();
        }
        ExportedEntry layout(uint *revision = nullptr) {
            const QDBusMessage reply =
                callItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                         QStringLiteral("GetLayout"), {0, -1, QStringList()});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
                return {};
            if (revision)
                *revision = reply.arguments().at(0).toUInt();
            return decodeEntry(reply.arguments().at(1).value<QDBusArgument>());
        }
        bool click(int id) {
            const QDBusMessage reply =
                callItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                         QStringLiteral("Event"),
                         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            return reply.type() == QDBusMessage::ReplyMessage;
        }
    };

    void build(QMenu &menu, const BookmarkList &tree, RecordingTarget &target) {
        StatusMenuBuilder(*m_texts, target).build(menu, tree, std::nullopt);
    }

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
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.conf"));
        m_texts = std::make_unique<LocalizationManager>(*m_prefs, QStringList{"en-US"});
    }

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
        QVERIFY(desk.startWatcher());
        QTRY_COMPARE(desk.watcher->items(), QStringList{desk.item->serviceName()});
        QCOMPARE(desk.item->surface(), TrayStatusItem::Surface::statusNotifier);
        QCOMPARE(desk.reports.size(), 1); // said once, at start only
    }

    void silentWhenATrayRuns() {
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        QTRY_COMPARE(desk.watcher->items().size(), 1);
        QTest::qWait(50);
        QCOMPARE(desk.reports, QStringList());
    }

    void itemTellsHostsWhatItIs() {
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        QTRY_COMPARE(desk.watcher->items().size(), 1);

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
            QCOMPARE(bytes.size(), w * h * 4);
            sides << w;
            for (int i = 0; i + 3 < bytes.size(); i += 4) { // A R G B, network order
                const auto a = uchar(bytes[i]), r = uchar(bytes[i + 1]), g = uchar(bytes[i + 2]),
                           b = uchar(bytes[i + 3]);
                const int luma = (r * 299 + g * 587 + b * 114) / 1000;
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
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        desk.item->setMenu(&menu);
        QTRY_COMPARE(desk.watcher->items().size(), 1);

        QStringList lines;
        describe(desk.layout(), QString(), lines);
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
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        desk.item->setMenu(&menu);
        QTRY_COMPARE(desk.watcher->items().size(), 1);
        const ExportedEntry root = desk.layout();

        const ExportedEntry *nested = findByLabel(root, QStringLiteral("x__y"));
        const ExportedEntry *commandLine = findByLabel(root, QStringLiteral("      cd x && make"));
        const ExportedEntry *manage = findByLabel(root, QStringLiteral("Manage Bookmarks…"));
        QVERIFY(nested && commandLine && manage);
        QVERIFY(desk.click(commandLine->id)); // disabled: nothing
        QVERIFY(desk.click(nested->id));
        QVERIFY(desk.click(manage->id));
        QTRY_COMPARE(target.calls, (QStringList{"execute", "manage"}));
        QCOMPARE(target.items.front().name, QStringLiteral("x_y"));
    }

    void rebuildIsAnnounced() {
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        RecordingTarget target;
        QMenu menu;
        build(menu, typedTree(), target);
        desk.item->setMenu(&menu);
        QTRY_COMPARE(desk.watcher->items().size(), 1);
        uint before = 0;
        desk.layout(&before);
        QVERIFY(desk.host.connect(desk.item->serviceName(), QStringLiteral("/MenuBar"),
                                  QStringLiteral("com.canonical.dbusmenu"),
                                  QStringLiteral("LayoutUpdated"), this,
                                  SLOT(layoutUpdated(uint, int))));
        m_layoutUpdates = 0;

        StatusMenuBuilder::clear(menu);
        build(menu, {fixtureItem(QStringLiteral("Fresh_one"), QStringLiteral("true"))}, target);
        desk.item->setMenu(&menu);
        QTRY_VERIFY(m_layoutUpdates >= 1);
        uint after = 0;
        QStringList lines;
        describe(desk.layout(&after), QString(), lines);
        QVERIFY(after > before);
        QCOMPARE(lines.first(), QStringLiteral("Fresh__one [icon]"));
    }

    // A submenu that fills itself when it opens does so for a host too.
    void hostOpeningASubmenuLetsItFillItself() {
        Desk desk;
        QVERIFY2(desk.bus.isValid(), qPrintable(desk.bus.errorString()));
        QVERIFY(desk.startWatcher());
        desk.makeItem();
        QMenu menu;
        QMenu *lazy = menu.addMenu(QStringLiteral("Lazy"));
        connect(lazy, &QMenu::aboutToShow, lazy, [lazy] {
            if (lazy->isEmpty())
                lazy->addAction(QStringLiteral("Filled_in"));
        });
        desk.item->setMenu(&menu);
        QTRY_COMPARE(desk.watcher->items().size(), 1);
        // The layout is kept while its entry is used: the entry points into it.
        const auto layout = desk.layout();
        const ExportedEntry *entry = findByLabel(layout, QStringLiteral("Lazy"));
        QVERIFY(entry);
        const QDBusMessage reply =
            desk.callItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                          QStringLiteral("AboutToShow"), {entry->id});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toBool(), true); // the host must fetch it again
        QStringList lines;
        describe(desk.layout(), QString(), lines);
        QCOMPARE(lines, (QStringList{"Lazy >", "  Filled__in"}));
    }
};

REGISTER_TEST(TrayItemTest, "tray_item")
#include "tst_tray_item.moc"
