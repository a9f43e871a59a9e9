#include "platform/DBusMenuExporter.h"

#include "platform/MenuText.h"
#include "platform/PngEncoder.h"
#include "platform/SymbolIcons.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include <deque>
#include <utility>

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &keys) {
    arg.beginStructure();
    arg << keys.id << keys.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &keys) {
    arg.beginStructure();
    arg >> keys.id >> keys.properties;
    arg.endStructure();
    return arg;
}

// Recursive by way of the variant: marshalling a wrapped child calls this operator again for the
// child's own children. The variant is needed because a D-Bus signature cannot describe a
// structure that contains itself.
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // Each child travels as a variant holding the same structure.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // The target may already hold children from an earlier read, and the loop below only appends.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        const QVariant inner = wrapped.variant();
        DBusMenuLayoutItem child;
        // A child that came over the bus is still an undecoded QDBusArgument, so reading it calls
        // this operator again. The other branch takes a variant that already holds the finished
        // structure.
        if (inner.canConvert<QDBusArgument>())
            inner.value<QDBusArgument>() >> child;
        else
            child = inner.value<DBusMenuLayoutItem>();
        item.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

namespace {

// One entry of a reply and the entries below it: each child travels as a variant
// holding one.
struct LayoutPart {
    const DBusMenuLayoutReply *reply = nullptr;
    qsizetype index = 0;
};

// The properties an entry of a reply carries, as a QVariantMap would list them.
template <class F>
void forEachProperty(quint8 properties, const DBusMenuLayoutReply::Entry &entry, F &&put) {
    using R = DBusMenuLayoutReply;
    const auto wanted = [properties](R::Property property) { return properties & property; };
    if ((entry.flags & R::Submenu) && wanted(R::ChildrenDisplay))
        put(QStringLiteral("children-display"), QVariant(QStringLiteral("submenu")));
    if ((entry.flags & R::Disabled) && wanted(R::Enabled))
        put(QStringLiteral("enabled"), QVariant(false));
    if (!entry.icon.isEmpty() && wanted(R::IconData))
        put(QStringLiteral("icon-data"), QVariant(entry.icon));
    if (!entry.label.isNull() && wanted(R::Label))
        put(QStringLiteral("label"), QVariant(entry.label));
    if ((entry.flags & R::Separator) && wanted(R::Type))
        put(QStringLiteral("type"), QVariant(QStringLiteral("separator")));
    if ((entry.flags & R::Hidden) && wanted(R::Visible))
        put(QStringLiteral("visible"), QVariant(false));
}

void writeEntry(QDBusArgument &arg, const DBusMenuLayoutReply *reply, qsizetype index) {
    arg.beginStructure();
    const bool real = reply && index < reply->entries.size();
    arg << (real ? reply->entries.at(index).id : 0);
    arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    if (real)
        forEachProperty(reply->properties, reply->entries.at(index),
                        [&arg](const QString &name, const QVariant &value) {
                            arg.beginMapEntry();
                            arg << name << QDBusVariant(value);
                            arg.endMapEntry();
                        });
    arg.endMap();
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    if (real) {
        const qsizetype end = reply->entries.at(index).end;
        for (qsizetype child = index + 1; child < end; child = reply->entries.at(child).end)
            arg << QDBusVariant(QVariant::fromValue(LayoutPart{reply, child}));
    }
    arg.endArray();
    arg.endStructure();
}

void flatten(const DBusMenuLayoutItem &item, DBusMenuLayoutReply &reply) {
    using R = DBusMenuLayoutReply;
    const qsizetype index = reply.entries.size();
    R::Entry entry;
    entry.id = item.id;
    const QVariantMap &p = item.properties;
    if (p.value(QStringLiteral("children-display")).toString() == u"submenu")
        entry.flags |= R::Submenu;
    if (p.contains(QStringLiteral("enabled")) && !p.value(QStringLiteral("enabled")).toBool())
        entry.flags |= R::Disabled;
    if (p.contains(QStringLiteral("visible")) && !p.value(QStringLiteral("visible")).toBool())
        entry.flags |= R::Hidden;
    if (p.value(QStringLiteral("type")).toString() == u"separator")
        entry.flags |= R::Separator;
    if (p.contains(QStringLiteral("label")))
        entry.label = p.value(QStringLiteral("label")).toString();
    entry.icon = p.value(QStringLiteral("icon-data")).toByteArray();
    reply.entries.append(entry);
    for (const DBusMenuLayoutItem &child : item.children)
        flatten(child, reply);
    reply.entries[index].end = reply.entries.size();
}

} // namespace

Q_DECLARE_METATYPE(LayoutPart)

namespace {

QDBusArgument &operator<<(QDBusArgument &arg, const LayoutPart &part) {
    writeEntry(arg, part.reply, part.index);
    return arg;
}

// Never read: the other side reads DBusMenuLayoutItem.
const QDBusArgument &operator>>(const QDBusArgument &arg, LayoutPart &) {
    DBusMenuLayoutItem ignored;
    arg >> ignored;
    return arg;
}

} // namespace

DBusMenuLayoutItem DBusMenuLayoutReply::toItem(qsizetype index) const {
    DBusMenuLayoutItem item;
    if (index >= entries.size())
        return item;
    const Entry &entry = entries.at(index);
    item.id = entry.id;
    forEachProperty(properties, entry, [&item](const QString &name, const QVariant &value) {
        item.properties.insert(name, value);
    });
    for (qsizetype child = index + 1; child < entry.end; child = entries.at(child).end)
        item.children.append(toItem(child));
    return item;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutReply &reply) {
    writeEntry(arg, &reply, 0);
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutReply &reply) {
    DBusMenuLayoutItem item;
    arg >> item;
    reply = {};
    flatten(item, reply);
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuLayoutReply>();
        qDBusRegisterMetaType<LayoutPart>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    Q_UNUSED(done);
}

// The properties an entry can carry and their values when it carries none: an
// update lists as removed those that went back to their value.
const QStringList &knownProperties() {
    static const QStringList names{
        QStringLiteral("type"),         QStringLiteral("label"),
        QStringLiteral("enabled"),      QStringLiteral("visible"),
        QStringLiteral("icon-name"),    QStringLiteral("icon-data"),
        QStringLiteral("shortcut"),     QStringLiteral("toggle-type"),
        QStringLiteral("toggle-state"), QStringLiteral("children-display")};
    return names;
}

// The properties entries are exported with.
const QStringList &exportedProperties() {
    static const QStringList names{QStringLiteral("type"),      QStringLiteral("label"),
                                   QStringLiteral("enabled"),   QStringLiteral("visible"),
                                   QStringLiteral("icon-data"), QStringLiteral("children-display")};
    return names;
}

QVariant defaultValue(const QString &name) {
    if (name == QLatin1String("type"))
        return QStringLiteral("standard");
    if (name == QLatin1String("enabled") || name == QLatin1String("visible"))
        return true;
    if (name == QLatin1String("icon-data"))
        return QByteArray();
    if (name == QLatin1String("shortcut"))
        return QVariant::fromValue(QList<QStringList>());
    if (name == QLatin1String("toggle-state"))
        return -1;
    return QString(); // label, icon-name, toggle-type, children-display
}

} // namespace

DBusMenuExporter::DBusMenuExporter(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection) {
    registerTypes();
}

DBusMenuExporter::~DBusMenuExporter() {
    // An exporter whose start() failed must not unregister the path, since another object may hold
    // it.
    if (m_registered)
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
}

bool DBusMenuExporter::start() {
    if (m_registered)
        return true;
    // Only the slots and signals marked Q_SCRIPTABLE are exported, which keeps setMenu() and the
    // other plain members off the bus.
    m_registered = m_connection.registerObject(QString::fromLatin1(objectPath), this,
                                               QDBusConnection::ExportScriptableContents |
                                                   QDBusConnection::ExportAllProperties);
    return m_registered;
}

void DBusMenuExporter::setMenu(QMenu *menu) {
    if (m_menu && m_menu != menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    reset();
    if (m_menu)
        watch(m_menu);
    // Everything the host holds is stale.
    m_changedMenus.insert(0);
    scheduleUpdate();
}

void DBusMenuExporter::reset() {
    m_filled.clear();
    m_parentOf.clear();
    m_held.clear();
    m_opened.clear();
    m_changedMenus.clear();
    m_changedActions.clear();
    m_changedKeys.clear();
    m_unread.clear();
    m_announceBudget = maxLayoutBytes;
    m_layoutRead = false;
    // The next source found starts its keys afresh.
    if (m_source)
        m_source->disconnect(this);
    m_source = nullptr;
}

DBusMenuSource *DBusMenuExporter::source() {
    if (m_source || !m_menu)
        return m_source;
    m_source = m_menu->findChild<DBusMenuSource *>(QString(), Qt::FindDirectChildrenOnly);
    if (!m_source)
        return nullptr;
    // Keys are the source's own: those of one before it mean nothing now.
    m_keyIds.clear();
    m_keyOf.clear();
    connect(m_source, &DBusMenuSource::entriesChanged, this, [this](const QList<quint64> &keys) {
        for (quint64 key : keys)
            if (m_keyIds.contains(key))
                m_changedKeys.append(key);
        scheduleUpdate();
    });
    connect(m_source, &DBusMenuSource::entriesMoved, this, [this](const QList<quint64> &keys) {
        for (quint64 key : keys)
            if (const int id = m_keyIds.value(key))
                m_changedMenus.insert(id);
        scheduleUpdate();
    });
    return m_source;
}

QString DBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

void DBusMenuExporter::watch(QMenu *menu) {
    if (m_watched.contains(menu))
        return;
    m_watched.insert(menu);
    menu->installEventFilter(this);
    // A menu made later may take a gone one's address: nothing of it may carry over.
    connect(menu, &QObject::destroyed, this, [this, menu] { forget(menu); });
}

// What was kept of it by id goes with the sweep of its entry's id.
void DBusMenuExporter::forget(QMenu *menu) {
    scheduleSweep();
    m_watched.remove(menu);
    m_filled.remove(menu);
    m_menuIds.remove(menu);
}

void DBusMenuExporter::fill(QMenu *menu) {
    watch(menu);
    // The menus of a source hold their entries or have them described; showing is
    // what makes entries there, and the host does not show ours.
    if (m_filled.contains(menu) || source())
        return;
    m_filled.insert(menu);
    // A menu that fills itself when shown does so now, as it would in the menus.
    emit menu->aboutToShow();
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        if (event->type() == QEvent::ActionRemoved)
            scheduleSweep();
        if (!m_building) {
            m_changedMenus.insert(idOf(static_cast<QMenu *>(watched)));
            scheduleUpdate();
        }
        break;
    case QEvent::ActionChanged:
        if (!m_building) {
            m_changedActions.append(static_cast<QActionEvent *>(event)->action());
            scheduleUpdate();
        }
        break;
    default:
        break;
    }
    return false;
}

void DBusMenuExporter::scheduleUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    // One announcement for a whole rebuild, sent once it is done.
    QTimer::singleShot(0, this, &DBusMenuExporter::emitUpdates);
}

void DBusMenuExporter::emitUpdates() {
    if (!m_updatePending)
        return;
    m_updatePending = false;

    // Changed properties of entries the host may hold; duplicates sent once.
    DBusMenuItemList updated;
    DBusMenuItemKeysList removed;
    QSet<int> seen;
    const auto changed = [&](int id) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        const std::optional<QVariantMap> properties = propertiesOf(id, {});
        if (!properties)
            return;
        updated.append(DBusMenuItem{id, *properties});
        QStringList gone;
        for (const QString &name : exportedProperties())
            if (!properties->contains(name))
                gone << name;
        removed.append(DBusMenuItemKeys{id, gone});
    };
    for (const QPointer<QAction> &action : std::as_const(m_changedActions))
        if (action && m_ids.contains(action))
            changed(m_ids.value(action));
    for (quint64 key : std::as_const(m_changedKeys))
        if (const int id = m_keyIds.value(key))
            changed(id);
    m_changedActions.clear();
    m_changedKeys.clear();

    // Entries added, removed or moved in menus the host holds (a menu it does not
    // hold it reads whole when it opens it): the smallest menu above all of them.
    bool whole = false;
    QList<int> path; // from the top menu down to the smallest common one
    bool any = false;
    for (int menu : std::as_const(m_changedMenus)) {
        if (menu != 0 && !m_held.contains(menu) && !m_opened.contains(menu))
            continue;
        QList<int> chain{menu};
        // Menus nest a few hundred deep at most; a longer chain could only be a loop.
        for (int m = menu; m != 0 && chain.size() <= 1024;) {
            const auto up = m_parentOf.constFind(m);
            if (up == m_parentOf.constEnd())
                break;
            m = up.value();
            chain.prepend(m);
        }
        if (chain.first() != 0) {
            whole = true; // not below the top menu as last seen: start from the top
            any = true;
            continue;
        }
        if (!any) {
            path = chain;
            any = true;
            continue;
        }
        qsizetype common = 0;
        while (common < path.size() && common < chain.size() && path[common] == chain[common])
            ++common;
        path.resize(common);
    }
    m_changedMenus.clear();

    if (!updated.isEmpty())
        emit ItemsPropertiesUpdated(updated, removed);
    if (any) {
        ++m_revision;
        emit LayoutUpdated(m_revision, whole || path.isEmpty() ? 0 : path.last());
    }
}

int DBusMenuExporter::idFor(QAction *action) {
    const auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd() && m_actions.value(it.value()) == action)
        return it.value();
    // A new entry, or a new one at the address of one that is gone.
    if (it != m_ids.constEnd())
        m_actions.remove(it.value());
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

int DBusMenuExporter::idForKey(quint64 key) {
    const auto it = m_keyIds.constFind(key);
    if (it != m_keyIds.constEnd() && m_keyOf.value(it.value()) == key)
        return it.value();
    const int id = m_nextId++;
    m_keyIds.insert(key, id);
    m_keyOf.insert(id, key);
    return id;
}

void DBusMenuExporter::scheduleSweep() {
    if (m_sweepPending)
        return;
    m_sweepPending = true;
    QTimer::singleShot(0, this, &DBusMenuExporter::sweep);
}

// Ids of entries whose actions are gone. A connection of its own to each action's
// end would cost more than the entries of a large menu; an action leaves its menus
// as it goes, and a menu as it goes takes its actions along, so either of those sends
// us here.
void DBusMenuExporter::sweep() {
    m_sweepPending = false;
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        const auto entry = m_actions.constFind(it.value());
        if (entry != m_actions.constEnd() && !entry->isNull()) {
            ++it;
            continue;
        }
        const int id = it.value();
        if (entry != m_actions.constEnd())
            m_actions.erase(entry);
        m_parentOf.remove(id);
        m_held.remove(id);
        m_opened.remove(id);
        if (const int placeholder = m_placeholderIds.take(id))
            m_placeholderMenus.remove(placeholder);
        it = m_ids.erase(it);
    }
}

int DBusMenuExporter::idOf(QMenu *menu) {
    if (menu == m_menu)
        return 0;
    const int listed = m_menuIds.value(menu);
    return listed && actionFor(listed) ? listed : idFor(menu->menuAction());
}

QAction *DBusMenuExporter::actionFor(int id) const {
    return m_actions.value(id);
}

std::optional<DBusMenuExporter::Submenu> DBusMenuExporter::submenuOf(QAction *action) {
    if (source())
        if (const std::optional<quint64> key = m_source->describedKey(action))
            return Submenu{action->menu(), key};
    if (QMenu *menu = action->menu())
        return Submenu{menu, {}};
    return std::nullopt;
}

std::optional<DBusMenuExporter::Submenu> DBusMenuExporter::submenuFor(int id) {
    if (id == 0)
        return Submenu{m_menu, {}};
    if (QAction *action = actionFor(id))
        return submenuOf(action);
    const auto key = m_keyOf.constFind(id);
    if (key == m_keyOf.constEnd() || !source())
        return std::nullopt;
    const std::optional<DBusMenuSource::Entry> entry = m_source->entry(key.value());
    if (!entry || !entry->submenu)
        return std::nullopt;
    return Submenu{nullptr, key.value()};
}

// The entries of a submenu as they go out; a menu of its own is filled first.
QList<DBusMenuExporter::Row> DBusMenuExporter::rowsOf(const Submenu &submenu) {
    QList<Row> rows;
    if (submenu.key) {
        std::optional<QList<DBusMenuSource::Entry>> described =
            source() ? m_source->describe(*submenu.key) : std::nullopt;
        if (!described)
            return rows;
        rows.reserve(described->size());
        for (DBusMenuSource::Entry &entry : *described) {
            Row row;
            row.id = idForKey(entry.key);
            if (entry.submenu)
                row.opens = Submenu{nullptr, entry.key};
            row.described = std::move(entry);
            rows.append(std::move(row));
        }
        return rows;
    }
    if (!submenu.menu)
        return rows;
    fill(submenu.menu);
    const auto actions = submenu.menu->actions();
    rows.reserve(actions.size());
    for (QAction *action : actions) {
        Row row;
        row.id = idFor(action);
        row.action = action;
        row.opens = submenuOf(action);
        if (row.opens) {
            // A change the source tells of under its key is a change of this menu,
            // and so is one of the menu's own.
            if (row.opens->key)
                m_keyIds.insert(*row.opens->key, row.id);
            if (QMenu *menu = row.opens->menu) {
                watch(menu);
                m_menuIds.insert(menu, row.id);
            }
        }
        rows.append(std::move(row));
    }
    return rows;
}

QByteArray DBusMenuExporter::iconData(const QIcon &icon) {
    if (icon.isNull())
        return {};
    const qint64 key = icon.cacheKey();
    const auto cached = m_iconCache.constFind(key);
    if (cached != m_iconCache.constEnd())
        return cached.value();
    // A symbol that takes our palette's colours goes out in one the host's light and
    // dark menus both show it in: the host draws the menu, in its colours, not ours.
    // Hosts dim a disabled entry's image themselves.
    const QString symbol = SymbolIcons::paletteSymbol(icon);
    // Every entry carries its image's bytes, and a large menu's first reply is
    // mostly images: the fewer bytes, the sooner a host has it.
    const QByteArray png = !symbol.isEmpty()
                               ? SymbolIcons::hostMenuImage(symbol)
                               : PngEncoder::encode(icon.pixmap(QSize(16, 16)).toImage());
    m_iconCache.insert(key, png);
    return png;
}

quint8 DBusMenuExporter::propertyMask(const QStringList &names) {
    using R = DBusMenuLayoutReply;
    if (names.isEmpty())
        return R::AllProperties;
    const std::pair<const char *, R::Property> known[] = {
        {"type", R::Type},          {"label", R::Label},
        {"enabled", R::Enabled},    {"visible", R::Visible},
        {"icon-data", R::IconData}, {"children-display", R::ChildrenDisplay}};
    quint8 mask = 0;
    for (const auto &[name, property] : known)
        if (names.contains(QLatin1String(name)))
            mask |= property;
    return mask;
}

DBusMenuLayoutReply::Entry DBusMenuExporter::entryOf(QAction *action, int id, quint8 properties) {
    using R = DBusMenuLayoutReply;
    R::Entry entry;
    entry.id = id;
    if (action->isSeparator()) {
        entry.flags = R::Separator;
    } else {
        // Only what the host asked for is worked out: a host that reads the layout
        // for its shape alone asks for no labels or images.
        if (properties & R::Label)
            entry.label = MenuText::dbusMenuLabel(action->text());
        if (properties & R::IconData)
            entry.icon = iconData(action->icon());
        if (submenuOf(action))
            entry.flags |= R::Submenu;
    }
    if (!action->isEnabled())
        entry.flags |= R::Disabled;
    if (!action->isVisible())
        entry.flags |= R::Hidden;
    return entry;
}

DBusMenuLayoutReply::Entry DBusMenuExporter::entryOf(const DBusMenuSource::Entry &described, int id,
                                                     quint8 properties) {
    using R = DBusMenuLayoutReply;
    R::Entry entry;
    entry.id = id;
    if (properties & R::Label)
        entry.label = MenuText::dbusMenuLabel(described.text);
    if (properties & R::IconData)
        entry.icon = iconData(described.icon);
    if (described.submenu)
        entry.flags |= R::Submenu;
    if (!described.enabled)
        entry.flags |= R::Disabled;
    return entry;
}

DBusMenuLayoutReply::Entry DBusMenuExporter::entryOf(const Row &row, quint8 properties) {
    return row.action ? entryOf(row.action, row.id, properties)
                      : entryOf(row.described, row.id, properties);
}

DBusMenuLayoutReply::Entry DBusMenuExporter::placeholderEntry(int id) {
    DBusMenuLayoutReply::Entry entry;
    entry.id = id;
    entry.flags = DBusMenuLayoutReply::Disabled;
    entry.label = QString::fromUtf16(placeholderLabel);
    return entry;
}

QVariantMap DBusMenuExporter::propertyMap(const DBusMenuLayoutReply::Entry &entry,
                                          quint8 properties) {
    QVariantMap map;
    forEachProperty(properties, entry, [&map](const QString &name, const QVariant &value) {
        map.insert(name, value);
    });
    return map;
}

std::optional<QVariantMap> DBusMenuExporter::propertiesOf(int id, const QStringList &names) {
    const quint8 mask = propertyMask(names);
    if (QAction *action = actionFor(id))
        return propertyMap(entryOf(action, id, mask), mask);
    if (m_placeholderMenus.contains(id))
        return propertyMap(placeholderEntry(id), mask);
    const auto key = m_keyOf.constFind(id);
    if (key != m_keyOf.constEnd() && source())
        if (const std::optional<DBusMenuSource::Entry> entry = m_source->entry(key.value()))
            return propertyMap(entryOf(*entry, id, mask), mask);
    if (id == 0)
        return QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    return std::nullopt;
}

// About what a menu's entries take in a reply, by the wire's rules: each entry's fixed
// part (its id, its list of properties and of children, the variant holding it, the
// padding), and each property's name, signature and value.
qsizetype DBusMenuExporter::costOf(const QList<Row> &rows) {
    auto utf8Size = [](QStringView text) {
        qsizetype size = 0;
        for (const QChar c : text)
            size += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
        return size;
    };
    qsizetype cost = 0;
    for (const Row &row : rows) {
        cost += 40;
        if (row.action && row.action->isSeparator()) {
            cost += 40;
            continue;
        }
        // The title as the entry holds it: its label differs by a mark or two.
        cost += 24 + utf8Size(row.action ? row.action->text() : row.described.text);
        const qsizetype image =
            iconData(row.action ? row.action->icon() : row.described.icon).size();
        if (image)
            cost += 28 + image;
        if (row.action ? !row.action->isEnabled() : !row.described.enabled)
            cost += 24;
        if (row.opens)
            cost += 48;
    }
    return cost;
}

void DBusMenuExporter::layoutOf(DBusMenuLayoutReply &reply, const std::optional<Submenu> &submenu,
                                int id, const Row *row, int level, int depth,
                                const QHash<int, QList<Row>> &listed) {
    using R = DBusMenuLayoutReply;
    const qsizetype index = reply.entries.size();
    R::Entry entry;
    if (row) {
        entry = entryOf(*row, reply.properties);
    } else {
        entry.id = id;
        entry.flags = R::Submenu;
    }
    reply.entries.append(std::move(entry));
    const auto finish = [&reply, index] { reply.entries[index].end = reply.entries.size(); };

    if (!submenu || level >= depth) {
        // Below the depth the host asked for it holds nothing of this menu now.
        if (submenu) {
            m_held.remove(id);
            if (m_cutByHost && level > 0)
                m_unread.append(id);
        }
        return finish();
    }
    const auto rows = listed.constFind(id);
    if (rows == listed.constEnd()) {
        // Left out by a bound: one entry the host can open the submenu by.
        m_held.remove(id);
        int &placeholder = m_placeholderIds[id];
        if (!placeholder) {
            placeholder = m_nextId++;
            m_placeholderMenus.insert(placeholder, id);
        }
        R::Entry stand = placeholderEntry(placeholder);
        stand.end = reply.entries.size() + 1;
        reply.entries.append(std::move(stand));
        return finish();
    }
    m_held.insert(id);
    for (const Row &child : rows.value())
        layoutOf(reply, child.opens, child.id, &child, level + 1, depth, listed);
    finish();
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutReply &layout) {
    const std::optional<Submenu> top = submenuFor(parentId);
    if (parentId != 0 && !top && !actionFor(parentId) && !m_keyOf.contains(parentId)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return m_revision;
    }
    // What the host asked for, within the bound; the bound itself cuts with a placeholder.
    const bool asked = recursionDepth >= 0 && recursionDepth <= maxLayoutDepth;
    const int depth = asked ? recursionDepth : maxLayoutDepth;
    m_layoutRead = true;

    // Which menus to list, level by level, so that a large folder cannot crowd out
    // the folders above and beside it; filled as they are reached. The menu asked
    // for, and any the host has opened, are listed whatever they take.
    QHash<int, QList<Row>> listed;
    m_building = true;
    if (top) {
        std::deque<std::tuple<Submenu, int, int>> queue{{*top, parentId, 0}};
        qsizetype budget = maxLayoutBytes;
        bool full = false;
        while (!queue.empty()) {
            auto [submenu, id, level] = queue.front();
            queue.pop_front();
            const bool must = id == parentId || m_opened.contains(id);
            if (level >= depth || (full && !must))
                continue;
            QList<Row> rows = rowsOf(submenu);
            const qsizetype cost = costOf(rows);
            if (!must && cost > budget) {
                full = true; // and no further menu is filled just to be left out
                continue;
            }
            budget -= cost;
            for (const Row &row : std::as_const(rows)) {
                if (!row.opens)
                    continue;
                m_parentOf.insert(row.id, id);
                queue.emplace_back(*row.opens, row.id, level + 1);
            }
            listed.insert(id, std::move(rows));
        }
    }
    // The depth the host asked for ends there; the bound's ends in placeholders.
    m_cutByHost = asked;
    const bool unread = !m_unread.isEmpty();
    layout = {};
    layout.properties = propertyMask(propertyNames);
    std::optional<Row> parentRow;
    if (parentId != 0) {
        parentRow.emplace();
        parentRow->id = parentId;
        parentRow->opens = top;
        if (QAction *action = actionFor(parentId)) {
            parentRow->action = action;
        } else if (source()) {
            if (const auto entry = m_source->entry(m_keyOf.value(parentId)))
                parentRow->described = *entry;
        }
    }
    layoutOf(layout, top, parentId, parentRow ? &*parentRow : nullptr, 0, asked ? depth : depth + 1,
             listed);
    m_cutByHost = false;
    m_building = false;
    if (!unread && !m_unread.isEmpty())
        QTimer::singleShot(0, this, &DBusMenuExporter::announceUnread);
    return m_revision;
}

void DBusMenuExporter::announceUnread() {
    QList<int> ids;
    QSet<int> seen;
    const QList<int> unread = std::exchange(m_unread, {});
    for (int id : unread) {
        if (m_held.contains(id) || seen.contains(id) || m_announceBudget <= 0)
            continue;
        const std::optional<Submenu> submenu = submenuFor(id);
        if (!submenu)
            continue;
        seen.insert(id);
        m_building = true;
        m_announceBudget -= costOf(rowsOf(*submenu));
        m_building = false;
        ids << id;
    }
    if (ids.isEmpty())
        return;
    ++m_revision;
    for (int id : std::as_const(ids))
        emit LayoutUpdated(m_revision, id);
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int> &ids,
                                                      const QStringList &propertyNames) {
    DBusMenuItemList items;
    for (int id : ids)
        if (const std::optional<QVariantMap> properties =
                id == 0 ? QVariantMap() : propertiesOf(id, propertyNames))
            items.append(DBusMenuItem{id, *properties});
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name) {
    const std::optional<QVariantMap> properties = propertiesOf(id, {name});
    if (!properties) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return QDBusVariant(QVariant(0));
    }
    if (!knownProperties().contains(name)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property: ") + name);
        return QDBusVariant(QVariant(0));
    }
    // A property the entry does not carry has its default value.
    return QDBusVariant(properties->value(name, defaultValue(name)));
}

bool DBusMenuExporter::handleEvent(int id, const QString &eventId) {
    const bool known =
        id == 0 || actionFor(id) || m_placeholderMenus.contains(id) || m_keyOf.contains(id);
    if (eventId != QLatin1String("clicked") || m_placeholderMenus.contains(id))
        return known; // nothing to do
    if (const auto key = m_keyOf.constFind(id); key != m_keyOf.constEnd() && !actionFor(id)) {
        const std::optional<DBusMenuSource::Entry> entry =
            source() ? m_source->entry(key.value()) : std::nullopt;
        if (!entry)
            return false;
        if (entry->enabled && !entry->submenu)
            QTimer::singleShot(0, m_source, [source = m_source, key = key.value()] {
                if (source)
                    source->activate(key);
            });
        return true;
    }
    QPointer<QAction> action = actionFor(id);
    if (!action)
        return false;
    if (submenuOf(action) || action->isSeparator() || !action->isEnabled())
        return true;
    // A triggered entry tells its menu and the menus above it, as a click in the
    // menus would; in a later turn, not inside the host's call.
    QTimer::singleShot(0, this, [action] {
        if (action && action->isEnabled())
            action->trigger();
    });
    return true;
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint) {
    handleEvent(id, eventId);
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList &events) {
    QList<int> errors;
    for (const DBusMenuEvent &e : events)
        if (!handleEvent(e.id, e.eventId))
            errors.append(e.id);
    return errors;
}

// The host is about to show a menu: one whose entries it holds needs nothing (a
// change in it is announced when it happens); any other is filled, listed in full
// from now on, and announced, and the host is told to fetch it.
bool DBusMenuExporter::open(int id, const Submenu &submenu) {
    if (id != 0)
        m_opened.insert(id);
    QMenu *own = submenu.key ? nullptr : submenu.menu;
    if (m_held.contains(id)) {
        if (own)
            fill(own);
        return false;
    }
    m_building = true;
    if (own)
        fill(own);
    m_building = false;
    m_changedMenus.insert(id);
    scheduleUpdate();
    return true;
}

bool DBusMenuExporter::AboutToShow(int id) {
    const std::optional<Submenu> submenu = submenuFor(id);
    if (!submenu || (id == 0 && !m_menu)) {
        if (calledFromDBus() && id != 0 && !m_placeholderMenus.contains(id))
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return false;
    }
    return open(id, *submenu);
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
    QList<int> updates;
    for (int id : ids) {
        const std::optional<Submenu> submenu = submenuFor(id);
        if (!submenu || (id == 0 && !m_menu))
            idErrors.append(id);
        else if (open(id, *submenu))
            updates.append(id);
    }
    return updates;
}
