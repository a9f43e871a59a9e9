#pragma once

#include "core/BookmarkModel.h"
#include "shell/UpdateInfo.h"

#include <QFont>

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
// texts of the current language. Every build starts from an empty menu; nothing is
// patched.
class StatusMenuBuilder {
public:
    // Beyond these widths (in pixels of the entry's font) a name and a command line
    // are shortened in the middle, so a long one cannot make its menu as wide as the
    // screen; the entry's tooltip holds the whole text.
    static constexpr int titleWidth = 480;
    static constexpr int commandLineWidth = 360;

    // The texts are looked up during each build, so a build after a language switch
    // shows the new language. `target` must outlive the menus built.
    StatusMenuBuilder(const LocalizationManager &texts, StatusMenuTarget &target);

    // Empties a menu built earlier: its entries go at once, its submenus in a later
    // turn, since one of them may be on screen or delivering the click that led here.
    static void clear(QMenu &menu);

    // Fills an empty menu, top to bottom: the update entry and a separator when an
    // update is known; the tree, or "No Bookmarks"; a separator; Manage, Settings,
    // Feedback; a separator; Quit.
    void build(QMenu &menu, const BookmarkList &root, const std::optional<UpdateInfo> &update);

    // Appends entries for the nodes in list order: a bookmark gives its entry and a
    // greyed line with its command; a folder a submenu, recursively.
    void addNodes(const BookmarkList &nodes, QMenu &menu);

    // The copy of the bookmark a bookmark entry carries, as it was when the menu was
    // built; nothing for any other entry.
    static std::optional<BookmarkItem> representedItem(const QAction *action);

private:
    void addItem(const BookmarkItem &item, QMenu &menu);
    void addFolder(const BookmarkFolder &folder, QMenu &menu);

    void prepare(QMenu &menu) const;

    const LocalizationManager &m_texts;
    StatusMenuTarget &m_target;
    QFont m_titleFont;
    QFont m_commandFont;
    QObject *m_dispatcher = nullptr; // during build()
};
