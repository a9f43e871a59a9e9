// Start-up: the time from starting the process to the first status menu built, and
// the resident memory then, for the default tree and for a file of 10,000 bookmarks,
// against a minimal tray program (startup_floor). Each case runs in fresh processes
// with a private home; the figures are medians.
//
//   bench_startup            runs every case and prints the table
//   bench_startup --app      one launch of the application shell (used by the above)
#include "core/AppIdentity.h"
#include "core/BookmarkJson.h"
#include "core/Localization.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// As main does, up to the first menu.
int runApp(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setQuitOnLastWindowClosed(false);
    LocalizationManager::shared();
    AppDelegate delegate;
    QObject::connect(
        &delegate, &AppDelegate::menuBuilt, &app,
        [&] {
            std::printf("%lld %ld\n", monotonicNs(), residentKiB());
            std::fflush(stdout);
            app.quit();
        },
        Qt::SingleShotConnection);
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    return app.exec();
}

struct Sample {
    double ms;
    long kib;
};

bool launch(const QString &program, const QStringList &args, const QString &home, Sample &out) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    if (env.value("QT_QPA_PLATFORM").isEmpty() && env.value("DISPLAY").isEmpty() &&
        env.value("WAYLAND_DISPLAY").isEmpty())
        env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const long long started = monotonicNs();
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return false;
    out = {(fields[0].toLongLong() - started) / 1e6, fields[1].toLong()};
    return true;
}

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeBigTree(const QString &home, int items) {
    BookmarkList root;
    int made = 0;
    for (int f = 0; made < items; ++f) {
        BookmarkFolder folder{.name = QStringLiteral("Folder %1").arg(f)};
        for (int i = 0; i < 50 && made < items; ++i, ++made)
            folder.children.push_back(BookmarkItem{.name = QStringLiteral("Bookmark %1").arg(made),
                                                   .icon = QStringLiteral("terminal"),
                                                   .command = QStringLiteral("echo %1").arg(made)});
        root.push_back(std::move(folder));
    }
    const QString dir = home + "/data/" + AppIdentity::bundleIdentifier();
    QDir().mkpath(dir);
    const auto bytes = BookmarkJson::encode(root);
    QSaveFile file(dir + "/bookmarks.json");
    if (!bytes || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(*bytes);
    return file.commit();
}

int runAll(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString floor = QCoreApplication::applicationDirPath() + "/startup_floor";
    constexpr int runs = 9;

    struct Case {
        const char *name;
        QString program;
        QStringList args;
        int items; // bookmarks written before the runs; 0 leaves the default tree
    };
    const std::vector<Case> cases{
        {"floor: one tray icon, one menu", floor, {}, 0},
        {"application, default tree", self, {"--app"}, 0},
        {"application, 10,000 bookmarks", self, {"--app"}, 10000},
    };
    std::printf("%-34s %14s %14s\n", "start-up (median of 9)", "first menu ms", "resident KiB");
    for (const Case &c : cases) {
        QTemporaryDir home;
        if (c.items && !writeBigTree(home.path(), c.items))
            return 1;
        Sample sample{};
        // The first launch seeds the default tree; it is not counted.
        if (!launch(c.program, c.args, home.path(), sample)) {
            std::fprintf(stderr, "%s: launch failed\n", c.name);
            return 1;
        }
        std::vector<double> times;
        std::vector<long> memory;
        for (int i = 0; i < runs; ++i) {
            if (!launch(c.program, c.args, home.path(), sample))
                return 1;
            times.push_back(sample.ms);
            memory.push_back(sample.kib);
        }
        std::printf("%-34s %14.1f %14ld\n", c.name, median(times), median(memory));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && QByteArray(argv[1]) == "--app")
        return runApp(argc, argv);
    return runAll(argc, argv);
}
