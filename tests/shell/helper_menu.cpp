#include "helper_menu.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>

namespace {

void describeInto(const QMenu &menu, const QString &indent, QStringList &out) {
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

} // namespace

QMenu *openSubmenu(const QAction *entry) {
    QMenu *submenu = entry ? entry->menu() : nullptr;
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
    if (name == "user text")
        return {fixtureItem("R&D", "a && b\tc"), fixtureFolder("Tom & Jerry", {}),
                fixtureItem("Tab\there", "&&&")};
    return {};
}
