#include "shell/StatusMenu.h"

#include "core/Localization.h"
#include "platform/DBusMenuExporter.h"
#include "platform/MenuStyle.h"
#include "platform/MenuText.h"
#include "platform/SymbolIcons.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Six blanks set a bookmark's command line in under its name.
const QString kCommandIndent = QStringLiteral("      ");
// Stands in for the blue title menus cannot show: the update entry's arrow is blue.
const QColor kUpdateBlue(0x00, 0x7a, 0xff);
const QString kStateName = QStringLiteral("statusMenuState");

// A text from the user's data as a title no wider than `width` in `font`: tabs as
// blanks, shortened in the middle, then escaped for the menu.
QString fittedTitle(const QString &text, const QFont &font, int width) {
    QString line = text;
    line.replace(u'\t', u' ');
    return MenuText::plain(MenuText::elidedMiddle(line, font, width));
}

QAction *addFixedEntry(QMenu &menu, const QString &title, const char *symbol,
                       const QKeySequence &key) {
    auto *action = new QAction(title, &menu);
    if (symbol)
        action->setIcon(SymbolIcons::menuIcon(QString::fromLatin1(symbol)));
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutVisibleInContextMenu(true);
    }
    // Keep every entry where it is: no platform may move it into an application menu.
    action->setMenuRole(QAction::NoRole);
    menu.addAction(action);
    return action;
}

// A bookmark's entry, carrying the bookmark as stored. Updated in place when only
// what the entry does not show changes (a run's count and time): a changed action
// would make every tray host fetch the menu again.
class BookmarkEntry final : public QAction {
public:
    BookmarkEntry(const BookmarkItem &item, const QString &title, QObject *parent)
        : QAction(title, parent), item(item) {}
    BookmarkItem item;
};

// Which of `from` (old positions, -1 for none) to leave where they are: the longest
// sequence already in order, so a move touches only the entries that moved.
std::vector<bool> inPlace(const std::vector<qsizetype> &from) {
    std::vector<bool> keep(from.size(), false);
    std::vector<std::size_t> tails; // index into `from` of the smallest tail of each length
    std::vector<std::ptrdiff_t> previous(from.size(), -1);
    for (std::size_t k = 0; k < from.size(); ++k) {
        if (from[k] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), from[k],
                                         [&](std::size_t t, qsizetype v) { return from[t] < v; });
        if (at != tails.begin())
            previous[k] = std::ptrdiff_t(*(at - 1));
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    for (std::ptrdiff_t k = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); k >= 0;
         k = previous[std::size_t(k)])
        keep[std::size_t(k)] = true;
    return keep;
}

// The status menu's own state, kept by the top menu: what each entry shows, so a
// later update touches only what changed. It also passes the top menu's clicks on to
// the target and answers the fixed entries' keys.
//
// A folder a tray host reads but our own menus have not opened is described to the
// host rather than made: its entries are kept as what they show, a fraction of what
// menu entries take, and become entries when its menu is about to show.
//
// A menu passes the click of any entry below it, submenus included, up to the top
// menu, so one connection there serves every bookmark: thousands of connections of
// their own would cost more than the entries. And a menu that pops up on its own
// does not see its entries' shortcuts, so the keys are matched here, in the top
// menu and in every submenu, while the menu is open.
class StatusMenuState final : public DBusMenuSource {
public:
    using Tree = StatusMenuBuilder::Tree;

    StatusMenuState(QMenu &top, const LocalizationManager &texts, StatusMenuTarget &target)
        : DBusMenuSource(&top), m_top(top), m_texts(&texts), m_target(&target),
          m_titleFont(QApplication::font("QMenu")),
          m_commandFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
        setObjectName(kStateName);
        m_commandFont.setPointSize(10);
        m_commandFont.setWeight(QFont::Normal);
        m_topLevel.menu = &top;
        QObject::connect(&top, &QMenu::triggered, this, [this](QAction *action) {
            if (auto carried = StatusMenuBuilder::representedItem(action))
                m_target->executeItem(*carried);
        });
        watch(top);
        // A folder's menu is made as the menu holding its entry is about to show: a
        // tray host that draws the menu itself reads the folders from what they show.
        QObject::connect(&top, &QMenu::aboutToShow, this, [this] {
            for (const auto &e : m_topLevel.entries)
                makeSubmenu(*e);
        });
    }

    static StatusMenuState *of(QMenu &menu) {
        return menu.findChild<StatusMenuState *>(kStateName, Qt::FindDirectChildrenOnly);
    }

    void use(const LocalizationManager &texts, StatusMenuTarget &target) {
        m_texts = &texts;
        m_target = &target;
    }

    // Fills the empty top menu.
    void build(Tree tree, const std::optional<UpdateInfo> &update) {
        m_tree = std::move(tree);
        prepare(m_top);
        if (update)
            addUpdateEntry(*update, nullptr);
        fill(m_topLevel, *m_tree);
        m_treeEnd = m_top.addSeparator();
        syncPlaceholder(m_topLevel, m_tree->empty());
        m_manage = addFixedEntry(m_top, m_texts->string("menu.manage"), "slider.horizontal.3",
                                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QObject::connect(m_manage, &QAction::triggered, this,
                         [this] { m_target->openManagement(); });
        m_settings = addFixedEntry(m_top, m_texts->string("menu.settings"), "gearshape", {});
        QObject::connect(m_settings, &QAction::triggered, this,
                         [this] { m_target->openSettings(); });
        m_feedback = addFixedEntry(m_top, m_texts->string("menu.feedback"), "envelope", {});
        QObject::connect(m_feedback, &QAction::triggered, this,
                         [this] { m_target->openFeedback(); });
        m_top.addSeparator();
        m_quit = addFixedEntry(m_top, m_texts->string("menu.quit"), nullptr,
                               QKeySequence(Qt::CTRL | Qt::Key_Q));
        QObject::connect(m_quit, &QAction::triggered, this, [this] { m_target->terminate(); });
    }

    // Brings the menu up to date with `tree`.
    void update(Tree tree, const std::optional<UpdateInfo> &update) {
        m_tree = std::move(tree);
        if (update && !m_update)
            addUpdateEntry(*update, m_top.actions().value(0));
        else if (!update && m_update) {
            delete m_update;
            delete m_updateSeparator;
            m_update = m_updateSeparator = nullptr;
        }
        sync(m_topLevel, *m_tree);
        updateTexts(update);
        if (!m_changedKeys.isEmpty())
            emit entriesChanged(std::exchange(m_changedKeys, {}));
        if (!m_movedKeys.isEmpty())
            emit entriesMoved(std::exchange(m_movedKeys, {}));
    }

    std::optional<quint64> describedKey(const QAction *entry) const override {
        const Entry *folder = m_folderOf.value(entry);
        if (!folder || (folder->children && !folder->children->described))
            return std::nullopt;
        return key(*folder, Row::node);
    }

    std::optional<QList<DBusMenuSource::Entry>> describe(quint64 key) override {
        Entry *folder = m_bySerial.value(key >> 2);
        if (!folder || !folder->isFolder() || rowOf(key) != Row::node)
            return std::nullopt;
        const Level *level = describedLevel(*folder);
        if (!level)
            return std::nullopt;
        QList<DBusMenuSource::Entry> entries;
        entries.reserve(qsizetype(level->entries.size()) * 2);
        for (const auto &e : level->entries) {
            entries.append(described(*e, Row::node));
            if (!e->isFolder())
                entries.append(described(*e, Row::commandLine));
        }
        if (level->entries.empty())
            entries.append(described(*folder, Row::placeholder));
        return entries;
    }

    std::optional<DBusMenuSource::Entry> entry(quint64 key) const override {
        const Entry *e = m_bySerial.value(key >> 2);
        const Row row = rowOf(key);
        if (!e || (row == Row::commandLine && e->isFolder()) ||
            (row == Row::placeholder && (!e->children || !e->children->entries.empty())))
            return std::nullopt;
        return described(*e, row);
    }

    void activate(quint64 key) override {
        const Entry *e = m_bySerial.value(key >> 2);
        if (e && !e->isFolder() && rowOf(key) == Row::node)
            m_target->executeItem(e->item);
    }

    void watch(QMenu &menu) { menu.installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        QAction *match = nullptr;
        for (QAction *action : m_top.actions())
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut() == pressed)
                match = action;
        if (!match)
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            // Close the menus first, as a click on the entry would.
            for (int i = 0; i < 32 && QApplication::activePopupWidget(); ++i)
                QApplication::activePopupWidget()->close();
            m_top.hide();
            match->trigger();
        }
        return true;
    }

private:
    struct Level;

    // The rows a node shows, each described under a key of its own: a bookmark's
    // entry and command line, a folder's entry and, while it is empty, its placeholder.
    enum class Row : quint64 { node = 0, commandLine = 1, placeholder = 2 };

    // One node in its menu: what its entries show, and the entries once they are made
    // (a bookmark's entry and command line, or a folder's submenu).
    struct Entry {
        StatusMenuState *state = nullptr; // which finds it by serial and folder entry
        quint64 serial = 0;               // never used again by another
        QUuid id;
        Level *level = nullptr; // the menu it is in
        bool folder = false;
        BookmarkItem item;  // a bookmark's, as its entries show it
        QString name, icon; // a folder's
        BookmarkEntry *entry = nullptr;
        QAction *commandLine = nullptr;
        QAction *folderEntry = nullptr;
        QMenu *submenu = nullptr;        // once the menu holding its entry was about to show
        std::unique_ptr<Level> children; // once its submenu has been filled or described

        // A copy, not a new item: a new one would make an id and read the clock.
        explicit Entry(const BookmarkItem &shown) : item(shown) {}
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry() {
            children.reset();
            if (!state)
                return;
            state->m_bySerial.remove(serial);
            if (folderEntry)
                state->m_folderOf.remove(folderEntry);
        }
        bool isFolder() const { return folder; }
        QAction *first() const { return folder ? folderEntry : entry; }
    };

    // One menu's bookmarks, in menu order. A described one has no entries made.
    struct Level {
        QMenu *menu = nullptr;  // none for a described folder inside a described one
        Entry *owner = nullptr; // the folder; none for the top menu
        bool described = false;
        std::vector<std::unique_ptr<Entry>> entries;
        QAction *placeholder = nullptr; // "No Bookmarks" or "(Empty Folder)" while empty
        QString placeholderText;        // a described level's, while it is empty
    };

    static quint64 key(const Entry &e, Row row) { return e.serial << 2 | quint64(row); }
    static Row rowOf(quint64 key) { return Row(key & 3); }

    DBusMenuSource::Entry described(const Entry &e, Row row) const {
        DBusMenuSource::Entry out;
        out.key = key(e, row);
        switch (row) {
        case Row::node:
            out.text = fittedTitle(e.isFolder() ? e.name : e.item.name, m_titleFont, titleWidth());
            out.icon = SymbolIcons::menuIcon(e.isFolder() ? e.icon : e.item.icon);
            out.submenu = e.isFolder();
            break;
        case Row::commandLine:
            out.text = commandTitle(e.item.command);
            out.enabled = false;
            break;
        case Row::placeholder:
            out.text = e.children->described ? e.children->placeholderText
                                             : e.children->placeholder->text();
            out.enabled = false;
            break;
        }
        return out;
    }

    void prepare(QMenu &menu) const {
        // A menu taller than the screen scrolls, keeping each bookmark over its command line.
        menu.setStyle(MenuStyle::scrolling());
        // Tooltips hold the whole of a shortened text; a tray application has no active
        // window, and tooltips otherwise show only in one.
        menu.setToolTipsVisible(true);
        menu.setAttribute(Qt::WA_AlwaysShowToolTips);
    }

    QString updateTitle(const UpdateInfo &update) const {
        return MenuText::plain(formatText(m_texts->string("menu.update"), {update.version}));
    }

    void addUpdateEntry(const UpdateInfo &update, QAction *before) {
        m_update = new QAction(updateTitle(update), &m_top);
        m_update->setIcon(SymbolIcons::icon(QStringLiteral("arrow.down.circle.fill"), kUpdateBlue));
        m_update->setMenuRole(QAction::NoRole);
        QObject::connect(m_update, &QAction::triggered, this,
                         [this] { m_target->openUpdatePage(); });
        m_updateSeparator = new QAction(&m_top);
        m_updateSeparator->setSeparator(true);
        m_top.insertAction(before, m_update);
        m_top.insertAction(before, m_updateSeparator);
    }

    // The texts of the current language; each one set only when it changed.
    void updateTexts(const std::optional<UpdateInfo> &update) {
        if (update)
            m_update->setText(updateTitle(*update));
        m_manage->setText(m_texts->string("menu.manage"));
        m_settings->setText(m_texts->string("menu.settings"));
        m_feedback->setText(m_texts->string("menu.feedback"));
        m_quit->setText(m_texts->string("menu.quit"));
    }

    // The last entry of a level's part of its menu comes before this.
    QAction *end(const Level &level) const { return level.owner ? nullptr : m_treeEnd; }

    std::unique_ptr<Entry> makeEntry(const BookmarkNode &node, Level &level) {
        static const BookmarkItem folderItem{}; // a folder's entry shows no bookmark
        auto made = std::make_unique<Entry>(node.item() ? *node.item() : folderItem);
        Entry &e = *made;
        e.state = this;
        e.serial = m_nextSerial++;
        m_bySerial.insert(e.serial, &e);
        e.id = node.id();
        e.level = &level;
        if (const BookmarkFolder *folderNode = node.folder()) {
            const BookmarkFolder &folder = *folderNode;
            e.folder = true;
            e.name = folder.name;
            e.icon = folder.icon;
        }
        if (!level.described)
            make(e);
        return made;
    }

    // The menu entries of a node in a level that is not described.
    void make(Entry &e) {
        QMenu &menu = *e.level->menu;
        if (!e.isFolder()) {
            e.entry = new BookmarkEntry(e.item, fittedTitle(e.item.name, m_titleFont, titleWidth()),
                                        &menu);
            e.entry->setToolTip(MenuText::toolTip(e.item.name));
            e.entry->setIcon(SymbolIcons::menuIcon(e.item.icon));
            e.entry->setMenuRole(QAction::NoRole);
            // Its click reaches the top menu's connection; none of its own.
            e.commandLine = new QAction(commandTitle(e.item.command), &menu);
            e.commandLine->setToolTip(MenuText::toolTip(e.item.command));
            e.commandLine->setEnabled(false);
            e.commandLine->setMenuRole(QAction::NoRole);
            e.commandLine->setFont(m_commandFont);
            return;
        }
        e.folderEntry = new QAction(fittedTitle(e.name, m_titleFont, titleWidth()), &menu);
        m_folderOf.insert(e.folderEntry, &e);
        e.folderEntry->setToolTip(MenuText::toolTip(e.name));
        e.folderEntry->setIcon(SymbolIcons::menuIcon(e.icon));
        e.folderEntry->setMenuRole(QAction::NoRole);
        // The top menu makes its folders' menus as it shows; any other is showing.
        if (e.level != &m_topLevel || m_top.isVisible())
            makeSubmenu(e);
    }

    void makeSubmenu(Entry &e) {
        if (!e.folderEntry || e.submenu)
            return;
        e.submenu = new QMenu(e.folderEntry->text(), e.level->menu);
        e.folderEntry->setMenu(e.submenu);
        watch(*e.submenu);
        // Filled the first time it is about to show (before it is laid out), from
        // the tree as it is then, or from what was described of it; kept up to date
        // from there on.
        Entry *raw = &e;
        QObject::connect(e.submenu, &QMenu::aboutToShow, this, [this, raw] { open(*raw); });
        if (e.children)
            e.children->menu = e.submenu;
    }

    static void insert(QMenu &menu, QAction *before, const Entry &e) {
        if (e.isFolder()) {
            menu.insertAction(before, e.folderEntry);
        } else {
            menu.insertAction(before, e.entry);
            menu.insertAction(before, e.commandLine);
        }
    }

    // Appends entries for the nodes to an empty level.
    void fill(Level &level, const BookmarkList &nodes) {
        level.entries.reserve(nodes.size());
        for (const BookmarkNode &node : nodes) {
            level.entries.push_back(makeEntry(node, level));
            if (!level.described)
                insert(*level.menu, nullptr, *level.entries.back());
        }
    }

    // The entries go at once, a submenu in a later turn (it may be on screen), and
    // nothing of them can fill or reach the target any more.
    void drop(Entry &e) {
        if (e.level->described)
            return;
        if (e.isFolder()) {
            m_folderOf.remove(e.folderEntry);
            delete std::exchange(e.folderEntry, nullptr);
            if (!e.submenu)
                return;
            const auto inner = e.submenu->findChildren<QMenu *>();
            for (QMenu *menu : inner)
                menu->disconnect(this);
            e.submenu->disconnect(this);
            e.submenu->setParent(nullptr);
            e.submenu->deleteLater();
        } else {
            delete e.entry;
            delete e.commandLine;
        }
    }

    void syncPlaceholder(Level &level, bool empty) {
        if (level.described) {
            const QString text = empty ? m_texts->string("menu.emptyFolder") : QString();
            if (!text.isNull() && !level.placeholderText.isNull() && text != level.placeholderText)
                m_changedKeys.append(key(*level.owner, Row::placeholder));
            level.placeholderText = text;
            return;
        }
        if (!empty) {
            delete std::exchange(level.placeholder, nullptr);
            return;
        }
        const QString text = m_texts->string(level.owner ? "menu.emptyFolder" : "menu.noBookmarks");
        if (level.placeholder) {
            level.placeholder->setText(text);
            return;
        }
        level.placeholder = new QAction(text, level.menu);
        level.placeholder->setEnabled(false);
        level.placeholder->setMenuRole(QAction::NoRole);
        level.menu->insertAction(end(level), level.placeholder);
    }

    // Sets only what differs: an unchanged setter call still tells every view.
    // A described entry's change is told to the host by its key.
    void patch(Entry &e, const BookmarkNode &node) {
        const bool made = !e.level->described;
        if (const BookmarkItem *item = node.item()) {
            BookmarkItem &carried = e.item;
            if (carried == *item)
                return;
            if (!made && (carried.name != item->name || carried.icon != item->icon))
                m_changedKeys.append(key(e, Row::node));
            if (!made && carried.command != item->command)
                m_changedKeys.append(key(e, Row::commandLine));
            if (made && carried.name != item->name) {
                e.entry->setText(fittedTitle(item->name, m_titleFont, titleWidth()));
                e.entry->setToolTip(MenuText::toolTip(item->name));
            }
            if (made && carried.icon != item->icon)
                e.entry->setIcon(SymbolIcons::menuIcon(item->icon));
            if (made && carried.command != item->command) {
                e.commandLine->setText(commandTitle(item->command));
                e.commandLine->setToolTip(MenuText::toolTip(item->command));
            }
            carried = *item;
            if (made)
                e.entry->item = *item;
            return;
        }
        const BookmarkFolder &folder = *node.folder();
        if (!made && (e.name != folder.name || e.icon != folder.icon))
            m_changedKeys.append(key(e, Row::node));
        if (e.name != folder.name) {
            if (made) {
                e.folderEntry->setText(fittedTitle(folder.name, m_titleFont, titleWidth()));
                e.folderEntry->setToolTip(MenuText::toolTip(folder.name));
                if (e.submenu)
                    e.submenu->setTitle(e.folderEntry->text());
            }
            e.name = folder.name;
        }
        if (e.icon != folder.icon) {
            if (made)
                e.folderEntry->setIcon(SymbolIcons::menuIcon(folder.icon));
            e.icon = folder.icon;
        }
        if (e.children)
            sync(*e.children, folder.children);
    }

    void sync(Level &level, const BookmarkList &nodes) {
        bool same = nodes.size() == level.entries.size();
        for (std::size_t i = 0; same && i < nodes.size(); ++i) {
            Entry &e = *level.entries[i];
            if (e.id != nodes[i].id() || e.isFolder() != nodes[i].isFolder())
                same = false;
            else
                patch(e, nodes[i]);
        }
        if (!same)
            reorder(level, nodes);
        syncPlaceholder(level, nodes.empty());
    }

    // Nodes added, removed or moved: entries still there are kept (a folder's with its
    // submenu), new ones made, and only those out of place moved.
    void reorder(Level &level, const BookmarkList &nodes) {
        auto &old = level.entries;
        QHash<QUuid, std::size_t> byId;
        byId.reserve(qsizetype(old.size()));
        for (std::size_t i = 0; i < old.size(); ++i)
            byId.insert(old[i]->id, i);
        std::vector<std::unique_ptr<Entry>> next(nodes.size());
        std::vector<qsizetype> from(nodes.size(), -1);
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const auto it = byId.constFind(nodes[k].id());
            // An id met twice (a hand-edited file) gets a new entry the second time.
            if (it != byId.constEnd() && old[*it] && old[*it]->isFolder() == nodes[k].isFolder()) {
                next[k] = std::move(old[*it]);
                from[k] = qsizetype(*it);
                patch(*next[k], nodes[k]);
            } else {
                next[k] = makeEntry(nodes[k], level);
            }
        }
        for (auto &e : old)
            if (e)
                drop(*e);
        if (level.described) {
            level.entries = std::move(next);
            m_movedKeys.append(key(*level.owner, Row::node));
            return;
        }
        const std::vector<bool> keep = inPlace(from);
        QAction *before = end(level);
        for (std::size_t k = nodes.size(); k-- > 0;) {
            if (!keep[k])
                insert(*level.menu, before, *next[k]);
            before = next[k]->first();
        }
        level.entries = std::move(next);
    }

    // The folder's list in the tree as it is now, found along its folders from the top.
    const BookmarkList *childrenOf(const Entry &folder) const {
        std::vector<const Entry *> path;
        for (const Entry *e = &folder; e; e = e->level->owner)
            path.push_back(e);
        const BookmarkList *list = m_tree.get();
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const auto found = std::find_if(list->begin(), list->end(), [&](const BookmarkNode &n) {
                return n.isFolder() && n.id() == (*it)->id;
            });
            if (found == list->end())
                return nullptr;
            list = &found->folder()->children;
        }
        return list;
    }

    // Its entries as described, then made. Gone from the tree since the last update
    // (which is on its way): filled then.
    void open(Entry &folder) {
        if (Level *level = describedLevel(folder); level && level->described)
            make(*level);
    }

    // A folder's level, described from the tree the first time.
    Level *describedLevel(Entry &folder) {
        if (!folder.children) {
            const BookmarkList *children = childrenOf(folder);
            if (!children)
                return nullptr;
            folder.children = std::make_unique<Level>();
            folder.children->menu = folder.submenu;
            folder.children->owner = &folder;
            folder.children->described = true;
            fill(*folder.children, *children);
            syncPlaceholder(*folder.children, children->empty());
        }
        return folder.children.get();
    }

    // A described level's entries made, in its menu, which is about to show.
    void make(Level &level) {
        prepare(*level.menu);
        level.described = false;
        for (const auto &e : level.entries) {
            make(*e);
            insert(*level.menu, nullptr, *e);
        }
        const bool empty = !level.placeholderText.isNull();
        level.placeholderText = QString();
        syncPlaceholder(level, empty);
        // A host holds what was described: it reads the entries now made instead.
        emit entriesMoved({key(*level.owner, Row::node)});
    }

    QString commandTitle(const QString &command) const {
        return kCommandIndent + fittedTitle(command, m_commandFont, commandLineWidth());
    }
    static int titleWidth() { return StatusMenuBuilder::titleWidth; }
    static int commandLineWidth() { return StatusMenuBuilder::commandLineWidth; }

    QMenu &m_top;
    const LocalizationManager *m_texts;
    StatusMenuTarget *m_target;
    QFont m_titleFont;
    QFont m_commandFont;
    Tree m_tree;
    // Before the levels, which leave them as they go.
    QHash<quint64, Entry *> m_bySerial;
    QHash<const QAction *, Entry *> m_folderOf; // folders by their entries
    quint64 m_nextSerial = 1;
    QList<quint64> m_changedKeys; // what to tell the host of after an update
    QList<quint64> m_movedKeys;
    Level m_topLevel;
    QAction *m_update = nullptr;
    QAction *m_updateSeparator = nullptr;
    QAction *m_treeEnd = nullptr;
    QAction *m_manage = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_feedback = nullptr;
    QAction *m_quit = nullptr;
};

} // namespace

StatusMenuBuilder::StatusMenuBuilder(const LocalizationManager &texts, StatusMenuTarget &target)
    : m_texts(texts), m_target(target) {}

void StatusMenuBuilder::clear(QMenu &menu) {
    delete StatusMenuState::of(menu);
    const auto submenus = menu.findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    menu.clear();
    for (QMenu *submenu : submenus) {
        submenu->setParent(nullptr);
        submenu->deleteLater();
    }
}

void StatusMenuBuilder::build(QMenu &menu, const BookmarkList &root,
                              const std::optional<UpdateInfo> &update) {
    show(menu, std::make_shared<const BookmarkList>(root), update);
}

void StatusMenuBuilder::show(QMenu &menu, Tree tree, const std::optional<UpdateInfo> &update) {
    if (!tree)
        tree = std::make_shared<const BookmarkList>();
    if (StatusMenuState *state = StatusMenuState::of(menu)) {
        state->use(m_texts, m_target);
        state->update(std::move(tree), update);
        return;
    }
    (new StatusMenuState(menu, m_texts, m_target))->build(std::move(tree), update);
}

std::optional<BookmarkItem> StatusMenuBuilder::representedItem(const QAction *action) {
    if (const auto *entry = dynamic_cast<const BookmarkEntry *>(action))
        return entry->item;
    return std::nullopt;
}
