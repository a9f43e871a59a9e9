#include "management/BookmarkEditView.h"

#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h" // IconPickerButton.h needs the popup type complete
#include "controls/OpenTargetEditor.h"
#include "core/BookmarkStore.h"
#include "core/CommandExecutor.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "management/EditorKit.h"
#include "management/ExecOutputSheet.h"
#include "management/Sheet.h"
#include "platform/SymbolIcons.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace EditorKit;
using ActionType = BookmarkItem::ActionType;
using EditMode = BookmarkEditorModel::EditMode;

// The model is initialised before buildLayout(), whose handlers refer to its fields, and render()
// comes last because it needs the widgets.
BookmarkEditView::BookmarkEditView(const BookmarkItem &item,
                                   std::function<void(const BookmarkItem &)> onSave,
                                   QWidget *parent)
    : QWidget(parent), m_model(item), m_onSave(std::move(onSave)) {
    buildLayout();
    render();
}

BookmarkEditView::BookmarkEditView(const BookmarkItem &item,
                                   std::function<void(const BookmarkItem &)> onSave,
                                   BookmarkStore &store, QWidget *parent)
    : BookmarkEditView(item, std::move(onSave), parent) {
    // Set only after the delegated constructor has built and rendered the view. That works as long
    // as neither buildLayout() nor render() calls store(), which would return the shared store at
    // that point.
    m_store = &store;
}

BookmarkEditView::~BookmarkEditView() {
    // The output sheet belongs to this editor and leaves with it.
    if (m_sheet)
        m_sheet->close();
}

void BookmarkEditView::buildLayout() {
    setObjectName(QStringLiteral("bookmarkEditView"));
    // Header.
    const EditorFrame editorFrame = makeEditorFrame(this);
    QWidget *content = editorFrame.content;
    QVBoxLayout *column = editorFrame.column;
    QHBoxLayout *header = editorFrame.header;
    m_tile = editorFrame.tile;
    m_title = editorFrame.title;
    m_subtitle = editorFrame.subtitle;
    m_execute = plainButton("execute", content);
    makeProminent(m_execute);
    m_spinner = new Spinner(m_execute);
    // A layout inside the button centres the spinner over the place of the label, which render()
    // clears during a run.
    auto *spinnerBox = new QHBoxLayout(m_execute);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    spinnerBox->addWidget(m_spinner, 0, Qt::AlignCenter);
    header->addWidget(m_execute);
    column->addWidget(divider(content));

    // Name, icon, mode.
    const NameAndIcon fields = makeNameAndIcon(content);
    m_name = fields.name;
    m_iconPicker = fields.icon;
    m_nameLabel = new SectionLabel(QStringLiteral("pencil"), "nameLabel", content);
    column->addLayout(labelledSection(m_nameLabel, m_name));
    m_iconLabel = new SectionLabel(QStringLiteral("photo"), "iconLabel", content);
    column->addLayout(labelledSection(m_iconLabel, m_iconPicker, Qt::AlignLeft));
    m_modeLabel = new SectionLabel(QStringLiteral("square.grid.2x2"), "modeLabel", content);
    m_modePicker = new SegmentedPicker("modePicker", content);
    column->addLayout(labelledSection(m_modeLabel, m_modePicker));

    // Command mode.
    m_commandSection = new QWidget(content);
    m_commandSection->setObjectName(QStringLiteral("commandSection"));
    auto *commandColumn = new QVBoxLayout(m_commandSection);
    commandColumn->setContentsMargins(0, 0, 0, 0);
    commandColumn->setSpacing(20);
    m_typeLabel = new SectionLabel(QStringLiteral("gear"), "typeLabel", m_commandSection);
    m_typePicker = new SegmentedPicker("typePicker", m_commandSection);
    m_typeHint = hintLabel("typeHint", m_commandSection, this);
    QVBoxLayout *typeBox = labelledSection(m_typeLabel, m_typePicker);
    typeBox->addWidget(m_typeHint);
    commandColumn->addLayout(typeBox);

    m_commandLabel = new SectionLabel(QStringLiteral("terminal"), "commandLabel", m_commandSection);
    QFrame *frame = framedCommandEditor(m_commandSection, this, 8, &m_commandEditor);
    frame->setMinimumHeight(80);
    frame->setMaximumHeight(130);
    auto *quickRow = new QHBoxLayout;
    quickRow->setSpacing(8);
    m_quickInsertLabel = plainLabel("quickInsertLabel", m_commandSection);
    m_quickInsertLabel->setFont(EditorKit::font(font(), TextStyle::caption));
    setTextColor(m_quickInsertLabel, secondary(this));
    quickRow->addWidget(m_quickInsertLabel);
    const QStringList &snippets = BookmarkEditorModel::quickInsertSnippets();
    for (int i = 0; i < snippets.size(); ++i) {
        QPushButton *button = plainButton(
            QStringLiteral("quickInsert%1").arg(i).toLatin1().constData(), m_commandSection);
        button->setFont(EditorKit::font(font(), TextStyle::caption));
        setButtonText(button, snippets[i]);
        // The snippet is captured by value, so a click long after the loop still has its text. The
        // insertion goes into the model, and render() then carries the new command to the editor.
        connect(button, &QPushButton::clicked, this, [this, snippet = snippets[i]] {
            m_model.quickInsert(snippet);
            render();
        });
        m_quickInsert << button;
        quickRow->addWidget(button);
    }
    quickRow->addStretch(1);
    QVBoxLayout *commandBox = labelledSection(m_commandLabel, frame);
    commandBox->addLayout(quickRow);
    commandColumn->addLayout(commandBox);
    column->addWidget(m_commandSection);

    // Visual mode.
    auto *visual = new QFrame(content);
    m_visualSection = visual;
    visual->setObjectName(QStringLiteral("visualSection"));
    QColor card = palette().color(QPalette::Base);
    card.setAlphaF(0.55f);
    // The selector names this frame, so the background and the rounded corners do not spread to
    // the labels and fields inside it.
    visual->setStyleSheet(
        QStringLiteral("#visualSection { background: %1; border-radius: 10px; }").arg(rgba(card)));
    auto *visualColumn = new QVBoxLayout(visual);
    visualColumn->setContentsMargins(14, 14, 14, 14);
    visualColumn->setSpacing(12);
    m_visualLabel = new SectionLabel(QStringLiteral("arrow.up.forward.app"), "visualLabel", visual);
    m_targetEditor = new OpenTargetEditor(visual);
    m_targetEditor->setObjectName(QStringLiteral("openTargetEditor"));
    visualColumn->addWidget(m_visualLabel);
    visualColumn->addWidget(m_targetEditor);
    column->addWidget(visual);

    column->addWidget(divider(content));

    // Footer.
    const EditorFooter footer = addEditorFooter(this, content, column);
    m_unsaved = footer.unsaved;
    m_reset = footer.reset;
    m_save = footer.save;

    // The model's own fields are handed over here, so edits of the name and icon go straight to
    // the draft that hasChanges() and canSave() judge.
    followNameAndIcon(m_name, m_iconPicker, this, m_model.name, m_model.icon, [this] { render(); });
    connect(m_modePicker, &SegmentedPicker::activated, this, [this](int index) {
        if (index < 0 || index >= int(BookmarkEditorModel::allModes.size()))
            return;
        // Goes through the model's setter, not a plain field as the action type below does, so
        // that the model itself carries out the change of mode.
        m_model.setEditMode(BookmarkEditorModel::allModes[std::size_t(index)]);
        render();
    });
    connect(m_typePicker, &SegmentedPicker::activated, this, [this](int index) {
        if (index < 0 || index >= int(BookmarkItem::allActionTypes.size()))
            return;
        m_model.actionType = BookmarkItem::allActionTypes[std::size_t(index)];
        render();
    });
    connect(m_commandEditor, &CommandTextEditor::textEdited, this, [this](const QString &text) {
        m_model.command = text;
        render();
    });
    // The kind and picked-target callbacks stay unused: a pick never touches the
    // name or the icon here.
    connect(m_targetEditor, &OpenTargetEditor::valuesEdited, this, [this] {
        // The draft must take the editor's values before render() runs, because render() refills
        // the editor whenever its config differs from the model's.
        m_model.apply(m_targetEditor->config());
        render();
    });
    connect(m_execute, &QPushButton::clicked, this, &BookmarkEditView::execute);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (!m_model.hasChanges())
            return;
        m_model.reset();
        render();
    });
    connect(m_save, &QPushButton::clicked, this, &BookmarkEditView::save);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &BookmarkEditView::render);
}

QUuid BookmarkEditView::itemId() const {
    // From the source item, not from the draft: this id is what setSourceItem() and save() match
    // against.
    return m_model.source().id;
}

void BookmarkEditView::setSourceItem(const BookmarkItem &item) {
    // A copy of some other bookmark is ignored, since taking it would turn this editor into one
    // for a different item. To edit another bookmark, make a new view.
    if (item.id != itemId())
        return;
    m_model.setSource(item);
    render();
}

BookmarkStore &BookmarkEditView::store() const {
    // Looked up at each call, so the shared store is not touched by an editor that was given its
    // own.
    return m_store ? *m_store : BookmarkStore::shared();
}

void BookmarkEditView::render() {
    const bool visual = m_model.editMode() == EditMode::visual;

    // Header.
    m_tile->setSymbol(m_model.icon);
    m_title->setText(m_model.title());
    m_subtitle->setText(m_model.headerSubtitle());
    if (m_running) {
        // The spinner takes the label's place; the button keeps its width.
        m_execute->setMinimumWidth(m_execute->width());
        setButtonText(m_execute, QString());
        m_execute->setIcon(QIcon());
    } else {
        m_execute->setMinimumWidth(0);
        setButtonText(m_execute, L("bmEdit.run"));
        m_execute->setIcon(SymbolIcons::icon(QStringLiteral("play.fill"),
                                             m_execute->palette().color(QPalette::ButtonText)));
    }
    m_spinner->setRunning(m_running);
    // Turned off for a run while it has the focus (pressed by key), it hands the focus
    // to the name field, with the name not selected (one keystroke would replace it).
    setFooterButtonEnabled(m_execute, m_model.isRunnable() && !m_running,
                           m_running ? m_name : nullptr);

    // Sections.
    m_nameLabel->setText(L("bmEdit.nameLabel"));
    m_name->setPlaceholderText(L("bmEdit.namePH"));
    m_iconLabel->setText(L("bmEdit.iconLabel"));
    showNameAndIcon(m_name, m_iconPicker, m_model.name, m_model.icon);
    m_modeLabel->setText(L("bmEdit.modeLabel"));
    QStringList modes;
    for (EditMode mode : BookmarkEditorModel::allModes)
        modes << BookmarkEditorModel::displayName(mode);
    m_modePicker->setTitles(modes);
    m_modePicker->setCurrentIndex(visual ? 0 : 1);

    m_commandSection->setVisible(!visual);
    m_typeLabel->setText(L("bmEdit.typeLabel"));
    QStringList types;
    int typeIndex = 0;
    for (std::size_t i = 0; i < BookmarkItem::allActionTypes.size(); ++i) {
        types << BookmarkItem::displayName(BookmarkItem::allActionTypes[i]);
        if (BookmarkItem::allActionTypes[i] == m_model.actionType)
            typeIndex = int(i);
    }
    m_typePicker->setTitles(types);
    m_typePicker->setCurrentIndex(typeIndex);
    setText(m_typeHint, L(m_model.actionType == ActionType::terminal ? "action.terminal.hint"
                                                                     : "action.shell.hint"));
    m_commandLabel->setText(L("bmEdit.cmdLabel"));
    if (m_commandEditor->text() != m_model.command)
        m_commandEditor->setText(m_model.command);
    fitWrapToLongLines(m_commandEditor->textView(), m_model.command);
    setText(m_quickInsertLabel, L("bmEdit.quickInsert"));

    m_visualSection->setVisible(visual);
    m_visualLabel->setText(L("visual.sectionTitle"));
    if (m_targetEditor->config() != m_model.visualConfig())
        m_targetEditor->setValues(m_model.targetKind, m_model.targetPath, m_model.urlText,
                                  m_model.openWithApp);

    // Footer.
    const bool changed = m_model.hasChanges();
    setText(m_unsaved, L("bmEdit.unsaved"));
    m_unsaved->setVisible(changed);
    setButtonText(m_reset, L("bmEdit.reset"));
    setFooterButtonEnabled(m_reset, changed, m_name);
    setButtonText(m_save, L("bmEdit.save"));
    setFooterButtonEnabled(m_save, m_model.canSave(), m_name);
}

void BookmarkEditView::execute() {
    if (m_running || !m_model.isRunnable())
        return;
    m_running = true;
    const bool silent = m_model.effectiveActionType() == ActionType::shell;
    // The run keeps the values it started with; nothing of it is stored.
    const BookmarkItem item = m_model.runItem();
    // Execute turns itself off for the run; its focus waits on the name field and
    // comes back after.
    m_focusWaitsOnName = m_execute->hasFocus();
    render();
    QPointer<BookmarkEditView> self(this);
    CommandExecutor::execute(item, [self, silent](ExecResult result) {
        // An editor discarded meanwhile never shows its result.
        if (self)
            self->finishRun(silent, result);
    });
}

void BookmarkEditView::finishRun(bool silent, const ExecResult &result) {
    m_running = false;
    if (BookmarkEditorModel::shouldShowResult(silent, result) && !m_sheet) {
        m_execResult = result;
        m_sheet = presentSheet(window(), new ExecOutputSheet(result), ExecOutputSheet::sheetSize());
        connect(m_sheet, &QDialog::finished, this, [this] {
            m_execResult.reset();
            // Back where the run was started, not in whatever field took the focus
            // while Execute was disabled.
            render();
            if (m_execute->isEnabled())
                m_execute->setFocus(Qt::OtherFocusReason);
        });
    }
    render();
    // No sheet: back on Execute, unless the user has moved on meanwhile.
    if (!m_sheet && m_focusWaitsOnName && m_name->hasFocus() && m_execute->isEnabled())
        m_execute->setFocus(Qt::OtherFocusReason);
    m_focusWaitsOnName = false;
}

void BookmarkEditView::save() {
    if (!m_model.canSave() || !m_onSave)
        return;
    // The newest stored copy gives the usage counts; an item removed meanwhile is not
    // brought back.
    const std::optional<BookmarkNode> stored = findNode(itemId(), store().root());
    // Stops also when the id now belongs to a folder, which has no item to join the draft with.
    if (!stored || !stored->item())
        return;
    const BookmarkItem saved = m_model.savedItem(*stored->item());
    // The callback may lead to this editor being deleted, so it is rendered again only if it still
    // exists. The saved item is a local copy made beforehand and does not depend on the view.
    QPointer<BookmarkEditView> self(this);
    m_onSave(saved);
    if (self)
        render();
}
