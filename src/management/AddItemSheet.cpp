#include "management/AddItemSheet.h"

#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h" // IconPickerButton.h needs the popup type complete
#include "controls/OpenTargetEditor.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "management/EditorKit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace EditorKit;
using ActionType = BookmarkItem::ActionType;

namespace {

// A URL's host as the user wrote it: QUrl gives it lower-cased (and IDN-normalised),
// so it is read from the text itself, between "//" and the path, without user
// information, port or IPv6 brackets. Nothing when the text holds no URL with a host.
std::optional<QString> hostAsWritten(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QStringView view(text);
    const qsizetype colon = view.indexOf(u':');
    if (colon < 0 || !view.mid(colon + 1).startsWith(u"//"))
        return url.host();
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < view.size() && view[end] != u'/' && view[end] != u'?' && view[end] != u'#')
        ++end;
    QStringView host = view.mid(start, end - start);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.mid(at + 1);
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        host = close < 0 ? QStringView() : host.mid(1, close - 1);
    } else if (const qsizetype port = host.lastIndexOf(u':'); port >= 0) {
        host = host.left(port);
    }
    const QString written = host.toString();
    // Only a different spelling of the same host counts; anything else is QUrl's.
    if (written.compare(url.host(), Qt::CaseInsensitive) != 0)
        return url.host();
    return written;
}

// The last component of a file URL's path, as a file or folder name with its
// extension; a folder's trailing slash does not count.
QString lastPathComponent(const QUrl &url) {
    // For a path "/Users/me/Docs/" the loop drops the last slash and the text after the remaining
    // last one is "Docs". The loop stops at one character, so the root stays "/" and is returned
    // as it is, where the final step would give an empty name.
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

const QString &AddItemSheet::lastIconKey() {
    // The constructor reads the icon under this key and add() writes it, so both must go through
    // this function.
    static const QString key = QStringLiteral("lastIcon");
    return key;
}

QString AddItemSheet::displayName(CreationMode mode) {
    return L(mode == CreationMode::visual ? "addItem.mode.visual" : "addItem.mode.command");
}

AddItemSheet::AddItemSheet(std::function<void(const BookmarkItem &)> onAdd, QWidget *parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)),
      // A stored empty text is an empty icon; only a missing one gives the default.
      m_icon(
          Preferences::shared().string(lastIconKey()).value_or(QStringLiteral("bookmark.fill"))) {
    // The widgets must exist before render(), which uses them without checking for null.
    buildLayout();
    render();
    // Typing starts in the name, as in any form that opens.
    m_nameField->setFocus();
}

void AddItemSheet::buildLayout() {
    setObjectName(QStringLiteral("addItemSheet"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_title = addSheetHeader(this, root, QStringLiteral("plus.circle.fill"));

    // The sheet grows to show every row where the screen has room; beyond that the
    // rows scroll.
    QScrollArea *scroll = fittingScrollArea(this);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    m_form = new QFormLayout(body);
    m_form->setContentsMargins(20, 12, 20, 12);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    root->addWidget(scroll, 1);

    m_modePicker = new SegmentedPicker("modePicker", body);
    // As tall in both modes: a form with height to spare would stretch it in the
    // shorter one, moving its segments.
    m_modePicker->setSizePolicy(m_modePicker->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    m_form->addRow(m_modePicker);

    m_nameLabel = plainLabel("nameLabel", body);
    m_iconLabel = plainLabel("iconLabel", body);
    const NameAndIcon fields = makeNameAndIcon(body);
    m_nameField = fields.name;
    m_iconPicker = fields.icon;
    m_form->addRow(m_nameLabel, m_nameField);
    m_form->addRow(m_iconLabel, m_iconPicker);

    m_typeLabel = plainLabel("typeLabel", body);
    m_typePicker = new QComboBox(body);
    m_typePicker->setObjectName(QStringLiteral("typePicker"));
    for (std::size_t i = 0; i < BookmarkItem::allActionTypes.size(); ++i)
        m_typePicker->addItem(QString());
    m_form->addRow(m_typeLabel, m_typePicker);

    m_typeHint = hintLabel("typeHint", body, this);
    m_form->addRow(QString(), m_typeHint);

    m_commandLabel = plainLabel("commandLabel", body);
    QFrame *frame = framedCommandEditor(body, this, 6, &m_commandEditor);
    m_commandFrame = frame;
    frame->setFixedHeight(80);
    m_form->addRow(m_commandLabel, frame);

    m_visualSection = new QGroupBox(body);
    m_visualSection->setObjectName(QStringLiteral("visualSection"));
    auto *visualBox = new QVBoxLayout(m_visualSection);
    m_targetEditor = new OpenTargetEditor(m_visualSection);
    m_targetEditor->setObjectName(QStringLiteral("openTargetEditor"));
    visualBox->addWidget(m_targetEditor);
    m_form->addRow(m_visualSection);

    const SheetButtons buttons = addSheetButtons(this, root, "add");
    m_cancel = buttons.cancel;
    m_add = buttons.confirm;

    connect(m_modePicker, &SegmentedPicker::activated, this, [this](int index) {
        if (index < 0 || index >= int(allModes.size()))
            return;
        // Switching converts nothing: each mode keeps its own fields.
        m_mode = allModes[std::size_t(index)];
        render();
    });
    followNameAndIcon(m_nameField, m_iconPicker, this, m_name, m_icon, [this] { render(); });
    connect(m_typePicker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(BookmarkItem::allActionTypes.size()))
            return;
        m_actionType = BookmarkItem::allActionTypes[std::size_t(index)];
        render();
    });
    connect(m_commandEditor, &CommandTextEditor::textEdited, this, [this](const QString &text) {
        m_command = text;
        render();
    });
    connect(m_targetEditor, &OpenTargetEditor::valuesEdited, this, [this] {
        const QString urlBefore = m_urlText;
        pullTarget();
        // A typed URL names a bookmark that has no name yet, after its host.
        if (m_mode == CreationMode::visual && m_urlText != urlBefore && trimmedName().isEmpty()) {
            if (const std::optional<QString> host = hostAsWritten(m_urlText))
                m_name = *host;
        }
        render();
    });
    connect(m_targetEditor, &OpenTargetEditor::kindChanged, this, [this](OpenTargetKind kind) {
        if (m_mode != CreationMode::visual)
            return;
        pullTarget();
        m_icon = OpenTargetKinds::defaultIcon(kind);
        render();
    });
    connect(m_targetEditor, &OpenTargetEditor::targetPicked, this, [this](const QUrl &fileUrl) {
        if (m_mode != CreationMode::visual)
            return;
        // A drop that switched the kind has switched it already.
        pullTarget();
        m_icon = OpenTargetKinds::defaultIcon(m_targetKind);
        if (trimmedName().isEmpty())
            m_name = lastPathComponent(fileUrl);
        render();
    });
    connect(m_add, &QPushButton::clicked, this, &AddItemSheet::add);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &AddItemSheet::render);
}

// Copies the editor's four values into the fields that visualConfig() and canAdd() work from. It
// is the one direction from editor to sheet; render() does the other.
void AddItemSheet::pullTarget() {
    m_targetKind = m_targetEditor->kind();
    m_targetPath = m_targetEditor->targetPath();
    m_urlText = m_targetEditor->urlText();
    m_openWithApp = m_targetEditor->app();
}

OpenTargetConfig AddItemSheet::visualConfig() const {
    return OpenTargetConfig{
        .kind = m_targetKind, .path = m_targetPath, .url = m_urlText, .app = m_openWithApp};
}

// Decides both the state of the Add button and whether add() goes ahead. A name of spaces counts
// as blank in either mode; beyond that only the current mode's fields matter, so a half-filled
// target does not block a finished command.
bool AddItemSheet::canAdd() const {
    if (trimmedName().isEmpty())
        return false;
    if (m_mode == CreationMode::visual)
        return visualConfig().isValid();
    return !m_command.trimmed().isEmpty();
}

BookmarkItem AddItemSheet::makeItem() const {
    // Name and command go in as typed; the trims above only decide whether Add is on.
    if (m_mode == CreationMode::visual)
        return BookmarkItem{.name = m_name,
                            .icon = m_icon,
                            .command = visualConfig().command(),
                            .actionType = ActionType::shell};
    return BookmarkItem{
        .name = m_name, .icon = m_icon, .command = m_command, .actionType = m_actionType};
}

void AddItemSheet::render() {
    const bool visual = m_mode == CreationMode::visual;
    setText(m_title, L("addItem.title"));
    setWindowTitle(L("addItem.title"));
    QStringList modes;
    for (CreationMode mode : allModes)
        modes << displayName(mode);
    m_modePicker->setTitles(modes);
    m_modePicker->setCurrentIndex(visual ? 0 : 1);

    setText(m_nameLabel, L("addItem.name"));
    setText(m_iconLabel, L("addItem.icon"));
    showNameAndIcon(m_nameField, m_iconPicker, m_name, m_icon);

    setText(m_typeLabel, L("addItem.type"));
    for (std::size_t i = 0; i < BookmarkItem::allActionTypes.size(); ++i) {
        const QString title = BookmarkItem::displayName(BookmarkItem::allActionTypes[i]);
        if (m_typePicker->itemText(int(i)) != title)
            m_typePicker->setItemText(int(i), title);
        if (BookmarkItem::allActionTypes[i] == m_actionType &&
            m_typePicker->currentIndex() != int(i))
            m_typePicker->setCurrentIndex(int(i));
    }
    setText(m_typeHint,
            L(m_actionType == ActionType::terminal ? "action.terminal.hint" : "action.shell.hint"));
    setText(m_commandLabel, L("addItem.cmd"));
    // The label column is as wide in both modes, so the fields stay put across a switch.
    int labelWidth = 0;
    for (QLabel *label : {m_nameLabel, m_iconLabel, m_typeLabel, m_commandLabel}) {
        label->setMinimumWidth(0);
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (QLabel *label : {m_nameLabel, m_iconLabel, m_typeLabel, m_commandLabel})
        label->setMinimumWidth(labelWidth);
    if (m_commandEditor->text() != m_command)
        m_commandEditor->setText(m_command);
    fitWrapToLongLines(m_commandEditor->textView(), m_command);
    for (QWidget *field :
         {static_cast<QWidget *>(m_typePicker), static_cast<QWidget *>(m_typeHint), m_commandFrame})
        m_form->setRowVisible(field, !visual);

    m_visualSection->setTitle(L("visual.sectionTitle"));
    m_form->setRowVisible(m_visualSection, visual);
    if (m_targetEditor->config() != visualConfig())
        m_targetEditor->setValues(m_targetKind, m_targetPath, m_urlText, m_openWithApp);

    setButtonText(m_cancel, L("addItem.cancel"), kCancelKey);
    setButtonText(m_add, L("addItem.add"), kConfirmKey);
    m_add->setEnabled(canAdd());
}

void AddItemSheet::add() {
    if (!canAdd())
        return;
    // Stored before the callback, while this sheet is sure to exist; the next sheet made starts
    // with this icon.
    Preferences::shared().set(lastIconKey(), m_icon);
    const BookmarkItem item = makeItem();
    // As the callback may delete the sheet, no member is touched after it unless this pointer
    // still holds.
    QPointer<AddItemSheet> self(this);
    if (m_onAdd)
        m_onAdd(item);
    if (self)
        window()->close();
}
