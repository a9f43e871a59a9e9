/*
 * Drives a CommandTextEditor with synthetic key, clipboard, menu and drop events and compares the
 * text it holds, the caret, the textEdited reports and the shortcuts that fire. Cases that need
 * focus build an EditorWindow and must see showActive() succeed before they send keys; the others
 * use a bare editor. Text set from outside goes in through setText(), which stays silent, while
 * the user's edits come back through textEdited with the whole text. The clipboard is shared by
 * the whole process, so a case puts its own content there before it relies on it.
 */
#include "TestMain.h"

#include "controls/CommandTextEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace {

// Leaves the anchor at `start` and the caret at `end`; equal values give a plain caret.
// textCursor() returns a copy, so nothing moves in the view until setTextCursor() hands it back.
// Positions count UTF-16 units, not visible characters.
void selectRange(QPlainTextEdit *view, int start, int end) {
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
}

// A window holding an editor, a button and application-wide shortcuts that count how
// often they fire: a shortcut that fires is a key the editor did not take.
struct EditorWindow {
    // Owns everything below: adding the widgets to the layout makes them children of this window,
    // so the raw pointers need no delete and die with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CommandTextEditor *editor = new CommandTextEditor;
    QPushButton *button = new QPushButton(QStringLiteral("Button"));
    QLineEdit *field = new QLineEdit;
    // Keyed by the shortcut text exactly as the constructor lists it. Looking up a name that never
    // fired reads 0 and leaves the total unchanged.
    std::map<QString, int> fired;

    // Pass false when two windows live at once or when the editor should get Ctrl keys no window
    // claims. The same application-wide sequence registered in two windows would be ambiguous to
    // Qt, and neither action would trigger.
    explicit EditorWindow(bool withShortcuts = true) {
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(editor);
        layout->addWidget(button);
        layout->addWidget(field);
        // Holds keys the editor takes as well as keys it passes on, so a wrong decision in either
        // direction shows up in `fired`. A name in the shortcut column of editingKeys_data() must
        // be spelled as it is here: "Ctrl+Ins", not "Ctrl+Insert".
        const QStringList shortcuts{
            "Ctrl+C",       "Ctrl+V",       "Ctrl+X",       "Ctrl+A",
            "Ctrl+Z",       "Ctrl+Shift+Z", "Ctrl+Shift+C", "Ctrl+Shift+V",
            "Ctrl+Shift+A", "Ctrl+Alt+V",   "Ctrl+S",       "Ctrl+W",
            "Ctrl+Return",  "Ctrl+Y",       "Ctrl+Ins",     "Ctrl+Backspace"};
        for (const QString &name : withShortcuts ? shortcuts : QStringList()) {
            auto *action = new QAction(window.get());
            action->setShortcut(QKeySequence(name));
            // The application context makes the action fire whichever widget has the focus, so
            // only an editor that claims the key first can keep it from firing.
            action->setShortcutContext(Qt::ApplicationShortcut);
            // The name is copied because the loop's reference is gone by the time the action
            // fires. `this` is captured too, so an EditorWindow has to stay where it was built.
            QObject::connect(action, &QAction::triggered, window.get(),
                             [this, name] { ++fired[name]; });
            window->addAction(action);
        }
        window->resize(400, 300);
    }
    // Widgets report hasFocus() only in the active window, so key tests depend on this. It returns
    // false when activation does not come in time, and the callers' QVERIFY then ends the case.
    bool showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    }
    QPlainTextEdit *view() const { return editor->textView(); }
    // Sums all names, not just the expected one, so a key that sets off a second shortcut is
    // noticed as well.
    int firedTotal() const {
        int total = 0;
        for (const auto &[name, count] : fired)
            total += count;
        return total;
    }
};

} // namespace

// Qt Test runs each private slot as a case, apart from the _data slots, which fill the table for
// the slot of the same name. A failed QVERIFY or QCOMPARE returns from the slot, so later steps
// can build on earlier checks.
class CommandEditorTest : public QObject {
    Q_OBJECT

private slots:
    // No window is shown here: these settings must already hold after construction.
    void setupOfTheView() {
        CommandTextEditor editor;
        QPlainTextEdit *view = editor.textView();
        QCOMPARE(view->objectName(), QStringLiteral("commandText"));
        // Monospaced as drawn: some monospaced fonts (Noto Sans Mono) are not flagged
        // as fixed pitch, so the glyphs' advances are compared.
        const QFontMetrics metrics(view->font());
        // A narrow and a wide letter advance equally only in a monospaced font; in a proportional
        // one "W" is wider than "i".
        QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
        QCOMPARE(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->frameShape(), QFrame::NoFrame);
    }

    void outsideSetIsSilentUserEditIsNot() {
        EditorWindow w;
        QVERIFY(w.showActive());
        QSignalSpy edits(w.editor, &CommandTextEditor::textEdited);
        w.editor->setText(QStringLiteral("echo hi"));
        QCOMPARE(w.editor->text(), QStringLiteral("echo hi"));
        QCOMPARE(edits.count(), 0);

        w.view()->setFocus();
        // Setting text on an empty editor leaves the caret at 0, so without this move the x would
        // land in front of "echo hi".
        w.view()->moveCursor(QTextCursor::End);
        QTest::keyClick(w.view(), Qt::Key_X);
        QCOMPARE(edits.count(), 1);
        // The signal carries the complete new text, not the typed character, so a receiver can
        // store the argument as it comes.
        QCOMPARE(edits.at(0).at(0).toString(), QStringLiteral("echo hix"));
        QCOMPARE(w.view()->textCursor().position(), 8);

        // The parent writing back what it was told changes nothing, caret included.
        w.editor->setText(QStringLiteral("echo hix"));
        QCOMPARE(w.view()->textCursor().position(), 8);
        QCOMPARE(edits.count(), 1);
    }

    // Straight quotes, a double hyphen and a misspelt word are what automatic substitution would
    // alter, and in a command each of them matters.
    void typedCharactersStayAsTyped() {
        EditorWindow w;
        QVERIFY(w.showActive());
        w.view()->setFocus();
        QSignalSpy edits(w.editor, &CommandTextEditor::textEdited);
        QTest::keyClicks(w.view(), QStringLiteral("say \"it's\" -- teh"));
        QCOMPARE(w.editor->text(), QStringLiteral("say \"it's\" -- teh"));
        // One report for each of the 17 keys, blanks included; reports are not gathered into
        // fewer.
        QCOMPARE(edits.count(), 17);
        QCOMPARE(edits.last().at(0).toString(), w.editor->text());
    }

    // The rule behind the rows: after a differing text is set, the caret stands at the smaller of
    // the old selection start and the new length. Start 10 in a text of 4 gives 4, start 3 in a
    // text of 20 gives 3.
    void caretAfterOutsideSet_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caret");
        QTest::newRow("caret clamped") << "0123456789abc" << 10 << 10 << "abcd" << 4;
        // The new text has room for both 3 and 8, so the lost selection comes from the rule itself
        // and not from clamping.
        QTest::newRow("selection start kept")
            << "0123456789" << 3 << 8 << "abcdefghijklmnopqrst" << 3;
        QTest::newRow("selection clamped") << "0123456789" << 3 << 8 << "ab" << 2;
        // Each emoji takes two units, so the old caret 5 is the end of the text and the new text
        // is 2 long. Counting whole characters would give 1, in the middle of a surrogate pair.
        QTest::newRow("utf-16 units")
            << QStringLiteral("😀😀x") << 5 << 5 << QStringLiteral("😀") << 2;
        QTest::newRow("to empty") << "abc" << 2 << 2 << "" << 0;
        // The caret does not jump behind the new text, which is why other cases move it to the end
        // before they type.
        QTest::newRow("from empty") << "" << 0 << 0 << "abc" << 0;
    }

    void caretAfterOutsideSet() {
        QFETCH(QString, before);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(QString, after);
        QFETCH(int, caret);
        CommandTextEditor editor;
        editor.setText(before);
        selectRange(editor.textView(), selStart, selEnd);
        editor.setText(after);
        QCOMPARE(editor.text(), after);
        const QTextCursor cursor = editor.textView()->textCursor();
        // A selection never survives a differing text, even if its range would still fit.
        QVERIFY(!cursor.hasSelection());
        QCOMPARE(cursor.position(), caret);
    }

    void equalTextKeepsTheSelection() {
        CommandTextEditor editor;
        editor.setText(QStringLiteral("abcdefg"));
        selectRange(editor.textView(), 2, 5);
        // An equal text has to leave the cursor alone; handled like a differing one, it would turn
        // 2 to 5 into a caret at 2.
        editor.setText(QStringLiteral("abcdefg"));
        QCOMPARE(editor.textView()->textCursor().selectionStart(), 2);
        QCOMPARE(editor.textView()->textCursor().selectionEnd(), 5);
    }

    // Undo steps recorded against an earlier text must not be replayed on a new one.
    void outsideSetStartsAFreshUndoHistory() {
        EditorWindow w;
        QVERIFY(w.showActive());
        w.view()->setFocus();
        QTest::keyClicks(w.view(), QStringLiteral("abc"));
        // Proves there is a history to drop; otherwise the same question after setText() would be
        // answered no for a trivial reason.
        QVERIFY(w.editor->isUndoAvailable());
        w.editor->setText(QStringLiteral("reset text"));
        QVERIFY(!w.editor->isUndoAvailable());
        QSignalSpy edits(w.editor, &CommandTextEditor::textEdited);
        // With nothing to undo, the key still belongs to the editor: the total of 0 checked at the
        // end shows that the window's Ctrl+Z did not fire here either.
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("reset text"));
        QCOMPARE(edits.count(), 0);

        // Edits after the set undo and redo as usual, each one reported.
        w.view()->moveCursor(QTextCursor::End);
        QTest::keyClick(w.view(), Qt::Key_X);
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("reset text"));
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("reset textx"));
        // Typing x, undoing it and redoing it make three reports; an undo is an edit by the user
        // like any other.
        QCOMPARE(edits.count(), 3);
        QCOMPARE(edits.last().at(0).toString(), QStringLiteral("reset textx"));
        QCOMPARE(w.firedTotal(), 0);
    }

    // Two kinds of rows: an empty shortcut means the editor or its view dealt with the key, a
    // named one means the key passed it by, and then text, selection and clipboard must all be as
    // they started.
    void editingKeys_data() {
        // The editor starts as "one two" with "two" selected and "CLIP" on the clipboard.
        QTest::addColumn<int>("key");
        // Keys and modifiers are stored as int, and QFETCH must name the very type of the column,
        // so editingKeys() fetches int and casts back.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("focusInEditor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("shortcut"); // the application shortcut that fires, if any
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("copy") << int(Qt::Key_C) << ctrl << true << "one two"
                              << "two"
                              << "two"
                              << "";
        QTest::newRow("paste") << int(Qt::Key_V) << ctrl << true << "one CLIP"
                               << ""
                               << "CLIP"
                               << "";
        QTest::newRow("cut") << int(Qt::Key_X) << ctrl << true << "one "
                             << ""
                             << "two"
                             << "";
        QTest::newRow("select all") << int(Qt::Key_A) << ctrl << true << "one two"
                                    << "one two"
                                    << "CLIP"
                                    << "";
        // An added Alt or Meta does not stop a paste, whereas an added Shift does. "Ctrl+Alt+V" is
        // among the window's shortcuts, so this row would also notice the key being passed on.
        QTest::newRow("paste with alt")
            << int(Qt::Key_V) << (ctrl | int(Qt::AltModifier)) << true << "one CLIP"
            << ""
            << "CLIP"
            << "";
        QTest::newRow("paste with meta")
            << int(Qt::Key_V) << (ctrl | int(Qt::MetaModifier)) << true << "one CLIP"
            << ""
            << "CLIP"
            << "";
        // Text and selection look the same whether or not a copy happened; the clipboard tells,
        // since a copy would have left "two" there.
        QTest::newRow("shift copy passes on")
            << int(Qt::Key_C) << (ctrl | shift) << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Shift+C";
        QTest::newRow("shift paste passes on")
            << int(Qt::Key_V) << (ctrl | shift) << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Shift+V";
        QTest::newRow("shift select all passes on")
            << int(Qt::Key_A) << (ctrl | shift) << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Shift+A";
        QTest::newRow("save passes on") << int(Qt::Key_S) << ctrl << true << "one two"
                                        << "two"
                                        << "CLIP"
                                        << "Ctrl+S";
        QTest::newRow("close passes on") << int(Qt::Key_W) << ctrl << true << "one two"
                                         << "two"
                                         << "CLIP"
                                         << "Ctrl+W";
        QTest::newRow("return passes on") << int(Qt::Key_Return) << ctrl << true << "one two"
                                          << "two"
                                          << "CLIP"
                                          << "Ctrl+Return";
        // Keys the text view would take for itself on this platform are the window's too.
        QTest::newRow("redo of other platforms passes on")
            << int(Qt::Key_Y) << ctrl << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Y";
        QTest::newRow("copy of other platforms passes on")
            << int(Qt::Key_Insert) << ctrl << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Ins";
        // Had the view acted on the key, the selected "two" would be gone.
        QTest::newRow("word deletion passes on")
            << int(Qt::Key_Backspace) << ctrl << true << "one two"
            << "two"
            << "CLIP"
            << "Ctrl+Backspace";
        // "two" is still selected in the editor behind the button, so an editor that took keys
        // without looking at the focus would paste over it.
        QTest::newRow("paste, button focused") << int(Qt::Key_V) << ctrl << false << "one two"
                                               << "two"
                                               << "CLIP"
                                               << "Ctrl+V";
        QTest::newRow("copy, button focused") << int(Qt::Key_C) << ctrl << false << "one two"
                                              << "two"
                                              << "CLIP"
                                              << "Ctrl+C";
    }

    void editingKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, focusInEditor);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, clipboard);
        QFETCH(QString, shortcut);

        EditorWindow w;
        QVERIFY(w.showActive());
        w.editor->setText(QStringLiteral("one two"));
        // Units 4 to 7 are the word "two".
        selectRange(w.view(), 4, 7);
        // Set anew for every row, because a copy or cut in an earlier row leaves "two" behind.
        QApplication::clipboard()->setText(QStringLiteral("CLIP"));
        // The cast gives both branches of the conditional a common type; a text view pointer and a
        // button pointer have none by themselves.
        QWidget *target = focusInEditor ? static_cast<QWidget *>(w.view()) : w.button;
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.editor->text(), text);
        QCOMPARE(w.view()->textCursor().selectedText(), selected);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        if (shortcut.isEmpty()) {
            QCOMPARE(w.firedTotal(), 0);
        } else {
            // The named shortcut fired exactly once, and the total of 1 rules out another one
            // firing with it.
            QCOMPARE(w.fired[shortcut], 1);
            QCOMPARE(w.firedTotal(), 1);
        }
    }

    void stylePasteArrivesAsPlainText() {
        EditorWindow w;
        QVERIFY(w.showActive());
        w.view()->setFocus();
        // No delete is needed: the clipboard takes ownership of the data. It offers HTML beside
        // the plain text, so a view that prefers rich text would pick up the styles.
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<b>bold</b> <i>ls</i>"));
        data->setText(QStringLiteral("bold ls"));
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(w.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("bold ls"));
        // The text comparison cannot see formatting, so every fragment of every block is looked
        // at; bold or italic on any of them would mean the HTML had been used.
        for (QTextBlock block = w.view()->document()->begin(); block.isValid();
             block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QVERIFY(it.fragment().charFormat().fontWeight() <= QFont::Normal);
                QVERIFY(!it.fragment().charFormat().fontItalic());
            }
    }

    // An editor left focused in a window behind takes none of the keys: they belong to
    // the window the user types in.
    void keysInASecondWindowAreNotTaken() {
        // Without shortcuts in either window, any change seen below comes from a widget that
        // handled the key itself.
        EditorWindow first(false);
        QVERIFY(first.showActive());
        first.editor->setText(QStringLiteral("first"));
        first.view()->setFocus();
        QTRY_VERIFY(first.view()->hasFocus());

        EditorWindow second(false);
        QVERIFY(second.showActive());
        second.field->setFocus();
        QTRY_VERIFY(second.field->hasFocus());
        QApplication::clipboard()->setText(QStringLiteral("CLIP"));
        // The premise of the case: the first window still remembers its editor as focus widget
        // although another window is active. An editor that asked only its own window would
        // wrongly take the keys.
        QCOMPARE(first.window->focusWidget(), first.view());

        QTest::keyClick(second.field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(second.field->text(), QStringLiteral("CLIP"));
        QCOMPARE(first.editor->text(), QStringLiteral("first"));

        // Even a key handed to the background editor itself is left alone.
        QTest::keyClick(first.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(first.editor->text(), QStringLiteral("first"));
        QTest::keyClick(first.view(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!first.view()->textCursor().hasSelection());

        // The editor of the active window does take them.
        second.editor->setText(QStringLiteral("second "));
        second.view()->setFocus();
        QTRY_VERIFY(second.view()->hasFocus());
        second.view()->moveCursor(QTextCursor::End);
        QTest::keyClick(second.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(second.editor->text(), QStringLiteral("second CLIP"));
        QCOMPARE(first.editor->text(), QStringLiteral("first"));
    }

    // Characters the text view itself would change: each stays exactly as given, through
    // a redraw, typing, deleting and undo.
    void keepsTheExactText_data() {
        QTest::addColumn<QString>("text");
        // QTextDocument::toPlainText() turns no-break spaces into blanks and the two Unicode
        // separators into line feeds, so reading the view's text back is not enough for this row
        // and the next ones.
        QTest::newRow("no-break space") << QStringLiteral("echo\u00a0a\u00a0");
        QTest::newRow("line separator") << QStringLiteral("echo a\u2028touch /tmp/x");
        QTest::newRow("paragraph separator") << QStringLiteral("echo a\u2029b");
        // A text document breaks lines at CR LF and at a lone CR too and forgets which it was, yet
        // each has to come back as given.
        QTest::newRow("CR LF") << QStringLiteral("echo a\r\necho b\r\n");
        QTest::newRow("lone CR") << QStringLiteral("echo a\rb");
        QTest::newRow("CR at the end") << QStringLiteral("ls\r");
        QTest::newRow("tab") << QStringLiteral("printf '%s\t%s' a b");
        // Two marks on one letter, in this order, and a mark that has a composed form: normalizing
        // would change the units even though the text looks the same.
        QTest::newRow("combining marks") << QStringLiteral("echo e\u0301\u0323 a\u030a");
        QTest::newRow("emoji") << QStringLiteral("echo 👩‍👩‍👧 🇩🇪 👍🏽");
        // U+FDD0 and U+FDD1 are the characters QTextDocument uses inside itself to mark the start
        // and end of a frame.
        QTest::newRow("frame marks") << QStringLiteral("a\ufdd0b\ufdd1");
        QTest::newRow("all at once")
            << QStringLiteral("\u00a0a\u2028b\u2029c\r\nd\re\tf\u0301 😀\n");
    }

    // Takes one text through setting, typing, deleting, undo, redo, copy, cut and paste. A row
    // needs at least three UTF-16 units because the range 1 to 3 is selected in it; "ls" with its
    // CR just fits.
    void keepsTheExactText() {
        QFETCH(QString, text);
        EditorWindow w(false);
        QVERIFY(w.showActive());
        QSignalSpy edits(w.editor, &CommandTextEditor::textEdited);
        w.editor->setText(text);
        QCOMPARE(w.editor->text(), text);

        // The parent gives the same text again: nothing moves.
        selectRange(w.view(), 1, 3);
        w.editor->setText(text);
        QCOMPARE(w.view()->textCursor().selectionStart(), 1);
        QCOMPARE(w.view()->textCursor().selectionEnd(), 3);

        // Typing sends the whole text with every other character as it was.
        w.view()->setFocus();
        w.view()->moveCursor(QTextCursor::End);
        QTest::keyClick(w.view(), Qt::Key_X);
        QCOMPARE(edits.last().at(0).toString(), text + u'x');
        w.editor->setText(text + u'x'); // written back by the parent
        // Writing back the text the editor already has must not clear the history, or the undo
        // steps below would have nothing to work on.
        QVERIFY(w.editor->isUndoAvailable());
        selectRange(w.view(), 1, 1);
        QTest::keyClick(w.view(), Qt::Key_Y);
        QString expected = text + u'x';
        expected.insert(1, u'y');
        QCOMPARE(w.editor->text(), expected);
        QTest::keyClick(w.view(), Qt::Key_Backspace);
        QCOMPARE(w.editor->text(), text + u'x');
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), expected);
        // Two edits are left, the y and the x, but three undos are sent: the one too many must
        // stop at the text that was set and not go behind it.
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), text);

        // Deleted and brought back by undo: the same characters again.
        w.view()->selectAll();
        QTest::keyClick(w.view(), Qt::Key_Delete);
        QCOMPARE(w.editor->text(), QString());
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), text);
        // An undo reports the restored text with its original characters, not the form the view
        // displays.
        QCOMPARE(edits.last().at(0).toString(), text);
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), QString());

        // Copied out, pasted back.
        w.editor->setText(text);
        w.view()->selectAll();
        QTest::keyClick(w.view(), Qt::Key_C, Qt::ControlModifier);
        // The clipboard gets the command's own characters, so other programs receive a CR or a
        // no-break space unchanged.
        QCOMPARE(QApplication::clipboard()->text(), text);
        QTest::keyClick(w.view(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QString());
        QTest::keyClick(w.view(), Qt::Key_V, Qt::ControlModifier);
        // The caret sits behind the first paste, so the second is appended and the text appears
        // twice.
        QTest::keyClick(w.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), text + text);
        QCOMPARE(w.firedTotal(), 0);
    }

    void pasteAndDropInsertExactly_data() {
        QTest::addColumn<QString>("inserted");
        QTest::newRow("tab") << QStringLiteral("\t");
        QTest::newRow("CR LF") << QStringLiteral("x\r\ny");
        QTest::newRow("separators") << QStringLiteral("\u2028\u2029");
        QTest::newRow("no-break space") << QStringLiteral("\u00a0");
    }

    void pasteAndDropInsertExactly() {
        QFETCH(QString, inserted);
        EditorWindow w(false);
        QVERIFY(w.showActive());
        w.editor->setText(QStringLiteral("a b"));
        w.view()->setFocus();
        selectRange(w.view(), 1, 2); // the blank
        QApplication::clipboard()->setText(inserted);
        QTest::keyClick(w.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), u'a' + inserted + u'b');
        // The caret moves by the units inserted: "x", CR, LF, "y" makes 4, so it stands at 5. CR
        // LF counts as two here, although it is a single line break.
        QCOMPARE(w.view()->textCursor().position(), 1 + inserted.size());
        // Replacing the blank is one step: a single undo removes the insertion and brings the
        // blank back.
        QTest::keyClick(w.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("a b"));

        // Dropped from another program at the start.
        QMimeData data;
        // The events hold only a pointer to this data, so it has to outlive both of them.
        data.setText(inserted);
        // A new cursor on the document stands at position 0, and cursorRect() answers in viewport
        // coordinates, which is why the events go to the viewport and not to the view.
        const QPoint start = w.view()->cursorRect(QTextCursor(w.view()->document())).center();
        // A drop is preceded by an enter event, in which the view decides whether it accepts the
        // data.
        QDragEnterEvent enter(start, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.view()->viewport(), &enter);
        QDropEvent drop(start, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.view()->viewport(), &drop);
        QCOMPARE(w.editor->text(), inserted + QStringLiteral("a b"));
    }

    // Tab leaves the editor both ways, as in every form; nothing is typed.
    void tabMovesTheFocus() {
        EditorWindow w(false);
        auto *before = new QLineEdit;
        // The window's constructor put the editor first. It is taken out and inserted again behind
        // the new field; removeWidget() neither deletes it nor changes its parent.
        w.window->layout()->removeWidget(w.editor);
        static_cast<QVBoxLayout *>(w.window->layout())->insertWidget(0, before);
        static_cast<QVBoxLayout *>(w.window->layout())->insertWidget(1, w.editor);
        // The new field joined the window last, so the order is spelled out: field, editor,
        // button.
        QWidget::setTabOrder(before, w.editor);
        QWidget::setTabOrder(w.editor, w.button);
        QVERIFY(w.showActive());
        QSignalSpy edits(w.editor, &CommandTextEditor::textEdited);
        w.editor->setText(QStringLiteral("ls"));
        w.view()->setFocus();
        QTRY_VERIFY(w.view()->hasFocus());
        QTest::keyClick(w.view(), Qt::Key_Tab);
        QTRY_VERIFY(w.button->hasFocus());
        w.view()->setFocus();
        QTRY_VERIFY(w.view()->hasFocus());
        // Shift+Tab reaches a widget as Key_Backtab with Shift held, not as Key_Tab.
        QTest::keyClick(w.view(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(before->hasFocus());
        QCOMPARE(w.editor->text(), QStringLiteral("ls"));
        QCOMPARE(edits.count(), 0);
    }

    // Shift+Return is a line feed like Return, never a line separator; a Ctrl key no
    // window takes still edits.
    void keysTheViewStillAnswers() {
        EditorWindow w(false);
        QVERIFY(w.showActive());
        w.editor->setText(QStringLiteral("one two"));
        w.view()->setFocus();
        w.view()->moveCursor(QTextCursor::End);
        // Left to itself, a QPlainTextEdit inserts U+2028 for this key, which a shell does not
        // treat as the end of a line.
        QTest::keyClick(w.view(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(w.view(), Qt::Key_Return);
        QCOMPARE(w.editor->text(), QStringLiteral("one two\n\n"));
        QTest::keyClick(w.view(), Qt::Key_Backspace);
        QTest::keyClick(w.view(), Qt::Key_Backspace);
        // The word "two" goes and the blank before it stays. In editingKeys() the same key leaves
        // the text alone, because there the window has a shortcut for it.
        QTest::keyClick(w.view(), Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("one "));
    }

    // The text view's own menu undoes and redoes the command, not the text it shows.
    void contextMenuUndoesTheCommand() {
        EditorWindow w(false);
        QVERIFY(w.showActive());
        // CR LF and U+2029 show whose undo ran: the view's own steps know only the text as
        // displayed.
        const QString text = QStringLiteral("a\r\nb\u2029c");
        w.editor->setText(text);
        w.view()->setFocus();
        w.view()->selectAll();
        QTest::keyClick(w.view(), Qt::Key_Delete);
        QCOMPARE(w.editor->text(), QString());

        // Opens the menu and picks the entry, if it is there and enabled.
        const auto pick = [&](const char *name) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    w.view()->viewport()->mapToGlobal(QPoint(5, 5)));
            // sendEvent() returns once the event is handled, and the menu is looked up right after
            // it, so this relies on the menu opening without blocking.
            QApplication::sendEvent(w.view()->viewport(), &event);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QAction *action = menu->findChild<QAction *>(QString::fromLatin1(name));
            // Read before the action is triggered, since the undo itself may change what is
            // enabled.
            const bool enabled = action && action->isEnabled();
            if (enabled)
                action->trigger();
            // Closed even if nothing was picked, so the next call does not find this menu as the
            // active popup.
            menu->close();
            return enabled;
        };
        QVERIFY(pick("edit-undo"));
        QCOMPARE(w.editor->text(), text);
        QVERIFY(pick("edit-redo"));
        QCOMPARE(w.editor->text(), QString());
    }

    // The editor is deleted while its view has the focus. Afterwards the key must reach the
    // window's shortcut, neither swallowed nor sent to the deleted editor.
    void afterTheEditorIsGoneKeysReachTheWindow() {
        EditorWindow w;
        QVERIFY(w.showActive());
        w.view()->setFocus();
        delete w.editor;
        // view() goes through this pointer, so it must not be called from here on.
        w.editor = nullptr;
        w.button->setFocus();
        QTest::keyClick(w.button, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.fired[QStringLiteral("Ctrl+V")], 1);
    }
};

REGISTER_TEST(CommandEditorTest, "command_editor")
#include "tst_command_editor.moc"
