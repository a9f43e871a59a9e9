#include "management/Sheet.h"

#include <QKeyEvent>
#include <QVBoxLayout>

SheetDialog::SheetDialog(QWidget *parentWindow) : QDialog(parentWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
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
    auto *dialog = new SheetDialog(parentWindow ? parentWindow->window() : nullptr);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    dialog->setFixedSize(size);
    // The window carries the heading the content gives it.
    dialog->setWindowTitle(content->windowTitle());
    QObject::connect(content, &QWidget::windowTitleChanged, dialog, &QWidget::setWindowTitle);
    dialog->open();
    if (start && content->isAncestorOf(start))
        start->setFocus(Qt::OtherFocusReason);
    return dialog;
}
