#pragma once

#include "controls/BookmarkOutlineView.h"
#include "management/ManagementRules.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

class BookmarkStore;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The management window's left pane: search field, outline (or a note when the
// shown list is empty), toolbar and "Add to:" menu. It keeps no state of its own:
// render() draws it from the window's state, and every user action comes out as a
// signal for the window to turn into a state change.
//
// Children carry object names for tests: "searchField", "clearSearch", "emptyText",
// "addBookmark", "addFolder", "deleteSelected", "settings", "count", "addToText",
// "addToMenu".
class BookmarkListPanel : public QWidget {
    Q_OBJECT
public:
    BookmarkListPanel(BookmarkStore &store, const ManagementState &state,
                      QWidget *parent = nullptr);

    // What render() needs besides the state, worked out by the window.
    struct Derived {
        const BookmarkList *displayed = nullptr;
        bool displayedChanged = false; // the outline is given the list again
        qsizetype deleteCount = 0;     // selected nodes a delete would remove
        QString addTargetLabel;
        qint64 itemCount = 0;
    };
    void render(const Derived &derived);

    // The outline while the shown list is not empty, else null.
    BookmarkOutlineView *outline() const { return m_outline; }
    QMenu *addToMenu() const { return m_addToMenu; }

signals:
    void searchEdited(const QString &text);
    void clearSearchClicked();
    void addBookmarkClicked();
    void addFolderClicked();
    void deleteClicked();
    void settingsClicked();
    void addTargetChosen(const std::optional<QUuid> &folderID);
    // From the outline.
    void selectionEdited(const QSet<QUuid> &ids);
    void addItemRequested(const std::optional<QUuid> &folderID);
    void addFolderRequested(const std::optional<QUuid> &folderID);
    void deleteRequested(const QSet<QUuid> &ids);

private:
    void buildLayout();
    void drawSymbols();
    void fillAddToMenu();
    void makeOutline();
    void dropOutline();

    BookmarkStore &m_store;
    const ManagementState &m_state;

    QLineEdit *m_search = nullptr;
    QLabel *m_searchSymbol = nullptr;
    QToolButton *m_clear = nullptr;
    QVBoxLayout *m_listArea = nullptr;
    QWidget *m_emptyBox = nullptr;
    QLabel *m_emptyText = nullptr;
    QPointer<BookmarkOutlineView> m_outline;
    QSet<QUuid> m_shownSelection; // last selection handed to the outline
    bool m_searching = false;
    BookmarkOutlineView::Place m_placeBeforeSearch; // where the list was when the search began
    QToolButton *m_add = nullptr;
    QToolButton *m_addFolder = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_settings = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_addToSymbol = nullptr;
    QLabel *m_addToText = nullptr;
    QToolButton *m_addToButton = nullptr;
    QMenu *m_addToMenu = nullptr;
};
