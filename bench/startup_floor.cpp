// The floor of the start-up measurement: the least a Qt tray program does, one tray
// icon with an eight-entry menu, made in the first turn of the event loop. It runs
// until it is ended; the measurement watches the tray host read it.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray;
    QMenu menu;
    QTimer::singleShot(0, [&] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::black);
        tray.setIcon(QIcon(pixmap));
        for (int i = 1; i < 8; ++i)
            menu.addAction(QStringLiteral("Entry %1").arg(i));
        menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
        tray.setContextMenu(&menu);
        tray.show();
    });
    return app.exec();
}
