#include "helper_menu.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QStyle>

namespace {

// What the menu holds as it is about to show: a folder's menu is made then.
void shownMenu(const QMenu &menu) {
    emit const_cast<QMenu &>(menu).aboutToShow();
}

void describeInto(const QMenu &menu, const QString &indent, QStringList &out) {
    shownMenu(menu);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            out << indent + "---";
            continue;
        }
        QString line = indent + action->text();
        if (!action->isEnabled())
            line += " [off]";
        if (!action->icon().isNull())
            line += " [icon]";
        if (!action->shortcut().isEmpty())
            line += " [" + action->shortcut().toString(QKeySequence::PortableText) + "]";
        if (StatusMenuBuilder::representedItem(action))
            line += " [item]";
        if (action->font().pointSize() == 10 && action->font().family() == mono.family())
            line += " [mono]";
        if (action->menu())
            line += " >";
        out << line;
        if (QMenu *submenu = openSubmenu(action))
            describeInto(*submenu, indent + "  ", out);
    }
}

// An unset access time gives "never", which keeps it apart from a time of zero; 700000000 seconds
// gives "700000000.000000".
QString carried(const BookmarkItem &item) {
    return QStringList{item.id.toString(),
                       item.name,
                       item.icon,
                       item.command,
                       BookmarkItem::rawValue(item.actionType),
                       QString::number(item.clickCount),
                       item.lastAccessedAt
                           ? QString::number(item.lastAccessedAt->secondsSince2001, 'f', 6)
                           : QStringLiteral("never")}
        .join(u'|');
}

void snapshotInto(const QMenu &menu, const QString &indent, QStringList &out) {
    shownMenu(menu);
    for (const QAction *action : menu.actions()) {
        QStringList parts{action->isSeparator() ? QStringLiteral("---") : action->text(),
                          action->toolTip(),
                          action->isEnabled() ? "on" : "off",
                          QString::number(action->icon().cacheKey()),
                          action->shortcut().toString(QKeySequence::PortableText),
                          action->font().toString()};
        if (auto item = StatusMenuBuilder::representedItem(action))
            parts << carried(*item);
        QMenu *submenu = openSubmenu(action);
        if (submenu)
            parts << "menu:" + submenu->title() << (submenu->toolTipsVisible() ? "tips" : "no tips")
                  << (submenu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, submenu)
                          ? "scrolls"
                          : "columns");
        out << indent + parts.join(u'\t');
        if (submenu)
            snapshotInto(*submenu, indent + "  ", out);
    }
}

} // namespace

QStringList menuSnapshot(const QMenu &menu) {
    QStringList out;
    snapshotInto(menu, QString(), out);
    return out;
}

QMenu *openSubmenu(const QAction *entry) {
    if (!entry)
        return nullptr;
    // The menu holding the entry shows first, as it does on screen.
    const auto holders = entry->associatedObjects();
    for (QObject *holder : holders)
        if (auto *menu = qobject_cast<QMenu *>(holder))
            shownMenu(*menu);
    QMenu *submenu = entry->menu();
    if (submenu)
        emit submenu->aboutToShow();
    return submenu;
}

QStringList describeMenu(const QMenu &menu) {
    QStringList out;
    describeInto(menu, QString(), out);
    return out;
}

BookmarkItem fixtureItem(const QString &name, const QString &command, const QString &icon) {
    return BookmarkItem{.name = name, .icon = icon, .command = command};
}

BookmarkFolder fixtureFolder(const QString &name, BookmarkList children, const QString &icon) {
    return BookmarkFolder{.name = name, .icon = icon, .children = std::move(children)};
}

// "empty" has no branch of its own: it reaches the last return, as does a misspelt name.
BookmarkList fixtureTree(const QString &name) {
    if (name == "one item")
        return {fixtureItem("A", "echo a")};
    if (name == "bad icons")
        return {fixtureItem("Empty icon", "", ""), fixtureItem("Misspelled", "ls", "termnal"),
                fixtureItem("Path", "pwd", "../../../etc/passwd"),
                fixtureFolder("No icon folder", {fixtureItem("In", "true")}, "")};
    if (name == "empty folder")
        return {fixtureFolder("F"), fixtureItem("After", "date")};
    if (name == "three deep")
        return {fixtureFolder("One", {fixtureFolder(
                                         "Two", {fixtureFolder("Three", {fixtureItem("Deep", "x")}),
                                                 fixtureItem("Mid", "y")})}),
                fixtureItem("Top", "z")};
    // In a QAction's text "&" marks a mnemonic and a tab starts the shortcut column, so these
    // names show whether user text is escaped.
    if (name == "user text")
        return {fixtureItem("R&D", "a && b\tc"), fixtureFolder("Tom & Jerry", {}),
                fixtureItem("Tab\there", "&&&")};
    return {};
}
