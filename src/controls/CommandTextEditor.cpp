#include "controls/CommandTextEditor.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum class EditKey { none, copy, paste, cut, selectAll, undo, redo };

// The editing keys: Ctrl with C, V, X or A (Shift makes them other keys), or Ctrl+Z
// (Shift+Ctrl+Z redoes). Alt and Meta are not looked at, so Ctrl+Alt+V still pastes.
EditKey editKey(const QKeyEvent *event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!(mods & Qt::ControlModifier))
        return EditKey::none;
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_C:
        return shift ? EditKey::none : EditKey::copy;
    case Qt::Key_V:
        return shift ? EditKey::none : EditKey::paste;
    case Qt::Key_X:
        return shift ? EditKey::none : EditKey::cut;
    case Qt::Key_A:
        return shift ? EditKey::none : EditKey::selectAll;
    case Qt::Key_Z:
        return shift ? EditKey::redo : EditKey::undo;
    default:
        return EditKey::none;
    }
}

class CommandTextView final : public QPlainTextEdit {
public:
    explicit CommandTextView(QWidget *parent) : QPlainTextEdit(parent) {}

protected:
    bool event(QEvent *event) override {
        // Claims the editing keys before any shortcut of the window or application sees
        // them, but only while this editor is where the user types.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (editKey(key) != EditKey::none) {
                if (ownsKeyboard())
                    key->accept();
                else
                    key->ignore();
                return true;
            }
        }
        return QPlainTextEdit::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override {
        const EditKey key = editKey(event);
        if (key == EditKey::none) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        if (!ownsKeyboard()) {
            event->ignore();
            return;
        }
        switch (key) {
        case EditKey::copy:
            copy();
            break;
        case EditKey::paste:
            paste();
            break;
        case EditKey::cut:
            cut();
            break;
        case EditKey::selectAll:
            selectAll();
            break;
        case EditKey::undo:
            undo();
            break;
        case EditKey::redo:
            redo();
            break;
        case EditKey::none:
            break;
        }
        event->accept();
    }

private:
    // Only the focused editor of the active window handles keys: an editor left
    // focused in a window behind takes none of the keys typed elsewhere.
    bool ownsKeyboard() const { return hasFocus() && window()->isActiveWindow(); }
};

} // namespace

CommandTextEditor::CommandTextEditor(QWidget *parent)
    : QWidget(parent), m_view(new CommandTextView(this)) {
    m_view->setObjectName(QStringLiteral("commandText"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setUndoRedoEnabled(true);
    m_view->setTabChangesFocus(false);
    // A command keeps exactly the characters typed: no capitals, predictions or
    // corrections from an input method.
    m_view->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                Qt::ImhPreferLatin);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    m_view->setFont(font);
    m_view->document()->setDocumentMargin(4);
    m_view->setBackgroundRole(QPalette::Base);
    setFocusProxy(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_view, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_applyingOutside)
            emit textEdited(m_view->toPlainText());
    });
}

QString CommandTextEditor::text() const {
    return m_view->toPlainText();
}

void CommandTextEditor::setText(const QString &text) {
    if (m_view->toPlainText() == text)
        return;
    const int start = m_view->textCursor().selectionStart();
    m_applyingOutside = true;
    // Replacing the document also clears the undo history: steps recorded against the
    // old text would garble the new one.
    m_view->setPlainText(text);
    m_applyingOutside = false;
    QTextCursor cursor = m_view->textCursor();
    // Positions count UTF-16 units, like QString::size().
    cursor.setPosition(std::min<qsizetype>(start, text.size()));
    m_view->setTextCursor(cursor);
}
