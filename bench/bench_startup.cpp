// Start-up until a tray host shows the icon: the time from starting the process until
// a tray host has seen the item register, read its icon and read its whole menu
// layout (GetLayout of the root, every level, every property), and the peak resident
// memory (VmHWM) of the process at that moment. Measured for the application itself
// (the default tree on the first start of the day and on a later one, and files of
// 10,000 and 100,000 bookmarks) against a minimal Qt tray program (startup_floor),
// both under X11 (an Xvfb of our own) with the watcher and host below on a private
// session bus, as a desktop panel would be. The cases take turns launch by launch and
// the figures are medians.
//
//   bench_startup                 runs every case and prints the table
//                                 (BENCH_STARTUP_RUNS=N: N launches a case instead of
//                                 21; BENCH_STARTUP_PROGRAM=P: P started in place of
//                                 the application, a wrapper that profiles it, say)
//   bench_startup --write HOME N  writes N bookmarks into HOME's data folder, to
//                                 profile one launch by hand
//   bench_startup --once CMD...   runs CMD (a profiler wrapping the application) once
//                                 in a seeded home with the default tree, until the
//                                 host has read the menu, then ends it with SIGTERM
//                                 (the application quits as on logout) so the
//                                 profiler writes its data; scripts/startup-order
#include "BenchSupport.h"
#include "core/AppIdentity.h"
#include "core/BookmarkJson.h"
#include "core/Timestamp.h"
#include "shell/UpdateChecker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include <optional>
#include <vector>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The peak resident memory of a process so far, in KiB.
long peakKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A program of ours in the background, stopped when this ends.
struct Daemon {
    QProcess process;
    ~Daemon() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Starts it and reads the first line it prints (an address, a display number).
    QString startAndReadLine(const QString &program, const QStringList &args) {
        process.start(program, args);
        if (!process.waitForStarted(5000))
            return {};
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        return QString::fromUtf8(process.readLine().trimmed());
    }
};

QString startBus(const QTemporaryDir &dir, Daemon &daemon) {
    const QString config = dir.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<busconfig><type>session</type><listen>unix:dir=" + dir.path().toUtf8() +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    return daemon.startAndReadLine(QStringLiteral("dbus-daemon"),
                                   {"--config-file=" + config, "--nofork", "--print-address=1"});
}

// The desktop's side, as a panel runs it: the StatusNotifierWatcher, with a host
// registered, that reads each item as it registers: its properties (the icon among
// them), then its whole menu.
class TrayHost : public QDBusVirtualObject {
public:
    explicit TrayHost(QDBusConnection connection) : m_connection(std::move(connection)) {}

    bool start() {
        return m_connection.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
               m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    // Set when an item's menu has been read since the last reset.
    std::optional<long long> readyAt;
    QString failure;
    void reset() {
        readyAt.reset();
        failure.clear();
    }

    QString introspect(const QString &) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/></interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QString member = message.member();
        if (message.interface() == u"org.freedesktop.DBus.Properties") {
            const QString name = message.arguments().value(1).toString();
            auto value = [&](const QString &property) -> QVariant {
                if (property == u"IsStatusNotifierHostRegistered")
                    return true;
                if (property == u"ProtocolVersion")
                    return 0;
                if (property == u"RegisteredStatusNotifierItems")
                    return QStringList{m_items};
                return {};
            };
            if (member == u"Get") {
                const QVariant v = value(name);
                if (!v.isValid())
                    return false;
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(v))));
                return true;
            }
            if (member == u"GetAll") {
                QVariantMap all;
                for (const char *p : {"IsStatusNotifierHostRegistered", "ProtocolVersion",
                                      "RegisteredStatusNotifierItems"})
                    all.insert(QString::fromLatin1(p), value(QString::fromLatin1(p)));
                connection.send(message.createReply(all));
                return true;
            }
            return false;
        }
        if (member == u"RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (member != u"RegisterStatusNotifierItem")
            return false;
        connection.send(message.createReply());
        // A service name, or an object path on the sender's connection.
        const QString given = message.arguments().value(0).toString();
        const QString service = given.startsWith(u'/') ? message.service() : given;
        const QString path = given.startsWith(u'/') ? given : QStringLiteral("/StatusNotifierItem");
        m_items = service + path;
        readItem(service, path);
        return true;
    }

private:
    void readItem(const QString &service, const QString &path) {
        auto call = QDBusMessage::createMethodCall(service, path,
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("GetAll"));
        call << QStringLiteral("org.kde.StatusNotifierItem");
        auto *watch = new QDBusPendingCallWatcher(m_connection.asyncCall(call));
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch, [this, service, watch] {
            watch->deleteLater();
            const QDBusPendingReply<QVariantMap> reply = *watch;
            if (reply.isError()) {
                failure = QStringLiteral("item properties: ") + reply.error().message();
                return;
            }
            const QVariantMap properties = reply.value();
            if (!properties.contains(QStringLiteral("IconPixmap")) &&
                properties.value(QStringLiteral("IconName")).toString().isEmpty()) {
                failure = QStringLiteral("the item has no icon");
                return;
            }
            const auto menu = properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>();
            readMenu(service, menu.path());
        });
    }

    void readMenu(const QString &service, const QString &path) {
        auto call = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                   QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        auto *watch = new QDBusPendingCallWatcher(m_connection.asyncCall(call));
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch, [this, watch] {
            watch->deleteLater();
            if (watch->isError()) {
                failure = QStringLiteral("menu layout: ") + watch->error().message();
                return;
            }
            readyAt = monotonicNs();
        });
    }

    QDBusConnection m_connection;
    QString m_items;
};

struct Sample {
    double ms;
    long readyKiB; // peak up to the moment the host had read the menu
};

// One launch: started, shown by the host, then ended: killed, or asked to quit and
// waited for when `gently`.
std::optional<Sample> launch(TrayHost &host, const QString &program,
                             const QProcessEnvironment &env, QString *why,
                             const QStringList &args = {}, bool gently = false) {
    host.reset();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const long long started = monotonicNs();
    process.start(program, args);
    QElapsedTimer limit;
    limit.start();
    while (!host.readyAt && host.failure.isEmpty() && limit.elapsed() < 30000 &&
           process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const long kib = host.readyAt ? peakKiB(process.processId()) : -1;
    if (gently) {
        process.terminate();
        process.waitForFinished(120000);
    }
    process.kill();
    process.waitForFinished(5000);
    if (!host.readyAt || kib < 0) {
        *why = !host.failure.isEmpty()       ? host.failure
               : limit.elapsed() >= 30000 ? QStringLiteral("no menu read within 30 s")
                                          : QStringLiteral("the program ended first");
        return std::nullopt;
    }
    return Sample{(*host.readyAt - started) / 1e6, kib};
}

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeBigTree(const QString &home, int items) {
    const QString dir = home + "/data/" + AppIdentity::bundleIdentifier();
    QDir().mkpath(dir);
    const auto bytes = BookmarkJson::encode(BenchSupport::makeTree(items));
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

QProcessEnvironment environmentFor(const QString &home, const QString &bus, const QString &display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    // Each home's own desktop: no theme or accessibility bridge of the machine's.
    env.remove("QT_QPA_PLATFORMTHEME");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0");
    return env;
}

QString seededHome(QTemporaryDir &home) {
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return home.path();
}

int runAll(int argc, char *argv[], const QStringList &profiled) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString product = qEnvironmentVariableIsSet("BENCH_STARTUP_PROGRAM")
                                ? qEnvironmentVariable("BENCH_STARTUP_PROGRAM")
                                : dir + "/zurazirovevev";
    const QString floor = dir + "/startup_floor";
    const int runs = qEnvironmentVariableIsSet("BENCH_STARTUP_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS"))
                         : 21;

    QTemporaryDir busDir;
    Daemon busDaemon, xvfb;
    const QString bus = startBus(busDir, busDaemon);
    const QString display = xvfb.startAndReadLine(
        QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    if (bus.isEmpty() || display.isEmpty()) {
        std::fprintf(stderr, "needs dbus-daemon and Xvfb\n");
        return 1;
    }
    QDBusConnection connection = QDBusConnection::connectToBus(bus, QStringLiteral("tray-host"));
    TrayHost host(connection);
    if (!connection.isConnected() || !host.start()) {
        std::fprintf(stderr, "the tray host could not take its name\n");
        return 1;
    }

    if (!profiled.isEmpty()) {
        QTemporaryDir home;
        const auto env = environmentFor(seededHome(home), bus, ":" + display);
        QString why;
        if (!launch(host, product, env, &why) || !setCheckedToday(home.path(), true) ||
            !launch(host, profiled.first(), env, &why, profiled.mid(1), true)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
        return 0;
    }

    struct Case {
        const char *name;
        QString program;
        int items;         // bookmarks written before the runs; 0 leaves the default tree
        bool checkedToday; // false: every run is the first start of the day
        double timeLimit;  // against the floor; 0: none
        double memoryLimit;
        double msLimit; // absolute, 0: none
        double mibLimit;
    };
    const std::vector<Case> cases{
        {"floor: tray icon, 8-entry menu", floor, 0, true, 0, 0, 0, 0},
        {"default tree, checked today", product, 0, true, 1.2, 1.2, 0, 0},
        {"default tree, first of the day", product, 0, false, 1.2, 1.2, 0, 0},
        {"10,000 bookmarks", product, 10000, true, 1.5, 1.3, 0, 0},
        {"100,000 bookmarks", product, 100000, true, 0, 0, 200, 90},
    };
    std::printf("load average %.2f; medians of %d launches, the cases taking turns; ready when "
                "the tray host has read the icon and the whole menu\n",
                loadAverage(), runs);
    std::printf("%-32s %10s %7s %12s %7s\n", "start-up to the tray host", "ms", "ratio",
                "peak KiB", "ratio");
    // Each case in a home of its own, seeded by a first launch that is not counted.
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<QProcessEnvironment> envs;
    for (const Case &c : cases) {
        auto home = std::make_unique<QTemporaryDir>();
        const QString path = seededHome(*home);
        if (c.items && !writeBigTree(path, c.items))
            return 1;
        envs.push_back(environmentFor(path, bus, ":" + display));
        QString why;
        if (!launch(host, c.program, envs.back(), &why)) {
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(why));
            return 1;
        }
        homes.push_back(std::move(home));
    }
    // Round by round, every case once, so a change of the machine's load in the
    // meantime falls on all of them alike and the ratios hold.
    std::vector<std::vector<double>> times(cases.size());
    std::vector<std::vector<long>> ready(cases.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            QString why;
            if (!setCheckedToday(homes[k]->path(), cases[k].checkedToday))
                return 1;
            const auto sample = launch(host, cases[k].program, envs[k], &why);
            if (!sample) {
                std::fprintf(stderr, "%s: %s\n", cases[k].name, qPrintable(why));
                return 1;
            }
            times[k].push_back(sample->ms);
            ready[k].push_back(sample->readyKiB);
        }
    }
    Sample floorSample{};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        const Sample m{median(times[k]), median(ready[k])};
        if (c.program == floor)
            floorSample = m;
        const double timeRatio = floorSample.ms > 0 ? m.ms / floorSample.ms : 0;
        const double memoryRatio =
            floorSample.readyKiB > 0 ? double(m.readyKiB) / floorSample.readyKiB : 0;
        std::printf("%-32s %10.1f %6.2fx %12ld %6.2fx", c.name, m.ms, timeRatio, m.readyKiB,
                    memoryRatio);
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
    if (argc > 3 && QByteArray(argv[1]) == "--write") {
        QCoreApplication app(argc, argv);
        return writeBigTree(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt()) ? 0 : 1;
    }
    QStringList profiled;
    if (argc > 2 && QByteArray(argv[1]) == "--once")
        for (int i = 2; i < argc; ++i)
            profiled << QString::fromLocal8Bit(argv[i]);
    return runAll(argc, argv, profiled);
}
