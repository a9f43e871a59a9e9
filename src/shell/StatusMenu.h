#pragma once

#include "core/BookmarkModel.h"
#include "shell/UpdateInfo.h"

#include <QFont>

#include <memory>
#include <optional>

class LocalizationManager;
class QAction;
class QMenu;

// Where the status menu's entries lead. The application delegate is the one target;
// tests record the calls.
class StatusMenuTarget {
public:
    virtual ~StatusMenuTarget() = default;
    virtual void executeItem(const BookmarkItem &item) = 0;
    virtual void openUpdatePage() = 0;
    virtual void openManagement() = 0;
    virtual void openSettings() = 0;
    virtual void openFeedback() = 0;
    virtual void terminate() = 0;
};

// Builds the status menu from a bookmark tree, the known update (if any) and the
// texts of the current language, and keeps it up to date. A folder's menu is made
// when the menu holding its entry is about to show, and filled when it is about to
// show itself. A tray host that draws the menu reads folders from what they show,
// described to its exporter (DBusMenuSource), without any entries being made, so a
// large tree is never held as menu entries all at once. Bringing a
// menu up to date compares what its entries show (order, names, icons, commands,
// texts) with the new tree and touches only the entries that differ; folders not
// opened yet have no entries to compare. A run from the menu changes only a
// bookmark's count, which no entry shows, so it changes no entry, and a tray host is
// told of a change only when something it shows changed.
class StatusMenuBuilder {
public:
    // A tree the menu reads from in later turns too: a folder opened later is filled
    // from it as it is then.
    using Tree = std::shared_ptr<const BookmarkList>;

    // Beyond these widths (in pixels of the entry's font) a name and a command line
    // are shortened in the middle, so a long one cannot make its menu as wide as the
    // screen; the entry's tooltip holds the whole text.
    static constexpr int titleWidth = 480;
    static constexpr int commandLineWidth = 360;

    // The texts are looked up at each build and update, so one after a language
    // switch shows the new language. `target` must outlive the menus built.
    StatusMenuBuilder(const LocalizationManager &texts, StatusMenuTarget &target);

    // Empties a menu built earlier: its entries go at once, its submenus in a later
    // turn, since one of them may be on screen or delivering the click that led here.
    static void clear(QMenu &menu);

    // Fills an empty menu, top to bottom: the update entry and a separator when an
    // update is known; the tree, or "No Bookmarks"; a separator; Manage, Settings,
    // Feedback; a separator; Quit. The menu keeps a copy of `root`.
    void build(QMenu &menu, const BookmarkList &root, const std::optional<UpdateInfo> &update);

    // The same for a tree the menu shares instead of copying; or, for a menu filled
    // by build() or show() before, brings it up to date with `tree`, leaving every
    // entry that still shows the same (and its submenu, open or not) as it is. A
    // shared tree that changes must be shown again soon after, as the store's tree is
    // in the turn after every change; a folder opened in between fills from the
    // changed tree, which the update then finds there already.
    void show(QMenu &menu, Tree tree, const std::optional<UpdateInfo> &update);

    // The copy of the bookmark a bookmark entry carries, as it was in the tree when
    // the menu was last built or brought up to date; nothing for any other entry.
    static std::optional<BookmarkItem> representedItem(const QAction *action);

private:
    const LocalizationManager &m_texts;
    StatusMenuTarget &m_target;
};
