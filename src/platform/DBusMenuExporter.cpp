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
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        const QVariant inner = wrapped.variant();
        DBusMenuLayoutItem child;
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
    static const QStringList names{QStringLiteral("type"), QStringLiteral("label"),
                                   QStringLiteral("enabled"), QStringLiteral("visible"),
                                   QStringLiteral("icon-name"), QStringLiteral("icon-data"),
                                   QStringLiteral("shortcut"), QStringLiteral("toggle-type"),
                                   QStringLiteral("toggle-state"),
                                   QStringLiteral("children-display")};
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
    if (m_registered)
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
}

bool DBusMenuExporter::start() {
    if (m_registered)
        return true;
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
    m_changedMenus.insert(m_menu);
    scheduleUpdate();
}

void DBusMenuExporter::reset() {
    m_filled.clear();
    m_held.clear();
    m_opened.clear();
    m_changedMenus.clear();
    m_changedActions.clear();
    m_unread.clear();
    m_announceBudget = maxLayoutBytes;
    m_layoutRead = false;
}

QString DBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

void DBusMenuExporter::watch(QMenu *menu) {
    if (m_parentOf.contains(menu))
        return;
    m_parentOf.insert(menu, nullptr);
    menu->installEventFilter(this);
    // A menu made later may take a gone one's address: nothing of it may carry over.
    connect(menu, &QObject::destroyed, this, [this, menu] { forget(menu); });
}

void DBusMenuExporter::forget(QMenu *menu) {
    scheduleSweep();
    m_parentOf.remove(menu);
    m_filled.remove(menu);
    m_held.remove(menu);
    m_opened.remove(menu);
    m_changedMenus.remove(menu);
    if (const int id = m_placeholderIds.take(menu))
        m_placeholderMenus.remove(id);
}

void DBusMenuExporter::fill(QMenu *menu) {
    watch(menu);
    if (m_filled.contains(menu))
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
            m_changedMenus.insert(static_cast<QMenu *>(watched));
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
    QSet<QAction *> seen;
    for (const QPointer<QAction> &action : std::as_const(m_changedActions)) {
        if (!action || seen.contains(action) || !m_ids.contains(action))
            continue;
        seen.insert(action);
        const int id = m_ids.value(action);
        const QVariantMap properties = propertiesOf(action, {});
        updated.append(DBusMenuItem{id, properties});
        QStringList gone;
        for (const QString &name : exportedProperties())
            if (!properties.contains(name))
                gone << name;
        removed.append(DBusMenuItemKeys{id, gone});
    }
    m_changedActions.clear();

    // Entries added, removed or moved in menus the host holds (a menu it does not
    // hold it reads whole when it opens it): the smallest menu above all of them.
    bool whole = false;
    QList<QMenu *> path; // from the top menu down to the smallest common one
    bool any = false;
    for (QMenu *menu : std::as_const(m_changedMenus)) {
        if (menu && menu != m_menu && !m_held.contains(menu) && !m_opened.contains(menu))
            continue;
        QList<QMenu *> chain;
        for (QMenu *m = menu; m; m = m_parentOf.value(m))
            chain.prepend(m);
        if (!menu || chain.first() != m_menu) {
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
        emit LayoutUpdated(m_revision, whole || path.isEmpty() ? 0 : idOf(path.last()));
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
        if (entry != m_actions.constEnd())
            m_actions.erase(entry);
        it = m_ids.erase(it);
    }
}

int DBusMenuExporter::idOf(QMenu *menu) {
    return menu == m_menu ? 0 : idFor(menu->menuAction());
}

QAction *DBusMenuExporter::actionFor(int id) const {
    return m_actions.value(id);
}

QMenu *DBusMenuExporter::menuFor(int id) const {
    if (id == 0)
        return m_menu;
    QAction *action = actionFor(id);
    return action ? action->menu() : nullptr;
}

QByteArray DBusMenuExporter::iconData(QAction *action) {
    const QIcon icon = action->icon();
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
            entry.icon = iconData(action);
        if (action->menu())
            entry.flags |= R::Submenu;
    }
    if (!action->isEnabled())
        entry.flags |= R::Disabled;
    if (!action->isVisible())
        entry.flags |= R::Hidden;
    return entry;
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
    forEachProperty(properties, entry,
                    [&map](const QString &name, const QVariant &value) { map.insert(name, value); });
    return map;
}

QVariantMap DBusMenuExporter::propertiesOf(QAction *action, const QStringList &names) {
    const quint8 mask = propertyMask(names);
    return propertyMap(entryOf(action, 0, mask), mask);
}

QVariantMap DBusMenuExporter::placeholderProperties(const QStringList &names) {
    return propertyMap(placeholderEntry(0), propertyMask(names));
}

// About what a menu's entries take in a reply, by the wire's rules: each entry's fixed
// part (its id, its list of properties and of children, the variant holding it, the
// padding), and each property's name, signature and value.
qsizetype DBusMenuExporter::costOf(QMenu *menu) {
    auto utf8Size = [](QStringView text) {
        qsizetype size = 0;
        for (const QChar c : text)
            size += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
        return size;
    };
    qsizetype cost = 0;
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        cost += 40;
        if (action->isSeparator()) {
            cost += 40;
            continue;
        }
        // The title as the action holds it: its label differs by a mark or two.
        cost += 24 + utf8Size(action->text());
        const qsizetype image = iconData(action).size();
        if (image)
            cost += 28 + image;
        if (!action->isEnabled())
            cost += 24;
        if (action->menu())
            cost += 48;
    }
    return cost;
}

void DBusMenuExporter::layoutOf(DBusMenuLayoutReply &reply, QMenu *menu, int id, QAction *action,
                                int level, int depth, const QSet<QMenu *> &listed) {
    using R = DBusMenuLayoutReply;
    const qsizetype index = reply.entries.size();
    R::Entry entry;
    if (action) {
        entry = entryOf(action, id, reply.properties);
    } else {
        entry.id = id;
        entry.flags = R::Submenu;
    }
    reply.entries.append(std::move(entry));
    const auto finish = [&reply, index] { reply.entries[index].end = reply.entries.size(); };

    if (!menu || level >= depth) {
        // Below the depth the host asked for it holds nothing of this menu now.
        if (menu) {
            m_held.remove(menu);
            if (m_cutByHost && level > 0)
                m_unread.append(menu);
        }
        return finish();
    }
    if (!listed.contains(menu)) {
        // Left out by a bound: one entry the host can open the submenu by.
        m_held.remove(menu);
        int &placeholder = m_placeholderIds[menu];
        if (!placeholder) {
            placeholder = m_nextId++;
            m_placeholderMenus.insert(placeholder, menu);
        }
        R::Entry stand = placeholderEntry(placeholder);
        stand.end = reply.entries.size() + 1;
        reply.entries.append(std::move(stand));
        return finish();
    }
    m_held.insert(menu);
    const auto actions = menu->actions();
    for (QAction *child : actions)
        layoutOf(reply, child->menu(), idFor(child), child, level + 1, depth, listed);
    finish();
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutReply &layout) {
    if (parentId != 0 && !actionFor(parentId)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return m_revision;
    }
    QMenu *top = menuFor(parentId);
    // What the host asked for, within the bound; the bound itself cuts with a placeholder.
    const bool asked = recursionDepth >= 0 && recursionDepth <= maxLayoutDepth;
    const int depth = asked ? recursionDepth : maxLayoutDepth;
    m_layoutRead = true;

    // Which menus to list, level by level, so that a large folder cannot crowd out
    // the folders above and beside it; filled as they are reached. The menu asked
    // for, and any the host has opened, are listed whatever they take.
    QSet<QMenu *> listed;
    m_building = true;
    if (top) {
        std::deque<std::pair<QMenu *, int>> queue{{top, 0}};
        qsizetype budget = maxLayoutBytes;
        bool full = false;
        while (!queue.empty()) {
            auto [menu, level] = queue.front();
            queue.pop_front();
            const bool must = menu == top || m_opened.contains(menu);
            if (level >= depth || (full && !must))
                continue;
            fill(menu);
            const qsizetype cost = costOf(menu);
            if (!must && cost > budget) {
                full = true; // and no further menu is filled just to be left out
                continue;
            }
            budget -= cost;
            listed.insert(menu);
            const auto actions = menu->actions();
            for (QAction *action : actions) {
                if (QMenu *submenu = action->menu()) {
                    watch(submenu);
                    m_parentOf.insert(submenu, menu);
                    queue.emplace_back(submenu, level + 1);
                }
            }
        }
    }
    QAction *action = parentId != 0 ? actionFor(parentId) : nullptr;
    // The depth the host asked for ends there; the bound's ends in placeholders.
    m_cutByHost = asked;
    const bool unread = !m_unread.isEmpty();
    layout = {};
    layout.properties = propertyMask(propertyNames);
    layoutOf(layout, top, parentId, action, 0, asked ? depth : depth + 1, listed);
    m_cutByHost = false;
    m_building = false;
    if (!unread && !m_unread.isEmpty())
        QTimer::singleShot(0, this, &DBusMenuExporter::announceUnread);
    return m_revision;
}

void DBusMenuExporter::announceUnread() {
    QList<int> ids;
    QSet<QMenu *> seen;
    const QList<QPointer<QMenu>> unread = std::exchange(m_unread, {});
    for (const QPointer<QMenu> &menu : unread) {
        if (!menu || m_held.contains(menu) || seen.contains(menu) || m_announceBudget <= 0)
            continue;
        seen.insert(menu);
        m_building = true;
        fill(menu);
        m_building = false;
        m_announceBudget -= costOf(menu);
        ids << idOf(menu);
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
    for (int id : ids) {
        if (QAction *action = actionFor(id))
            items.append(DBusMenuItem{id, propertiesOf(action, propertyNames)});
        else if (m_placeholderMenus.contains(id))
            items.append(DBusMenuItem{id, placeholderProperties(propertyNames)});
        else if (id == 0)
            items.append(DBusMenuItem{0, {}});
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name) {
    QAction *action = actionFor(id);
    const bool placeholder = m_placeholderMenus.contains(id);
    if (!action && !placeholder && id != 0) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return QDBusVariant(QVariant(0));
    }
    if (!knownProperties().contains(name)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property: ") + name);
        return QDBusVariant(QVariant(0));
    }
    QVariantMap properties;
    if (action)
        properties = propertiesOf(action, {name});
    else if (placeholder)
        properties = placeholderProperties({name});
    else
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // A property the entry does not carry has its default value.
    return QDBusVariant(properties.value(name, defaultValue(name)));
}

bool DBusMenuExporter::handleEvent(int id, const QString &eventId) {
    if (eventId != QLatin1String("clicked"))
        return id == 0 || actionFor(id) || m_placeholderMenus.contains(id); // nothing to do
    if (m_placeholderMenus.contains(id))
        return true;
    QPointer<QAction> action = actionFor(id);
    if (!action)
        return false;
    if (action->menu() || action->isSeparator() || !action->isEnabled())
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
bool DBusMenuExporter::open(QMenu *menu) {
    if (menu != m_menu)
        m_opened.insert(menu);
    if (m_held.contains(menu)) {
        fill(menu);
        return false;
    }
    m_building = true;
    fill(menu);
    m_building = false;
    m_changedMenus.insert(menu);
    scheduleUpdate();
    return true;
}

bool DBusMenuExporter::AboutToShow(int id) {
    QMenu *menu = menuFor(id);
    if (!menu) {
        if (calledFromDBus() && id != 0 && !m_placeholderMenus.contains(id))
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return false;
    }
    return open(menu);
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
    QList<int> updates;
    for (int id : ids) {
        QMenu *menu = menuFor(id);
        if (!menu)
            idErrors.append(id);
        else if (open(menu))
            updates.append(id);
    }
    return updates;
}
