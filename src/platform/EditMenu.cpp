/*
 * Builds a menu bar whose Edit entries call a slot by name on the widget that has the focus at the
 * moment of triggering, so the menu needs no link to any text field.
 */
#include "platform/EditMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace EditMenu {

std::unique_ptr<QMenuBar> makeMenuBar() {
    auto bar = std::make_unique<QMenuBar>(nullptr);
    bar->addMenu(new QMenu(QString(), bar.get()));
    auto *edit = new QMenu(QStringLiteral("Edit"), bar.get());
    for (const Entry &entry : entries) {
        if (!*entry.title) {
            edit->addSeparator();
            continue;
        }
        auto *action = new QAction(QString::fromLatin1(entry.title), edit);
        action->setShortcut(QKeySequence(entry.key));
        // Without this, Qt on macOS may move an action to the application menu because of its
        // title.
        action->setMenuRole(QAction::NoRole);
        const char *slot = entry.slot;
        QObject::connect(action, &QAction::triggered, action, [slot] {
            QWidget *focus = QApplication::focusWidget();
            if (!focus)
                return;
            // indexOfMethod() wants the full signature, such as "selectAll()", while
            // invokeMethod() takes the bare name.
            const QByteArray signature = QByteArray(slot) + "()";
            if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
                QMetaObject::invokeMethod(focus, slot);
        });
        edit->addAction(action);
    }
    bar->addMenu(edit);
    return bar;
}

} // namespace EditMenu
