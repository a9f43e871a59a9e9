#include "management/FolderEditView.h"

#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h" // IconPickerButton.h needs the popup type complete
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "management/EditorKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace EditorKit;

FolderEditView::FolderEditView(const BookmarkFolder &folder,
                               std::function<void(const BookmarkFolder &)> onSave, QWidget *parent)
    : QWidget(parent), m_folder(folder), m_onSave(std::move(onSave)), m_name(folder.name),
      m_icon(folder.icon) {
    buildLayout();
    render();
}

// The store is set after the delegated constructor has built and rendered the editor. That works
// because only save() asks for the store. The store is not owned and must outlive the editor.
FolderEditView::FolderEditView(const BookmarkFolder &folder,
                               std::function<void(const BookmarkFolder &)> onSave,
                               BookmarkStore &store, QWidget *parent)
    : FolderEditView(folder, std::move(onSave), parent) {
    m_store = &store;
}

void FolderEditView::buildLayout() {
    setObjectName(QStringLiteral("folderEditView"));
    const EditorFrame editorFrame = makeEditorFrame(this);
    QWidget *content = editorFrame.content;
    QVBoxLayout *column = editorFrame.column;
    m_tile = editorFrame.tile;
    m_title = editorFrame.title;
    m_subtitle = editorFrame.subtitle;
    column->addWidget(divider(content));

    const NameAndIcon fields = makeNameAndIcon(content);
    m_nameField = fields.name;
    m_iconPicker = fields.icon;
    m_nameLabel = new SectionLabel(QStringLiteral("folder"), "nameLabel", content);
    column->addLayout(labelledSection(m_nameLabel, m_nameField));
    m_iconLabel = new SectionLabel(QStringLiteral("photo"), "iconLabel", content);
    column->addLayout(labelledSection(m_iconLabel, m_iconPicker, Qt::AlignLeft));
    column->addWidget(divider(content));

    const EditorFooter footer = addEditorFooter(this, content, column);
    m_unsaved = footer.unsaved;
    m_reset = footer.reset;
    m_save = footer.save;

    followNameAndIcon(m_nameField, m_iconPicker, this, m_name, m_icon, [this] { render(); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (!hasChanges())
            return;
        m_name = m_folder.name;
        m_icon = m_folder.icon;
        render();
    });
    connect(m_save, &QPushButton::clicked, this, &FolderEditView::save);
    // render() sets every translated text again, so it also serves as the language update, and the
    // user's input stays.
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &FolderEditView::render);
}

void FolderEditView::setSourceFolder(const BookmarkFolder &folder) {
    if (folder.id != m_folder.id)
        return;
    // Only the comparison base moves. With "Jobs" typed over "Work", a new source named "Jobs"
    // clears the name difference, while one named "Office" keeps "Jobs" in the field and makes
    // Reset go to "Office".
    m_folder = folder;
    render();
}

bool FolderEditView::hasChanges() const {
    return m_name != m_folder.name || m_icon != m_folder.icon;
}

bool FolderEditView::canSave() const {
    // A new icon alone is enough to save, but an empty name blocks saving whatever else changed.
    return hasChanges() && !m_name.isEmpty();
}

BookmarkStore &FolderEditView::store() const {
    return m_store ? *m_store : BookmarkStore::shared();
}

void FolderEditView::render() {
    m_tile->setSymbol(m_icon);
    m_title->setText(m_name.isEmpty() ? L("folderEdit.fallback") : m_name);
    // Direct children only, folders and bookmarks alike.
    m_subtitle->setText(Lf("folderEdit.subtitle", qint64(m_folder.children.size())));
    m_nameLabel->setText(L("folderEdit.nameLabel"));
    m_nameField->setPlaceholderText(L("folderEdit.namePH"));
    m_iconLabel->setText(L("folderEdit.iconLabel"));
    showNameAndIcon(m_nameField, m_iconPicker, m_name, m_icon);
    const bool changed = hasChanges();
    setText(m_unsaved, L("folderEdit.unsaved"));
    m_unsaved->setVisible(changed);
    setButtonText(m_reset, L("folderEdit.reset"));
    setFooterButtonEnabled(m_reset, changed, m_nameField);
    setButtonText(m_save, L("folderEdit.save"));
    setFooterButtonEnabled(m_save, canSave(), m_nameField);
}

void FolderEditView::save() {
    if (!canSave() || !m_onSave)
        return;
    // The stored children at this moment, never an older copy of them: the folder may
    // have gained or lost nodes since this editor last heard from the store.
    const std::optional<BookmarkNode> stored = findNode(m_folder.id, store().root());
    if (!stored || !stored->folder())
        return;
    // Starting from the stored folder keeps its id and children; just the two edited values are
    // replaced.
    BookmarkFolder saved = *stored->folder();
    saved.name = m_name;
    saved.icon = m_icon;
    // The callback may lead to this editor being deleted. The guarded pointer is then null, and no
    // member is touched afterwards.
    QPointer<FolderEditView> self(this);
    m_onSave(saved);
    if (self)
        render();
}
