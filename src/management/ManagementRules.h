#pragma once

#include "core/BookmarkModel.h"
#include "core/TreeFunctions.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class LocalizationManager;

// The management window's view state, shared by its list panel and detail panel.
// An absent folder id means the top level.
struct ManagementState {
    LocalizationManager *lang = nullptr; // observed only: a change re-renders the window
    BookmarkList nodes;                  // the window's copy of the store's whole tree
    QSet<QUuid> selectedIDs;
    std::optional<QUuid> addTargetID; // serves the toolbar's add buttons
    QString searchText;
    bool showAddItem = false;
    bool showAddFolder = false;
    bool showSettings = false;
    std::optional<QUuid> contextFolderID; // serves the outline's add commands
    bool showCtxAddItem = false;
    bool showCtxAddFolder = false;
};

// The window's decisions, as plain functions of the state, so they can be checked
// without widgets.
namespace ManagementRules {

// The add target after the selection changed to `selection`: the top level for an
// empty selection, unchanged for two or more, else the selected folder itself or the
// folder directly holding the selected node.
std::optional<QUuid> addTargetAfterSelection(const QSet<QUuid> &selection,
                                             const BookmarkList &nodes,
                                             const std::optional<QUuid> &current);

// What the detail panel shows.
struct DetailChoice {
    enum class Kind { empty, multiple, folder, item };
    Kind kind = Kind::empty;
    std::optional<BookmarkNode> node; // the folder or item to edit
};
DetailChoice detailChoice(const QSet<QUuid> &selection, const BookmarkList &nodes);

// The list the outline shows: the whole tree, or the filter's result for a query
// taken exactly as typed.
BookmarkList displayedNodes(const BookmarkList &nodes, const QString &searchText);
// Every id of a list and of everything inside it.
QSet<QUuid> allIds(const BookmarkList &nodes);
// The selected ids a delete acts on: those shown in the list (at any depth), in the
// selection's own order. Ids hidden by the search, or gone from the tree, are left out.
QList<QUuid> deletableIds(const QSet<QUuid> &selection, const QSet<QUuid> &shownIds);

// The text shown in place of an empty list.
QString emptyListText(const QString &searchText);
// The "Add to:" button's text: the target folder's own name, or the top level's name
// when there is no target or its folder has left the tree.
QString addTargetLabel(const std::optional<QUuid> &addTargetID, const BookmarkList &nodes);
// The delete button's help text for `count` nodes to delete.
QString deleteHelpText(qsizetype count);
// A row of the "Add to:" menu as it reads: two blanks per level, then the name.
QString folderRowTitle(const FolderOption &option);

} // namespace ManagementRules
