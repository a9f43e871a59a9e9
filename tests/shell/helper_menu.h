#pragma once

#include "core/BookmarkModel.h"
#include "shell/StatusMenu.h"

#include <QStringList>

class QAction;
class QMenu;

// One line per entry, submenus indented by two blanks under their entry:
//   "---"                         a separator
//   "Title [off] [icon] [Ctrl+,] [item] [mono] >"
// [off] disabled, [icon] has an image, [key] its shortcut, [item] carries a bookmark,
// [mono] the command line's small fixed-pitch font, ">" opens a submenu. The title
// is the entry's raw text, so escaping shows ("R&&D").
// Submenus are opened as the user opens them (they fill themselves then).
QStringList describeMenu(const QMenu &menu);

// Everything an entry shows or carries, one line per entry in menu order, submenus
// opened as the user opens them and indented under their entry: title, tooltip,
// enabled, icon, shortcut, font, the carried bookmark whole, and a submenu's title
// and whether it scrolls and shows tooltips. Two menus that agree here look and act
// the same.
QStringList menuSnapshot(const QMenu &menu);

// Opens the submenu of a folder entry as pointing at the entry does, so it fills
// itself; null for an entry without one.
QMenu *openSubmenu(const QAction *entry);

// Records what the menu's entries ask for.
class RecordingTarget : public StatusMenuTarget {
public:
    void executeItem(const BookmarkItem &item) override {
        calls << "execute";
        items.push_back(item);
    }
    void openUpdatePage() override { calls << "update"; }
    void openManagement() override { calls << "manage"; }
    void openSettings() override { calls << "settings"; }
    void openFeedback() override { calls << "feedback"; }
    void terminate() override { calls << "quit"; }

    QStringList calls;
    std::vector<BookmarkItem> items;
};

// Small trees for the menu tests.
BookmarkItem fixtureItem(const QString &name, const QString &command,
                         const QString &icon = QStringLiteral("terminal"));
BookmarkFolder fixtureFolder(const QString &name, BookmarkList children = {},
                             const QString &icon = QStringLiteral("folder"));
// The tree named `name`: "empty", "one item", "bad icons", "empty folder",
// "three deep", "user text".
BookmarkList fixtureTree(const QString &name);
