/*
 * Builds a small form for a name and an icon and hands the result to a callback as a new folder.
 * The members m_name and m_icon hold the state, and render() writes it to the widgets together
 * with the localized texts. The constructor creates the widgets, connects them and then calls
 * render() once; later edits and language changes run it again. add() reads the members, not the
 * widgets.
 */
#include "management/AddFolderSheet.h"

#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h" // IconPickerButton.h needs the popup type complete
#include "core/Localization.h"
#include "management/EditorKit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace EditorKit;

AddFolderSheet::AddFolderSheet(std::function<void(const BookmarkFolder &)> onAdd, QWidget *parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)) {
    setObjectName(QStringLiteral("addFolderSheet"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_title = addSheetHeader(this, root, QStringLiteral("folder.badge.plus"));

    auto *form = new QFormLayout;
    form->setContentsMargins(20, 12, 20, 12);
    m_nameLabel = plainLabel("nameLabel", this);
    m_iconLabel = plainLabel("iconLabel", this);
    const NameAndIcon fields = makeNameAndIcon(this);
    m_nameField = fields.name;
    m_iconPicker = fields.icon;
    m_iconPicker->setSelection(m_icon);
    form->addRow(m_nameLabel, m_nameField);
    form->addRow(m_iconLabel, m_iconPicker);
    root->addLayout(form);
    root->addStretch(1);
    const SheetButtons buttons = addSheetButtons(this, root, "add");
    m_cancel = buttons.cancel;
    m_add = buttons.confirm;

    followNameAndIcon(m_nameField, m_iconPicker, this, m_name, m_icon, [this] { render(); });
    connect(m_add, &QPushButton::clicked, this, &AddFolderSheet::add);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &AddFolderSheet::render);
    // Must come after all widgets exist, since render() uses their pointers unchecked; it also
    // sets the first texts and leaves Add disabled while the name is empty.
    render();
    // Typing starts in the name, as in any form that opens.
    m_nameField->setFocus();
}

void AddFolderSheet::render() {
    setText(m_title, L("addFolder.title"));
    setWindowTitle(L("addFolder.title"));
    setText(m_nameLabel, L("addFolder.name"));
    setText(m_iconLabel, L("addFolder.icon"));
    showNameAndIcon(m_nameField, m_iconPicker, m_name, m_icon);
    setButtonText(m_cancel, L("addFolder.cancel"), kCancelKey);
    setButtonText(m_add, L("addFolder.add"), kConfirmKey);
    // Only emptiness counts: a name of one space enables Add.
    m_add->setEnabled(canAdd());
}

void AddFolderSheet::add() {
    if (!canAdd())
        return;
    // Named exactly as typed; a new folder is always empty.
    const BookmarkFolder folder{
        .id = QUuid::createUuid(), .name = m_name, .icon = m_icon, .children = {}};
    // The callback may delete this sheet; the guarded pointer then turns null, and window() is not
    // called on a destroyed object.
    QPointer<AddFolderSheet> self(this);
    if (m_onAdd)
        m_onAdd(folder);
    if (self)
        window()->close();
}
