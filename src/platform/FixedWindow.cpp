/*
 * Hangs a guard on a widget that listens to its native window's state and, once a maximised or
 * full-screen state has been reported, clears it from the event loop.
 */
#include "platform/FixedWindow.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr Qt::WindowStates kRefused = Qt::WindowMaximized | Qt::WindowFullScreen;

class MaximiseGuard final : public QObject {
public:
    explicit MaximiseGuard(QWidget *window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
        watch();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The native window exists from the first show on; it may be made afresh later.
        if (watched == m_window && event->type() == QEvent::Show)
            watch();
        return QObject::eventFilter(watched, event);
    }

private:
    void watch() {
        QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
        // Every show comes through here; connecting again to the same handle would queue restore()
        // twice for one change.
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        connect(handle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state & kRefused)
                // Not inside the state change that is being reported.
                QTimer::singleShot(0, this, &MaximiseGuard::restore);
        });
    }
    // Checks everything afresh, as the window may be gone or resizable by the time the timer
    // fires. Only the refused bits are cleared: minimised plus maximised leaves minimised.
    void restore() {
        if (!m_window || !m_handle || m_window->minimumSize() != m_window->maximumSize())
            return;
        if (m_handle->windowStates() & kRefused)
            m_handle->setWindowStates(m_handle->windowStates() & ~kRefused);
        if (m_window->windowState() & kRefused)
            m_window->setWindowState(m_window->windowState() & ~kRefused);
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
};

} // namespace

namespace FixedWindow {

void refuseMaximising(QWidget *window) {
    // The window is the guard's QObject parent and deletes it.
    if (window)
        new MaximiseGuard(window);
}

} // namespace FixedWindow
