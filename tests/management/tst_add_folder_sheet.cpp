/*
 * Drives the add-folder sheet through its own widgets and checks the folder it hands to its
 * callback. Each test runs between init and cleanup, which make and destroy the parent window and
 * set the language. The tests that open a sheet pass its content to present and hold the dialog in
 * a QPointer, which turns null when the dialog is deleted, so they wait on that pointer to learn
 * that it has closed.
 */
#include "TestMain.h"
#include "helper_editors.h"

#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "management/AddFolderSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace EditorTests;

class AddFolderSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_parent;

    // A fresh sheet over the parent window, active, as the management window opens it.
    QPointer<QDialog> present(AddFolderSheet *content) {
        return presentActive(m_parent.get(), content, AddFolderSheet::sheetSize());
    }

private slots:
    void init() {
        useEnglish();
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(700, 600);
        m_parent->show();
    }
    void cleanup() {
        // The language belongs to a shared manager, and cleanup runs even after a failed check, so
        // a test that switched it can't affect the next.
        useEnglish();
        m_parent.reset();
    }

    // Of these names the empty one alone is refused; a single blank or a tab counts as a name.
    void nameRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one blank") << " " << true;
        QTest::newRow("tab") << "\t" << true;
        QTest::newRow("surrounding blanks") << " a " << true;
        QTest::newRow("markup and ampersand") << "<b>R&D</b>" << true;
        QTest::newRow("ten thousand characters") << QString(10000, u'n') << true;
    }
    void nameRule() {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QList<BookmarkFolder> added;
        auto *content = new AddFolderSheet([&](const BookmarkFolder &f) { added << f; });
        QPointer<QDialog> sheet = present(content);
        auto *field = content->findChild<QLineEdit *>("name");
        // setText doesn't emit textEdited, as typing would, so the signal is sent by hand. A typed
        // Tab key would move the focus rather than enter a tab.
        field->setText(name);
        emit field->textEdited(name);
        auto *add = content->findChild<QPushButton *>("add");
        QCOMPARE(add->isEnabled(), enabled);

        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        // With the button disabled, neither its shortcut nor a click may add a folder or close the
        // sheet. The short wait gives a close already queued time to happen.
        if (!enabled) {
            add->click();
            QTest::qWait(20);
            QVERIFY(added.isEmpty());
            QVERIFY(sheet);
            return;
        }
        QTRY_VERIFY(!sheet);
        QCOMPARE(added.size(), 1);
        // The name comes back as entered: " a " keeps both its blanks.
        QCOMPARE(added[0].name, name);
        QCOMPARE(added[0].icon, QStringLiteral("folder"));
        QVERIFY(added[0].children.empty());
        QVERIFY(!added[0].id.isNull());
    }

    void eachSheetStartsAfresh() {
        QList<BookmarkFolder> added;
        // A failed QVERIFY returns from this lambda alone and leaves the list empty.
        auto *first = new AddFolderSheet([&](const BookmarkFolder &f) {
            // The callback comes before the sheet closes.
            QVERIFY(m_parent->findChild<AddFolderSheet *>());
            added << f;
        });
        QPointer<QDialog> sheet = present(first);
        QCOMPARE(sheet->size(), QSize(360, 260));
        QVERIFY(!first->findChild<QPushButton *>("add")->isEnabled());
        QCOMPARE(first->findChild<IconPickerButton *>("iconPicker")->selection(),
                 QStringLiteral("folder"));
        // Sent as if the user had picked a star, without opening the popup; the sheet has to take
        // the icon from the signal.
        emit first->findChild<IconPickerButton *>("iconPicker")->selectionEdited("star");
        QTest::keyClicks(first->findChild<QLineEdit *>("name"), "A");
        first->findChild<QPushButton *>("add")->click();
        QTRY_VERIFY(!sheet);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0].icon, QStringLiteral("star"));

        auto *second = new AddFolderSheet([&](const BookmarkFolder &f) { added << f; });
        QPointer<QDialog> again = present(second);
        QVERIFY(second->name().isEmpty());
        QCOMPARE(second->icon(), QStringLiteral("folder"));
        QTest::keyClicks(second->findChild<QLineEdit *>("name"), "A");
        second->findChild<QPushButton *>("add")->click();
        QTRY_VERIFY(!again);
        QCOMPARE(added.size(), 2);
        // Both folders have the name A, so an id derived from the name alone would fail here.
        QVERIFY(added[0].id != added[1].id);
    }

    void keys() {
        int adds = 0;
        auto *content = new AddFolderSheet([&](const BookmarkFolder &) { ++adds; });
        QPointer<QDialog> sheet = present(content);
        auto *field = content->findChild<QLineEdit *>("name");
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, "Named");
        // Plain Return and plain Escape do nothing.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        QTest::keyClick(field, Qt::Key_Escape);
        QTest::qWait(20);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(adds, 0);
        // Command-Escape cancels without adding.
        QTest::keyClick(field, Qt::Key_Escape, Qt::ControlModifier);
        QTRY_VERIFY(!sheet);
        QCOMPARE(adds, 0);
    }

    void languageSwitchKeepsInput() {
        AddFolderSheet sheet([](const BookmarkFolder &) {});
        QTest::keyClicks(sheet.findChild<QLineEdit *>("name"), "Typed");
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(sheet.findChild<QLabel *>("title")->text(), QStringLiteral("添加文件夹"));
        QCOMPARE(sheet.findChild<QLabel *>("nameLabel")->text(), QStringLiteral("文件夹名称 *"));
        auto *add = sheet.findChild<QPushButton *>("add");
        QCOMPARE(add->text(), QStringLiteral("添加"));
        // Setting a button's text in Qt also replaces its shortcut, so after a language switch the
        // shortcuts have to be set again once the new labels are in place.
        QCOMPARE(add->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        QCOMPARE(sheet.findChild<QPushButton *>("cancel")->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_Escape));
        QCOMPARE(sheet.findChild<QLineEdit *>("name")->text(), QStringLiteral("Typed"));
    }
};

REGISTER_TEST(AddFolderSheetTest, "add_folder_sheet")
#include "tst_add_folder_sheet.moc"
