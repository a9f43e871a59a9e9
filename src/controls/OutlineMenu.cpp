/*
 * Menus are built as vectors in the order their entries are pushed. rowEntries chooses by the
 * node's kind and the number of selected rows, and asks revealPath whether a bookmark's command
 * names something on disk. Entries hold a string key, which title() looks up only when called.
 */
#include "controls/OutlineMenu.h"

#include "core/Localization.h"
#include "core/OpenCommand.h"

#include <QFileInfo>

namespace OutlineMenu {

namespace {

Entry entry(const char *key, Action action, std::optional<QUuid> id = std::nullopt) {
    return Entry{.key = key, .action = action, .id = std::move(id)};
}

Entry separator() {
    return Entry{.separator = true};
}

} // namespace

QString Entry::title() const {
    if (separator || !key)
        return {};
    // Only this title is formatted with a number; count is ignored for the other actions.
    if (action == Action::deleteSelected)
        return Lf(key, count);
    return L(key);
}

bool fileExists(const QString &path) {
    return QFileInfo::exists(path);
}

std::optional<QString> revealPath(const BookmarkItem &item, const PathExists &exists) {
    const auto config = OpenCommandParser::parse(item.command);
    if (!config || config->kind == OpenTargetKind::url || config->path.isEmpty())
        return std::nullopt;
    // Checked last, so the callback never runs for a URL or an empty path.
    if (!exists(config->path))
        return std::nullopt;
    return config->path;
}

std::vector<Entry> rowEntries(const BookmarkNode &node, int selectedRows,
                              const PathExists &exists) {
    std::vector<Entry> entries;
    const QUuid id = node.id();
    if (node.isFolder()) {
        entries.push_back(entry("ctx.addBookmarkHere", Action::addItem, id));
        entries.push_back(entry("ctx.addSubfolder", Action::addFolder, id));
        entries.push_back(separator());
    }
    const int n = selectedRows;
    // A count of 0 is treated like 1: the menu then concerns the clicked node alone.
    if (const auto *item = node.item(); item && n < 2) {
        entries.push_back(entry("ctx.duplicate", Action::duplicate, id));
        if (auto path = revealPath(*item, exists)) {
            Entry reveal = entry("revealInFinder", Action::reveal);
            reveal.path = *path;
            entries.push_back(reveal);
        }
        entries.push_back(separator());
    }
    if (n < 2) {
        const auto *folder = node.folder();
        const bool withContents = folder && !folder->children.empty();
        entries.push_back(
            entry(withContents ? "ctx.deleteFolder" : "ctx.delete", Action::deleteNode, id));
    } else {
        // Carries no id, since it acts on the selection. With 3 rows selected, a folder gives the
        // two add entries, a separator and this one with count 3.
        Entry all = entry("ctx.deleteN", Action::deleteSelected);
        all.count = n;
        entries.push_back(all);
    }
    return entries;
}

std::vector<Entry> rootEntries() {
    return {entry("ctx.addBookmarkRoot", Action::addItemRoot),
            entry("ctx.addFolder", Action::addFolderRoot)};
}

} // namespace OutlineMenu
