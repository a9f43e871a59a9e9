// The floor of the start-up measurement: the least a Qt tray program does, one tray
// icon with a one-entry menu. Prints, once both exist, the monotonic clock in
// nanoseconds and the resident memory in KiB, then ends.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <ctime>

static long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray;
    QMenu menu;
    QTimer::singleShot(0, [&] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::black);
        tray.setIcon(QIcon(pixmap));
        menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
        tray.setContextMenu(&menu);
        tray.show();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld %ld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                    residentKiB());
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
