#include "shell/ShellWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace {

// A screen reader meets it as a window with its title, not as a nameless filler
// (what a plain widget is, even on its own).
QAccessibleInterface *windowFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("ShellWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

ShellWindow::ShellWindow(QWidget *rootView) : QWidget(nullptr, Qt::Window), m_rootView(rootView) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (rootView)
        layout->addWidget(rootView);
}

void ShellWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closing(this);
}
