#include "TestMain.h"
#include "helper_editors.h"

#include "management/AddFolderSheet.h"
#include "management/AddItemSheet.h"
#include "management/ExecOutputSheet.h"
#include "management/Sheet.h"

#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace EditorTests;

namespace {

QWidget *makeContent(const QString &kind) {
    if (kind == "addItem")
        return new AddItemSheet([](const BookmarkItem &) {});
    if (kind == "addFolder")
        return new AddFolderSheet([](const BookmarkFolder &) {});
    return new ExecOutputSheet(ExecResult{.output = "hi", .exitCode = kind == "failed" ? 2 : 0});
}

QSize sizeOf(const QString &kind) {
    if (kind == "addItem")
        return AddItemSheet::sheetSize();
    if (kind == "addFolder")
        return AddFolderSheet::sheetSize();
    return ExecOutputSheet::sheetSize();
}

} // namespace

// A sheet as a window of its own: what the window manager or compositor is told.
class SheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_parent;

private slots:
    void init() {
        useEnglish();
        m_parent = std::make_unique<QWidget>();
        m_parent->setWindowTitle("Manager");
        m_parent->resize(800, 700);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }
    void cleanup() {
        for (SheetDialog *sheet : openSheets())
            sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_parent.reset();
        useEnglish();
    }

    // Titled with its heading, closable, never minimised or maximised on its own, of a
    // fixed size, and the window's own modal dialog.
    void windowOfItsOwnWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("add bookmark") << "addItem"
                                      << "Add Bookmark";
        QTest::newRow("add folder") << "addFolder"
                                    << "Add Folder";
        QTest::newRow("run output") << "succeeded"
                                    << "Completed successfully";
        QTest::newRow("failed run output") << "failed"
                                           << "Execution Failed";
    }
    void windowOfItsOwnWindow() {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QPointer<QDialog> sheet = presentActive(m_parent.get(), makeContent(kind), sizeOf(kind));
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), title);
        const Qt::WindowFlags flags = sheet->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QCOMPARE(sheet->minimumSize(), sheet->maximumSize());
        QCOMPARE(sheet->size(), sizeOf(kind)); // content that fits keeps the sheet's own size
        QWindow *handle = sheet->windowHandle();
        QVERIFY(handle);
        QCOMPARE(handle->title(), title);
        QCOMPARE(handle->flags() & Qt::WindowMaximizeButtonHint, Qt::WindowFlags());
        QCOMPARE(handle->transientParent(), m_parent->windowHandle());
        QCOMPARE(handle->modality(), Qt::WindowModal);
    }

    // A sheet opened by key from a window the keyboard is used in marks its focused
    // control at once (the run output's Close button); one opened by mouse does not.
    void focusShowsAsInItsWindow_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("by key") << true;
        QTest::newRow("by mouse") << false;
    }
    void focusShowsAsInItsWindow() {
        QFETCH(bool, byKey);
        auto *first = new QPushButton("One", m_parent.get());
        auto *second = new QPushButton("Two", m_parent.get());
        second->move(0, 40);
        first->show();
        second->show();
        QApplication::setActiveWindow(m_parent.get());
        QVERIFY(QTest::qWaitForWindowActive(m_parent.get()));
        first->setFocus();
        if (byKey)
            QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(m_parent->testAttribute(Qt::WA_KeyboardFocusChange), byKey);
        QPointer<QDialog> sheet =
            presentActive(m_parent.get(), makeContent("succeeded"), sizeOf("succeeded"));
        QVERIFY(sheet);
        QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
        QCOMPARE(sheet->testAttribute(Qt::WA_KeyboardFocusChange), byKey);
    }

    void titleFollowsTheLanguage() {
        QPointer<QDialog> sheet =
            presentActive(m_parent.get(), makeContent("addFolder"), sizeOf("addFolder"));
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("添加文件夹"));
        QCOMPARE(sheet->windowHandle()->title(), QStringLiteral("添加文件夹"));
    }

    // Minimised all the same, a sheet takes its window with it, and comes back when
    // the window does: the window is never left blocked by a sheet out of sight.
    void minimisedSheetGoesAndComesBackWithItsWindow() {
        QPointer<QDialog> sheet =
            presentActive(m_parent.get(), makeContent("addItem"), sizeOf("addItem"));
        sheet->showMinimized();
        QTRY_VERIFY(m_parent->isMinimized());

        m_parent->showNormal();
        QTRY_VERIFY(!sheet->isMinimized());
        QVERIFY(sheet->isVisible());
        QVERIFY(!m_parent->isMinimized());

        // Activated from a task list while its sheet stays minimised.
        sheet->setWindowState(sheet->windowState() | Qt::WindowMinimized);
        m_parent->setWindowState(m_parent->windowState() & ~Qt::WindowMinimized);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(m_parent.get(), &activate);
        QTRY_VERIFY(!sheet->isMinimized());
    }

    // Content taller than the screen: the sheet stops at the screen's free area.
    void neverTallerThanTheScreen() {
        auto *content = new QWidget;
        content->setMinimumSize(300, 5000);
        QPointer<QDialog> sheet = presentSheet(m_parent.get(), content, QSize(360, 260));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        const QRect room = sheet->screen()->availableGeometry();
        QVERIFY(sheet->height() > 260);
        QVERIFY(sheet->height() <= room.height());
        QCOMPARE(sheet->width(), 360);
    }
};

REGISTER_TEST(SheetTest, "sheet")
#include "tst_sheet.moc"
