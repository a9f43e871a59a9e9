#include "shell/StatusMenu.h"

#include "core/Localization.h"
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
// A menu passes the click of any entry below it, submenus included, up to the top
// menu, so one connection there serves every bookmark: thousands of connections of
// their own would cost more than the entries. And a menu that pops up on its own
// does not see its entries' shortcuts, so the keys are matched here, in the top
// menu and in every submenu, while the menu is open.
class StatusMenuState final : public QObject {
public:
    using Tree = StatusMenuBuilder::Tree;

    StatusMenuState(QMenu &top, const LocalizationManager &texts, StatusMenuTarget &target)
        : QObject(&top), m_top(top), m_texts(&texts), m_target(&target),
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
        fill(m_topLevel, *m_tree, nullptr);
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

    // The entries of one node in its menu: a bookmark's entry and command line, or a
    // folder's submenu.
    struct Entry {
        QUuid id;
        Level *level = nullptr; // the menu it is in
        BookmarkEntry *entry = nullptr;
        QAction *commandLine = nullptr;
        QMenu *submenu = nullptr;
        QString name, icon;              // a folder's, as its entry shows them
        std::unique_ptr<Level> children; // once its submenu has been filled

        bool isFolder() const { return submenu; }
        QAction *first() const { return submenu ? submenu->menuAction() : entry; }
    };

    // One menu's bookmarks, in menu order.
    struct Level {
        QMenu *menu = nullptr;
        Entry *owner = nullptr; // the folder; none for the top menu
        std::vector<std::unique_ptr<Entry>> entries;
        QAction *placeholder = nullptr; // "No Bookmarks" or "(Empty Folder)" while empty
    };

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
        auto made = std::make_unique<Entry>();
        Entry &e = *made;
        e.id = node.id();
        e.level = &level;
        QMenu &menu = *level.menu;
        if (const BookmarkItem *item = node.item()) {
            e.entry =
                new BookmarkEntry(*item, fittedTitle(item->name, m_titleFont, titleWidth()), &menu);
            e.entry->setToolTip(MenuText::toolTip(item->name));
            e.entry->setIcon(SymbolIcons::menuIcon(item->icon));
            e.entry->setMenuRole(QAction::NoRole);
            // Its click reaches the top menu's connection; none of its own.
            e.commandLine = new QAction(commandTitle(item->command), &menu);
            e.commandLine->setToolTip(MenuText::toolTip(item->command));
            e.commandLine->setEnabled(false);
            e.commandLine->setMenuRole(QAction::NoRole);
            e.commandLine->setFont(m_commandFont);
        } else {
            const BookmarkFolder &folder = *node.folder();
            e.name = folder.name;
            e.icon = folder.icon;
            e.submenu = new QMenu(fittedTitle(folder.name, m_titleFont, titleWidth()), &menu);
            e.submenu->menuAction()->setToolTip(MenuText::toolTip(folder.name));
            e.submenu->setIcon(SymbolIcons::menuIcon(folder.icon));
            e.submenu->menuAction()->setMenuRole(QAction::NoRole);
            watch(*e.submenu);
            // Filled the first time it is about to show (before it is laid out), from
            // the tree as it is then; kept up to date from there on.
            Entry *raw = &e;
            QObject::connect(e.submenu, &QMenu::aboutToShow, this, [this, raw] { open(*raw); });
        }
        return made;
    }

    static void insert(QMenu &menu, QAction *before, const Entry &e) {
        if (e.submenu) {
            menu.insertAction(before, e.submenu->menuAction());
        } else {
            menu.insertAction(before, e.entry);
            menu.insertAction(before, e.commandLine);
        }
    }

    // Appends entries for the nodes to an empty level.
    void fill(Level &level, const BookmarkList &nodes, QAction *before) {
        level.entries.reserve(nodes.size());
        for (const BookmarkNode &node : nodes) {
            level.entries.push_back(makeEntry(node, level));
            insert(*level.menu, before, *level.entries.back());
        }
    }

    // The entries go at once, a submenu in a later turn (it may be on screen), and
    // nothing of them can fill or reach the target any more.
    void drop(Entry &e) {
        if (e.submenu) {
            const auto inner = e.submenu->findChildren<QMenu *>();
            for (QMenu *menu : inner)
                menu->disconnect(this);
            e.submenu->disconnect(this);
            e.level->menu->removeAction(e.submenu->menuAction());
            e.submenu->setParent(nullptr);
            e.submenu->deleteLater();
        } else {
            delete e.entry;
            delete e.commandLine;
        }
    }

    void syncPlaceholder(Level &level, bool empty) {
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
    void patch(Entry &e, const BookmarkNode &node) {
        if (const BookmarkItem *item = node.item()) {
            BookmarkItem &carried = e.entry->item;
            if (carried == *item)
                return;
            if (carried.name != item->name) {
                e.entry->setText(fittedTitle(item->name, m_titleFont, titleWidth()));
                e.entry->setToolTip(MenuText::toolTip(item->name));
            }
            if (carried.icon != item->icon)
                e.entry->setIcon(SymbolIcons::menuIcon(item->icon));
            if (carried.command != item->command) {
                e.commandLine->setText(commandTitle(item->command));
                e.commandLine->setToolTip(MenuText::toolTip(item->command));
            }
            carried = *item;
            return;
        }
        const BookmarkFolder &folder = *node.folder();
        if (e.name != folder.name) {
            e.submenu->setTitle(fittedTitle(folder.name, m_titleFont, titleWidth()));
            e.submenu->menuAction()->setToolTip(MenuText::toolTip(folder.name));
            e.name = folder.name;
        }
        if (e.icon != folder.icon) {
            e.submenu->setIcon(SymbolIcons::menuIcon(folder.icon));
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

    void open(Entry &folder) {
        if (folder.children)
            return;
        // Gone from the tree since the last update (which is on its way): filled then.
        const BookmarkList *children = childrenOf(folder);
        if (!children)
            return;
        prepare(*folder.submenu);
        folder.children = std::make_unique<Level>();
        folder.children->menu = folder.submenu;
        folder.children->owner = &folder;
        fill(*folder.children, *children, nullptr);
        syncPlaceholder(*folder.children, children->empty());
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
