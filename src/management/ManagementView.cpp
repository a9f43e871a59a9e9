/*
 * Ties the store, the two panels and the sheets together around one state. A panel's signal writes
 * that state, calls the store, or both; the store's announcement marks the tree copy stale, and
 * either way a render is queued. The render refreshes in order: the tree copy, the shown list
 * filtered from it, the panels, and last a sheet whose flag is up. Sheets and editors pass nodes
 * to the store, so their edits come back through the same announcement.
 */
#include "management/ManagementView.h"

#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/AddFolderSheet.h"
#include "management/AddItemSheet.h"
#include "management/BookmarkListPanel.h"
#include "management/DetailPanel.h"
#include "management/Sheet.h"
#include "shell/RootViews.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QSplitter>

namespace {
const QSize kSettingsSheetSize(500, 520);
constexpr int kListMinWidth = 220;
constexpr int kListMaxWidth = 340;
constexpr int kListInitialWidth = 260;
} // namespace

ManagementView::ManagementView(QWidget *parent) : ManagementView(BookmarkStore::shared(), parent) {}

ManagementView::ManagementView(BookmarkStore &store, QWidget *parent)
    : QWidget(parent), m_store(store) {
    m_state.lang = &LocalizationManager::shared();
    m_state.nodes = m_store.root();
    m_itemCount = m_store.totalItemCount();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_listPanel = new BookmarkListPanel(m_store, m_state, m_splitter);
    m_listPanel->setMinimumWidth(kListMinWidth);
    m_listPanel->setMaximumWidth(kListMaxWidth);
    m_detailPanel = new DetailPanel(m_store, m_splitter);
    m_splitter->addWidget(m_listPanel);
    m_splitter->addWidget(m_detailPanel);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kListInitialWidth, 10000});
    layout->addWidget(m_splitter);

    // Copied when it is next needed: a run of store calls (a multiple delete) then
    // copies the tree once, not once per call.
    connect(&m_store, &BookmarkStore::rootChanged, this, [this] {
        m_treeStale = true;
        scheduleRender();
    });
    connect(m_state.lang, &LocalizationManager::languageChanged, this,
            &ManagementView::scheduleRender);

    auto *panel = m_listPanel;
    connect(panel, &BookmarkListPanel::searchEdited, this, &ManagementView::setSearchText);
    connect(panel, &BookmarkListPanel::clearSearchClicked, this,
            [this] { setSearchText(QString()); });
    connect(panel, &BookmarkListPanel::addBookmarkClicked, this,
            [this] { tryAddItem(std::nullopt); });
    connect(panel, &BookmarkListPanel::addFolderClicked, this, &ManagementView::showAddFolderSheet);
    connect(panel, &BookmarkListPanel::deleteClicked, this, &ManagementView::deleteSelected);
    connect(panel, &BookmarkListPanel::settingsClicked, this, &ManagementView::showSettingsSheet);
    connect(panel, &BookmarkListPanel::addTargetChosen, this, &ManagementView::setAddTargetID);
    connect(panel, &BookmarkListPanel::selectionEdited, this, &ManagementView::setSelectedIDs);
    connect(panel, &BookmarkListPanel::addItemRequested, this, &ManagementView::onAddItem);
    connect(panel, &BookmarkListPanel::addFolderRequested, this, &ManagementView::onAddFolder);
    connect(panel, &BookmarkListPanel::deleteRequested, this, &ManagementView::onDelete);
    connect(m_detailPanel, &DetailPanel::deleteClicked, this, &ManagementView::deleteSelected);

    // Drawn at once, not queued, so the view is filled when the constructor returns. The shown
    // list starts out both stale and changed, so this pass works it out and hands it to the panel.
    render();
}

// Disconnected by hand because QObject drops its own connections only after this class's members
// are gone; a sheet destroyed in between would run sheetClosed on them.
ManagementView::~ManagementView() {
    // A sheet still open belongs to the window, not to this view: it goes with it.
    if (m_sheet)
        m_sheet->disconnect(this);
}

// ---- state writes ----

void ManagementView::setSelectedIDs(const QSet<QUuid> &ids) {
    // An unchanged set must not run the add-target rule again: it could replace a target chosen
    // since the last selection.
    if (ids == m_state.selectedIDs)
        return;
    // The rule reads the tree, and the render that would refresh the copy may still be pending.
    syncTree();
    m_state.selectedIDs = ids;
    m_state.addTargetID =
        ManagementRules::addTargetAfterSelection(ids, m_state.nodes, m_state.addTargetID);
    scheduleRender();
}

void ManagementView::setSearchText(const QString &text) {
    if (text == m_state.searchText)
        return;
    m_state.searchText = text;
    m_displayedStale = true;
    scheduleRender();
}

void ManagementView::setAddTargetID(const std::optional<QUuid> &folderID) {
    m_state.addTargetID = folderID;
    scheduleRender();
}

void ManagementView::tryAddItem(const std::optional<QUuid> &folderID) {
    if (folderID) {
        m_state.contextFolderID = folderID;
        m_state.showCtxAddItem = true;
    } else {
        m_state.showAddItem = true;
    }
    scheduleRender();
}

void ManagementView::showAddFolderSheet() {
    m_state.showAddFolder = true;
    scheduleRender();
}

void ManagementView::showSettingsSheet() {
    m_state.showSettings = true;
    scheduleRender();
}

// Being const, this cannot call syncTree, so it picks the fresher tree itself and is right even
// between a change and its render.
QString ManagementView::addTargetLabel() const {
    // A tree announced and not copied yet is the store's current one.
    const BookmarkList &nodes = m_treeStale ? m_store.root() : m_state.nodes;
    return ManagementRules::addTargetLabel(m_state.addTargetID, nodes);
}

void ManagementView::deleteSelected() {
    // The shown ids must match the latest tree and search text even if their render has not run.
    // With text just typed, the old ids would let a node that is now filtered out be deleted.
    syncDisplayed();
    // Worked out before the first call: each one changes the tree.
    const QList<QUuid> ids = ManagementRules::deletableIds(m_state.selectedIDs, m_shownIds);
    for (const QUuid &id : ids)
        m_store.remove(id);
    // Hidden nodes leave the selection too: with A, B and C selected and C filtered out, C stays
    // in the store but is no longer selected.
    setSelectedIDs({});
}

void ManagementView::onAddItem(const std::optional<QUuid> &folderID) {
    // tryAddItem serves only the case with a folder: without one it would raise the plain sheet,
    // which adds to the add target.
    if (folderID) {
        tryAddItem(folderID);
        return;
    }
    // The empty area's command adds at the top level, whatever the add target is.
    m_state.contextFolderID = std::nullopt;
    m_state.showCtxAddItem = true;
    scheduleRender();
}

void ManagementView::onAddFolder(const std::optional<QUuid> &folderID) {
    m_state.contextFolderID = folderID;
    m_state.showCtxAddFolder = true;
    scheduleRender();
}

void ManagementView::onDelete(const QSet<QUuid> &ids) {
    syncDisplayed();
    for (const QUuid &id : ManagementRules::deletableIds(ids, m_shownIds))
        m_store.remove(id);
    // The request need not match the selection: with A and B selected, a delete of B and C leaves
    // A selected.
    setSelectedIDs(m_state.selectedIDs - ids);
}

// ---- rendering ----

void ManagementView::scheduleRender() {
    // One queued call serves all changes made before it runs. Qt drops the call if the view is
    // destroyed first.
    if (m_renderPending)
        return;
    m_renderPending = true;
    QMetaObject::invokeMethod(this, &ManagementView::render, Qt::QueuedConnection);
}

void ManagementView::syncTree() {
    if (!m_treeStale)
        return;
    m_treeStale = false;
    // The store announces after it holds the new tree, so this is the tree announced.
    m_state.nodes = m_store.root();
    m_itemCount = m_store.totalItemCount();
    m_displayedStale = true;
}

void ManagementView::syncDisplayed() {
    // Goes first because a new tree marks the shown list stale; testing that flag earlier would
    // keep a list built from the old tree.
    syncTree();
    if (!m_displayedStale)
        return;
    m_displayedStale = false;
    m_displayed = ManagementRules::displayedNodes(m_state.nodes, m_state.searchText);
    m_shownIds = ManagementRules::allIds(m_displayed);
    // Kept apart from the stale flag because a delete also comes through here. It may refresh the
    // list between two renders, and the next render must still tell the panel that the list is
    // new.
    m_displayedChanged = true;
}

void ManagementView::render() {
    // Cleared before drawing, so a change made while the panels draw queues another render instead
    // of being lost.
    m_renderPending = false;
    syncDisplayed();

    const qsizetype deleteCount =
        ManagementRules::deletableIds(m_state.selectedIDs, m_shownIds).size();
    BookmarkListPanel::Derived derived;
    derived.displayed = &m_displayed;
    derived.displayedChanged = m_displayedChanged;
    derived.deleteCount = deleteCount;
    derived.addTargetLabel = ManagementRules::addTargetLabel(m_state.addTargetID, m_state.nodes);
    derived.itemCount = m_itemCount;
    m_listPanel->render(derived);
    m_displayedChanged = false;

    renderDetail(deleteCount);
    presentPendingSheet();
}

void ManagementView::renderDetail(qsizetype deleteCount) {
    using Kind = ManagementRules::DetailChoice::Kind;
    const auto choice = ManagementRules::detailChoice(m_state.selectedIDs, m_state.nodes);
    m_detailPanel->retranslate();
    switch (choice.kind) {
    case Kind::empty:
        m_detailPanel->showEmpty();
        break;
    case Kind::multiple:
        m_detailPanel->showMultiple(deleteCount);
        break;
    case Kind::folder: {
        // The editor's callback holds the store and not this view, so it needs nothing of the view
        // when it runs, but the store must outlive it.
        BookmarkStore *store = &m_store;
        m_detailPanel->showFolder(*choice.node->folder(), [store](const BookmarkFolder &folder) {
            store->update(BookmarkNode(folder));
        });
        break;
    }
    case Kind::item: {
        BookmarkStore *store = &m_store;
        m_detailPanel->showItem(*choice.node->item(), [store](const BookmarkItem &item) {
            store->update(BookmarkNode(item));
        });
        break;
    }
    }
}

// ---- sheets ----

bool &ManagementView::flag(Sheet sheet) {
    switch (sheet) {
    case Sheet::addItem:
        return m_state.showAddItem;
    case Sheet::addFolder:
        return m_state.showAddFolder;
    case Sheet::ctxAddItem:
        return m_state.showCtxAddItem;
    case Sheet::ctxAddFolder:
        return m_state.showCtxAddFolder;
    case Sheet::settings:
    case Sheet::none:
        break;
    }
    // A reference has to be returned for none as well, so it shares the settings flag. Callers
    // pass a real sheet: the search for a pending one leaves none out.
    return m_state.showSettings;
}

void ManagementView::insertNode(BookmarkNode node, const std::optional<QUuid> &folderID) {
    m_store.insert(std::move(node), folderID);
}

void ManagementView::presentPendingSheet() {
    // One sheet at a time; a flag raised meanwhile waits for the open one to close.
    if (m_sheet)
        return;
    Sheet kind = Sheet::none;
    // The order is the priority. With addFolder and settings both raised, the folder sheet opens
    // first; the settings flag stays up and is found by the render that sheetClosed queues.
    for (Sheet candidate : {Sheet::addItem, Sheet::addFolder, Sheet::ctxAddItem,
                            Sheet::ctxAddFolder, Sheet::settings})
        if (flag(candidate)) {
            kind = candidate;
            break;
        }
    if (kind == Sheet::none)
        return;

    // The folder a sheet adds to is read when its Add runs, not when it opens.
    const QPointer<ManagementView> self(this);
    QWidget *content = nullptr;
    QSize size;
    switch (kind) {
    case Sheet::addItem:
        content = new AddItemSheet([self](const BookmarkItem &item) {
            if (self)
                self->insertNode(BookmarkNode(item), self->m_state.addTargetID);
        });
        size = AddItemSheet::sheetSize();
        break;
    case Sheet::addFolder:
        content = new AddFolderSheet([self](const BookmarkFolder &folder) {
            if (self)
                self->insertNode(BookmarkNode(folder), self->m_state.addTargetID);
        });
        size = AddFolderSheet::sheetSize();
        break;
    case Sheet::ctxAddItem:
        content = new AddItemSheet([self](const BookmarkItem &item) {
            if (self)
                self->insertNode(BookmarkNode(item), self->m_state.contextFolderID);
        });
        size = AddItemSheet::sheetSize();
        break;
    case Sheet::ctxAddFolder:
        content = new AddFolderSheet([self](const BookmarkFolder &folder) {
            if (self)
                self->insertNode(BookmarkNode(folder), self->m_state.contextFolderID);
        });
        size = AddFolderSheet::sheetSize();
        break;
    case Sheet::settings:
        content = makeSettingsSheet();
        size = kSettingsSheetSize;
        break;
    case Sheet::none:
        return;
    }
    // Set before the dialog is made, since sheetClosed ignores a kind that is not the current one,
    // also when called just below.
    m_sheetKind = kind;
    m_sheet = presentSheet(window(), content, size);
    if (!m_sheet) {
        sheetClosed(kind);
        return;
    }
    // Closing the dialog sends finished; a dialog destroyed along with its window may send only
    // destroyed. Both lead to sheetClosed, and whichever comes first disconnects the sheet and
    // resets the kind, so the other does nothing.
    connect(m_sheet, &QDialog::finished, this, [this, kind] { sheetClosed(kind); });
    connect(m_sheet, &QObject::destroyed, this, [this, kind] { sheetClosed(kind); });
}

void ManagementView::sheetClosed(Sheet sheet) {
    if (m_sheetKind != sheet)
        return;
    // Lowered before the next render, which would otherwise open the same sheet again.
    flag(sheet) = false;
    m_sheetKind = Sheet::none;
    if (m_sheet) {
        m_sheet->disconnect(this);
        // A closed dialog is deleted in a later turn, so the pointer is cleared here. Otherwise
        // the queued render could take the sheet as still open and leave a waiting one unopened.
        m_sheet = nullptr;
    }
    scheduleRender();
}
