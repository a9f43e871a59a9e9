#include "controls/CommandTextEditor.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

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

// How the command's characters are held in the text document: one position each, so
// positions in the document are positions in the command. The document turns line
// feeds, carriage returns, paragraph separators and its own frame marks into block
// breaks (a CR LF pair into one), and reading it back turns no-break spaces into blanks
// and line separators into line feeds; the command itself is therefore kept beside it,
// and the document only shows it. A carriage return shows as a visible mark: the shell
// reads it as part of a word, not as a line break.
QString shownForm(const QString &text) {
    QString shown = text;
    for (QChar &c : shown) {
        switch (c.unicode()) {
        case u'\n':
        case 0x2029: // paragraph separator
            c = QChar::ParagraphSeparator;
            break;
        case u'\r':
            c = QChar(0x240D); // the symbol for a carriage return
            break;
        case 0xFDD0: // the document's frame marks
        case 0xFDD1:
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    return shown;
}

// What the user typed into the document: a block break typed is a line feed.
QString typedForm(QString raw) {
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

} // namespace

// The text view. The command it edits is `m_text`; every change of the document is
// carried over to it by position, and undo and redo work on it, so that no character
// ever passes through the document's own conversions.
class CommandTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    CommandTextView(QWidget *parent, std::function<void()> edited)
        : QPlainTextEdit(parent), m_edited(std::move(edited)) {
        // The document's own history would bring back what it shows, not the command.
        setUndoRedoEnabled(false);
        connect(document(), &QTextDocument::contentsChange, this,
                &CommandTextView::documentChanged);
    }

    const QString &exactText() const { return m_text; }

    void setExactText(const QString &text) {
        const int start = textCursor().selectionStart();
        write(0, m_text.size(), text);
        m_text = text;
        m_undo.clear();
        m_redo.clear();
        placeCaret(std::min<qsizetype>(start, text.size()));
    }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

public slots:
    // Found by name too (a main menu's Undo calls the focused widget's slot).
    void undo() {
        if (m_undo.empty())
            return;
        const Step step = m_undo.back();
        m_undo.pop_back();
        replace(step.pos, step.inserted.size(), step.removed);
        m_redo.push_back(step);
        placeCaret(step.pos + step.removed.size());
        m_edited();
    }
    void redo() {
        if (m_redo.empty())
            return;
        const Step step = m_redo.back();
        m_redo.pop_back();
        replace(step.pos, step.removed.size(), step.inserted);
        m_undo.push_back(step);
        placeCaret(step.pos + step.inserted.size());
        m_edited();
    }

protected:
    bool event(QEvent *event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Claims the editing keys before any shortcut of the window or application
            // sees them, but only while this editor is where the user types.
            if (editKey(key) != EditKey::none) {
                if (ownsKeyboard())
                    key->accept();
                else
                    key->ignore();
                return true;
            }
            // Every other Ctrl combination is the window's first (Ctrl+Y, Ctrl+S...);
            // one the window does not take still reaches the text view.
            if (key->modifiers() & Qt::ControlModifier) {
                key->ignore();
                return true;
            }
        }
        return QPlainTextEdit::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override {
        const EditKey key = editKey(event);
        if (key == EditKey::none) {
            // Shift+Return would insert a line separator, which the shell does not read
            // as a line break: it is a line feed like Return.
            if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                (event->modifiers() & Qt::ShiftModifier)) {
                QKeyEvent plain(event->type(), event->key(),
                                event->modifiers() & ~Qt::ShiftModifier, event->text(),
                                event->isAutoRepeat(), ushort(event->count()));
                QPlainTextEdit::keyPressEvent(&plain);
                event->setAccepted(plain.isAccepted());
                return;
            }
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

    void contextMenuEvent(QContextMenuEvent *event) override {
        QMenu *menu = createStandardContextMenu(event->pos());
        // The standard entries would undo in the document; these undo the command.
        for (QAction *action : menu->actions()) {
            const bool isUndo = action->objectName() == u"edit-undo";
            const bool isRedo = action->objectName() == u"edit-redo";
            if (!isUndo && !isRedo)
                continue;
            action->disconnect();
            action->setEnabled(isUndo ? canUndo() : canRedo());
            connect(action, &QAction::triggered, this,
                    isUndo ? &CommandTextView::undo : &CommandTextView::redo);
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    // Copy, cut and drags carry the command's own characters.
    QMimeData *createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        auto *data = new QMimeData;
        data->setText(
            m_text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()));
        return data;
    }

    // A paste or a drop inserts its text exactly, tabs and line breaks included.
    void insertFromMimeData(const QMimeData *source) override {
        if (!source || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const QTextCursor cursor = textCursor();
        userEdit(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(),
                 source->text());
        ensureCursorVisible();
    }

    void dropEvent(QDropEvent *event) override {
        QObject *source = event->source();
        const QTextCursor selection = textCursor();
        if (!(source == this || source == viewport()) || !selection.hasSelection()) {
            QPlainTextEdit::dropEvent(event);
            return;
        }
        // A drag inside the editor moves (or copies) the selection as one edit of the
        // command; the drag's source is told it was a copy, so it removes nothing.
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave); // takes the drop caret away
        const qsizetype at = cursorForPosition(event->position().toPoint()).position();
        const qsizetype start = selection.selectionStart();
        const qsizetype end = selection.selectionEnd();
        const QString moved = m_text.mid(start, end - start);
        const bool move = event->dropAction() == Qt::MoveAction;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (!move) {
            userEdit(at, 0, moved);
            select(at, at + moved.size());
            return;
        }
        if (at >= start && at <= end)
            return;
        if (at < start) {
            userEdit(at, end - at, moved + m_text.mid(at, start - at));
            select(at, at + moved.size());
        } else {
            userEdit(start, at - start, m_text.mid(end, at - end) + moved);
            select(at - moved.size(), at);
        }
    }

private:
    struct Step {
        qsizetype pos;
        QString removed;
        QString inserted;
        bool typed; // a keystroke's edit, which the next keystroke may join
    };

    // Only the focused editor of the active window handles keys: an editor left
    // focused in a window behind takes none of the keys typed elsewhere.
    bool ownsKeyboard() const { return hasFocus() && window()->isActiveWindow(); }

    // The document's change, made by the text view itself (typing, deleting, input
    // methods), carried over to the command.
    void documentChanged(int position, int charsRemoved, int /*charsAdded*/) {
        if (m_writing)
            return;
        const QString raw = document()->toRawText();
        const QString before = shownForm(m_text);
        if (raw == before)
            return; // an edit of ours, reported at the end of the view's own edit block
        const qsizetype oldLength = m_text.size();
        const qsizetype newLength = raw.size();
        // The reported range may reach past the end (the document's last block break).
        qsizetype pos = std::clamp<qsizetype>(position, 0, oldLength);
        qsizetype removed = std::clamp<qsizetype>(charsRemoved, 0, oldLength - pos);
        qsizetype added = newLength - (oldLength - removed);
        const bool fits =
            added >= 0 && pos + added <= newLength &&
            QStringView(raw).left(pos) == QStringView(before).left(pos) &&
            QStringView(raw).mid(pos + added) == QStringView(before).mid(pos + removed);
        if (!fits) {
            // Not what was reported: the smallest range that differs.
            qsizetype prefix = 0;
            const qsizetype shorter = std::min(oldLength, newLength);
            while (prefix < shorter && raw[prefix] == before[prefix])
                ++prefix;
            qsizetype suffix = 0;
            while (suffix < shorter - prefix &&
                   raw[newLength - 1 - suffix] == before[oldLength - 1 - suffix])
                ++suffix;
            pos = prefix;
            removed = oldLength - prefix - suffix;
            added = newLength - prefix - suffix;
        }
        Step step{pos, m_text.mid(pos, removed), typedForm(raw.mid(pos, added)), true};
        m_text.replace(pos, removed, step.inserted);
        record(std::move(step));
        m_edited();
    }

    // An edit the view makes itself with the exact characters: paste, drop, move.
    void userEdit(qsizetype pos, qsizetype length, const QString &text) {
        Step step{pos, m_text.mid(pos, length), text, false};
        replace(pos, length, text);
        placeCaret(pos + text.size());
        record(std::move(step));
        m_edited();
    }

    void replace(qsizetype pos, qsizetype length, const QString &text) {
        write(pos, length, text);
        m_text.replace(pos, length, text);
    }

    // Writes into the document only.
    void write(qsizetype pos, qsizetype length, const QString &text) {
        m_writing = true;
        QTextCursor cursor(document());
        cursor.setPosition(int(pos));
        cursor.setPosition(int(pos + length), QTextCursor::KeepAnchor);
        cursor.insertText(shownForm(text));
        m_writing = false;
    }

    void record(Step step) {
        m_redo.clear();
        if (step.typed && !m_undo.empty() && m_undo.back().typed) {
            // Keystrokes in a row are one step, as a run of deletions is.
            Step &last = m_undo.back();
            if (step.removed.isEmpty() && !step.inserted.isEmpty() && !last.inserted.isEmpty() &&
                last.pos + last.inserted.size() == step.pos) {
                last.inserted += step.inserted;
                return;
            }
            if (step.inserted.isEmpty() && last.inserted.isEmpty()) {
                if (step.pos + step.removed.size() == last.pos) {
                    last.pos = step.pos;
                    last.removed.prepend(step.removed);
                    return;
                }
                if (step.pos == last.pos) {
                    last.removed += step.removed;
                    return;
                }
            }
        }
        m_undo.push_back(std::move(step));
    }

    void placeCaret(qsizetype pos) { select(pos, pos); }

    void select(qsizetype anchor, qsizetype pos) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(int(anchor));
        cursor.setPosition(int(pos), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }

    std::function<void()> m_edited;
    QString m_text;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_writing = false;
};

CommandTextEditor::CommandTextEditor(QWidget *parent)
    : QWidget(parent),
      m_view(new CommandTextView(this, [this] { emit textEdited(m_view->exactText()); })) {
    m_view->setObjectName(QStringLiteral("commandText"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on, as in every form; a tab can still be pasted.
    m_view->setTabChangesFocus(true);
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
}

QString CommandTextEditor::text() const {
    return m_view->exactText();
}

void CommandTextEditor::setText(const QString &text) {
    if (m_view->exactText() == text)
        return;
    m_view->setExactText(text);
}

bool CommandTextEditor::isUndoAvailable() const {
    return m_view->canUndo();
}

bool CommandTextEditor::isRedoAvailable() const {
    return m_view->canRedo();
}

QPlainTextEdit *CommandTextEditor::textView() const {
    return m_view;
}

#include "CommandTextEditor.moc"
