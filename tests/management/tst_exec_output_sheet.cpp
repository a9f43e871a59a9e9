/*
 * Checks the sheet that shows a command's result: its status, the exact output text, copying, the
 * closing keys and the language switch. The helpers find child widgets by object name, so the
 * tests depend on those names. Where only the content matters, the sheet lives on the stack and is
 * read directly; where keys, closing or layout matter, a heap-made one goes through presentSheet()
 * and a QPointer tells when the dialog is gone. The language is shared state, put back to English
 * around each test.
 */
#include "TestMain.h"
#include "helper_editors.h"

#include "management/ExecOutputSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>

using namespace EditorTests;

class ExecOutputSheetTest : public QObject {
    Q_OBJECT

    static QString statusSymbol(QWidget *sheet) {
        return sheet->findChild<QLabel *>("statusSymbol")->property("symbol").toString();
    }
    static QString statusText(QWidget *sheet) {
        return sheet->findChild<QLabel *>("statusText")->text();
    }
    static QPlainTextEdit *output(QWidget *sheet) {
        return sheet->findChild<QPlainTextEdit *>("output");
    }

private slots:
    void init() { useEnglish(); }
    // A failed check returns from the test at once, before its own close, so sheets still open and
    // a changed language are cleared here for the next test.
    void cleanup() {
        useEnglish();
        for (SheetDialog *sheet : openSheets())
            delete sheet;
    }

    void showsStatusAndOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        const QString check = QStringLiteral("checkmark.circle.fill");
        const QString cross = QStringLiteral("xmark.circle.fill");
        const QString ok = QStringLiteral("Completed successfully");
        const QString failed = QStringLiteral("Execution Failed");
        const QString dash = QStringLiteral("\u2014");
        QTest::newRow("success, no output") << "" << 0 << check << ok << dash;
        QTest::newRow("failure with text") << "boom" << 1 << cross << failed << "boom";
        QTest::newRow("failure, no output") << "" << 2 << cross << failed << dash;
        // Success is zero alone: a negative code counts as a failure just like a positive one.
        QTest::newRow("negative code") << "x" << -1 << cross << failed << "x";
        // Not empty, so shown as it is: the area looks blank.
        QTest::newRow("one line break") << "\n" << 0 << check << ok << "\n";
        // Only an empty string becomes the dash; blanks are not trimmed away first.
        QTest::newRow("blanks") << "   " << 0 << check << ok << "   ";
        // Read as rich text, the tags would vanish and the entity would turn into a bare
        // ampersand, so input and expected text are the same characters.
        QTest::newRow("markup stays text") << "<b>x</b> &amp; <img src=/etc/passwd>" << 0 << check
                                           << ok << "<b>x</b> &amp; <img src=/etc/passwd>";
    }
    void showsStatusAndOutput() {
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, symbol);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        ExecOutputSheet sheet(ExecResult{.output = output, .exitCode = exitCode});
        QCOMPARE(statusSymbol(&sheet), symbol);
        QCOMPARE(statusText(&sheet), status);
        // Screen readers hear the status, not the symbol's code.
        QCOMPARE(sheet.findChild<QLabel *>("statusSymbol")->accessibleName(), status);
        // The fetched string hides the helper of the same name, hence the class name in front.
        QPlainTextEdit *area = ExecOutputSheetTest::output(&sheet);
        QCOMPARE(area->toPlainText(), shown);
        QVERIFY(area->isReadOnly());
        // Being read-only does not prove that text can be selected. Mouse and keyboard have
        // separate flags, and without the second a user with no mouse could not mark output to
        // copy.
        QVERIFY(area->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(area->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // A QLabel guesses its format by default, so plain text has to be set on it.
        QCOMPARE(sheet.findChild<QLabel *>("statusText")->textFormat(), Qt::PlainText);
    }

    void largeOutputWrapsAndScrolls() {
        // 8 MiB in long lines: one line of 4 MiB and many of 40 KiB.
        QString text(4 * 1024 * 1024, u'x');
        const QString line = QString(40 * 1024, u'y') + u'\n';
        // Stops at the first size not below 8,388,608 characters: 103 passes of 40,961 on top of
        // the 4,194,304 give 8,413,287. The first pass joins the run of x with no line break
        // between, which makes the longest line longer still.
        while (text.size() < 8 * 1024 * 1024)
            text += line;
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        auto *content = new ExecOutputSheet(ExecResult{.output = text, .exitCode = 1});
        QPointer<QDialog> sheet = presentSheet(&parent, content, ExecOutputSheet::sheetSize());
        // Wrapping and the scroll range depend on the real width, so the window has to be up
        // before they are read.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QPlainTextEdit *area = output(content);
        QCOMPARE(area->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QTest::qWait(20);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        // The whole output copies as it came, without the breaks added for showing it.
        area->selectAll();
        area->copy();
        QCOMPARE(QGuiApplication::clipboard()->text().size(), text.size());
        // QVERIFY rather than QCOMPARE, so a mismatch does not format two strings of eight million
        // characters.
        QVERIFY(QGuiApplication::clipboard()->text() == text);
        sheet->close();
        QTRY_VERIFY(!sheet);
    }

    void copyKeepsTheOutput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        const QString longLine(2500, u'z');
        QString words;
        while (words.size() < 3000)
            words += QStringLiteral("lorem ipsum ");
        const QString mixed = QStringLiteral("first\n") + longLine + QStringLiteral("\nlast\n");
        QTest::newRow("across an added break") << longLine << 990 << 20;
        QTest::newRow("across two added breaks") << longLine << 10 << 2400;
        QTest::newRow("words, across a break") << words << 900 << 300;
        QTest::newRow("real line breaks kept") << mixed << 0 << int(mixed.size());
        // Position 5 is the line break after "first", so the copied text has to begin with it.
        QTest::newRow("from a real break") << mixed << 5 << 1200;
        QString pairs;
        // Offsets count UTF-16 units, two for each of these characters: 1050 of them make 2100.
        while (pairs.size() < 2100)
            pairs += QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pairs whole") << pairs << 0 << int(pairs.size());
    }
    void copyKeepsTheOutput() {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        ExecOutputSheet sheet(ExecResult{.output = text, .exitCode = 0});
        QPlainTextEdit *area = output(&sheet);
        QTextCursor cursor(area->document());
        cursor.setPosition(start);
        // Shown positions run ahead of the output's by one per added break before them.
        QTextCursor probe(area->document());
        int shownStart = start, shownEnd = start + length;
        // State 1 is taken to mark a block that starts after an added break. Walking in document
        // order matters: block positions already include the earlier added breaks, and so must the
        // two ends by the time they are compared.
        for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next())
            if (b.userState() == 1) {
                if (b.position() <= shownStart)
                    ++shownStart;
                // For example, with added breaks after 1000 and 2000 characters the marked blocks
                // start at 1001 and 2002. A selection from 10 to 2410 keeps its start, while its
                // end moves to 2411 and then 2412.
                if (b.position() <= shownEnd)
                    ++shownEnd;
            }
        cursor.setPosition(shownStart);
        cursor.setPosition(shownEnd, QTextCursor::KeepAnchor);
        area->setTextCursor(cursor);
        area->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(start, length));
    }

    void sheetKeys() {
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        auto *content = new ExecOutputSheet(ExecResult{.output = "out", .exitCode = 0});
        QPointer<QDialog> sheet = presentSheet(&parent, content, ExecOutputSheet::sheetSize());
        QCOMPARE(sheet->size(), QSize(560, 340));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(activate(sheet));

        // Plain Escape and plain Return leave it open, also from inside the output.
        QTest::keyClick(sheet, Qt::Key_Escape);
        // A QDialog normally rejects on Escape and presses its default button on Return, so both
        // must be held back.
        QTest::keyClick(sheet, Qt::Key_Return);
        output(content)->setFocus();
        QTest::keyClick(output(content), Qt::Key_Escape);
        QTest::keyClick(output(content), Qt::Key_Enter);
        // Gives a wrongly started close time to take effect before the check.
        QTest::qWait(20);
        QVERIFY(sheet && sheet->isVisible());

        QTest::keyClick(output(content), Qt::Key_Escape, Qt::ControlModifier);
        QTRY_VERIFY(!sheet);
    }

    void closeButtonCloses() {
        QWidget parent;
        parent.show();
        auto *content = new ExecOutputSheet(ExecResult{.output = "", .exitCode = 3});
        QPointer<QDialog> sheet = presentSheet(&parent, content, ExecOutputSheet::sheetSize());
        // The spy outlives the dialog, so its count can still be read afterwards.
        QSignalSpy finished(sheet.data(), &QDialog::finished);
        content->findChild<QPushButton *>("close")->click();
        QTRY_VERIFY(!sheet);
        QCOMPARE(finished.size(), 1);
    }

    void languageSwitchRetitles() {
        ExecOutputSheet sheet(ExecResult{.output = "o", .exitCode = 0});
        auto *close = sheet.findChild<QPushButton *>("close");
        QCOMPARE(close->text(), QStringLiteral("Close"));
        // No event loop runs between the switch and the checks: the texts must have changed when
        // setLanguage() returns.
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(statusText(&sheet), QStringLiteral("执行成功"));
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        // The key survives the new title.
        QCOMPARE(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Escape));
        ExecOutputSheet failed(ExecResult{.output = "o", .exitCode = 1});
        QCOMPARE(statusText(&failed), QStringLiteral("执行失败"));
    }
};

REGISTER_TEST(ExecOutputSheetTest, "exec_output_sheet")
#include "tst_exec_output_sheet.moc"
