/*
 * Turns a live QMenu tree into D-Bus replies and turns the host's events back into action
 * triggers. Layout requests walk the menu afresh, and on the way idFor() gives each action a
 * number that later requests use to name it. Changes arrive through the event filter, are gathered
 * into one pending flag, and go out as a single LayoutUpdated with a raised revision, after which
 * the host can ask again. Id 0 stands for the top menu, which has no action of its own, so the
 * lookups treat it apart. The streaming operators at the top define the wire form, and their field
 * order must match between writing and reading.
 */
#include "platform/DBusMenuExporter.h"

#include "platform/MenuText.h"

#include <QAction>
#include <QActionEvent>
#include <QBuffer>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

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

// QtDBus can only marshal custom types it has been told about, so the constructor calls this
// before start() can export the slots that use them. The static initialiser runs once, however
// many exporters are created.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<DBusMenuShortcut>();
        return true;
    }();
    Q_UNUSED(done);
}

// Gives the key name hosts expect: letters in lower case (Key_C gives "c"), digits as they are,
// function keys by number (Key_F1 + 4 gives "F5"), and punctuation and navigation keys from the
// table. A key found in none of these falls back to Qt's portable text.
QString keyName(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    struct Name {
        int key;
        const char *name;
    };
    static const Name names[] = {
        {Qt::Key_Comma, "comma"},
        {Qt::Key_Period, "period"},
        {Qt::Key_Slash, "slash"},
        {Qt::Key_Backslash, "backslash"},
        {Qt::Key_Semicolon, "semicolon"},
        {Qt::Key_Colon, "colon"},
        {Qt::Key_Apostrophe, "apostrophe"},
        {Qt::Key_QuoteDbl, "quotedbl"},
        {Qt::Key_Minus, "minus"},
        {Qt::Key_Plus, "plus"},
        {Qt::Key_Equal, "equal"},
        {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_BracketRight, "bracketright"},
        {Qt::Key_QuoteLeft, "grave"},
        {Qt::Key_Space, "space"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "KP_Enter"},
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Insert, "Insert"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_PageUp, "Page_Up"},
        {Qt::Key_PageDown, "Page_Down"},
        {Qt::Key_Left, "Left"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},
    };
    for (const Name &n : names)
        if (n.key == key)
            return QString::fromLatin1(n.name);
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

} // namespace

namespace DBusMenuText {

// Makes one token list per chord, with the modifiers in a fixed order and the key last:
// Ctrl+Shift+, becomes "Control", "Shift", "comma". An empty sequence gives an empty list.
DBusMenuShortcut shortcut(const QKeySequence &sequence) {
    DBusMenuShortcut chords;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        QStringList tokens;
        if (mods & Qt::ControlModifier)
            tokens << QStringLiteral("Control");
        if (mods & Qt::AltModifier)
            tokens << QStringLiteral("Alt");
        if (mods & Qt::ShiftModifier)
            tokens << QStringLiteral("Shift");
        if (mods & Qt::MetaModifier)
            tokens << QStringLiteral("Super");
        tokens << keyName(int(combination.key()));
        chords << tokens;
    }
    return chords;
}

} // namespace DBusMenuText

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
    // The old menu must lose the filter, or its changes would still be announced. Passing the same
    // menu again skips this step but still announces a new layout.
    if (m_menu != menu) {
        if (m_menu)
            m_menu->removeEventFilter(this);
        m_menu = menu;
    }
    if (m_menu)
        watch(m_menu);
    scheduleLayoutUpdate();
}

QString DBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Can be called repeatedly for the same menu, as layoutOf() does on every fetch: Qt keeps a single
// installation of a filter object and just moves it to the front.
void DBusMenuExporter::watch(QMenu *menu) {
    menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        scheduleLayoutUpdate();
        break;
    default:
        break;
    }
    // The filter only observes; returning true would keep the menu from handling its own action
    // changes.
    return false;
}

// The flag stays set until control returns to the event loop, so removing ten entries and adding
// ten others gives one signal instead of twenty. AboutToShow() also reads the flag to learn
// whether a change is waiting.
void DBusMenuExporter::scheduleLayoutUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    // One announcement for a whole rebuild, sent once it is done.
    QTimer::singleShot(0, this, &DBusMenuExporter::emitLayoutUpdate);
}

void DBusMenuExporter::emitLayoutUpdate() {
    if (!m_updatePending)
        return;
    m_updatePending = false;
    // Raised before the signal, so a GetLayout() call made in answer to it returns the announced
    // number or a later one. Parent 0 marks the whole tree as changed.
    ++m_revision;
    emit LayoutUpdated(m_revision, 0);
}

// Returns the action's number, handing out a new one on first sight. Numbers start at 1, as 0 is
// the top menu, and are not reused, so a late event for a deleted entry cannot reach a newer one.
int DBusMenuExporter::idFor(QAction *action) {
    const auto it = m_ids.constFind(action);
    // An address alone does not prove identity. The QPointer in m_actions turns null when its
    // action dies, so a new action at the same address fails this comparison and gets its own
    // number.
    if (it != m_ids.constEnd() && m_actions.value(it.value()) == action)
        return it.value();
    // A new entry, or a new one at the address of one that is gone.
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // The action is already being destroyed when this runs, so its pointer serves only as a hash
    // key. With this object as the context, the connection ends if the exporter goes first.
    QObject::connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QAction *DBusMenuExporter::actionFor(int id) const {
    return m_actions.value(id);
}

// Null can mean an unknown id, an entry without a submenu, or id 0 while no menu is set; callers
// that must tell these apart check actionFor() first.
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
    // Doubling the cache key frees the lowest bit for the enabled state: key 5 becomes 11 when
    // enabled and 10 when disabled, so the normal and greyed images do not overwrite each other.
    const qint64 key = icon.cacheKey() * 2 + (action->isEnabled() ? 1 : 0);
    const auto cached = m_iconCache.constFind(key);
    if (cached != m_iconCache.constEnd())
        return cached.value();
    const QPixmap pixmap =
        icon.pixmap(QSize(16, 16), action->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    QByteArray png;
    if (!pixmap.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
    }
    // An empty result is stored too, so an icon that yields no image is not rendered again on each
    // fetch.
    m_iconCache.insert(key, png);
    return png;
}

// Collects what the host needs to draw one entry. Values equal to the protocol's defaults are left
// out: an entry without "enabled" or "visible" counts as enabled and visible. An empty name list
// asks for everything.
QVariantMap DBusMenuExporter::propertiesOf(QAction *action, const QStringList &names) {
    QVariantMap p;
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        p.insert(QStringLiteral("label"), MenuText::dbusMenuLabel(action->text()));
        const QByteArray icon = iconData(action);
        if (!icon.isEmpty())
            p.insert(QStringLiteral("icon-data"), icon);
        if (!action->shortcut().isEmpty())
            p.insert(QStringLiteral("shortcut"),
                     QVariant::fromValue(DBusMenuText::shortcut(action->shortcut())));
        if (action->menu())
            p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!action->isEnabled())
        p.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        p.insert(QStringLiteral("visible"), false);
    if (!names.isEmpty()) {
        // erase() returns the next valid iterator, so the loop steps forward itself only when it
        // keeps a property.
        for (auto it = p.begin(); it != p.end();)
            it = names.contains(it.key()) ? std::next(it) : p.erase(it);
    }
    return p;
}

// Builds the reply for one entry and, as far as depth allows, for those below it. Depth 0 gives
// the entry alone, 1 adds its direct children, and a negative depth goes all the way down. At
// depth 0 a submenu still carries "children-display", so the host knows there is more to fetch.
DBusMenuLayoutItem DBusMenuExporter::layoutOf(QMenu *menu, int id, int depth,
                                              const QStringList &names) {
    DBusMenuLayoutItem item;
    item.id = id;
    if (id != 0) {
        if (QAction *action = actionFor(id))
            item.properties = propertiesOf(action, names);
    } else {
        item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!menu || depth == 0)
        return item;
    // Submenus come under watch here, when their entries are first listed, since setMenu()
    // installs the filter on the top menu only.
    watch(menu);
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        // The number must exist before the recursive call, which finds the action again through
        // it.
        const int childId = idFor(action);
        QMenu *submenu = action->menu();
        item.children.append(layoutOf(submenu, childId, depth < 0 ? -1 : depth - 1, names));
    }
    return item;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout) {
    // Checked here because menuFor() returns null for an unknown id and for a plain entry alike,
    // and only the first is an error. An error reply needs a D-Bus call to answer, so a direct
    // caller just gets the revision and an untouched layout.
    if (parentId != 0 && !actionFor(parentId)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return m_revision;
    }
    layout = layoutOf(menuFor(parentId), parentId, recursionDepth, propertyNames);
    return m_revision;
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int> &ids,
                                                      const QStringList &propertyNames) {
    DBusMenuItemList items;
    // Unknown ids are skipped, so the reply can be shorter than the request. The top menu is
    // answered with no properties.
    for (int id : ids) {
        if (QAction *action = actionFor(id))
            items.append(DBusMenuItem{id, propertiesOf(action, propertyNames)});
        else if (id == 0)
            items.append(DBusMenuItem{0, {}});
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name) {
    QAction *action = actionFor(id);
    if (!action) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry"));
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(propertiesOf(action, {name}).value(name));
}

// Tells whether the id was known, not whether anything was triggered; EventGroup() reports the ids
// that give false. A click on id 0 also gives false, as no action stands behind it.
bool DBusMenuExporter::handleEvent(int id, const QString &eventId) {
    if (eventId != QLatin1String("clicked"))
        return id == 0 || actionFor(id); // opened, closed, hovered: nothing to do
    QPointer<QAction> action = actionFor(id);
    if (!action)
        return false;
    // The entry exists but has nothing to trigger, so the event counts as handled.
    if (action->menu() || action->isSeparator() || !action->isEnabled())
        return true;
    // A triggered entry tells its menu and the menus above it, as a click in the
    // menus would; in a later turn, not inside the host's call.
    QTimer::singleShot(0, this, [action] {
        // The action may have been deleted or disabled between the host's call and this later
        // turn; the QPointer shows the first, the second is asked again.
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

bool DBusMenuExporter::AboutToShow(int id) {
    QMenu *menu = menuFor(id);
    if (!menu)
        return false;
    // A menu that fills itself when shown does so now; the host refetches when it changed.
    emit menu->aboutToShow();
    // Also true when a change made before this call has not been announced yet, as the host's copy
    // is out of date in that case too.
    return m_updatePending;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
    QList<int> updates;
    for (int id : ids) {
        QMenu *menu = menuFor(id);
        // An entry without a submenu is reported as an error just like an unknown id, and the
        // remaining ids are still handled.
        if (!menu) {
            idErrors.append(id);
            continue;
        }
        const bool before = m_updatePending;
        emit menu->aboutToShow();
        if (m_updatePending && !before)
            updates.append(id);
    }
    return updates;
}
