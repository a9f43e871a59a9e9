#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QAction;
class QMenu;

// The wire types of the com.canonical.dbusmenu interface.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// A layout reply as the exporter writes it: its entries in the order they go out (an
// entry, then the entries below it), each with the values of the properties it
// carries, so that a reply of thousands of entries is one list instead of a map of
// variants per entry. It goes out as the (ia{sv}av) structure a DBusMenuLayoutItem
// reads back.
struct DBusMenuLayoutReply {
    enum Flag : quint8 {
        Separator = 1,
        Disabled = 2,
        Hidden = 4,
        Submenu = 8, // children-display "submenu"
    };
    struct Entry {
        int id = 0;
        int end = 0; // the index just past the entries below it
        quint8 flags = 0;
        QString label; // as sent; null: none
        QByteArray icon;
    };
    enum Property : quint8 {
        Type = 1,
        Label = 2,
        Enabled = 4,
        Visible = 8,
        IconData = 16,
        ChildrenDisplay = 32,
        AllProperties = 63,
    };
    // The properties the host asked for.
    quint8 properties = AllProperties;
    QList<Entry> entries;

    DBusMenuLayoutItem toItem(qsizetype index = 0) const;
};

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &keys);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &keys);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutReply &reply);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutReply &reply);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event);

Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemList)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuItemKeysList)
Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuLayoutReply)
Q_DECLARE_METATYPE(DBusMenuEvent)
Q_DECLARE_METATYPE(DBusMenuEventList)

// What submenus that fill themselves when shown would show, told without making
// them: a host then reads a large tree without the menus holding thousands of
// entries. The exporter finds the source among the direct children of the menu it
// shows. An entry the source has a key for opens a described submenu, whether or not
// the entry has a menu yet; a described entry that opens a submenu is described under
// its own key. A key stays with what it stands for while that shows the same node.
class DBusMenuSource : public QObject {
    Q_OBJECT
public:
    struct Entry {
        quint64 key = 0;
        QString text; // as an action's text
        QIcon icon;
        bool enabled = true;
        bool submenu = false;
    };
    using QObject::QObject;

    // The key the entries of the submenu `entry` opens are described under; none for
    // an entry that opens none, or one whose submenu holds its entries.
    virtual std::optional<quint64> describedKey(const QAction *entry) const = 0;
    // The entries of the submenu described under `key`, in menu order; none once it is gone.
    virtual std::optional<QList<Entry>> describe(quint64 key) = 0;
    // One described entry; none once it is gone.
    virtual std::optional<Entry> entry(quint64 key) const = 0;
    // A click on a described entry.
    virtual void activate(quint64 key) = 0;

signals:
    // What these entries show changed.
    void entriesChanged(const QList<quint64> &keys);
    // Entries were added to, removed from or moved in these submenus.
    void entriesMoved(const QList<quint64> &submenuKeys);
};

// Shows a QMenu to a tray host that draws menus itself: the menu, its submenus and
// their entries exported over D-Bus (com.canonical.dbusmenu), titles as the menu
// shows them, a click passed back as if it had been made in the menu.
//
// A layout a host reads holds the entries of every submenu below the one asked for,
// each filled first if it fills itself when shown (or read from the menu's source,
// which describes them instead), so a host can open any submenu at once: some hosts
// never open a submenu that they hold empty. Two bounds keep a reply
// inside what the bus carries: it nests at most maxLayoutDepth submenus, and once the
// entries listed reach about maxLayoutBytes, further submenus are left out. A submenu
// left out holds one disabled placeholder entry in the reply, and is filled and
// announced when the host opens it (AboutToShow); from then on it is listed in full.
//
// A host that reads one level at a time (GetLayout(id, 1)) and fetches a submenu only
// as it opens it would show it empty first, and place it for its empty size: each
// submenu such a reply stops at is announced (LayoutUpdated naming it) in a later
// turn, so the host fetches it before the user opens it, within the same size bound
// over all of them.
//
// Entries keep their ids for as long as their actions live. A change of a listed
// entry's properties goes out as ItemsPropertiesUpdated; an entry added, removed or
// moved as LayoutUpdated naming the smallest submenu that holds every such change.
// Shortcuts are not exported: a host that draws the menu keeps the keyboard, and the
// keys would never reach the application.
class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    static constexpr const char *objectPath = "/MenuBar";
    // Submenu levels below the entry asked for. Each level takes three of the 64
    // containers a D-Bus message may nest, an entry's properties up to five more.
    static constexpr int maxLayoutDepth = 12;
    // About how many bytes of entries one layout reply lists before it leaves further
    // submenus out. The bus refuses messages far larger, and hosts stall on them
    // sooner; above all the first reply is part of the start-up, and every entry in
    // it costs its time three times over (written here, checked by the bus, read by
    // the host). A tree of about 750 bookmarks still goes whole.
    static constexpr qsizetype maxLayoutBytes = 384 * 1024;
    // The placeholder entry's label.
    static constexpr const char16_t *placeholderLabel = u"\u2026";

    explicit DBusMenuExporter(const QDBusConnection &connection, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Registers the object on the connection; false when the path is taken.
    bool start();

    // The menu shown from now on (not owned); null shows an empty menu.
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    uint revision() const { return m_revision; }
    // Whether a host has read the layout since the menu was set: it draws the menu.
    bool layoutRead() const { return m_layoutRead; }

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenuLayoutReply &layout);
    Q_SCRIPTABLE DBusMenuItemList GetGroupProperties(const QList<int> &ids,
                                                     const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data,
                            uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const DBusMenuEventList &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const DBusMenuItemList &updatedProps,
                                             const DBusMenuItemKeysList &removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A submenu as it is listed: a menu's own entries, or those a source describes.
    struct Submenu {
        QMenu *menu = nullptr; // none for a described one
        std::optional<quint64> key;
    };
    // One entry of a submenu, with the submenu it opens.
    struct Row {
        int id = 0;
        QAction *action = nullptr;
        DBusMenuSource::Entry described; // when there is no action
        std::optional<Submenu> opens;
    };

    DBusMenuSource *source();
    int idFor(QAction *action);
    int idForKey(quint64 key);
    void scheduleSweep();
    void sweep();
    int idOf(QMenu *menu);
    QAction *actionFor(int id) const;
    std::optional<Submenu> submenuFor(int id);
    std::optional<Submenu> submenuOf(QAction *action);
    QList<Row> rowsOf(const Submenu &submenu);
    // Which properties `names` asks for (DBusMenuLayoutReply::Property); all when empty.
    static quint8 propertyMask(const QStringList &names);
    // An entry's values, of the properties asked for only.
    DBusMenuLayoutReply::Entry entryOf(QAction *action, int id, quint8 properties);
    DBusMenuLayoutReply::Entry entryOf(const DBusMenuSource::Entry &described, int id,
                                       quint8 properties);
    DBusMenuLayoutReply::Entry entryOf(const Row &row, quint8 properties);
    static DBusMenuLayoutReply::Entry placeholderEntry(int id);
    static QVariantMap propertyMap(const DBusMenuLayoutReply::Entry &entry, quint8 properties);
    // The properties of any entry by its id; none for an unknown one.
    std::optional<QVariantMap> propertiesOf(int id, const QStringList &names);
    qsizetype costOf(const QList<Row> &rows);
    void layoutOf(DBusMenuLayoutReply &reply, const std::optional<Submenu> &submenu, int id,
                  const Row *row, int level, int depth, const QHash<int, QList<Row>> &listed);
    void watch(QMenu *menu);
    void fill(QMenu *menu);
    void forget(QMenu *menu);
    void reset();
    bool open(int id, const Submenu &submenu);
    void scheduleUpdate();
    void emitUpdates();
    void announceUnread();
    bool handleEvent(int id, const QString &eventId);
    QByteArray iconData(const QIcon &icon);

    QDBusConnection m_connection;
    bool m_registered = false;
    QPointer<QMenu> m_menu;
    QPointer<DBusMenuSource> m_source;
    uint m_revision = 1;
    bool m_updatePending = false;
    bool m_building = false; // changes made while a reply is built are in the reply
    bool m_layoutRead = false;
    bool m_sweepPending = false;
    int m_nextId = 1;
    QHash<QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    // Described entries' ids, and the submenus with described entries by their keys.
    QHash<quint64, int> m_keyIds;
    QHash<int, quint64> m_keyOf;
    QHash<qint64, QByteArray> m_iconCache;
    QSet<QMenu *> m_watched;
    QHash<QMenu *, int> m_menuIds; // the ids of the entries the menus were listed under
    QSet<QMenu *> m_filled;        // asked to fill itself (aboutToShow) once
    // Submenus by id (the top menu is 0): the submenu each was last listed in, ...
    QHash<int, int> m_parentOf;
    QSet<int> m_held;         // ... those whose entries are in the last reply that reached them,
    QSet<int> m_opened;       // ... those opened by the host: always listed in full
    QList<int> m_unread;      // stopped at by a host's one-level read
    bool m_cutByHost = false; // collect them while a reply is built
    qsizetype m_announceBudget = maxLayoutBytes;
    QHash<int, int> m_placeholderIds;   // submenu id: its placeholder's
    QHash<int, int> m_placeholderMenus; // placeholder id: its submenu's
    // Changes waiting to be announced.
    QSet<int> m_changedMenus;
    QList<QPointer<QAction>> m_changedActions;
    QList<quint64> m_changedKeys;
};
