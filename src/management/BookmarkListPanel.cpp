#include "management/BookmarkListPanel.h"

#include "controls/BookmarkOutlineView.h"
#include "core/AccessibleTexts.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/ManagementLook.h"
#include "platform/MenuStyle.h"
#include "platform/MenuText.h"
#include "platform/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ManagementLook;

namespace {

constexpr int kSymbolSize = 14;

// A width of 0 leaves the button its natural width; otherwise 6 pixels are added around it, so 16
// becomes 22 and 20 becomes 26. With TabFocus the keyboard can reach the button, while a click
// leaves the focus where it was.
QToolButton *symbolButton(const QString &objectName, int width, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    if (width > 0)
        button->setFixedWidth(width + 6);
    return button;
}

// A symbol button's tooltip is also the name a screen reader speaks for it.
void setToolTipText(QWidget *widget, const QString &text) {
    if (widget->toolTip() != text)
        widget->setToolTip(text);
    if (widget->accessibleName() != text)
        widget->setAccessibleName(text);
}

} // namespace

BookmarkListPanel::BookmarkListPanel(BookmarkStore &store, const ManagementState &state,
                                     QWidget *parent)
    : QWidget(parent), m_store(store), m_state(state) {
    // Must come first: the symbols and the connections below use the widgets created here.
    buildLayout();
    drawSymbols();

    connect(m_search, &QLineEdit::textEdited, this, &BookmarkListPanel::searchEdited);
    connect(m_clear, &QToolButton::clicked, this, &BookmarkListPanel::clearSearchClicked);
    connect(m_add, &QToolButton::clicked, this, &BookmarkListPanel::addBookmarkClicked);
    connect(m_addFolder, &QToolButton::clicked, this, &BookmarkListPanel::addFolderClicked);
    connect(m_delete, &QToolButton::clicked, this, &BookmarkListPanel::deleteClicked);
    connect(m_settings, &QToolButton::clicked, this, &BookmarkListPanel::settingsClicked);
    // The rows are made when the menu opens, from the tree as it is then.
    connect(m_addToMenu, &QMenu::aboutToShow, this, &BookmarkListPanel::fillAddToMenu);
}

void BookmarkListPanel::buildLayout() {
    const QFont base = font();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Search bar on the control background.
    auto *searchBar = new QWidget(this);
    searchBar->setAutoFillBackground(true);
    {
        QPalette palette = searchBar->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Base));
        searchBar->setPalette(palette);
    }
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(12, 8, 12, 8);
    searchRow->setSpacing(6);
    m_searchSymbol = new QLabel(searchBar);
    m_searchSymbol->setFixedSize(kSymbolSize, kSymbolSize);
    searchRow->addWidget(m_searchSymbol);
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFrame(false);
    {
        QPalette palette = m_search->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(palette);
    }
    searchRow->addWidget(m_search, 1);
    m_clear = symbolButton(QStringLiteral("clearSearch"), 0, searchBar);
    m_clear->setVisible(false);
    searchRow->addWidget(m_clear);
    root->addWidget(searchBar);
    root->addWidget(divider(this));

    // The outline, or the note centred in the free space.
    auto *listArea = new QWidget(this);
    m_listArea = new QVBoxLayout(listArea);
    m_listArea->setContentsMargins(0, 0, 0, 0);
    m_listArea->setSpacing(0);
    m_emptyBox = new QWidget(listArea);
    auto *emptyLayout = new QVBoxLayout(m_emptyBox);
    emptyLayout->addStretch(1);
    m_emptyText = plainLabel(QStringLiteral("emptyText"), m_emptyBox);
    m_emptyText->setFont(ManagementLook::font(base, TextStyle::caption));
    m_emptyText->setAlignment(Qt::AlignCenter);
    setTextColor(m_emptyText, secondary(this));
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    m_listArea->addWidget(m_emptyBox);
    m_emptyBox->setVisible(false);
    root->addWidget(listArea, 1);
    root->addWidget(divider(this));

    // Toolbar.
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 6, 10, 6);
    toolbar->setSpacing(6);
    m_add = symbolButton(QStringLiteral("addBookmark"), 16, this);
    m_addFolder = symbolButton(QStringLiteral("addFolder"), 20, this);
    m_delete = symbolButton(QStringLiteral("deleteSelected"), 16, this);
    m_delete->setVisible(false);
    m_settings = symbolButton(QStringLiteral("settings"), 0, this);
    m_count = plainLabel(QStringLiteral("count"), this);
    m_count->setFont(ManagementLook::font(base, TextStyle::caption));
    setTextColor(m_count, secondary(this));
    toolbar->addWidget(m_add);
    toolbar->addWidget(m_addFolder);
    toolbar->addWidget(m_delete);
    toolbar->addStretch(1);
    toolbar->addWidget(m_settings);
    toolbar->addWidget(m_count);
    root->addLayout(toolbar);

    // "Add to:" row.
    auto *addTo = new QHBoxLayout;
    addTo->setContentsMargins(10, 0, 10, 8);
    addTo->setSpacing(4);
    m_addToSymbol = new QLabel(this);
    m_addToText = plainLabel(QStringLiteral("addToText"), this);
    m_addToText->setFont(ManagementLook::font(base, TextStyle::caption));
    setTextColor(m_addToText, secondary(this));
    m_addToButton = new QToolButton(this);
    m_addToButton->setObjectName(QStringLiteral("addToMenu"));
    m_addToButton->setAutoRaise(true);
    m_addToButton->setPopupMode(QToolButton::InstantPopup);
    m_addToButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The chevron follows the text.
    m_addToButton->setLayoutDirection(Qt::RightToLeft);
    m_addToButton->setIconSize(QSize(8, 8));
    m_addToButton->setFont(ManagementLook::font(base, TextStyle::caption));
    m_addToButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    setTextColor(m_addToButton, accent(this));
    m_addToButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_addToMenu = new QMenu(m_addToButton);
    m_addToMenu->setLayoutDirection(Qt::LeftToRight);
    // A big tree scrolls in one column, its indentation kept readable, within the screen.
    m_addToMenu->setStyle(MenuStyle::scrolling());
    m_addToButton->setMenu(m_addToMenu);
    // The button shows only the folder; the text before it says what the folder is for.
    m_addToText->setBuddy(m_addToButton);
    addTo->addWidget(m_addToSymbol);
    addTo->addWidget(m_addToText);
    addTo->addWidget(m_addToButton);
    addTo->addStretch(1);
    root->addLayout(addTo);
}

// The label pixmaps are fixed at the pixel ratio and colours of the moment, so a change in either
// shows only after another call. buildLayout() must have run.
void BookmarkListPanel::drawSymbols() {
    const qreal ratio = devicePixelRatioF();
    const QColor dim = secondary(this);
    m_searchSymbol->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), kSymbolSize, dim, ratio));
    m_clear->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), dim));
    m_add->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    m_addFolder->setIcon(SymbolIcons::icon(QStringLiteral("folder.badge.plus")));
    m_delete->setIcon(SymbolIcons::icon(QStringLiteral("minus")));
    m_settings->setIcon(SymbolIcons::icon(QStringLiteral("gearshape"), dim));
    m_addToSymbol->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("arrow.turn.down.right"), 10, dim, ratio));
    m_addToButton->setIcon(
        SymbolIcons::icon(QStringLiteral("chevron.up.chevron.down"), accent(this)));
}

void BookmarkListPanel::render(const Derived &derived) {
    // Search field: the window's text, set silently (textEdited is for the user only).
    if (m_search->text() != m_state.searchText)
        m_search->setText(m_state.searchText);
    if (m_search->placeholderText() != L("search.placeholder")) {
        m_search->setPlaceholderText(L("search.placeholder"));
        m_search->setAccessibleName(L("search.placeholder"));
    }
    m_clear->setVisible(!m_state.searchText.isEmpty());
    if (m_clear->accessibleName() != AccessibleTexts::clearSearch())
        m_clear->setAccessibleName(AccessibleTexts::clearSearch());

    // The outline exists only while there is something to list; a new one starts
    // with its rows collapsed.
    const BookmarkList &displayed = *derived.displayed;
    // A search shows its hits from the top; once it is cleared, the list comes back
    // as it was before it began: its folders open again, at the same top row (or at
    // the top).
    const bool searching = !m_state.searchText.isEmpty();
    const bool searchBegins = searching && !m_searching;
    const bool searchEnds = !searching && m_searching;
    m_searching = searching;
    if (searchBegins)
        m_placeBeforeSearch = m_outline ? m_outline->place() : BookmarkOutlineView::Place{};
    if (displayed.empty()) {
        dropOutline();
        setText(m_emptyText, ManagementRules::emptyListText(m_state.searchText));
        m_emptyBox->setVisible(true);
    } else {
        m_emptyBox->setVisible(false);
        if (!m_outline) {
            makeOutline();
            m_outline->setNodes(displayed);
        } else if (derived.displayedChanged) {
            m_outline->setNodes(displayed);
        }
        if (m_shownSelection != m_state.selectedIDs || derived.displayedChanged) {
            m_shownSelection = m_state.selectedIDs;
            m_outline->setSelectedIds(m_shownSelection);
        }
        if (searchEnds)
            m_outline->restorePlace(m_placeBeforeSearch);
    }

    // Toolbar.
    setToolTipText(m_add, L("btn.addBookmark.help"));
    setToolTipText(m_addFolder, L("btn.addFolder.help"));
    m_delete->setVisible(!m_state.selectedIDs.isEmpty());
    setToolTipText(m_delete, ManagementRules::deleteHelpText(derived.deleteCount));
    setToolTipText(m_settings, L("settings.title"));
    setText(m_count, Lf("footer.count", derived.itemCount));

    // "Add to:" row: a folder name is shown as typed, "&" included.
    setText(m_addToText, L("footer.addTo"));
    const QString label = MenuText::plain(derived.addTargetLabel);
    if (m_addToButton->text() != label)
        m_addToButton->setText(label);
}

void BookmarkListPanel::fillAddToMenu() {
    // Also deletes the rows the menu owns, and their connections with them, so reopening does not
    // pile up duplicates.
    m_addToMenu->clear();
    QAction *root = m_addToMenu->addAction(SymbolIcons::menuIcon(QStringLiteral("house")),
                                           MenuText::plain(L("location.root")));
    // No id stands for the top level; the folder rows below send their own id.
    connect(root, &QAction::triggered, this, [this] { emit addTargetChosen(std::nullopt); });
    m_addToMenu->addSeparator();
    const QIcon folderIcon = SymbolIcons::menuIcon(QStringLiteral("folder"));
    // Read from the state's nodes and not from the displayed list, so the choice of folders does
    // not depend on what the outline shows.
    for (const FolderOption &option : allFolderOptions(m_state.nodes)) {
        QAction *row = m_addToMenu->addAction(
            folderIcon, MenuText::plain(ManagementRules::folderRowTitle(option)));
        // Copied for the lambda, which runs long after the loop variable is gone.
        const QUuid id = option.id;
        connect(row, &QAction::triggered, this, [this, id] { emit addTargetChosen(id); });
    }
}

void BookmarkListPanel::makeOutline() {
    m_outline = new BookmarkOutlineView(m_store, this);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_listArea->insertWidget(0, m_outline, 1);
    // Right after the search, as it is shown, however late it is made.
    QWidget::setTabOrder(m_clear, m_outline);
    m_shownSelection.clear();
    connect(m_outline, &BookmarkOutlineView::selectedIdsEdited, this,
            &BookmarkListPanel::selectionEdited);
    connect(m_outline, &BookmarkOutlineView::addItemRequested, this,
            &BookmarkListPanel::addItemRequested);
    connect(m_outline, &BookmarkOutlineView::addFolderRequested, this,
            &BookmarkListPanel::addFolderRequested);
    connect(m_outline, &BookmarkOutlineView::deleteRequested, this,
            &BookmarkListPanel::deleteRequested);
}

void BookmarkListPanel::dropOutline() {
    if (!m_outline)
        return;
    BookmarkOutlineView *outline = m_outline;
    // Cleared at once, so a render before the delayed deletion makes a new outline and does not
    // touch the old one.
    m_outline = nullptr;
    // Its own signal may still be on the stack: it goes once control returns.
    disconnect(outline, nullptr, this, nullptr);
    // A hidden widget takes no space in the layout, so the note gets the whole area before the
    // outline is deleted.
    outline->hide();
    outline->deleteLater();
}
