/*
 * Checks the menu bar that EditMenu builds, and the editing keys of a text field that has no such
 * menu. One test compares the titles and shortcuts as plain strings, with the application set to
 * another language. The others show a window with a QLineEdit and wait for it to have the focus,
 * since menu entries and keys act on the focused field. They then go through sequences in which
 * each step depends on the text, selection or clipboard left by the one before.
 */
#include "TestMain.h"

#include "core/Localization.h"
#include "platform/EditMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

class EditMenuTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test, even a failed one, so the language set in layoutStaysEnglish() does
    // not leak into the next.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void layoutStaysEnglish() {
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        auto bar = EditMenu::makeMenuBar();
        const auto top = bar->actions();
        QCOMPARE(top.size(), 2);
        // The first top-level menu is untitled and empty, which puts Edit at index 1. The lookup
        // in entriesActOnTheFocusedField() counts on that position too.
        QVERIFY(top[0]->text().isEmpty());
        QVERIFY(top[0]->menu() && top[0]->menu()->actions().isEmpty());
        QMenu *edit = top[1]->menu();
        QVERIFY(edit);
        QCOMPARE(edit->title(), QStringLiteral("Edit"));
        QStringList lines;
        // Each entry becomes one string, such as "Undo Ctrl+Z", so a single comparison covers
        // order, titles, shortcuts and separators.
        for (QAction *a : edit->actions())
            lines << (a->isSeparator() ? QStringLiteral("---")
                                       : a->text() + " " + a->shortcut().toString());
        QCOMPARE(lines, (QStringList{"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "---", "Cut Ctrl+X",
                                     "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A"}));
    }

    void entriesActOnTheFocusedField() {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit("hello");
        layout->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        // The focus may arrive only after some events. An entry triggered earlier would find no
        // field to act on.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        auto bar = EditMenu::makeMenuBar();
        auto entry = [&](const char *title) {
            for (QAction *a : bar->actions()[1]->menu()->actions())
                if (a->text() == QLatin1String(title))
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        // Cut needs the selection that Select All made, and Undo needs the change that Cut made,
        // so the order of these steps matters.
        entry("Select All")->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("hello"));
        entry("Cut")->trigger();
        QCOMPARE(field->text(), QString());
        entry("Undo")->trigger();
        QCOMPARE(field->text(), QStringLiteral("hello"));
    }

    // Without any main menu, text fields answer the standard editing keys themselves.
    void fieldsAnswerEditingKeysWithoutAMenu() {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit("abc");
        layout->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
        // The End key drops the selection. Without it, pasting would replace the selected "abc" by
        // itself, and the text would not grow to "abcabc".
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("abcabc"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(field->text(), QStringLiteral("abcabc"));
    }
};

REGISTER_TEST(EditMenuTest, "edit_menu")
#include "tst_edit_menu.moc"
