#include "TestMain.h"
#include "helper_management_window.h"

#include "core/Localization.h"
#include "core/TreeFunctions.h"
#include "management/AddItemSheet.h"
#include "management/BookmarkEditView.h"
#include "management/DetailPanel.h"
#include "management/FolderEditView.h"

#include <QLabel>
#include <QToolButton>

using namespace ManagementWindowTest;

namespace {

QWidget *editorOf(const Window &w) {
    return w.view->detailPanel()->editor();
}

QLineEdit *nameField(const Window &w) {
    QWidget *editor = editorOf(w);
    return editor ? editor->findChild<QLineEdit *>(QStringLiteral("name")) : nullptr;
}

bool showsUnsaved(const Window &w) {
    auto *marker = editorOf(w)->findChild<QLabel *>(QStringLiteral("unsaved"));
    return marker && marker->isVisibleTo(editorOf(w));
}

BookmarkItem storedItem(const BookmarkList &tree, const char *name) {
    return *findNode(idOf(QString::fromUtf8(name)), tree)->item();
}

} // namespace

class ManagementEditorsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { LocalizationManager::shared().setLanguage(Language::english); }

    // A run from the tray menu counts a click while the editor holds unsaved input:
    // the same editor stays with the input, and Save keeps the new count.
    void clickCountChangeKeepsInput() {
        Window w;
        w.view->setSelectedIDs(ids({"t"}));
        pump();
        QPointer<QWidget> editor = editorOf(w);
        QVERIFY(qobject_cast<BookmarkEditView *>(editor));
        typeText(nameField(w), QStringLiteral(" renamed"));
        QVERIFY(showsUnsaved(w));

        w.store->recordClick(idOf("t"));
        pump();
        QCOMPARE(editorOf(w), editor.data());
        QCOMPARE(nameField(w)->text(), QStringLiteral("t renamed"));
        QVERIFY(showsUnsaved(w));

        clickEnabled(editor->findChild<QPushButton *>(QStringLiteral("save")));
        pump();
        QCOMPARE(editorOf(w), editor.data());
        QVERIFY(!showsUnsaved(w));
        const BookmarkItem saved = storedItem(w.reloaded(), "t");
        QCOMPARE(saved.name, QStringLiteral("t renamed"));
        QCOMPARE(saved.clickCount, 1);
    }

    // A node moved into the folder while its name is being edited: the input stays and
    // Save keeps the folder's new children.
    void folderEditorFollowsTheStore() {
        Window w;
        w.view->setSelectedIDs(ids({"A"}));
        pump();
        QPointer<QWidget> editor = editorOf(w);
        QVERIFY(qobject_cast<FolderEditView *>(editor));
        typeText(nameField(w), QStringLiteral("2"));
        w.store->moveMultiple({idOf("t")}, idOf("A"), 0);
        pump();
        QCOMPARE(editorOf(w), editor.data());
        QCOMPARE(nameField(w)->text(), QStringLiteral("A2"));
        clickEnabled(editor->findChild<QPushButton *>(QStringLiteral("save")));
        pump();
        const BookmarkList tree = w.reloaded();
        QCOMPARE(tree.size(), 1u);
        QCOMPARE(tree.front().name(), QStringLiteral("A2"));
        QCOMPARE(tree.front().folder()->children.size(), 3u);
        QCOMPARE(editorOf(w), editor.data());
    }

    // Another node gets a new editor; coming back starts again from the stored node.
    void anotherNodeDiscardsInput() {
        Window w;
        w.view->setSelectedIDs(ids({"t"}));
        pump();
        QPointer<QWidget> first = editorOf(w);
        typeText(nameField(w), QStringLiteral("x"));
        w.view->setSelectedIDs(ids({"a1"}));
        pump();
        QVERIFY(!first);
        QCOMPARE(nameField(w)->text(), QStringLiteral("a1"));
        w.view->setSelectedIDs(ids({"t"}));
        pump();
        QCOMPARE(nameField(w)->text(), QStringLiteral("t"));
        QCOMPARE(storedItem(w.reloaded(), "t").name, QStringLiteral("t"));
    }

    // The folder of the edited bookmark is deleted from the outline: the editor goes.
    void parentFolderDeleted() {
        Window w;
        w.view->setSelectedIDs(ids({"b1"}));
        pump();
        QPointer<QWidget> editor = editorOf(w);
        typeText(nameField(w), QStringLiteral("y"));
        // The outline's own single delete goes to the store directly.
        w.store->remove(idOf("A"));
        pump();
        QVERIFY(!editor);
        QVERIFY(!editorOf(w));
        QCOMPARE(w.view->detailPanel()->currentWidget()->objectName(), QStringLiteral("emptyView"));
    }

    // A language switch retranslates in place: the editor, an open sheet and the search
    // field keep what was typed.
    void languageSwitchKeepsInput() {
        Window w;
        typeText(w.find<QLineEdit>("searchField"), QStringLiteral("t"));
        w.view->setSelectedIDs(ids({"t"}));
        pump();
        QPointer<QWidget> editor = editorOf(w);
        typeText(nameField(w), QStringLiteral("ypo"));
        w.find<QToolButton>("addBookmark")->click();
        pump();
        QPointer<QDialog> sheet = w.view->sheet();
        typeText(w.inSheet<QLineEdit>("name"), QStringLiteral("draft"));

        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        pump();
        QCOMPARE(editorOf(w), editor.data());
        QCOMPARE(nameField(w)->text(), QStringLiteral("typo"));
        QVERIFY(showsUnsaved(w));
        QCOMPARE(w.view->sheet(), sheet.data());
        QCOMPARE(w.inSheet<QLineEdit>("name")->text(), QStringLiteral("draft"));
        QCOMPARE(w.find<QLineEdit>("searchField")->text(), QStringLiteral("t"));
        QCOMPARE(w.find<QLineEdit>("searchField")->placeholderText(),
                 QStringLiteral("搜索书签..."));
        QCOMPARE(w.find<QLabel>("count")->text(), QStringLiteral("3 个书签"));
        sheet->close();
        pump();
    }
};

REGISTER_TEST(ManagementEditorsTest, "management_editors")
#include "tst_management_editors.moc"
