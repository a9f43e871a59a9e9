/*
 * Tests the folder editing form by driving its child widgets and checking what they show, what the
 * save callback receives and what ends up in a bookmark store. Widgets are looked up by object
 * name, so those names are part of what the tests rely on. Edits go in through the name field or
 * the icon button's signal, and come out as the title, subtitle, marker and button states. Two
 * tests also pass a store, to check a save against folders that changed after the form was built.
 * The interface language is shared state, reset around each test.
 */
#include "TestMain.h"
#include "helper_editors.h"

#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "core/TreeFunctions.h"
#include "management/EditorKit.h"
#include "management/FolderEditView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace EditorTests;

namespace {

// The command is filler; the tests here count or identify nodes and do not read it.
BookmarkItem item(const QString &name) {
    return BookmarkItem{.name = name, .command = "ls"};
}

// Returns the label's full text, not the shortened form on screen, so even very long names can be
// compared exactly. The name must belong to an ElidedLabel in the view, because the result is
// dereferenced unchecked.
QString label(QWidget *view, const char *name) {
    return view->findChild<EditorKit::ElidedLabel *>(name)->text();
}
QPushButton *button(QWidget *view, const char *name) {
    return view->findChild<QPushButton *>(name);
}
// Emits the button's own signal, as if the user had chosen an icon, so no popup has to open.
void pickIcon(QWidget *view, const QString &name) {
    emit view->findChild<IconPickerButton *>("iconPicker")->selectionEdited(name);
}

} // namespace

class FolderEditorTest : public QObject {
    Q_OBJECT

private slots:
    // The language lives in a shared manager. Qt Test runs these two around each test function and
    // data row, and cleanup also runs after a failed check, so a switch to Chinese cannot leak
    // into the next test.
    void init() { useEnglish(); }
    void cleanup() { useEnglish(); }

    void subtitleCountsDirectChildren_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("none") << 0 << "Folder · 0 items";
        QTest::newRow("one") << 1 << "Folder · 1 items";
        // Only direct children count: the folder holds one subfolder, so the result is 1 although
        // three items sit below it.
        QTest::newRow("a subfolder of three") << 2 << "Folder · 1 items";
        QTest::newRow("two and a folder") << 3 << "Folder · 3 items";
    }
    void subtitleCountsDirectChildren() {
        QFETCH(int, shape);
        // Shape 0 matches none of the branches below and leaves the folder empty.
        BookmarkFolder folder{.name = "F"};
        if (shape == 1)
            folder.children = {item("a")};
        if (shape == 2)
            folder.children = {
                BookmarkFolder{.name = "S", .children = {item("a"), item("b"), item("c")}}};
        if (shape == 3)
            folder.children = {item("a"), item("b"), BookmarkFolder{.name = "S"}};
        FolderEditView view(folder, [](const BookmarkFolder &) {});
        QTEST(label(&view, "subtitle"), "subtitle");
    }

    void stateFollowsEdits() {
        const BookmarkFolder folder{.name = "Work", .icon = "folder"};
        int saves = 0;
        FolderEditView view(folder, [&](const BookmarkFolder &) { ++saves; });
        QCOMPARE(label(&view, "title"), QStringLiteral("Work"));
        QVERIFY(!markerShown(&view));
        QVERIFY(!button(&view, "save")->isEnabled());
        QVERIFY(!button(&view, "reset")->isEnabled());

        // Cleared: the fallback title, no Save, but Reset.
        typeName(&view, "");
        // The fallback is display only; an empty name still cannot be saved.
        QCOMPARE(label(&view, "title"), QStringLiteral("Folder"));
        QVERIFY(!button(&view, "save")->isEnabled());
        QVERIFY(button(&view, "reset")->isEnabled());
        QVERIFY(markerShown(&view));

        // Blanks are a name.
        typeName(&view, "   ");
        QCOMPARE(label(&view, "title"), QStringLiteral("   "));
        QVERIFY(button(&view, "save")->isEnabled());

        // Typed back: nothing changed.
        typeName(&view, "Work");
        QVERIFY(!markerShown(&view));
        QVERIFY(!button(&view, "save")->isEnabled());
        QVERIFY(!button(&view, "reset")->isEnabled());

        // The icon alone is a change; the tile follows at once.
        pickIcon(&view, "star");
        QCOMPARE(view.findChild<EditorKit::SymbolTile *>("iconTile")->symbol(),
                 QStringLiteral("star"));
        QVERIFY(button(&view, "save")->isEnabled());

        // Reset restores both and calls nothing.
        typeName(&view, "Other");
        // Name and icon both differ from the source here (Other and star), so one click has to
        // undo two edits.
        button(&view, "reset")->click();
        QCOMPARE(view.name(), QStringLiteral("Work"));
        QCOMPARE(view.icon(), QStringLiteral("folder"));
        QCOMPARE(view.findChild<QLineEdit *>("name")->text(), QStringLiteral("Work"));
        QCOMPARE(view.findChild<IconPickerButton *>("iconPicker")->selection(),
                 QStringLiteral("folder"));
        QVERIFY(!markerShown(&view));
        // Counted from the start of the test, so this also shows that typing and picking an icon
        // never save by themselves.
        QCOMPARE(saves, 0);
    }

    void saveKeepsTheNewestChildren() {
        const BookmarkFolder folder{.name = "F", .icon = "folder", .children = {item("a")}};
        TempStore store({folder, item("loose")});
        QList<BookmarkFolder> saves;
        // Keeps a copy of what was handed over, then writes it to the store, so both the call and
        // its effect can be checked.
        auto onSave = [&](const BookmarkFolder &f) {
            saves << f;
            store->update(f);
        };
        FolderEditView view(*store->root()[0].folder(), onSave, *store);
        typeName(&view, "F2");
        pickIcon(&view, "star");

        // A node arrives in the folder elsewhere, and the editor has not been told.
        const QUuid loose = store->root()[1].id();
        // Puts the loose item at index 1, after "a". Its id is read beforehand because root()[1]
        // no longer exists once it has moved.
        store->moveMultiple({loose}, folder.id, 1);
        button(&view, "save")->click();
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves[0].id, folder.id);
        QCOMPARE(saves[0].name, QStringLiteral("F2"));
        QCOMPARE(saves[0].icon, QStringLiteral("star"));
        const BookmarkFolder stored = *findNode(folder.id, store->root())->folder();
        // The form was built with one child. Had the save sent that old list, the update would
        // have dropped the moved item and left 1 here instead of 2.
        QCOMPARE(stored.children.size(), std::size_t(2));
        QCOMPARE(stored.children[1].id(), loose);

        // The marker stays until the store's copy comes back.
        QVERIFY(markerShown(&view));
        // The marker compares the input with the source folder, so it clears once the source also
        // says F2 and star.
        view.setSourceFolder(stored);
        QVERIFY(!markerShown(&view));
        QCOMPARE(label(&view, "subtitle"), QStringLiteral("Folder · 2 items"));
    }

    void newSourceKeepsInput() {
        const BookmarkFolder folder{.name = "F", .children = {item("a")}};
        FolderEditView view(folder, [](const BookmarkFolder &) {});
        typeName(&view, "Typed");
        // A copy keeps the id, so the view takes it as a newer state of the same folder: the count
        // goes from 1 to 2 while the typed name stays.
        BookmarkFolder newer = folder;
        newer.children.push_back(item("b"));
        view.setSourceFolder(newer);
        QCOMPARE(label(&view, "subtitle"), QStringLiteral("Folder · 2 items"));
        QCOMPARE(view.findChild<QLineEdit *>("name")->text(), QStringLiteral("Typed"));
        QVERIFY(markerShown(&view));
        BookmarkFolder other{.name = "Other"};
        // This folder is not a copy of the source and must be ignored. Had it been accepted, the
        // subtitle would read 0 items.
        view.setSourceFolder(other);
        QCOMPARE(label(&view, "subtitle"), QStringLiteral("Folder · 2 items"));
    }

    void saveOfARemovedFolderDoesNothing() {
        const BookmarkFolder folder{.name = "F", .children = {item("a")}};
        TempStore store({folder});
        int saves = 0;
        FolderEditView view(
            folder, [&](const BookmarkFolder &) { ++saves; }, *store);
        typeName(&view, "Renamed");
        // The view still holds its own copy of the folder, so Save has to look in the store to
        // find that it is gone.
        store->remove(folder.id);
        button(&view, "save")->click();
        QCOMPARE(saves, 0);
        QVERIFY(store->root().empty());
    }

    void oddNames() {
        const QString longName(10000, u'x');
        FolderEditView view(BookmarkFolder{.name = longName}, [](const BookmarkFolder &) {});
        QCOMPARE(label(&view, "title"), longName);
        // The width hint must not grow with the name, or 10000 characters would stretch the
        // window.
        QVERIFY(view.sizeHint().width() < 1500);
        // Pasted, since a typed tab moves the focus.
        auto *field = view.findChild<QLineEdit *>("name");
        // setText does not emit textEdited, which Qt reserves for user edits, so the signal is
        // sent by hand.
        field->setText("<b>R&D</b>\tx");
        emit field->textEdited(field->text());
        QCOMPARE(label(&view, "title"), QStringLiteral("<b>R&D</b>\tx"));
        QVERIFY(button(&view, "save")->isEnabled());
    }

    void languageSwitchKeepsInput() {
        FolderEditView view(BookmarkFolder{.name = "F", .children = {item("a")}},
                            [](const BookmarkFolder &) {});
        // With the name empty the title shows the fallback, which is translated; a typed name
        // would stay the same in both languages.
        typeName(&view, "");
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(label(&view, "title"), QStringLiteral("文件夹"));
        QCOMPARE(label(&view, "subtitle"), QStringLiteral("文件夹 · 1 个项目"));
        QCOMPARE(button(&view, "reset")->text(), QStringLiteral("重置"));
        QCOMPARE(view.findChild<QLabel *>("unsaved")->text(), QStringLiteral("有未保存的更改"));
        QCOMPARE(view.findChild<QLineEdit *>("name")->placeholderText(),
                 QStringLiteral("文件夹名称"));
        // The translated fallback must not end up in the name itself.
        QVERIFY(view.name().isEmpty());
        QVERIFY(markerShown(&view));
    }
};

REGISTER_TEST(FolderEditorTest, "folder_editor")
#include "tst_folder_editor.moc"
