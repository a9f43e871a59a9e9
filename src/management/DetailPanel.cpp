/*
 * Switches the pane between three stacked pages: a note for no selection, a count with a delete
 * button for several nodes, and a page holding at most one editor. showFolder() and showItem()
 * compare the node with the remembered kind, id and copy to decide whether to leave the open
 * editor alone, refresh it or replace it through setEditor(). Showing either of the other pages
 * drops the editor first. The pages are built once, without texts, and retranslate() fills them in
 * afterwards.
 */
#include "management/DetailPanel.h"

#include "core/Localization.h"
#include "management/BookmarkEditView.h"
#include "management/FolderEditView.h"
#include "management/ManagementLook.h"
#include "platform/SymbolIcons.h"

// The editor's header uses the whole dialog type.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ManagementLook;

namespace {
constexpr int kBigSymbolSize = 44;
const QColor kDestructiveRed(255, 59, 48);
} // namespace

DetailPanel::DetailPanel(BookmarkStore &store, QWidget *parent)
    : QStackedWidget(parent), m_store(store) {
    setMinimumWidth(360);
    buildEmptyView();
    buildMultiView();
    m_editorPage = new QWidget(this);
    m_editorPage->setObjectName(QStringLiteral("editorPage"));
    auto *editorLayout = new QVBoxLayout(m_editorPage);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    addWidget(m_emptyView);
    addWidget(m_multiView);
    addWidget(m_editorPage);
    setCurrentWidget(m_emptyView);
    // Must follow both build functions, since it writes to the labels and the button they create.
    // The count is still 0 here.
    retranslate();
}

void DetailPanel::buildEmptyView() {
    m_emptyView = new QWidget(this);
    m_emptyView->setObjectName(QStringLiteral("emptyView"));
    auto *layout = new QVBoxLayout(m_emptyView);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("sidebar.left"), kBigSymbolSize,
                                  secondary(this, 0.35), m_emptyView));
    m_emptyTitle = plainLabel(QStringLiteral("emptyTitle"), m_emptyView);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    setTextColor(m_emptyTitle, secondary(this));
    layout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel(QStringLiteral("emptyHint"), m_emptyView);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setFont(ManagementLook::font(font(), TextStyle::caption));
    setTextColor(m_emptyHint, secondary(this, 0.6));
    layout->addWidget(m_emptyHint);
    layout->addStretch(1);
}

void DetailPanel::buildMultiView() {
    m_multiView = new QWidget(this);
    m_multiView->setObjectName(QStringLiteral("multiView"));
    auto *layout = new QVBoxLayout(m_multiView);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("checkmark.circle"), kBigSymbolSize,
                                  secondary(this, 0.4), m_multiView));
    m_multiCount = plainLabel(QStringLiteral("multiCount"), m_multiView);
    m_multiCount->setAlignment(Qt::AlignCenter);
    m_multiCount->setFont(ManagementLook::font(font(), TextStyle::title3));
    setTextColor(m_multiCount, secondary(this));
    layout->addWidget(m_multiCount);
    m_multiDelete = new QPushButton(m_multiView);
    m_multiDelete->setObjectName(QStringLiteral("multiDelete"));
    // An auto-default button in a dialog would react to a plain Return, which is too easy a way to
    // delete.
    m_multiDelete->setAutoDefault(false);
    m_multiDelete->setIcon(SymbolIcons::icon(QStringLiteral("trash"), Qt::white));
    // A filled red button.
    WidgetKit::makeFilled(m_multiDelete, kDestructiveRed);
    // The button stays where it is while the view goes: the window changes the
    // panel in a later turn than the click.
    connect(m_multiDelete, &QPushButton::clicked, this, &DetailPanel::deleteClicked);
    layout->addWidget(m_multiDelete, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

// Uses the stored count, so a language change keeps the number: after showMultiple(3) both the
// label and the button are formatted with 3 again.
void DetailPanel::retranslate() {
    setText(m_emptyTitle, L("detail.empty"));
    setText(m_emptyHint, L("detail.emptyHint"));
    setText(m_multiCount, Lf("detail.nSelected", qint64(m_count)));
    WidgetKit::setButtonText(m_multiDelete, Lf("detail.deleteN", qint64(m_count)));
}

void DetailPanel::showEmpty() {
    dropEditor();
    setCurrentWidget(m_emptyView);
}

void DetailPanel::showMultiple(qsizetype count) {
    dropEditor();
    // Stored before retranslate(), which reads it for both texts.
    m_count = count;
    m_multiDelete->setEnabled(count > 0);
    retranslate();
    setCurrentWidget(m_multiView);
}

void DetailPanel::showFolder(const BookmarkFolder &folder,
                             const std::function<void(const BookmarkFolder &)> &onSave) {
    // The kind is checked as well as the id because the static_cast below relies on it. If the
    // editor was destroyed elsewhere, the QPointer is null and a new one is built.
    if (m_editor && m_editorKind == EditorKind::folder && m_editorId == folder.id) {
        // An equal copy leaves the editor untouched, so repeated calls with an unchanged folder
        // cost only the comparison.
        if (!m_editorSource || !(*m_editorSource == BookmarkNode(folder))) {
            m_editorSource = BookmarkNode(folder);
            static_cast<FolderEditView *>(m_editor.data())->setSourceFolder(folder);
        }
    } else {
        // `onSave` is taken only here. Later calls for the same folder keep the first callback, so
        // it must stay valid as long as the editor does.
        setEditor(new FolderEditView(folder, onSave, m_store), EditorKind::folder, folder.id);
        // Set after setEditor(), which clears the remembered copy on its way through dropEditor().
        m_editorSource = BookmarkNode(folder);
    }
    setCurrentWidget(m_editorPage);
}

void DetailPanel::showItem(const BookmarkItem &item,
                           const std::function<void(const BookmarkItem &)> &onSave) {
    // Works as in showFolder(), with the kind guarding the cast to the bookmark editor.
    if (m_editor && m_editorKind == EditorKind::item && m_editorId == item.id) {
        if (!m_editorSource || !(*m_editorSource == BookmarkNode(item))) {
            m_editorSource = BookmarkNode(item);
            static_cast<BookmarkEditView *>(m_editor.data())->setSourceItem(item);
        }
    } else {
        setEditor(new BookmarkEditView(item, onSave, m_store), EditorKind::item, item.id);
        m_editorSource = BookmarkNode(item);
    }
    setCurrentWidget(m_editorPage);
}

void DetailPanel::setEditor(QWidget *editor, EditorKind kind, const QUuid &id) {
    dropEditor();
    m_editor = editor;
    m_editorKind = kind;
    m_editorId = id;
    // The editor arrives without a parent; adding it to the page's layout makes the page its
    // owner.
    m_editorPage->layout()->addWidget(editor);
}

void DetailPanel::dropEditor() {
    if (!m_editor) {
        // The id and the copy may keep old values here, as they are read only once m_editor is
        // found to be set.
        m_editorKind = EditorKind::none;
        return;
    }
    QWidget *old = m_editor;
    // The members are cleared before the old widget is touched, so code that runs while it hides
    // already sees no open editor.
    m_editor = nullptr;
    m_editorKind = EditorKind::none;
    m_editorId = QUuid();
    m_editorSource.reset();
    // Not deleted at once: the change may come from inside one of its own signals.
    old->hide();
    // The old editor lives on until the event loop deletes it; out of the layout, it takes no room
    // beside its successor.
    m_editorPage->layout()->removeWidget(old);
    old->deleteLater();
}
