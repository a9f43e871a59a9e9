// Start-up: the time from starting the process to the status menu ready, and the
// peak resident memory (VmHWM) up to then, for the default tree on the first start
// of the day (the update check due) and on a later one, and for files of 10,000 and
// 100,000 bookmarks, against a minimal tray program (startup_floor) measured in the
// same run. Each launch is a fresh process with a private home, runtime folder and
// session bus (a dbus-daemon of our own, with nothing to activate); the cases take
// turns launch by launch, and the figures are medians. The peak over the whole run, which also
// covers the start of the daily update check in the turn after the menu, is shown beside it.
//
//   bench_startup            runs every case and prints the table
//   bench_startup --app      one launch of the application (used by the above)
//   bench_startup --write HOME N   writes N bookmarks into HOME's data folder, to
//                            profile one launch by hand
//
// The launch does what main does, and this program links what the application links:
// the network code is not linked in, and loads from lib/ as the application's does.
#include "core/AppIdentity.h"
#include "core/BookmarkJson.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/Timestamp.h"
#include "management/ManagementView.h"
#include "platform/CommandBackends.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsSheet.h"
#include "shell/AppDelegate.h"
#include "shell/RootViews.h"
#include "shell/SingleInstance.h"
#include "shell/UpdateChecker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The peak resident memory of this process so far.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// main's steps, in main's order, up to the menu; then one more turn (where the daily
// update check starts) before it ends.
int runApp(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setApplicationVersion(AppIdentity::version());
    app.setDesktopFileName(AppIdentity::bundleIdentifier());
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(SymbolIcons::icon(QStringLiteral("bookmark.fill")));

    SingleInstance instance(AppIdentity::bundleIdentifier());
    if (instance.start() != SingleInstance::Role::primary)
        return 1;
    LocalizationManager::shared();
    Platform::installCommandBackends();
    RootViews::setManagementFactory([] { return new ManagementView; });
    RootViews::setSettingsFactory([] { return new SettingsSheet; });
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [] {});

    long long readyAt = 0;
    long readyPeak = 0;
    QObject::connect(
        &delegate, &AppDelegate::menuBuilt, &app,
        [&] {
            readyAt = monotonicNs();
            readyPeak = peakKiB();
            QTimer::singleShot(0, &app,
                               [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });
        },
        Qt::SingleShotConnection);
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    const int status = app.exec();
    std::printf("%lld %ld %ld\n", readyAt, readyPeak, peakKiB());
    std::fflush(stdout);
    return status;
}

struct Sample {
    double ms;
    long readyKiB; // peak up to the menu
    long lifeKiB;  // peak over the whole run
};

struct Bus {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;

    bool start() {
        const QString config = dir.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<busconfig><type>session</type><listen>unix:dir=" + dir.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            return false;
        while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(daemon.readLine().trimmed());
        return !address.isEmpty();
    }
    ~Bus() {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
};

QProcessEnvironment environmentFor(const QString &home, const QString &bus) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    if (bus.isEmpty())
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    else
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    if (env.value("QT_QPA_PLATFORM").isEmpty() && env.value("DISPLAY").isEmpty() &&
        env.value("WAYLAND_DISPLAY").isEmpty())
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool launch(const QString &program, const QStringList &args, const QProcessEnvironment &env,
            Sample &out) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const long long started = monotonicNs();
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return false;
    out = {(fields[0].toLongLong() - started) / 1e6, fields[1].toLong(), fields[2].toLong()};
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

// The preferences file the application reads, with the update check done now (or
// not at all: the first start of the day).
bool setCheckedToday(const QString &home, bool checked) {
    const QString path = home + "/config/" + AppIdentity::bundleIdentifier() + ".conf";
    QSettings settings(path, QSettings::IniFormat);
    if (checked)
        settings.setValue(QString::fromLatin1(UpdateChecker::lastCheckedKey),
                          Clock::system().now().unixSeconds());
    else
        settings.remove(QString::fromLatin1(UpdateChecker::lastCheckedKey));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

int runAll(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString floor = QCoreApplication::applicationDirPath() + "/startup_floor";
    constexpr int runs = 11;

    Bus bus;
    if (!bus.start())
        std::fprintf(stderr, "no private session bus: the launches run without one\n");

    struct Case {
        const char *name;
        QString program;
        QStringList args;
        int items;         // bookmarks written before the runs; 0 leaves the default tree
        bool checkedToday; // false: every run is the first start of the day
        double timeLimit;  // against the floor; 0: none
        double memoryLimit;
        double msLimit; // absolute, 0: none
        double mibLimit;
    };
    const std::vector<Case> cases{
        {"floor: tray icon, 8-entry menu", floor, {}, 0, true, 0, 0, 0, 0},
        {"default tree, checked today", self, {"--app"}, 0, true, 1.2, 1.2, 0, 0},
        {"default tree, first of the day", self, {"--app"}, 0, false, 1.2, 1.2, 0, 0},
        {"10,000 bookmarks", self, {"--app"}, 10000, true, 2.0, 1.5, 0, 0},
        {"100,000 bookmarks", self, {"--app"}, 100000, true, 0, 0, 300, 100},
    };
    std::printf("load average %.2f; medians of %d launches, the cases taking turns\n",
                loadAverage(), runs);
    std::printf("%-32s %10s %7s %12s %7s %12s\n", "start-up to the menu", "ms", "ratio", "peak KiB",
                "ratio", "run peak KiB");
    // Each case in a home of its own, seeded by a first launch that is not counted.
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<QProcessEnvironment> envs;
    for (const Case &c : cases) {
        auto home = std::make_unique<QTemporaryDir>();
        QDir().mkpath(home->filePath("runtime"));
        QFile::setPermissions(home->filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.items && !writeBigTree(home->path(), c.items))
            return 1;
        envs.push_back(environmentFor(home->path(), bus.address));
        Sample sample{};
        if (!launch(c.program, c.args, envs.back(), sample)) {
            std::fprintf(stderr, "%s: launch failed\n", c.name);
            return 1;
        }
        homes.push_back(std::move(home));
    }
    // Round by round, every case once, so a change of the machine's load in the
    // meantime falls on all of them alike and the ratios hold.
    std::vector<std::vector<double>> times(cases.size());
    std::vector<std::vector<long>> ready(cases.size()), life(cases.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            Sample sample{};
            if (!setCheckedToday(homes[k]->path(), cases[k].checkedToday) ||
                !launch(cases[k].program, cases[k].args, envs[k], sample))
                return 1;
            times[k].push_back(sample.ms);
            ready[k].push_back(sample.readyKiB);
            life[k].push_back(sample.lifeKiB);
        }
    }
    Sample floorSample{};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        const Sample m{median(times[k]), median(ready[k]), median(life[k])};
        if (c.program == floor)
            floorSample = m;
        const double timeRatio = floorSample.ms > 0 ? m.ms / floorSample.ms : 0;
        const double memoryRatio =
            floorSample.readyKiB > 0 ? double(m.readyKiB) / floorSample.readyKiB : 0;
        std::printf("%-32s %10.1f %6.2fx %12ld %6.2fx %12ld", c.name, m.ms, timeRatio, m.readyKiB,
                    memoryRatio, m.lifeKiB);
        if (c.timeLimit > 0)
            std::printf("   targets %.1fx / %.1fx", c.timeLimit, c.memoryLimit);
        if (c.msLimit > 0)
            std::printf("   targets %.0f ms / %.0f MiB (now %.1f MiB)", c.msLimit, c.mibLimit,
                        m.readyKiB / 1024.0);
        std::printf("\n");
    }
    std::printf("load average %.2f at the end\n", loadAverage());
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && QByteArray(argv[1]) == "--app")
        return runApp(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--write") {
        QCoreApplication app(argc, argv);
        return writeBigTree(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt()) ? 0 : 1;
    }
    return runAll(argc, argv);
}
