#include "TestMain.h"

#include "platform/FixedWindow.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

// A decoration's maximise on a window that cannot be resized is undone at once; a
// window that can be resized keeps it.
class FixedWindowTest : public QObject {
    Q_OBJECT
private slots:
    void maximisingIsUndone_data() {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("state");
        QTest::newRow("fixed, maximised") << true << int(Qt::WindowMaximized);
        QTest::newRow("fixed, full screen") << true << int(Qt::WindowFullScreen);
        QTest::newRow("resizable, maximised") << false << int(Qt::WindowMaximized);
    }
    void maximisingIsUndone() {
        QFETCH(bool, fixed);
        QFETCH(int, state);
        QWidget window;
        if (fixed)
            window.setFixedSize(500, 520);
        else
            window.resize(500, 520);
        FixedWindow::refuseMaximising(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // What a decoration's button does: it sets the native window's state.
        window.windowHandle()->setWindowStates(Qt::WindowStates(state));
        if (fixed) {
            QTRY_COMPARE(window.windowHandle()->windowStates(), Qt::WindowStates());
            QCOMPARE(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
                     Qt::WindowStates());
            QCOMPARE(window.size(), QSize(500, 520));
        } else {
            QTest::qWait(50);
            QCOMPARE(window.windowHandle()->windowStates(), Qt::WindowStates(state));
        }
    }
};

REGISTER_TEST(FixedWindowTest, "fixed_window")
#include "tst_fixed_window.moc"
