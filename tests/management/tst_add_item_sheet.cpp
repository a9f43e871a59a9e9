/*
 * Drives the sheet for adding a bookmark through its child widgets, looked up by object name, and
 * checks both what the sheet reports and what its widgets show. The helpers change a field and
 * then send the signal a user's edit would send, so the sheet's own handlers do the work. Tests of
 * plain state build the sheet on the stack without showing it, while those of focus, layout or
 * closing present it as a dialog over a parent window. The last used icon lives in the shared
 * preferences and outlasts a sheet, so it is cleared before each test.
 */
#include "TestMain.h"
#include "helper_editors.h"

#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "controls/OpenTargetEditor.h"
#include "core/Preferences.h"
#include "management/AddItemSheet.h"
#include "management/EditorKit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

using namespace EditorTests;
using ActionType = BookmarkItem::ActionType;
using Mode = AddItemSheet::CreationMode;

// Lets the enum travel through QVariant, which is how Qt Test stores a column of test data.
Q_DECLARE_METATYPE(OpenTargetKind)

namespace {

// Marks a row where no preference is stored at all. An empty string cannot serve, because a stored
// empty string is a case of its own with a different result.
const QString kAbsent = QStringLiteral("<absent>");

// Searches the whole subtree by object name and gives null when the name or the type does not
// match. Most callers dereference the result at once, so renaming a widget in the sheet crashes
// these tests instead of failing a check.
template <class T> T *child(QWidget *view, const char *name) {
    return view->findChild<T *>(QString::fromLatin1(name));
}
QPushButton *addButton(QWidget *sheet) {
    return child<QPushButton>(sheet, "add");
}
OpenTargetEditor *targetEditor(QWidget *sheet) {
    return child<OpenTargetEditor>(sheet, "openTargetEditor");
}

// Clicks the segment instead of setting an index, so the sheet switches modes through its own
// click handling. Segment 0 is the visual mode and segment 1 the command mode; the order of the
// segments is part of what the tests rely on.
void chooseMode(QWidget *sheet, Mode mode) {
    child<EditorKit::SegmentedPicker>(sheet, "modePicker")
        ->segment(mode == Mode::visual ? 0 : 1)
        ->click();
}
// Pasted into the field: one edit.
void setName(QWidget *sheet, const QString &name) {
    auto *field = child<QLineEdit>(sheet, "name");
    // QLineEdit sends textEdited for typing but not for setText, so the signal is sent by hand.
    // Without it the field would show the name while a handler of user edits never heard of it.
    field->setText(name);
    emit field->textEdited(name);
}
void setCommand(QWidget *sheet, const QString &command) {
    auto *editor = child<CommandTextEditor>(sheet, "commandEditor");
    // The text is put in and then reported as one edit, the same two steps as for the name.
    editor->setText(command);
    emit editor->textEdited(command);
}
// The user sets the whole target: a kind, then a chosen file or a pasted URL.
void editTarget(QWidget *sheet, OpenTargetKind kind, const QString &path, const QString &url) {
    // The kind comes first because it decides what can be entered next. The path is ignored for a
    // URL, and an empty path leaves the target without a file, which the row "visual: no file"
    // depends on.
    TargetInput::pickKind(sheet, kind);
    if (kind == OpenTargetKind::url)
        TargetInput::pasteUrl(sheet, url);
    else if (!path.isEmpty())
        TargetInput::choose(sheet, path);
}

} // namespace

// The parent window is made anew for each test and owns the sheets presented over it. A test that
// leaves its sheet open, as tabLeavesTheCommand does, has it destroyed together with the parent in
// cleanup.
class AddItemSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_parent;

    // Returns a guarded pointer, which turns null when the dialog is destroyed. The tests wait for
    // that null to learn that the sheet has closed, so they must not touch the content pointer
    // afterwards.
    QPointer<QDialog> present(AddItemSheet *content) {
        return presentActive(m_parent.get(), content, AddItemSheet::sheetSize());
    }

private slots:
    // Removing the stored icon gives each test the same start; otherwise an icon remembered by an
    // earlier test would become the starting icon of the next one.
    void init() {
        useEnglish();
        Preferences::shared().remove(AddItemSheet::lastIconKey());
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(800, 700);
        m_parent->show();
    }
    // The language is shared by the whole process, so it is set back here even after a test that
    // failed halfway through a switch to Chinese.
    void cleanup() {
        useEnglish();
        m_parent.reset();
    }

    // The column "icon" is the value the sheet holds and "shown" is what the button draws. They
    // differ in the last row, where a stored empty string is kept as it is, but the button falls
    // back to bookmark.fill.
    void startsFromLastIcon_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none stored") << kAbsent << "bookmark.fill"
                                     << "bookmark.fill";
        QTest::newRow("a symbol") << "star"
                                  << "star"
                                  << "star";
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "bookmark.fill";
    }
    void startsFromLastIcon() {
        QFETCH(QString, stored);
        // The preference has to be in place before the sheet is built, since the test looks at the
        // state the sheet starts with.
        if (stored != kAbsent)
            Preferences::shared().set(AddItemSheet::lastIconKey(), stored);
        AddItemSheet sheet([](const BookmarkItem &) {});
        QTEST(sheet.icon(), "icon");
        QTEST(child<IconPickerButton>(&sheet, "iconPicker")->displayIcon(), "shown");
        // Everything else starts empty, in command mode.
        QCOMPARE(sheet.mode(), Mode::command);
        QCOMPARE(child<EditorKit::SegmentedPicker>(&sheet, "modePicker")->currentIndex(), 1);
        QCOMPARE(sheet.actionType(), ActionType::terminal);
        QCOMPARE(child<QComboBox>(&sheet, "typePicker")->currentIndex(), 0);
        QCOMPARE(sheet.visualConfig(), OpenTargetConfig{});
        QVERIFY(sheet.name().isEmpty());
        QVERIFY(sheet.command().isEmpty());
        QVERIFY(!addButton(&sheet)->isEnabled());
        // The sheet is not shown here, so isVisible would be false for all its children.
        // isVisibleTo asks whether the child would appear if the sheet did, which tells the two
        // sections apart.
        QVERIFY(child<QWidget>(&sheet, "commandEditor")->isVisibleTo(&sheet));
        QVERIFY(!child<QWidget>(&sheet, "visualSection")->isVisibleTo(&sheet));
    }

    // Each row fills the fields of both modes, so a row also shows that the other mode's fields do
    // not count. With the command "ls" and no file, visual mode still refuses to add.
    void addEnabling_data() {
        QTest::addColumn<bool>("visual");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<OpenTargetKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("enabled");
        const auto file = OpenTargetKind::file;
        const auto url = OpenTargetKind::url;
        QTest::newRow("command: all set") << false << "a"
                                          << "ls" << file << ""
                                          << "" << true;
        QTest::newRow("command: blank name") << false << "  "
                                             << "ls" << file << ""
                                             << "" << false;
        // Blanks around a name or command do not disable Add; only text made up of nothing but
        // blanks does, as in the rows for a blank name and a blank command.
        QTest::newRow("command: name in blanks") << false << " a "
                                                 << " ls " << file << ""
                                                 << "" << true;
        QTest::newRow("command: long name with markup") << false << QString(10000, u'n') + "<b>&\t"
                                                        << "ls" << file << ""
                                                        << "" << true;
        QTest::newRow("command: blank command") << false << "a"
                                                << " \n\t" << file << ""
                                                << "" << false;
        // The target /x would be enough in visual mode, but the command is empty and command mode
        // is the one in force, so Add stays disabled.
        QTest::newRow("command: visual target ignored") << false << "a"
                                                        << "" << file << "/x"
                                                        << "" << false;
        QTest::newRow("visual: no file") << true << "a"
                                         << "ls" << file << ""
                                         << "" << false;
        QTest::newRow("visual: file") << true << "a"
                                      << "" << file << "/x/r.pdf"
                                      << "" << true;
        QTest::newRow("visual: blank name") << true << " \t"
                                            << "" << file << "/x"
                                            << "" << false;
        QTest::newRow("visual: folder") << true << "a"
                                        << "" << OpenTargetKind::folder << "/x"
                                        << "" << true;
        QTest::newRow("visual: no scheme") << true << "a"
                                           << "" << url << ""
                                           << "example.com" << false;
        QTest::newRow("visual: no host") << true << "a"
                                         << "" << url << ""
                                         << "mailto:x" << false;
        QTest::newRow("visual: file URL without path") << true << "a"
                                                       << "" << url << ""
                                                       << "file:" << false;
        QTest::newRow("visual: file URL") << true << "a"
                                          << "" << url << ""
                                          << "file:///tmp" << true;
        QTest::newRow("visual: web URL in blanks") << true << "a"
                                                   << "" << url << ""
                                                   << " https://h.example " << true;
    }
    // The order of the steps matters. Setting a target fills in a blank name, so the name is set
    // after it; in the row "visual: blank name" the path /x would otherwise turn the blanks into
    // "x" and enable Add. Visual mode is entered in every row, because the target is edited there,
    // and command rows go back at the end.
    void addEnabling() {
        QFETCH(bool, visual);
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(OpenTargetKind, kind);
        QFETCH(QString, path);
        QFETCH(QString, url);
        AddItemSheet sheet([](const BookmarkItem &) {});
        setCommand(&sheet, command);
        chooseMode(&sheet, Mode::visual);
        editTarget(&sheet, kind, path, url);
        setName(&sheet, name);
        if (!visual)
            chooseMode(&sheet, Mode::command);
        // The sheet's answer and the button's state are checked apart, so a button that was not
        // refreshed after the last edit is noticed.
        QTEST(sheet.canAdd(), "enabled");
        QTEST(addButton(&sheet)->isEnabled(), "enabled");
    }

    // The item takes name and command exactly as typed, blanks and line break included, although
    // the check for Add looks past such blanks. The second half moves between the modes to show
    // that each keeps its own fields and that the type picker has no say in visual mode.
    void itemsAreMadeAsTyped() {
        AddItemSheet sheet([](const BookmarkItem &) {});
        setName(&sheet, " a ");
        setCommand(&sheet, " ls \n");
        child<QComboBox>(&sheet, "typePicker")->setCurrentIndex(1);
        // QComboBox sends activated for a user's choice but not for setCurrentIndex, so it is sent
        // by hand. Index 1 is the silent type and index 0 the terminal.
        emit child<QComboBox>(&sheet, "typePicker")->activated(1);
        QCOMPARE(child<QLabel>(&sheet, "typeHint")->text(), L("action.shell.hint"));
        BookmarkItem item = sheet.makeItem();
        QCOMPARE(item.name, QStringLiteral(" a "));
        QCOMPARE(item.command, QStringLiteral(" ls \n"));
        QCOMPARE(item.actionType, ActionType::shell);
        QCOMPARE(item.clickCount, 0);
        QVERIFY(item.lastAccessedAt);
        // Each call makes a new item with an id of its own, so calling makeItem twice gives two
        // different bookmarks and not two copies of one.
        QVERIFY(sheet.makeItem().id != item.id);

        // Visual mode runs silently whatever the type shows, with the open command.
        child<QComboBox>(&sheet, "typePicker")->setCurrentIndex(0);
        emit child<QComboBox>(&sheet, "typePicker")->activated(0);
        chooseMode(&sheet, Mode::visual);
        editTarget(&sheet, OpenTargetKind::url, QString(), "https://h.example");
        item = sheet.makeItem();
        // The target is wrapped in single quotes, so the shell passes the URL on unchanged.
        QCOMPARE(item.command, QStringLiteral("open 'https://h.example'"));
        QCOMPARE(item.actionType, ActionType::shell);

        // The other mode's fields were kept all along.
        chooseMode(&sheet, Mode::command);
        QCOMPARE(sheet.command(), QStringLiteral(" ls \n"));
        QCOMPARE(child<CommandTextEditor>(&sheet, "commandEditor")->text(),
                 QStringLiteral(" ls \n"));
        // The item made in visual mode was of the silent type, yet the sheet's own choice is still
        // the terminal picked before the switch: visual mode overrides the type without writing to
        // it.
        QCOMPARE(sheet.actionType(), ActionType::terminal);
        chooseMode(&sheet, Mode::visual);
        QCOMPARE(targetEditor(&sheet)->urlText(), QStringLiteral("https://h.example"));
    }

    // An empty "name" column means that the name stays as typed. The icon rules show in the last
    // columns: a new kind or a chosen file sets an icon, while editing the URL leaves the picked
    // star alone.
    void autoFill_data() {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<OpenTargetKind>("kind");
        const auto file = OpenTargetKind::file;
        const auto url = OpenTargetKind::url;
        QTest::newRow("kind to URL replaces a picked icon") << ""
                                                            << "kind url"
                                                            << ""
                                                            << "globe" << url;
        QTest::newRow("kind to folder") << "Mine"
                                        << "kind folder"
                                        << "Mine"
                                        << "folder.fill" << OpenTargetKind::folder;
        QTest::newRow("file chosen, no name") << ""
                                              << "choose"
                                              << "r.pdf"
                                              << "doc.fill" << file;
        // Blanks count as no name here, so the file name replaces them; a real name such as "Mine"
        // in the next row is kept.
        QTest::newRow("file chosen, blank name") << "  "
                                                 << "choose"
                                                 << "r.pdf"
                                                 << "doc.fill" << file;
        QTest::newRow("file chosen, named") << "Mine"
                                            << "choose"
                                            << "Mine"
                                            << "doc.fill" << file;
        // Dropping a folder while the kind is file also changes the kind, and the icon follows the
        // new kind.
        QTest::newRow("folder dropped on a file kind") << ""
                                                       << "drop"
                                                       << "P"
                                                       << "folder.fill" << OpenTargetKind::folder;
        QTest::newRow("URL typed") << ""
                                   << "type url"
                                   << "a"
                                   << "star" << url;
        QTest::newRow("URL pasted") << ""
                                    << "paste url"
                                    << "abc.example"
                                    << "star" << url;
        QTest::newRow("URL pasted, named") << "Mine"
                                           << "paste url"
                                           << "Mine"
                                           << "star" << url;
        QTest::newRow("URL without host") << ""
                                          << "paste mail"
                                          << ""
                                          << "star" << url;
    }
    // Each row starts in visual mode with the name typed and star picked as the icon. Star is an
    // icon that none of the rules here produce, so a different icon at the end proves that a rule
    // has run.
    void autoFill() {
        QFETCH(QString, typedName);
        QFETCH(QString, action);
        AddItemSheet sheet([](const BookmarkItem &) {});
        chooseMode(&sheet, Mode::visual);
        setName(&sheet, typedName);
        emit child<IconPickerButton>(&sheet, "iconPicker")->selectionEdited("star");
        QTemporaryDir dir;
        // The drop needs a real folder, since the kind is expected to turn from file to folder.
        // The chosen path /x/r.pdf is not created by the test.
        QVERIFY(QDir(dir.path()).mkdir("P"));
        if (action == u"kind url") {
            TargetInput::pickKind(&sheet, OpenTargetKind::url);
        } else if (action == u"kind folder") {
            TargetInput::pickKind(&sheet, OpenTargetKind::folder);
        } else if (action == u"choose") {
            TargetInput::choose(&sheet, "/x/r.pdf");
        } else if (action == u"drop") {
            QVERIFY(TargetInput::drop(&sheet, dir.filePath("P")));
        } else if (action == u"type url" || action == u"paste url" || action == u"paste mail") {
            // The kind first; its own icon rule then sets "globe", so start again from "star".
            TargetInput::pickKind(&sheet, OpenTargetKind::url);
            emit child<IconPickerButton>(&sheet, "iconPicker")->selectionEdited("star");
            if (action == u"type url")
                TargetInput::typeUrl(&sheet, "https://abc.example");
            else
                TargetInput::pasteUrl(&sheet, action == u"paste url" ? "https://abc.example"
                                                                     : "mailto:x@abc.example");
        }
        QFETCH(QString, name);
        // The name is checked in the sheet and in its field, and the icon likewise in the sheet
        // and its button, because a filled-in value has to reach both.
        QCOMPARE(sheet.name(), name.isEmpty() ? typedName : name);
        QCOMPARE(child<QLineEdit>(&sheet, "name")->text(), sheet.name());
        QTEST(sheet.icon(), "icon");
        QCOMPARE(child<IconPickerButton>(&sheet, "iconPicker")->selection(), sheet.icon());
        QTEST(sheet.visualConfig().kind, "kind");
    }

    // The name is the host as written, not as QUrl normalises it.
    void nameIsTheHostAsWritten_data() {
        // QUrl turns a host into lower case, so a name taken from it would read example.com. The
        // rows also show what is left out: user, password, port, path, query, fragment and the
        // brackets around an IPv6 address.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("capitals") << "https://Example.COM/x"
                                  << "Example.COM";
        QTest::newRow("scheme in capitals") << "HTTPS://Example.COM"
                                            << "Example.COM";
        QTest::newRow("user, port, query") << "https://Me:pw@Example.COM:8443/x?a=B#C"
                                           << "Example.COM";
        QTest::newRow("IPv6 literal") << "http://[::1]:8080/"
                                      << "::1";
        QTest::newRow("no host") << "mailto:Me@Example.COM"
                                 << "";
    }
    void nameIsTheHostAsWritten() {
        QFETCH(QString, url);
        AddItemSheet sheet([](const BookmarkItem &) {});
        chooseMode(&sheet, Mode::visual);
        TargetInput::pickKind(&sheet, OpenTargetKind::url);
        TargetInput::pasteUrl(&sheet, url);
        QTEST(sheet.name(), "name");
    }

    // Adding runs in a fixed order: the icon is stored, then the callback runs, then the sheet
    // closes. The callback reads the preference itself, which is the way to see that the icon was
    // there already.
    void addStoresTheIconFirst() {
        QList<BookmarkItem> added;
        std::optional<QString> storedDuringAdd;
        auto *content = new AddItemSheet([&](const BookmarkItem &item) {
            storedDuringAdd = Preferences::shared().string(AddItemSheet::lastIconKey());
            // The sheet is still open while the callback runs.
            QVERIFY(m_parent->findChild<AddItemSheet *>());
            added << item;
        });
        QPointer<QDialog> sheet = present(content);
        QCOMPARE(sheet->size(), QSize(460, 460));
        setName(content, "N");
        setCommand(content, "ls");
        addButton(content)->click();
        // The dialog goes away through the event loop and not within the click, so the test waits
        // for the guarded pointer to turn null.
        QTRY_VERIFY(!sheet);
        QCOMPARE(added.size(), 1);
        // Even the default icon is remembered.
        QCOMPARE(storedDuringAdd, std::optional<QString>("bookmark.fill"));

        auto *next = new AddItemSheet([&](const BookmarkItem &item) { added << item; });
        sheet = present(next);
        emit child<IconPickerButton>(next, "iconPicker")->selectionEdited("globe");
        setName(next, "N");
        setCommand(next, "ls");
        addButton(next)->click();
        QTRY_VERIFY(!sheet);
        QCOMPARE(added.last().icon, QStringLiteral("globe"));
        // A third sheet is built but not shown; its starting icon proves that the pick made in the
        // second one was remembered.
        AddItemSheet third([](const BookmarkItem &) {});
        QCOMPARE(third.icon(), QStringLiteral("globe"));
    }

    void cancelStoresNothing() {
        int adds = 0;
        auto *content = new AddItemSheet([&](const BookmarkItem &) { ++adds; });
        QPointer<QDialog> sheet = present(content);
        emit child<IconPickerButton>(content, "iconPicker")->selectionEdited("globe");
        setName(content, "N");
        setCommand(content, "ls");
        child<QPushButton>(content, "cancel")->click();
        QTRY_VERIFY(!sheet);
        QCOMPARE(adds, 0);
        // The key was removed in init, so its mere presence would betray a write. The icon was
        // changed to globe beforehand, which gives the sheet something it could have stored by
        // mistake.
        QVERIFY(!Preferences::shared().contains(AddItemSheet::lastIconKey()));
    }

    // Add and Cancel answer to their keys with Control held, which Qt maps to Command on macOS.
    // Plain Return and Escape must stay free for the text fields, so that a line break in the
    // command does not send the form.
    void keys() {
        QList<BookmarkItem> added;
        auto *content = new AddItemSheet([&](const BookmarkItem &item) { added << item; });
        QPointer<QDialog> sheet = present(content);
        auto *name = child<QLineEdit>(content, "name");
        QCOMPARE(QApplication::focusWidget(), name);
        // Disabled Add: its key does nothing.
        QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
        // A close would happen in the event loop, so the test gives it a moment before it checks
        // that the sheet is still there.
        QTest::qWait(20);
        QVERIFY(sheet);
        QTest::keyClicks(name, "N");
        QPlainTextEdit *command = child<CommandTextEditor>(content, "commandEditor")->textView();
        command->setFocus();
        QTest::keyClicks(command, "ls");
        QVERIFY(addButton(content)->isEnabled());
        // Plain Return is a line break in the command and nothing in the name field;
        // plain Escape closes nothing.
        QTest::keyClick(name, Qt::Key_Return);
        QTest::keyClick(name, Qt::Key_Escape);
        QTest::keyClick(command, Qt::Key_Escape);
        QTest::qWait(20);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(added.isEmpty());
        // Command-Return from inside the command editor adds.
        QTest::keyClick(command, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!sheet);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0].command, QStringLiteral("ls"));

        auto *second = new AddItemSheet([&](const BookmarkItem &item) { added << item; });
        sheet = present(second);
        QPlainTextEdit *secondCommand =
            child<CommandTextEditor>(second, "commandEditor")->textView();
        secondCommand->setFocus();
        QTest::keyClick(secondCommand, Qt::Key_Escape, Qt::ControlModifier);
        QTRY_VERIFY(!sheet);
        // The count is still 1 from the first sheet: Escape with Control closed the second one
        // without adding anything.
        QCOMPARE(added.size(), 1);
    }

    // A chosen file with Reveal beside it: the path keeps the whole row's width, shown
    // elided in the middle, the whole of it in the tooltip.
    void pathShowsAsMuchAsFits() {
        // The path is made long enough that it cannot fit in the row, and the file really exists.
        // Reveal has to be visible for the test to mean anything, since it is the control that
        // competes with the path for width.
        QTemporaryDir dir;
        const QString folder = dir.filePath("Projects/Customer Reports/2026/Quarterly");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/summary-of-the-year-example.txt";
        QVERIFY(TestFiles::writeFile(path, "x"));
        auto *content = new AddItemSheet([](const BookmarkItem &) {});
        QPointer<QDialog> sheet = present(content);
        chooseMode(content, Mode::visual);
        TargetInput::choose(content, path);
        QCoreApplication::processEvents();
        QVERIFY(child<QToolButton>(content, "reveal")->isVisibleTo(content));
        auto *label = child<QLabel>(content, "pathText");
        QVERIFY(label->toolTip().contains(path));
        const QString shown = label->text();
        // The bounds allow for different fonts: at least 40 characters, an ellipsis inside, and
        // the first and last 10 characters of the path intact. The measured width must also fit
        // the label, so the text is shortened and not merely cut off at the edge.
        QVERIFY2(shown.size() >= 40, qPrintable(shown));
        QVERIFY2(shown.contains(u'\u2026'), qPrintable(shown));
        QVERIFY(shown.startsWith(path.left(10)));
        QVERIFY(shown.endsWith(path.right(10)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
        sheet->close();
    }

    // Command <-> Open File or URL: the rows both modes share do not move.
    void rowsStayPutAcrossAModeSwitch() {
        auto *content = new AddItemSheet([](const BookmarkItem &) {});
        QPointer<QDialog> sheet = present(content);
        // Positions are taken relative to the sheet's content, so a move of the window itself does
        // not count as a moved row.
        auto where = [content](const char *name) {
            QWidget *w = child<QWidget>(content, name);
            return QRect(w->mapTo(content, QPoint(0, 0)), w->size());
        };
        QCoreApplication::processEvents();
        const QRect picker = where("modePicker"), name = where("name"), icon = where("iconPicker");
        for (Mode mode : {Mode::visual, Mode::command, Mode::visual}) {
            chooseMode(content, mode);
            QCoreApplication::processEvents();
            QCOMPARE(where("modePicker"), picker);
            QCOMPARE(where("name"), name);
            // The icon button may change its size between modes, so only its corner is compared;
            // the picker and the name field must keep their full rectangles.
            QCOMPARE(where("iconPicker").topLeft(), icon.topLeft());
        }
        sheet->close();
    }

    // The sheet grows with its rows (the unfolded command preview) instead of
    // scrolling them, within the screen.
    void sheetGrowsToItsContent() {
        auto *content = new AddItemSheet([](const BookmarkItem &) {});
        QPointer<QDialog> sheet = present(content);
        chooseMode(content, Mode::visual);
        TargetInput::pickKind(content, OpenTargetKind::url);
        TargetInput::pasteUrl(content, "https://h.example/a/long/path");
        child<QToolButton>(content, "previewToggle")->click();
        auto *scroll = content->findChild<QScrollArea *>();
        // The growth follows the click through later layout passes, so the height is awaited.
        // After that no scroll bar may be left, and the unfolded preview must lie wholly inside
        // the viewport.
        QTRY_VERIFY(sheet->height() > AddItemSheet::sheetSize().height());
        QCoreApplication::processEvents();
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget *preview = child<QWidget>(content, "preview");
        QVERIFY(scroll->viewport()->rect().contains(
            QRect(preview->mapTo(scroll->viewport(), QPoint(0, 0)), preview->size())));
        QCOMPARE(sheet->width(), AddItemSheet::sheetSize().width());
        QVERIFY(sheet->height() <= sheet->screen()->availableGeometry().height());
        sheet->close();
    }

    // Tab leaves the command for the next control and Shift+Tab comes back; a pasted
    // tab stays in the command.
    void tabLeavesTheCommand() {
        // A plain text editor takes Tab as a character by default, which would trap keyboard users
        // in the command. The command still being "ls" after the round trip shows that no tab
        // slipped in.
        auto *content = new AddItemSheet([](const BookmarkItem &) {});
        QPointer<QDialog> sheet = present(content);
        QPlainTextEdit *text = child<CommandTextEditor>(content, "commandEditor")->textView();
        text->setFocus();
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClicks(text, "ls");
        QTest::keyClick(text, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next && next != text);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(text->hasFocus());
        QCOMPARE(content->command(), QStringLiteral("ls"));
        // The clipboard path must not be filtered like the key: pasting a tab and "-l" after "ls"
        // gives the command with the tab kept.
        QApplication::clipboard()->setText(QStringLiteral("\t-l"));
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(content->command(), QStringLiteral("ls\t-l"));
    }

    // The sheet is open while the language changes, so its labels must be set again in place
    // without touching what was typed.
    void languageSwitchKeepsInput() {
        AddItemSheet sheet([](const BookmarkItem &) {});
        setName(&sheet, "Typed");
        setCommand(&sheet, "ls");
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(child<QLabel>(&sheet, "title")->text(), QStringLiteral("添加书签"));
        QCOMPARE(child<QLabel>(&sheet, "nameLabel")->text(), QStringLiteral("名称 *"));
        QCOMPARE(child<QComboBox>(&sheet, "typePicker")->itemText(0),
                 QStringLiteral("在终端中执行"));
        QCOMPARE(child<EditorKit::SegmentedPicker>(&sheet, "modePicker")->segment(1)->text(),
                 QStringLiteral("命令"));
        QCOMPARE(child<QGroupBox>(&sheet, "visualSection")->title(), QStringLiteral("打开方式"));
        // QAbstractButton drops its shortcut when its text is set, so Add has to get its key back
        // after each translation.
        QCOMPARE(addButton(&sheet)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        QCOMPARE(sheet.name(), QStringLiteral("Typed"));
        QCOMPARE(child<QLineEdit>(&sheet, "name")->text(), QStringLiteral("Typed"));
        QCOMPARE(child<CommandTextEditor>(&sheet, "commandEditor")->text(), QStringLiteral("ls"));
        QVERIFY(addButton(&sheet)->isEnabled());
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
REGISTER_TEST(AddItemSheetTest, "add_item_sheet")
#include "tst_add_item_sheet.moc"
