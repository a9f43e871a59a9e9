/*
 * Checks the bookmark editor against a temporary store, from reading a command into a mode,
 * through edits, reset and save, to running the command and showing its output. The user's steps
 * are played through child widgets found by object name, and the results are read from the
 * editor's model, its labels and the store. A save reaches the store only through the callback
 * given to the editor, and the editor takes a new baseline only when setSourceItem delivers the
 * stored item. Runs end later in the event loop, so their tests wait on isRunning or outputSheet.
 * PATH and the language are shared by the process and are put back after each test.
 */
#include "TestFiles.h"
#include "TestMain.h"
#include "helper_editors.h"

#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "controls/OpenTargetEditor.h"
#include "core/ExecHistoryStore.h"
#include "core/TreeFunctions.h"
#include "management/BookmarkEditView.h"
#include "management/EditorKit.h"
#include "management/ExecOutputSheet.h"
#include "platform/CommandBackends.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace EditorTests;
using ActionType = BookmarkItem::ActionType;
using EditMode = BookmarkEditorModel::EditMode;

// Both enums are used as columns of test data, which Qt Test keeps in QVariant.
Q_DECLARE_METATYPE(ActionType)
Q_DECLARE_METATYPE(OpenTargetKind)

namespace {

// Stands for "no application" in the data rows, where the column is a plain string. appFrom turns
// it into an empty optional, so an absent application stays distinct from an empty text.
const QString kAbsent = QStringLiteral("<absent>");

std::optional<QString> appFrom(const QString &text) {
    return text == kAbsent ? std::nullopt : std::optional<QString>(text);
}

// Sets the four fields the tests vary and leaves the others, such as the click count, at their
// defaults. The name "Item" is relied on elsewhere: typing it back must clear the marker of
// unsaved changes.
BookmarkItem makeItem(ActionType type, const QString &command, const QString &name = "Item") {
    return BookmarkItem{.name = name, .icon = "star", .command = command, .actionType = type};
}

template <class T> T *child(QWidget *view, const char *name) {
    T *found = view->findChild<T *>(QString::fromLatin1(name));
    // Names the missing widget before null is returned. Callers mostly dereference the result at
    // once, so this warning is what explains the crash that would follow.
    if (!found)
        qWarning("no child %s", name);
    return found;
}

QPushButton *button(QWidget *view, const char *name) {
    return child<QPushButton>(view, name);
}

// Gives the whole text of the label, not the shortened form it may draw, so a name of 10000
// characters can be compared in full.
QString labelText(QWidget *view, const char *name) {
    return child<EditorKit::ElidedLabel>(view, name)->text();
}

// Types at the end of the command.
void typeCommand(QWidget *view, const QString &text) {
    // Uses key events on the inner text view, so the change travels the same way as real typing.
    // Without the move the keys would go in wherever the cursor happens to stand.
    QPlainTextEdit *edit = child<CommandTextEditor>(view, "commandEditor")->textView();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, text);
}

void clickSegment(QWidget *view, const char *picker, int index) {
    child<EditorKit::SegmentedPicker>(view, picker)->segment(index)->click();
}

// Segment 0 is the visual mode and segment 1 the command mode.
void chooseMode(QWidget *view, EditMode mode) {
    clickSegment(view, "modePicker", mode == EditMode::visual ? 0 : 1);
}

// The user sets the target: a kind of its own picker, then a chosen file or a pasted
// URL. An application is set as the chooser leaves it, with the edit reported.
void editTarget(QWidget *view, OpenTargetKind kind, const QString &path, const QString &url,
                const std::optional<QString> &app = std::nullopt) {
    // Steps that would change nothing are skipped, so a row that sets just an application does not
    // also pick a kind or choose a file, which would be edits of their own.
    auto *editor = TargetInput::in(view);
    if (editor->kind() != kind)
        TargetInput::pickKind(view, kind);
    if (kind == OpenTargetKind::url)
        TargetInput::pasteUrl(view, url);
    else if (editor->targetPath() != path)
        TargetInput::choose(view, path);
    // The application comes last and is set together with the editor's current kind, path and URL,
    // so the steps above are kept. The signal is then sent by hand to report the edit. Called
    // without an application, the helper also takes away one that is set.
    if (app != editor->app()) {
        editor->setValues(editor->kind(), editor->targetPath(), editor->urlText(), app);
        emit editor->valuesEdited();
    }
}

void pickKind(QWidget *view, OpenTargetKind kind) {
    TargetInput::pickKind(view, kind);
}

} // namespace

// The PATH found at the start is kept in m_path, because some tests replace it with a folder that
// holds just a fake terminal, or nothing.
class BookmarkEditorTest : public QObject {
    Q_OBJECT

    QString m_path;

private slots:
    // The command backends must be installed before a bookmark can be run, and once is enough for
    // all tests.
    void initTestCase() {
        Platform::installCommandBackends();
        m_path = qEnvironmentVariable("PATH");
    }
    void init() { useEnglish(); }
    // Runs after failed tests too, so neither a replaced PATH nor a Chinese interface leaks into
    // the next test. Sheets still open are deleted because later tests count the open sheets of
    // the whole process.
    void cleanup() {
        useEnglish();
        qputenv("PATH", m_path.toLocal8Bit());
        for (SheetDialog *sheet : openSheets())
            delete sheet;
    }

    // A command counts as literal when the shell would hand its words to the program just as they
    // are written. Only such a command can be taken apart into a target and put together again in
    // single quotes without changing its meaning.
    void readsLiterally_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("literal");
        QTest::newRow("single quotes") << "open '/x/a b'" << true;
        QTest::newRow("double quotes") << "open \"/x/a b\"" << true;
        QTest::newRow("bare path") << "open /x/a.txt" << true;
        QTest::newRow("escaped blank") << "open /x/a\\ b" << true;
        // The usual way to put a quote inside single quotes: close them, add an escaped quote,
        // open them again. The shell reads /x/it's.
        QTest::newRow("quote written as '\\''") << "open '/x/it'\\''s'" << true;
        QTest::newRow("escapes the shell keeps in double quotes")
            << "open \"/x/\\\"q\\\"\"" << true;
        QTest::newRow("application") << "open -a 'Text Editor' '/x/a'" << true;
        QTest::newRow("surrounding blank lines") << "\n  open '/x'  \n" << true;
        QTest::newRow("non-ASCII") << "open '/x/目录/é'" << true;
        // From here on the shell would expand, split or drop something. Single quotes in a rebuilt
        // command would stop that, so ~/Downloads would come to mean a folder literally named with
        // a tilde.
        QTest::newRow("tilde") << "open ~/Downloads" << false;
        QTest::newRow("variable") << "open $HOME/x" << false;
        QTest::newRow("variable in double quotes") << "open \"$HOME\"" << false;
        QTest::newRow("command substitution") << "open \"`pwd`\"" << false;
        QTest::newRow("glob") << "open /x/*.pdf" << false;
        // An unquoted question mark is a glob character to the shell, so this address is not
        // literal, though the same one in quotes would be.
        QTest::newRow("query of an unquoted URL") << "open https://h.example/?a=b" << false;
        QTest::newRow("braces") << "open /x/{a,b}" << false;
        QTest::newRow("separator") << "open /x; rm y" << false;
        QTest::newRow("comment") << "open /x #y" << false;
        QTest::newRow("zsh =command") << "open =ls" << false;
        // A line break ends a command, so this is "open -a Ed" followed by an attempt to run /x,
        // and not one command with a path.
        QTest::newRow("line break between words") << "open -a Ed\n/x" << false;
        QTest::newRow("escaped line break") << "open /x\\\ny" << false;
        // Inside double quotes the shell removes a backslash only before a few characters, and y
        // is not one of them. The backslash stays part of the path, unlike in the row with escaped
        // quotes.
        QTest::newRow("backslash the shell keeps in double quotes") << "open \"/x\\y\"" << false;
        // The shell does not treat a carriage return as a blank, so it would become part of the
        // path. The same goes for the no-break space in the next row, which would become part of
        // the command's name.
        QTest::newRow("carriage return at the end") << "open /x\r" << false;
        QTest::newRow("no-break space in front") << "\u00a0open /x" << false;
        // A NUL cannot be part of a program argument, so quotes do not make this text literal. The
        // string is joined from pieces so that the NUL ends up in the middle of it.
        QTest::newRow("NUL in quotes") << QStringLiteral("open '/x") + QChar(0) + QStringLiteral("y'")
                                       << false;
        QTest::newRow("quote with a combining mark") << "open '\u0301/x'" << false;
    }
    void readsLiterally() {
        QFETCH(QString, command);
        QTEST(readsLiterallyInShell(command), "literal");
    }

    // The editor opens in visual mode when the bookmark runs silently and its command is a literal
    // open command; either condition alone is not enough. In command mode the target columns are
    // expected to be empty, with file as the kind.
    void opensInMode_data() {
        QTest::addColumn<ActionType>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("visual");
        QTest::addColumn<OpenTargetKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("subtitle");
        const auto shell = ActionType::shell;
        const auto file = OpenTargetKind::file;
        const QString tmp = QDir::tempPath();
        QTest::newRow("terminal open command")
            << ActionType::terminal << "open '/x'" << false << file << ""
            << "" << kAbsent << "Open in Terminal";
        QTest::newRow("silent, not an open command") << shell << "df -h /" << false << file << ""
                                                     << "" << kAbsent << "Run Silently";
        // The subtitle joins the kind and the application's name, and /Apps/Ed.app is shortened to
        // Ed.
        QTest::newRow("URL with an application")
            << shell << "open -a '/Apps/Ed.app' 'https://h.example/p'" << true
            << OpenTargetKind::url << ""
            << "https://h.example/p"
            << "/Apps/Ed.app"
            << "Open URL · Ed";
        QTest::newRow("double-quoted path")
            << shell << "open \"/x/a b\"" << true << file << "/x/a b"
            << "" << kAbsent << "Open File";
        QTest::newRow("path with a quote")
            << shell << "open '/x/it'\\''s'" << true << file << "/x/it's"
            << "" << kAbsent << "Open File";
        // This folder really exists, which is how an unquoted path with no further hint is
        // recognised as a folder. The paths under /x in the other rows are read as files.
        QTest::newRow("existing folder, unquoted")
            << shell << "open " + tmp << true << OpenTargetKind::folder << tmp << "" << kAbsent
            << "Open Folder";
        QTest::newRow("application by name")
            << shell << "open -a TextEdit /x/n.txt" << true << file << "/x/n.txt"
            << ""
            << "TextEdit"
            << "Open File · TextEdit";
        // These rely on the shell, which the rebuilt command would not.
        QTest::newRow("home folder") << shell << "open ~/Downloads" << false << file << ""
                                     << "" << kAbsent << "Run Silently";
        QTest::newRow("variable") << shell << "open \"$HOME/x\"" << false << file << ""
                                  << "" << kAbsent << "Run Silently";
        QTest::newRow("unquoted URL query")
            << shell << "open https://h.example/?q=1" << false << file << ""
            << "" << kAbsent << "Run Silently";
        QTest::newRow("quoted URL query")
            << shell << "open 'https://h.example/?q=1'" << true << OpenTargetKind::url << ""
            << "https://h.example/?q=1" << kAbsent << "Open URL";
        QTest::newRow("two commands") << shell << "open -a Ed\n/x" << false << file << ""
                                      << "" << kAbsent << "Run Silently";
        QTest::newRow("empty") << shell << "" << false << file << ""
                               << "" << kAbsent << "Run Silently";
    }
    // Checks the model first and the widgets after it, so a failure tells whether the command was
    // misread or just shown wrongly. The item is taken back out of the store, as the editor would
    // get it in use.
    void opensInMode() {
        QFETCH(ActionType, type);
        QFETCH(QString, command);
        QFETCH(bool, visual);
        TempStore store({makeItem(type, command)});
        const BookmarkItem item = *store->root().front().item();
        BookmarkEditView view(
            item, [](const BookmarkItem &) {}, *store);
        const BookmarkEditorModel &model = view.model();

        QCOMPARE(model.editMode(), visual ? EditMode::visual : EditMode::command);
        QCOMPARE(child<EditorKit::SegmentedPicker>(&view, "modePicker")->currentIndex(),
                 visual ? 0 : 1);
        QCOMPARE(child<QWidget>(&view, "visualSection")->isVisibleTo(&view), visual);
        QCOMPARE(child<QWidget>(&view, "commandSection")->isVisibleTo(&view), !visual);
        // The stored text, untouched, even where the baseline is the rebuilt form.
        QCOMPARE(child<CommandTextEditor>(&view, "commandEditor")->text(), command);
        QTEST(model.targetKind, "kind");
        QTEST(model.targetPath, "path");
        QTEST(model.urlText, "url");
        QFETCH(QString, app);
        QCOMPARE(model.openWithApp, appFrom(app));
        auto *target = child<OpenTargetEditor>(&view, "openTargetEditor");
        // The target editor and the model each hold a copy of the target, and the two must agree
        // from the start.
        QCOMPARE(target->config(), model.visualConfig());
        QTEST(labelText(&view, "subtitle"), "subtitle");
        QCOMPARE(labelText(&view, "title"), QStringLiteral("Item"));

        // A fresh editor never shows a change.
        QVERIFY(!model.hasChanges());
        QVERIFY(!markerShown(&view));
        QVERIFY(!button(&view, "save")->isEnabled());
        QVERIFY(!button(&view, "reset")->isEnabled());
    }

    // Each row names one edit and whether the editor then counts as changed. The marker depends on
    // the difference from the baseline and not on an edit having happened, so going back to the
    // starting state must clear it.
    void markerFollowsEdits_data() {
        QTest::addColumn<ActionType>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("marker");
        const auto terminal = ActionType::terminal;
        const auto shell = ActionType::shell;
        const QString visual = QStringLiteral("open '/x/a.txt'");
        QTest::newRow("name") << terminal << "ls"
                              << "name" << true;
        QTest::newRow("name typed back") << terminal << "ls"
                                         << "name back" << false;
        QTest::newRow("icon") << terminal << "ls"
                              << "icon" << true;
        QTest::newRow("command") << terminal << "ls"
                                 << "command" << true;
        // The command is compared exactly: "ls" with one blank added is a change, though it would
        // run the same.
        QTest::newRow("command of a blank") << terminal << "ls"
                                            << "blank command" << true;
        QTest::newRow("action type") << terminal << "ls"
                                     << "type" << true;
        QTest::newRow("quick insert") << terminal << "ls"
                                      << "quick insert" << true;
        // Visual mode runs silently, so the effective type changes.
        QTest::newRow("terminal to visual") << terminal << "ls"
                                            << "to visual" << true;
        QTest::newRow("terminal to visual and back") << terminal << "ls"
                                                     << "visual and back" << false;
        // Visual mode already runs silently, so moving to command mode shows the same command with
        // the same effective type and is no change.
        QTest::newRow("visual to command") << shell << visual << "to command" << false;
        QTest::newRow("visual target") << shell << visual << "target" << true;
        QTest::newRow("visual application") << shell << visual << "app" << true;
        QTest::newRow("visual kind picked") << shell << visual << "kind" << true;
        // The stored text differs from the rebuilt one only in quoting.
        QTest::newRow("unquoted visual to command") << shell << "open /x/a.txt"
                                                    << "to command" << false;
    }
    // The chain below turns the name of the edit into steps, with a few checks that concern that
    // edit alone. The checks common to all rows follow at the end.
    void markerFollowsEdits() {
        QFETCH(ActionType, type);
        QFETCH(QString, command);
        QFETCH(QString, edit);
        TempStore store({makeItem(type, command)});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        const BookmarkEditorModel &model = view.model();

        if (edit == u"name") {
            typeName(&view, "Other");
        } else if (edit == u"name back") {
            typeName(&view, "Other");
            // The marker must be seen in between; otherwise the test would also pass with a marker
            // that never appears.
            QVERIFY(markerShown(&view));
            typeName(&view, "Item");
        } else if (edit == u"icon") {
            emit child<IconPickerButton>(&view, "iconPicker")->selectionEdited("globe");
            QCOMPARE(child<EditorKit::SymbolTile>(&view, "iconTile")->symbol(),
                     QStringLiteral("globe"));
        } else if (edit == u"command") {
            typeCommand(&view, " -l");
        } else if (edit == u"blank command") {
            typeCommand(&view, " ");
        } else if (edit == u"type") {
            clickSegment(&view, "typePicker", 1);
            QCOMPARE(model.actionType, ActionType::shell);
            QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("Run Silently"));
        } else if (edit == u"quick insert") {
            button(&view, "quickInsert1")->click();
        } else if (edit == u"to visual") {
            chooseMode(&view, EditMode::visual);
        } else if (edit == u"visual and back") {
            chooseMode(&view, EditMode::visual);
            QVERIFY(markerShown(&view));
            chooseMode(&view, EditMode::command);
            // The type picker is back on the terminal, so the silent type of visual mode was not
            // written over the bookmark's own type.
            QCOMPARE(child<EditorKit::SegmentedPicker>(&view, "typePicker")->currentIndex(), 0);
            QCOMPARE(model.command, QStringLiteral("ls"));
        } else if (edit == u"to command") {
            chooseMode(&view, EditMode::command);
            // Both stored forms end up here as the same rebuilt text: open /x/a.txt gains the
            // quotes that open '/x/a.txt' already has.
            QCOMPARE(model.command, QStringLiteral("open '/x/a.txt'"));
            QCOMPARE(child<CommandTextEditor>(&view, "commandEditor")->text(), model.command);
            QCOMPARE(model.actionType, ActionType::shell);
        } else if (edit == u"target") {
            editTarget(&view, OpenTargetKind::file, "/x/b.txt", "");
        } else if (edit == u"app") {
            // The path is the one already set, so the helper changes the application alone.
            editTarget(&view, OpenTargetKind::file, "/x/a.txt", "", QStringLiteral("/opt/Ed.app"));
            QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("Open File · Ed"));
        } else if (edit == u"kind") {
            pickKind(&view, OpenTargetKind::url);
            // Nothing to open: neither run nor save.
            QVERIFY(!button(&view, "execute")->isEnabled());
            QVERIFY(!button(&view, "save")->isEnabled());
        }
        QFETCH(bool, marker);
        QCOMPARE(model.hasChanges(), marker);
        QCOMPARE(markerShown(&view), marker);
        // Reset follows the marker alone. Save asks for more, as the "kind" row shows: a URL
        // target with no address is a change, yet it cannot be saved.
        QCOMPARE(button(&view, "reset")->isEnabled(), marker);
    }

    // Walks one editor back and forth to pin down what each switch carries over. Going to command
    // mode writes the target into the command unless the target is empty. Going to visual mode
    // reads the command into the target if it is a literal open command, and otherwise leaves the
    // target as it was.
    void switchingModes() {
        TempStore store({makeItem(ActionType::shell, "df -h /")});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        const BookmarkEditorModel &model = view.model();

        // A command that is no open command leaves the target empty: nothing to run.
        chooseMode(&view, EditMode::visual);
        QCOMPARE(model.visualConfig(), OpenTargetConfig{});
        QVERIFY(!button(&view, "execute")->isEnabled());
        QVERIFY(!button(&view, "save")->isEnabled());
        // An empty target leaves the command text alone.
        chooseMode(&view, EditMode::command);
        QCOMPARE(model.command, QStringLiteral("df -h /"));

        // Visual edits survive a command the parser rejects.
        chooseMode(&view, EditMode::visual);
        editTarget(&view, OpenTargetKind::url, "", "not a url");
        // Not validated beyond being runnable.
        QVERIFY(button(&view, "execute")->isEnabled());
        QVERIFY(button(&view, "save")->isEnabled());
        chooseMode(&view, EditMode::command);
        QCOMPARE(model.command, QStringLiteral("open 'not a url'"));
        typeName(&view, "N");
        // Replaces the rebuilt open command with one that opens nothing. The address entered
        // before must then come back in visual mode, because "echo x" gives nothing to put in its
        // place.
        child<CommandTextEditor>(&view, "commandEditor")->setText("echo x");
        emit child<CommandTextEditor>(&view, "commandEditor")->textEdited("echo x");
        chooseMode(&view, EditMode::visual);
        QCOMPARE(model.urlText, QStringLiteral("not a url"));
        QCOMPARE(child<OpenTargetEditor>(&view, "openTargetEditor")->urlText(),
                 QStringLiteral("not a url"));

        // A typed open command is read into the target, without the editor's clearing.
        chooseMode(&view, EditMode::command);
        // The signal is sent without changing the widget's text, so the command reaches the model
        // alone. Reading it replaces the whole target: the path and application are set and the
        // earlier address is emptied.
        emit child<CommandTextEditor>(&view, "commandEditor")->textEdited("open -a Ed '/y/b c'");
        chooseMode(&view, EditMode::visual);
        QCOMPARE(model.visualConfig(),
                 (OpenTargetConfig{
                     .kind = OpenTargetKind::file, .path = "/y/b c", .url = "", .app = "Ed"}));
        QCOMPARE(child<OpenTargetEditor>(&view, "openTargetEditor")->config(),
                 model.visualConfig());

        // One whose meaning rests on the shell is not: the target stays.
        chooseMode(&view, EditMode::command);
        emit child<CommandTextEditor>(&view, "commandEditor")->textEdited("open ~/Downloads");
        chooseMode(&view, EditMode::visual);
        QCOMPARE(model.targetPath, QStringLiteral("/y/b c"));
    }

    // Reset brings back the mode as well as the fields, and it goes to the baseline the editor
    // opened with. For a visual bookmark the command's baseline is the rebuilt text and not the
    // stored one.
    void resetRestoresBaselines() {
        TempStore store({makeItem(ActionType::shell, "open -a Ed 'https://h.example/p'")});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        const BookmarkEditorModel &model = view.model();
        auto *target = child<OpenTargetEditor>(&view, "openTargetEditor");

        // Two different things are changed, the target and the name, so that one reset must undo
        // both.
        pickKind(&view, OpenTargetKind::file);
        typeName(&view, "Changed");
        QVERIFY(markerShown(&view));
        button(&view, "reset")->click();
        QCOMPARE(model.visualConfig(), (OpenTargetConfig{.kind = OpenTargetKind::url,
                                                         .path = "",
                                                         .url = "https://h.example/p",
                                                         .app = "Ed"}));
        QCOMPARE(target->config(), model.visualConfig());
        QCOMPARE(model.name, QStringLiteral("Item"));
        QCOMPARE(child<QLineEdit>(&view, "name")->text(), QStringLiteral("Item"));
        QVERIFY(!markerShown(&view));

        // Back from command mode, with the command rebuilt.
        chooseMode(&view, EditMode::command);
        typeCommand(&view, " x");
        button(&view, "reset")->click();
        QCOMPARE(model.editMode(), EditMode::visual);
        // The stored command had Ed without quotes. Reset gives the rebuilt form with quotes
        // around it, and hasChanges must still be false, which holds only if the comparison uses
        // the same form.
        QCOMPARE(model.command, QStringLiteral("open -a 'Ed' 'https://h.example/p'"));
        QCOMPARE(target->config(), model.visualConfig());
        QVERIFY(!model.hasChanges());

        // A command bookmark gets an empty target back.
        TempStore other({makeItem(ActionType::terminal, "ls")});
        BookmarkEditView second(
            *other->root().front().item(), [](const BookmarkItem &) {}, *other);
        // Leaves the editor in visual mode with a folder set, so reset has to clear the target,
        // return to command mode and show the terminal type again.
        chooseMode(&second, EditMode::visual);
        editTarget(&second, OpenTargetKind::folder, "/x", "");
        button(&second, "reset")->click();
        QCOMPARE(second.model().editMode(), EditMode::command);
        QCOMPARE(second.model().visualConfig(), OpenTargetConfig{});
        QCOMPARE(second.model().command, QStringLiteral("ls"));
        QCOMPARE(second.model().actionType, ActionType::terminal);
        QVERIFY(!markerShown(&second));
    }

    // Execute needs a command that is not blank. Save needs that and a name that is not empty, but
    // here a name of three blanks will do, unlike in the sheet for new bookmarks.
    void nameAndRunnable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("execute");
        QTest::addColumn<bool>("save");
        // An empty name shows the placeholder in the title. The bookmark can still be run, since a
        // run does not use the name, but it cannot be saved.
        QTest::newRow("empty name") << ""
                                    << "ls"
                                    << "New Bookmark" << true << false;
        QTest::newRow("blank name") << "   "
                                    << "ls"
                                    << "   " << true << true;
        QTest::newRow("empty command") << "N"
                                       << ""
                                       << "N" << false << false;
        QTest::newRow("blank command") << "N"
                                       << " \n\t"
                                       << "N" << false << false;
        // The title must show markup as plain characters; read as rich text, the tags would vanish
        // from the heading.
        QTest::newRow("markup name") << "<b>x</b>&amp;"
                                     << "ls"
                                     << "<b>x</b>&amp;" << true << true;
        QTest::newRow("tab and ampersand") << "R&D\tx"
                                           << "ls"
                                           << "R&D\tx" << true << true;
    }
    void nameAndRunnable() {
        QFETCH(QString, name);
        QFETCH(QString, command);
        // Name and command both differ from those in the rows, so each row is a change and a
        // disabled Save can be put down to the name or the command.
        TempStore store({makeItem(ActionType::terminal, "pwd", "Old")});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        child<QLineEdit>(&view, "name")->setText(name);
        emit child<QLineEdit>(&view, "name")->textEdited(name);
        child<CommandTextEditor>(&view, "commandEditor")->setText(command);
        emit child<CommandTextEditor>(&view, "commandEditor")->textEdited(command);
        QTEST(labelText(&view, "title"), "title");
        QTEST(button(&view, "execute")->isEnabled(), "execute");
        QTEST(button(&view, "save")->isEnabled(), "save");
    }

    // Each press appends its snippet. Into an empty command it goes alone; after any text it is
    // joined with " && ". The last row shows that blanks count as text: two blanks plus " &&
    // claude" give three blanks before the ampersands.
    void quickInsert_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QString>("result");
        QTest::newRow("into empty") << "" << QList<int>{0} << "cd 目录";
        QTest::newRow("twice into empty") << "" << QList<int>{1, 1} << "claude && claude";
        QTest::newRow("after text") << "ls" << QList<int>{2} << "ls && open Typora";
        QTest::newRow("after blanks") << "  " << QList<int>{1} << "   && claude";
    }
    void quickInsert() {
        QFETCH(QString, command);
        QFETCH(QList<int>, presses);
        TempStore store({makeItem(ActionType::terminal, command)});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        // The number picks the button by its object name. The converted name is a temporary that
        // lives until the end of the statement, which is long enough for the lookup.
        for (int i : presses)
            button(&view, QStringLiteral("quickInsert%1").arg(i).toLatin1().constData())->click();
        QFETCH(QString, result);
        QCOMPARE(view.model().command, result);
        QCOMPARE(child<CommandTextEditor>(&view, "commandEditor")->text(), result);
    }

    // The editor holds a copy of the item taken when it was opened, and its usage numbers can grow
    // old. The copy says 7 clicks, a run elsewhere makes it 8 in the store, and the save must
    // deliver 8, or it would undo that count.
    void saveKeepsUsageAndClearsMarkerOnDelivery() {
        BookmarkItem stored = makeItem(ActionType::shell, "open \"/x/a b\"");
        stored.clickCount = 7;
        stored.lastAccessedAt = Timestamp{1000};
        TempStore store({stored});
        QList<BookmarkItem> saves;
        BookmarkEditView view(
            *store->root().front().item(), [&](const BookmarkItem &item) { saves << item; },
            *store);
        typeName(&view, "Renamed");
        // A run from the menu meanwhile; the editor has not heard of it.
        store->recordClick(stored.id);
        const BookmarkItem clicked = *findNode(stored.id, store->root())->item();
        QCOMPARE(clicked.clickCount, 8);

        button(&view, "save")->click();
        QCOMPARE(saves.size(), 1);
        const BookmarkItem &saved = saves.front();
        QCOMPARE(saved.id, stored.id);
        QCOMPARE(saved.name, QStringLiteral("Renamed"));
        QCOMPARE(saved.icon, QStringLiteral("star"));
        // The bookmark is in visual mode, so the saved command is built from the target: the
        // double quotes of the stored text turn into single ones.
        QCOMPARE(saved.command, QStringLiteral("open '/x/a b'"));
        QCOMPARE(saved.actionType, ActionType::shell);
        QCOMPARE(saved.clickCount, 8);
        QCOMPARE(saved.lastAccessedAt, clicked.lastAccessedAt);
        // Save alone leaves the marker; the store's delivery clears it.
        QVERIFY(markerShown(&view));
        // Does by hand what the owner of the editor does after a save: put the item into the store
        // and pass the stored copy back. The new baseline then equals the input, which clears the
        // marker and disables Save.
        store->update(saved);
        view.setSourceItem(*findNode(stored.id, store->root())->item());
        QVERIFY(!markerShown(&view));
        QVERIFY(!button(&view, "save")->isEnabled());
        QCOMPARE(child<QLineEdit>(&view, "name")->text(), QStringLiteral("Renamed"));
    }

    // Command mode stores the text without trimming, so the two blanks typed after "ls" are saved,
    // together with the newly picked type.
    void saveFromCommandModeStoresTextAsTyped() {
        TempStore store({makeItem(ActionType::terminal, "ls")});
        QList<BookmarkItem> saves;
        BookmarkEditView view(
            *store->root().front().item(), [&](const BookmarkItem &item) { saves << item; },
            *store);
        typeCommand(&view, "  ");
        clickSegment(&view, "typePicker", 1);
        button(&view, "save")->click();
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.front().command, QStringLiteral("ls  "));
        QCOMPARE(saves.front().actionType, ActionType::shell);
    }

    // Characters a text view would change on their way through the command editor: the
    // bookmark opened, touched and saved back leaves the file the same to the byte.
    void commandSurvivesTheEditorExactly_data() {
        // QPlainTextEdit gives back a no-break space as a plain blank and the Unicode line and
        // paragraph separators as line breaks. In the second row that would turn the text after
        // echo into a command of its own that is run.
        QTest::addColumn<QString>("command");
        QTest::newRow("no-break space") << QStringLiteral("echo\u00a0a");
        QTest::newRow("line separator") << QStringLiteral("echo a\u2028touch /tmp/x");
        QTest::newRow("paragraph separator") << QStringLiteral("echo a\u2029b");
        QTest::newRow("CR LF") << QStringLiteral("echo a\r\necho b");
        QTest::newRow("lone CR") << QStringLiteral("echo a\rb");
        QTest::newRow("tab") << QStringLiteral("printf '%s\t%s\n' a b");
        QTest::newRow("combining marks") << QStringLiteral("echo e\u0301 a\u030a");
        QTest::newRow("emoji") << QStringLiteral("echo 👩‍👩‍👧 👍🏽");
    }

    void commandSurvivesTheEditorExactly() {
        QFETCH(QString, command);
        const BookmarkItem stored = makeItem(ActionType::shell, command);
        TempStore store({stored});
        // The bytes of the store's file are kept, because comparing strings in memory would miss a
        // character changed while writing or reading.
        const QByteArray before = TestFiles::readFile(store->filePath());
        auto *view = new BookmarkEditView(
            stored, [&](const BookmarkItem &item) { store->update(item); }, *store);
        Host host(view);
        // The editor must be in an active window for the key events below to act as they do in
        // use.
        QVERIFY(host.showActive());
        auto *editor = child<CommandTextEditor>(view, "commandEditor");
        QCOMPARE(editor->text(), command);

        // A keystroke taken back and a redraw in another language leave nothing to save.
        typeCommand(view, "x");
        QTest::keyClick(editor->textView(), Qt::Key_Backspace);
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        useEnglish();
        QVERIFY(!markerShown(view));
        QVERIFY(!button(view, "save")->isEnabled());
        QCOMPARE(editor->text(), command);

        // Renamed and saved, then named back and saved: the file as it was.
        typeName(view, "Other");
        button(view, "save")->click();
        // The first save changes the name alone, so the command in the store must still be the
        // exact one, even after the editor has been typed in.
        QCOMPARE(findNode(stored.id, store->root())->item()->command, command);
        // The stored item becomes the new baseline; only then is going back to the old name a
        // change that Save accepts.
        view->setSourceItem(*findNode(stored.id, store->root())->item());
        typeName(view, stored.name);
        button(view, "save")->click();
        QCOMPARE(TestFiles::readFile(store->filePath()), before);
    }

    // An installed application is called by its entry's name in the header as in the
    // Open With row, never by the entry's id.
    void subtitleNamesTheApplicationAsOpenWithDoes() {
        // Sets up a data folder with a single desktop entry whose id, debian-xterm, differs from
        // its name, XTerm, so that a subtitle built from the id is noticed.
        QTemporaryDir xdg;
        QVERIFY(TestFiles::writeFile(xdg.filePath("applications/debian-xterm.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=XTerm\n"
                                     "Exec=xterm\n"));
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
        // The variables must be set before the editor looks up applications. The second one points
        // to a folder that was not created, so entries installed on the machine cannot take part.
        qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
        qputenv("XDG_DATA_DIRS", xdg.filePath("none").toUtf8());
        // A failed check returns from the function at once, so the variables are restored by a
        // guard and not by lines at the end.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", oldHome);
            qputenv("XDG_DATA_DIRS", oldDirs);
        });
        TempStore store({makeItem(ActionType::shell, "open -a debian-xterm 'https://h.example'")});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("Open URL · XTerm"));
        // The label may show a shortened name when space is tight, so the full text is read from
        // its property.
        QCOMPARE(TargetInput::in(&view)->findChild<QLabel *>("appName")->property("fullText"),
                 QStringLiteral("XTerm"));

        // By its entry's path, as the chooser gives it; an executable by its file name.
        editTarget(&view, OpenTargetKind::url, "", "https://h.example",
                   xdg.filePath("applications/debian-xterm.desktop"));
        QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("Open URL · XTerm"));
        // A plain executable has no desktop entry of its own to name it, so the file name xterm is
        // shown, in lower case, and not XTerm.
        editTarget(&view, OpenTargetKind::url, "", "https://h.example",
                   QStringLiteral("/usr/bin/xterm"));
        QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("Open URL · xterm"));
    }

    // The editor can outlive its bookmark. Saving then must neither call back nor put the item
    // into the store again, which would undo the removal.
    void saveOfARemovedItemDoesNothing() {
        const BookmarkItem item = makeItem(ActionType::terminal, "ls");
        TempStore store({item});
        int saves = 0;
        BookmarkEditView view(
            item, [&](const BookmarkItem &) { ++saves; }, *store);
        typeName(&view, "Renamed");
        store->remove(item.id);
        button(&view, "save")->click();
        QCOMPARE(saves, 0);
        QVERIFY(store->root().empty());
    }

    // A new copy of the item moves the baseline under the user's input. The typed "ls -l" becomes
    // equal to the new stored command, so the name is the one difference left, and typing "Item"
    // clears the marker.
    void newSourceKeepsInput() {
        TempStore store({makeItem(ActionType::terminal, "ls")});
        const BookmarkItem item = *store->root().front().item();
        BookmarkEditView view(
            item, [](const BookmarkItem &) {}, *store);
        typeName(&view, "Typed");
        typeCommand(&view, " -l");

        // Changed elsewhere: the baselines move, the input stays.
        BookmarkItem newer = item;
        newer.command = QStringLiteral("ls -l");
        newer.clickCount = 3;
        view.setSourceItem(newer);
        QCOMPARE(view.model().name, QStringLiteral("Typed"));
        QCOMPARE(child<CommandTextEditor>(&view, "commandEditor")->text(), QStringLiteral("ls -l"));
        QVERIFY(markerShown(&view)); // the name still differs
        typeName(&view, "Item");
        QVERIFY(!markerShown(&view));

        // Another item's copy is not this editor's.
        BookmarkItem stranger = newer;
        // With another id the copy belongs to a different bookmark and is ignored: the source
        // keeps the name "Item".
        stranger.id = QUuid::createUuid();
        stranger.name = QStringLiteral("Stranger");
        view.setSourceItem(stranger);
        QCOMPARE(view.model().source().name, QStringLiteral("Item"));
    }

    // The name is emptied on purpose: the title then shows the placeholder, which has to be
    // translated, while the typed command must stay as it is.
    void languageSwitchKeepsInput() {
        TempStore store({makeItem(ActionType::terminal, "ls")});
        BookmarkEditView view(
            *store->root().front().item(), [](const BookmarkItem &) {}, *store);
        typeName(&view, "");
        typeCommand(&view, " -a");
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(labelText(&view, "title"), QStringLiteral("新书签"));
        QCOMPARE(labelText(&view, "subtitle"), QStringLiteral("在终端中执行"));
        QCOMPARE(child<QLabel>(&view, "unsaved")->text(), QStringLiteral("有未保存的更改"));
        QCOMPARE(button(&view, "save")->text(), QStringLiteral("保存"));
        QCOMPARE(button(&view, "execute")->text(), QStringLiteral("执行"));
        QCOMPARE(child<EditorKit::SegmentedPicker>(&view, "modePicker")->segment(0)->text(),
                 QStringLiteral("打开文件或网址"));
        QCOMPARE(child<EditorKit::SectionLabel>(&view, "typeLabel")->text(),
                 QStringLiteral("执行类型"));
        QCOMPARE(child<QLineEdit>(&view, "name")->placeholderText(), QStringLiteral("书签名称"));
        QCOMPARE(view.model().command, QStringLiteral("ls -a"));
        QCOMPARE(child<CommandTextEditor>(&view, "commandEditor")->text(), QStringLiteral("ls -a"));
        QVERIFY(markerShown(&view));
    }

    // Follows one failing run from the key press to the closed sheet. The command writes to both
    // output streams and ends with code 3, so the sheet must show both texts and the failure.
    void failingSilentRunShowsItsOutput() {
        const BookmarkItem item =
            makeItem(ActionType::shell, "echo out; echo boom >&2; exit 3", "Runner");
        TempStore store({item});
        // The history is shared by the process and may hold records from other tests, so its size
        // is compared with the size before the run and not with zero.
        const qsizetype historyBefore = ExecHistoryStore::shared().records().size();
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        QVERIFY(host.showActive());
        typeName(view, "Runner 2");

        // Started by keyboard from Execute.
        button(view, "execute")->setFocus();
        QTest::keyClick(button(view, "execute"), Qt::Key_Space);
        QVERIFY(view->isRunning());
        // The spinner stands in for the label.
        QVERIFY(button(view, "execute")->text().isEmpty());
        QVERIFY(button(view, "execute")->findChild<EditorKit::Spinner *>()->isRunning());
        // Only Execute waits for the run.
        QVERIFY(!button(view, "execute")->isEnabled());
        QVERIFY(button(view, "save")->isEnabled());
        QVERIFY(button(view, "reset")->isEnabled());
        QVERIFY(child<QLineEdit>(view, "name")->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!view->isRunning(), 20000);
        QVERIFY(button(view, "execute")->isEnabled());
        QCOMPARE(button(view, "execute")->text(), QStringLiteral("Execute"));
        QPointer<QDialog> sheet = view->outputSheet();
        QVERIFY(sheet);
        // The sheet belongs to the window and not to the editor, so the editor has to close it
        // itself when it goes away; editorLeavingClosesItsSheet checks that.
        QCOMPARE(sheet->parentWidget(), host.window.get());
        QCOMPARE(sheet->size(), ExecOutputSheet::sheetSize());
        auto *content = sheet->findChild<ExecOutputSheet *>();
        QVERIFY(content);
        // Both streams end up in one text, in the order they were written and without the last
        // line break.
        QCOMPARE(content->findChild<QPlainTextEdit *>("output")->toPlainText(),
                 QStringLiteral("out\nboom"));
        QCOMPARE(content->findChild<QLabel *>("statusText")->text(),
                 QStringLiteral("Execution Failed"));
        QCOMPARE(view->execResult()->exitCode, 3);

        // A test run counts nothing and records nothing.
        QCOMPARE(findNode(item.id, store->root())->item()->clickCount, item.clickCount);
        QCOMPARE(ExecHistoryStore::shared().records().size(), historyBefore);
        QCOMPARE(view->model().name, QStringLiteral("Runner 2"));

        // Closing clears the result; the next run can show again. The focus is back
        // on Execute, not in a field a keystroke would overwrite.
        content->findChild<QPushButton *>("close")->click();
        QTRY_VERIFY(!sheet);
        QVERIFY(!view->execResult());
        // The window may not become active again by itself when the sheet is gone, and focusWidget
        // reports nothing useful until it is.
        host.window->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), button(view, "execute"));
        QVERIFY(!child<QLineEdit>(view, "name")->hasSelectedText());
        // A second run from the same editor must bring up a sheet again, so closing the first one
        // may not leave state behind that blocks it.
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->outputSheet(), 20000);
    }

    // A run pressed by key that shows nothing: while it runs no keystroke can replace
    // the name, and after it the focus is back on Execute.
    void quietRunByKeyKeepsTheFocusOnExecute() {
        // The command takes a moment and prints nothing, so there is time to press a key during
        // the run and no sheet follows it.
        const BookmarkItem item = makeItem(ActionType::shell, "sleep 0.2", "Quiet");
        TempStore store({item});
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        QVERIFY(host.showActive());
        QPushButton *execute = button(view, "execute");
        auto *name = child<QLineEdit>(view, "name");
        execute->setFocus(Qt::TabFocusReason);
        QTest::keyClick(execute, Qt::Key_Space);
        QVERIFY(view->isRunning());
        QVERIFY(!name->hasSelectedText());
        // The key goes to whatever has the focus while Execute is disabled. Had the focus moved to
        // the name field with its text selected, the x would replace "Quiet"; the check lets text
        // be added after the name but not put in its place.
        QTest::keyClicks(QApplication::focusWidget(), "x");
        QVERIFY(name->text().startsWith(QStringLiteral("Quiet")));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isRunning(), 20000);
        QVERIFY(!view->outputSheet());
        QCOMPARE(QApplication::focusWidget(), execute);
    }

    // Execute returns while the terminal is still being watched: this terminal ends
    // well only if the test can go on meanwhile, and fails (showing why) when the
    // click held it.
    void terminalRunReturnsAtOnce() {
        QTemporaryDir bin;
        // The script loops until this file exists, so the terminal succeeds only when the test
        // gets to create it.
        const QString gate = bin.filePath("gate");
        // The script gives up after 30 rounds of 0.02 seconds, about 0.6 seconds in all, and then
        // fails with a message. The path to sleep is written in full because PATH is about to hold
        // nothing but this folder.
        QVERIFY(TestFiles::writeScript(
            bin.filePath("x-terminal-emulator"),
            QString("i=0\n"
                    "while [ ! -e '%1' ]; do\n"
                    "  i=$((i+1)); [ $i -gt 30 ] && { echo 'the click held the editor' >&2; exit 3; }\n"
                    "  /bin/sleep 0.02\n"
                    "done\n")
                .arg(gate)));
        qputenv("PATH", bin.path().toLocal8Bit()); // no other terminal is tried
        const BookmarkItem item = makeItem(ActionType::terminal, "htop");
        TempStore store({item});
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        host.window->show();

        button(view, "execute")->click();
        // The run must still be going right after the click. Creating the gate now lets the script
        // end with success, for which no sheet is shown.
        QVERIFY(view->isRunning());
        QVERIFY(TestFiles::writeFile(gate, QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isRunning(), 20000);
        // The message reads the run's output only if a sheet exists, since there may be no result
        // to read otherwise.
        QVERIFY2(!view->outputSheet(), view->outputSheet()
                                           ? qPrintable(view->execResult()->output)
                                           : "");
    }

    // A silent run shows its sheet when it fails or prints something; a success without output
    // stays quiet. A failure without output shows a dash, so the sheet is not empty.
    void runOutcomes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("output");
        QTest::newRow("silent success without output") << "true" << false << "";
        QTest::newRow("silent success with output") << "echo hi" << true << "hi";
        QTest::newRow("silent failure without output") << "exit 2" << true << "\u2014";
        QTest::newRow("markup output") << "echo '<b>x</b>'" << true << "<b>x</b>";
    }
    void runOutcomes() {
        QFETCH(QString, command);
        const BookmarkItem item = makeItem(ActionType::shell, command);
        TempStore store({item});
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        host.window->show();
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isRunning(), 20000);
        QFETCH(bool, shown);
        QCOMPARE(bool(view->outputSheet()), shown);
        // Counts the sheets as well, so that a second one opened by mistake is found. This relies
        // on cleanup having removed those of earlier tests.
        QCOMPARE(openSheets().size(), shown ? 1 : 0);
        if (shown)
            QTEST(view->outputSheet()->findChild<QPlainTextEdit *>("output")->toPlainText(),
                  "output");
    }

    void largeRunOutputShows() {
        // Megabytes in one line, from a failing run.
        const BookmarkItem item =
            makeItem(ActionType::shell, "yes abcdefghij | tr -d '\\n' | head -c 8388608; exit 1");
        // The pipeline makes 8 MiB without a line break, which is the hard case for a text view
        // that lays out whole lines. The exit code 1 makes it a failing run.
        TempStore store({item});
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        host.window->show();
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->outputSheet(), 30000);
        // Waiting until the sheet is on screen makes the text view lay out and paint the long
        // line, which is the slow part this test is about.
        QVERIFY(QTest::qWaitForWindowExposed(view->outputSheet()));
        auto *output = view->outputSheet()->findChild<QPlainTextEdit *>("output");
        QVERIFY(output->toPlainText().startsWith("abcdefghijabcdefghij"));
        // Asks for more than 1 MiB and not for all 8, so the test does not fix how much of the
        // output is kept.
        QVERIFY(view->execResult()->output.size() > 1024 * 1024);
        view->outputSheet()->close();
        QTRY_VERIFY(!view->outputSheet());
    }

    void terminalRuns() {
        // A fake terminal emulator, the only one on PATH, notes that it was started.
        QTemporaryDir bin;
        const QString mark = bin.filePath("started");
        // The script writes its arguments to the mark file, which proves both that the terminal
        // was started and that it was given the command.
        QVERIFY(TestFiles::writeScript(bin.filePath("x-terminal-emulator"),
                                       "echo \"$@\" > '" + mark + "'\n"));
        qputenv("PATH", bin.path().toLocal8Bit());

        const BookmarkItem item = makeItem(ActionType::terminal, "echo from-terminal");
        TempStore store({item});
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store);
        Host host(view);
        host.window->show();
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isRunning(), 20000);
        // The run can be reported as over before the script has written its file, so the file is
        // awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 20000);
        QVERIFY(TestFiles::readFile(mark).contains("echo from-terminal"));
        // A terminal success shows nothing.
        QVERIFY(!view->outputSheet());
        QVERIFY(openSheets().isEmpty());

        // No terminal at all is a failure, and shown.
        QTemporaryDir empty;
        // An empty folder as PATH leaves no terminal to be found, and the same editor is run again
        // to see the failure reported in its sheet.
        qputenv("PATH", empty.path().toLocal8Bit());
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->outputSheet(), 20000);
        QVERIFY(view->outputSheet()->findChild<QPlainTextEdit *>("output")->toPlainText().contains(
            "No terminal emulator"));
    }

    void resultAfterTheEditorIsGoneIsDropped() {
        // The run notes when it is about to end, so the test waits for its result.
        QTemporaryDir dir;
        const QString mark = dir.filePath("ending");
        const BookmarkItem item =
            makeItem(ActionType::shell, "sleep 0.3; echo late; touch '" + mark + "'; exit 1");
        TempStore store({item});
        // The host gets a plain widget as its content and the editor is made a child of the
        // window, so the editor can be deleted alone while the window stays open.
        Host host(new QWidget);
        host.window->show();
        QPointer<BookmarkEditView> view =
            new BookmarkEditView(item, [](const BookmarkItem &) {}, *store, host.window.get());
        button(view, "execute")->click();
        QVERIFY(view->isRunning());
        // Deleted while the command sleeps, so the result arrives when there is no editor to
        // receive it. It must be dropped without a crash and without a sheet.
        delete view;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 20000);
        // The mark is written just before the command ends with code 1. The extra wait gives that
        // result time to arrive, since a sheet appearing later would go unnoticed.
        QTest::qWait(500);
        QVERIFY(openSheets().isEmpty());
    }

    void editorLeavingClosesItsSheet() {
        const BookmarkItem item = makeItem(ActionType::shell, "exit 4");
        TempStore store({item});
        Host host(new QWidget);
        host.window->show();
        auto *view = new BookmarkEditView(
            item, [](const BookmarkItem &) {}, *store, host.window.get());
        button(view, "execute")->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->outputSheet(), 20000);
        QPointer<QDialog> sheet = view->outputSheet();
        // The window lives on, and it is the sheet's parent, so the sheet does not vanish through
        // Qt's ownership; the editor has to close it.
        delete view;
        QTRY_VERIFY(!sheet);
    }

    void badInput() {
        // A hand-edited file: a command that was no valid UTF-8, and one of 1 MiB.
        const QString broken = QString::fromUtf8("open '/x/\xff\xfe.txt'");
        // One line of 1 MiB without a blank, so there is no word boundary at which it could be
        // wrapped.
        const QString huge = QString(1024 * 1024, u'a');
        const QString longName(10000, u'N');
        TempStore store({makeItem(ActionType::shell, broken, longName),
                         makeItem(ActionType::terminal, huge, "<i>x</i>")});
        BookmarkEditView first(
            *store->root()[0].item(), [](const BookmarkItem &) {}, *store);
        QCOMPARE(first.model().editMode(), EditMode::visual);
        // The target is the text between the quotes: 6 characters are skipped for "open '" and one
        // is dropped for the closing quote, 7 in all. The replacement characters for the bad bytes
        // stay in the path.
        QCOMPARE(first.model().targetPath, broken.mid(6, broken.size() - 7));
        QCOMPARE(labelText(&first, "title"), longName);
        // A long name does not widen the editor.
        QVERIFY(first.sizeHint().width() < 1500);
        QVERIFY(first.minimumSizeHint().width() < 1500);

        BookmarkEditView second(
            *store->root()[1].item(), [](const BookmarkItem &) {}, *store);
        QCOMPARE(second.model().editMode(), EditMode::command);
        QPlainTextEdit *text = child<CommandTextEditor>(&second, "commandEditor")->textView();
        QCOMPARE(text->toPlainText().size(), huge.size());
        // Wrapped anywhere: at word boundaries a line this long takes minutes to lay out.
        QCOMPARE(text->wordWrapMode(), QTextOption::WrapAnywhere);
        QCOMPARE(child<CommandTextEditor>(&first, "commandEditor")->textView()->wordWrapMode(),
                 QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Showing the huge command must not alter it, so the editor starts without changes; the
        // single character typed next has to be noticed.
        QVERIFY(!second.model().hasChanges());
        typeCommand(&second, "b");
        QVERIFY(markerShown(&second));
        // A long line pasted into a short command.
        auto *editor = child<CommandTextEditor>(&first, "commandEditor");
        chooseMode(&first, EditMode::command);
        editor->textView()->moveCursor(QTextCursor::End);
        // The wrapping has to follow the text as it changes and not just the text the editor
        // opened with: 5000 characters without a blank are enough to switch it.
        editor->textView()->insertPlainText(QString(5000, u'p'));
        QCOMPARE(editor->textView()->wordWrapMode(), QTextOption::WrapAnywhere);
    }
};

// The include below brings in the moc output for the class, which is needed because it is defined
// in a source file.
REGISTER_TEST(BookmarkEditorTest, "bookmark_editor")
#include "tst_bookmark_editor.moc"
