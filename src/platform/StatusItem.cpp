#include "platform/StatusItem.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

TrayStatusItem::TrayStatusItem() : m_tray(std::make_unique<QSystemTrayIcon>()) {
#ifndef Q_OS_MACOS
    // A plain click opens the menu too, as users of a status-area item expect; the
    // tray opens it by itself only for the context click.
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && m_menu)
                             m_menu->popup(QCursor::pos());
                     });
#endif
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(const QIcon &image) {
    QIcon icon = image;
    icon.setIsMask(true); // a template image where the platform knows them
    m_tray->setIcon(icon);
    // Shown once it has an image: an item without one is an empty slot.
    if (!m_tray->isVisible())
        m_tray->show();
}

QIcon TrayStatusItem::image() const {
    return m_tray->icon();
}

void TrayStatusItem::setMenu(QMenu *menu) {
    m_menu = menu;
    if (m_tray->contextMenu() != menu)
        m_tray->setContextMenu(menu);
}

QMenu *TrayStatusItem::menu() const {
    return m_menu;
}

bool TrayStatusItem::trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}
