#include "shell/StatusMenu.h"

#include "core/Localization.h"
#include "platform/MenuStyle.h"
#include "platform/MenuText.h"
#include "platform/SymbolIcons.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace {

// Six blanks set a bookmark's command line in under its name.
const QString kCommandIndent = QStringLiteral("      ");
// Stands in for the blue title menus cannot show: the update entry's arrow is blue.
const QColor kUpdateBlue(0x00, 0x7a, 0xff);
const QString kDispatcherName = QStringLiteral("statusMenuDispatcher");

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

QAction *addDisabledEntry(QMenu &menu, const QString &title) {
    auto *action = new QAction(title, &menu);
    action->setEnabled(false);
    action->setMenuRole(QAction::NoRole);
    menu.addAction(action);
    return action;
}

// Passes the top menu's clicks on to the target and answers the fixed entries' keys.
// A menu passes the click of any entry below it, submenus included, up to the top
// menu, so one connection there serves every bookmark: thousands of connections of
// their own would cost more than the entries. And a menu that pops up on its own
// does not see its entries' shortcuts, so the keys are matched here, in the top
// menu and in every submenu, while the menu is open.
class StatusMenuDispatcher final : public QObject {
public:
    StatusMenuDispatcher(QMenu &top, StatusMenuTarget &target) : QObject(&top), m_top(top) {
        setObjectName(kDispatcherName);
        StatusMenuTarget *t = &target;
        QObject::connect(&top, &QMenu::triggered, this, [t](QAction *action) {
            if (auto carried = StatusMenuBuilder::representedItem(action))
                t->executeItem(*carried);
        });
        watch(top);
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
    QMenu &m_top;
};

} // namespace

StatusMenuBuilder::StatusMenuBuilder(const LocalizationManager &texts, StatusMenuTarget &target)
    : m_texts(texts), m_target(target), m_titleFont(QApplication::font("QMenu")),
      m_commandFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
    m_commandFont.setPointSize(10);
    m_commandFont.setWeight(QFont::Normal);
}

void StatusMenuBuilder::clear(QMenu &menu) {
    delete menu.findChild<QObject *>(kDispatcherName, Qt::FindDirectChildrenOnly);
    const auto submenus = menu.findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    menu.clear();
    for (QMenu *submenu : submenus) {
        submenu->setParent(nullptr);
        submenu->deleteLater();
    }
}

void StatusMenuBuilder::build(QMenu &menu, const BookmarkList &root,
                              const std::optional<UpdateInfo> &update) {
    StatusMenuTarget *target = &m_target;

    auto *dispatcher = new StatusMenuDispatcher(menu, m_target);
    m_dispatcher = dispatcher;
    prepare(menu);

    if (update) {
        auto *entry = addFixedEntry(
            menu, MenuText::plain(formatText(m_texts.string("menu.update"), {update->version})),
            nullptr, {});
        entry->setIcon(SymbolIcons::icon(QStringLiteral("arrow.down.circle.fill"), kUpdateBlue));
        QObject::connect(entry, &QAction::triggered, entry, [target] { target->openUpdatePage(); });
        menu.addSeparator();
    }

    if (root.empty()) {
        addDisabledEntry(menu, m_texts.string("menu.noBookmarks"));
    } else {
        const Tree tree = std::make_shared<const BookmarkList>(root);
        addNodes(*tree, menu, tree);
    }

    menu.addSeparator();
    auto *manage = addFixedEntry(menu, m_texts.string("menu.manage"), "slider.horizontal.3",
                                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(manage, &QAction::triggered, manage, [target] { target->openManagement(); });
    auto *settings = addFixedEntry(menu, m_texts.string("menu.settings"), "gearshape", {});
    QObject::connect(settings, &QAction::triggered, settings, [target] { target->openSettings(); });
    auto *feedback = addFixedEntry(menu, m_texts.string("menu.feedback"), "envelope", {});
    QObject::connect(feedback, &QAction::triggered, feedback, [target] { target->openFeedback(); });
    menu.addSeparator();
    auto *quit = addFixedEntry(menu, m_texts.string("menu.quit"), nullptr,
                               QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, quit, [target] { target->terminate(); });
    m_dispatcher = nullptr;
}

void StatusMenuBuilder::prepare(QMenu &menu) const {
    // A menu taller than the screen scrolls, keeping each bookmark over its command line.
    menu.setStyle(MenuStyle::scrolling());
    // Tooltips hold the whole of a shortened text; a tray application has no active
    // window, and tooltips otherwise show only in one.
    menu.setToolTipsVisible(true);
    menu.setAttribute(Qt::WA_AlwaysShowToolTips);
}

void StatusMenuBuilder::addNodes(const BookmarkList &nodes, QMenu &menu, const Tree &tree) {
    for (const BookmarkNode &node : nodes) {
        if (const BookmarkItem *item = node.item())
            addItem(*item, menu);
        else if (const BookmarkFolder *folder = node.folder())
            addFolder(*folder, menu, tree);
    }
}

void StatusMenuBuilder::addItem(const BookmarkItem &item, QMenu &menu) {
    auto *entry = new QAction(fittedTitle(item.name, m_titleFont, titleWidth), &menu);
    entry->setToolTip(MenuText::toolTip(item.name));
    entry->setIcon(SymbolIcons::menuIcon(item.icon));
    entry->setMenuRole(QAction::NoRole);
    // Its click reaches the top menu's dispatcher; no connection of its own.
    entry->setData(QVariant::fromValue(item));
    menu.addAction(entry);

    auto *commandLine = new QAction(
        kCommandIndent + fittedTitle(item.command, m_commandFont, commandLineWidth), &menu);
    commandLine->setToolTip(MenuText::toolTip(item.command));
    commandLine->setEnabled(false);
    commandLine->setMenuRole(QAction::NoRole);
    commandLine->setFont(m_commandFont);
    menu.addAction(commandLine);
}

void StatusMenuBuilder::addFolder(const BookmarkFolder &folder, QMenu &menu, const Tree &tree) {
    auto *submenu = new QMenu(fittedTitle(folder.name, m_titleFont, titleWidth), &menu);
    submenu->menuAction()->setToolTip(MenuText::toolTip(folder.name));
    submenu->setIcon(SymbolIcons::menuIcon(folder.icon));
    submenu->menuAction()->setMenuRole(QAction::NoRole);
    QPointer<QObject> dispatcher = m_dispatcher;
    if (dispatcher)
        static_cast<StatusMenuDispatcher *>(m_dispatcher)->watch(*submenu);
    // Styled and filled once, the first time it is about to show (before it is laid
    // out); the folder lives in `tree`.
    const LocalizationManager *texts = &m_texts;
    StatusMenuTarget *target = &m_target;
    const BookmarkList *children = &folder.children;
    QObject::connect(
        submenu, &QMenu::aboutToShow, submenu,
        [submenu, texts, target, dispatcher, tree, children] {
            StatusMenuBuilder filler(*texts, *target);
            filler.m_dispatcher = dispatcher;
            filler.prepare(*submenu);
            if (children->empty())
                addDisabledEntry(*submenu, texts->string("menu.emptyFolder"));
            else
                filler.addNodes(*children, *submenu, tree);
        },
        Qt::SingleShotConnection);
    menu.addMenu(submenu);
}

std::optional<BookmarkItem> StatusMenuBuilder::representedItem(const QAction *action) {
    if (!action)
        return std::nullopt;
    const QVariant data = action->data();
    if (data.metaType() != QMetaType::fromType<BookmarkItem>())
        return std::nullopt;
    return data.value<BookmarkItem>();
}
