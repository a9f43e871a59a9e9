// The floor of the start-up measurement: the least a Qt tray program does, one tray
// icon with an eight-entry menu, made in the first turn of the event loop. Prints
// the monotonic clock in nanoseconds once both exist, then, when it ends in the next
// turn, the peak resident memory (VmHWM) up to then and over the whole run, in KiB.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <ctime>

static long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray;
    QMenu menu;
    long long readyAt = 0;
    long readyPeak = 0;
    QTimer::singleShot(0, [&] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::black);
        tray.setIcon(QIcon(pixmap));
        for (int i = 1; i < 8; ++i)
            menu.addAction(QStringLiteral("Entry %1").arg(i));
        menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
        tray.setContextMenu(&menu);
        tray.show();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        readyAt = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
        readyPeak = peakKiB();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    const int status = app.exec();
    std::printf("%lld %ld %ld\n", readyAt, readyPeak, peakKiB());
    std::fflush(stdout);
    return status;
}
