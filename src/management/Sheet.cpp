#include "management/Sheet.h"

#include "platform/FixedWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Room a window manager's frame takes round a window, kept free on screen.
const QSize kFrameAllowance(16, 48);

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

} // namespace

SheetDialog::SheetDialog(QWidget *parentWindow)
    // Titled and closable only: a sheet belongs to its window, so it is neither
    // minimised nor maximised on its own.
    : QDialog(parentWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    FixedWindow::refuseMaximising(this);
    if (parentWindow)
        parentWindow->installEventFilter(this);
}

void SheetDialog::setOpeningSize(QSize size) {
    m_base = size;
    fitToContent();
}

void SheetDialog::setContent(QWidget *content) {
    if (m_content)
        disconnect(m_content, nullptr, this, nullptr);
    m_content = content;
    if (!content)
        return;
    setWindowTitle(content->windowTitle());
    connect(content, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
}

QSize SheetDialog::wantedSize() const {
    QSize wanted = m_base;
    if (m_content) {
        const QSize minimum = m_content->minimumSize().expandedTo(m_content->minimumSizeHint());
        wanted.setWidth(std::max(wanted.width(), minimum.width()));
        const int height = m_content->hasHeightForWidth()
                               ? m_content->heightForWidth(wanted.width())
                               : m_content->sizeHint().height();
        wanted.setHeight(std::max({wanted.height(), height, minimum.height()}));
    }
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room =
            (screen->availableGeometry().size() - kFrameAllowance).expandedTo({1, 1});
        wanted = wanted.boundedTo(room);
    }
    return wanted;
}

void SheetDialog::fitToContent() {
    if (m_fitting || m_base.isEmpty())
        return;
    m_fitting = true;
    // Grown only: a sheet that shrank as a row folds would move the rows under the
    // pointer.
    const QSize fitted = isVisible() ? size().expandedTo(wantedSize()) : wantedSize();
    if (fitted != size() || minimumSize() != maximumSize())
        setFixedSize(fitted);
    m_fitting = false;
}

bool SheetDialog::event(QEvent *event) {
    const bool done = QDialog::event(event);
    // A Wayland decoration minimises the window itself and the compositor never
    // reports it, nor may the sheet undo it, while its window stays blocked: the
    // sheet is shown afresh.
    if (event->type() == QEvent::Show && windowHandle() && windowHandle() != m_watchedHandle) {
        m_watchedHandle = windowHandle();
        connect(m_watchedHandle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state == Qt::WindowMinimized && onWayland())
                QTimer::singleShot(0, this, &SheetDialog::showAgain);
        });
    }
    // The content's layout changed (a row shown, a section unfolded).
    if (event->type() == QEvent::LayoutRequest)
        fitToContent();
    return done;
}

void SheetDialog::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    // Minimised all the same (a window manager's key, a decoration that offers it):
    // its window goes with it, so the window is never left blocked by a sheet out of
    // sight, and both come back together.
    // (On Wayland the native window's own state change answers it; see event().)
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || onWayland())
        return;
    // Looked at in a later turn: a window system may report a state it has already left.
    QTimer::singleShot(0, this, [this] {
        QWidget *parentWindow = parentWidget();
        if (isMinimized() && parentWindow && !parentWindow->isMinimized())
            parentWindow->showMinimized();
    });
}

bool SheetDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::WindowActivate ||
         (event->type() == QEvent::WindowStateChange && !parentWidget()->isMinimized())) &&
        isMinimized())
        // In a later turn: not inside the window's own state change.
        QTimer::singleShot(0, this, &SheetDialog::bringBack);
    return QDialog::eventFilter(watched, event);
}

void SheetDialog::bringBack() {
    if (!isMinimized())
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void SheetDialog::showAgain() {
    if (!isVisible())
        return;
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (QWindow *handle = windowHandle())
        handle->setWindowStates(handle->windowStates() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SheetDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog closes on a plain Escape and presses a default button on a plain Return;
    // a sheet answers only its buttons' Command keys, which arrive as shortcuts.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

QDialog *presentSheet(QWidget *parentWindow, QWidget *content, QSize size) {
    // The field the content chose to start in; moving it into the dialog forgets that.
    QWidget *start = content->focusWidget();
    QWidget *window = parentWindow ? parentWindow->window() : nullptr;
    auto *dialog = new SheetDialog(window);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    dialog->setContent(content);
    // Measured in the fonts and style it is shown with.
    dialog->ensurePolished();
    dialog->setOpeningSize(size);
    dialog->open();
    // Opened from a window the keyboard is used in, it shows its focus from the start,
    // as the window does: no Tab needed before the focused button is marked. (Showing
    // a window clears the mark, so it is set once shown.)
    if (window && window->testAttribute(Qt::WA_KeyboardFocusChange))
        dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    if (start && content->isAncestorOf(start))
        start->setFocus(Qt::OtherFocusReason);
    return dialog;
}
