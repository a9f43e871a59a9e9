#pragma once

#include "core/BookmarkModel.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The outline's context menus as plain entries, decided without widgets: the
// outline turns them into a menu and runs the chosen one.
namespace OutlineMenu {

enum class Action {
    addItem,        // into the folder `id`
    addFolder,      // into the folder `id`
    addItemRoot,    // no folder given
    addFolderRoot,  // no folder given
    duplicate,      // the bookmark `id`
    reveal,         // `path` in the file manager
    deleteNode,     // `id` with everything inside it
    deleteSelected, // every selected row
};

struct Entry {
    bool separator = false;
    const char *key = nullptr; // of the title in the string tables
    int count = 0;             // the number in the title of "ctx.deleteN"
    Action action = Action::addItem;
    std::optional<QUuid> id;
    QString path;

    // In the current language.
    QString title() const;
};

// Whether something is at a path: a file or a folder, taken literally.
using PathExists = std::function<bool(const QString &path)>;
bool fileExists(const QString &path);

// The file or folder a bookmark's `open` command names, when it exists now: not a
// URL, a path taken as written (no "~"), whatever the action type.
std::optional<QString> revealPath(const BookmarkItem &item, const PathExists &exists = fileExists);

// The menu of a right-click on `node` while `selectedRows` rows are selected.
std::vector<Entry> rowEntries(const BookmarkNode &node, int selectedRows,
                              const PathExists &exists = fileExists);
// The menu of a right-click where no row is.
std::vector<Entry> rootEntries();

} // namespace OutlineMenu
