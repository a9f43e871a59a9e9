/*
 * Fills a window with one view and signals its closing.
 */
#include "shell/ShellWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

ShellWindow::ShellWindow(QWidget *rootView) : QWidget(nullptr, Qt::Window), m_rootView(rootView) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the view a child of this window, which then deletes it.
    if (rootView)
        layout->addWidget(rootView);
}

void ShellWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closing(this);
}
