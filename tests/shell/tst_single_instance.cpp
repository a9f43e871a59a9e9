#include "TestMain.h"

#include "platform/WindowActivation.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// One start of the application, as far as the single-instance step goes: prints its
// role, and as the running copy, one line per activation until it is ended. A start
// that steps aside says so on stderr and exits as the application does. The folder
// (empty: the default one) is the first argument; the launcher's token travels with
// the hand-over, as in the application.
int startCopy(const QStringList &args) {
    // As the application does: a name that is not the program's file name.
    QCoreApplication::setApplicationName(QStringLiteral("Zura Test"));
    SingleInstance instance(QStringLiteral("com.example.zura"), args.value(0));
    const SingleInstance::Role role = instance.start(WindowActivation::launcherToken());
    const char *names[] = {"primary", "handedOver", "unreachable", "failed"};
    std::printf("%s\n", names[int(role)]);
    std::fflush(stdout);
    if (const auto leaving = SingleInstance::leaving(role, QStringLiteral("Zura Test"))) {
        std::fprintf(stderr, "%s\n", qPrintable(leaving->message));
        return leaving->exitCode;
    }
    if (role != SingleInstance::Role::primary)
        return 3;
    if (args.value(1) == QLatin1String("with-command")) {
        // A command run by the copy, started as commands are (descriptors inherited
        // unless close-on-exec), and outliving it.
        pid_t command = 0;
        char sleepProgram[] = "/bin/sleep", seconds[] = "120";
        char *argv[] = {sleepProgram, seconds, nullptr};
        if (posix_spawn(&command, sleepProgram, nullptr, nullptr, argv, environ) != 0)
            return 2;
        std::printf("command %d\n", int(command));
        std::fflush(stdout);
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [](const QString &token) {
        if (token.isEmpty())
            std::printf("activated\n");
        else
            std::printf("activated %s\n", token.toUtf8().constData());
        std::fflush(stdout);
    });
    // Ended by the test; a copy left behind by a failed test ends by itself.
    QTimer::singleShot(120000, QCoreApplication::instance(), &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// A Unix socket connected to `path`, or -1.
int connectTo(const QString &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (size_t(encoded.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A copy that holds the lock and listens, but closes every connection without a word;
// or, as a copy of an older release, answers only a request without a token.
class SilentHolder {
public:
    explicit SilentHolder(const QString &folder, bool answersPlainRequest = false) {
        const QByteArray lock =
            QFile::encodeName(folder + QStringLiteral("/com.example.zura.lock"));
        m_lock = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path =
            QFile::encodeName(folder + QStringLiteral("/com.example.zura.socket"));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.constData()); // left by a copy of an earlier test
        if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0)
            return;
        m_ready = true;
        m_thread = std::thread([this, answersPlainRequest] {
            while (!m_stop) {
                pollfd wait{m_listener, POLLIN, 0};
                if (::poll(&wait, 1, 50) > 0) {
                    const int client = ::accept(m_listener, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_accepted;
                        char line[512] = {};
                        pollfd readable{client, POLLIN, 0};
                        if (answersPlainRequest && ::poll(&readable, 1, 2000) > 0 &&
                            ::recv(client, line, sizeof line - 1, 0) > 0 &&
                            std::strcmp(line, "activate\n") == 0)
                            ::send(client, "ok\n", 3, MSG_NOSIGNAL);
                        ::close(client);
                    }
                }
            }
        });
    }
    ~SilentHolder() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_lock >= 0)
            ::close(m_lock);
    }
    bool ready() const { return m_ready; }
    int accepted() const { return m_accepted; }

private:
    int m_lock = -1;
    int m_listener = -1;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace

REGISTER_CHILD(startCopy, "single-instance-copy", startCopy)

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::vector<std::unique_ptr<QProcess>> copies; // killed when the test ends
    std::vector<pid_t> commands;                   // likewise

    QProcess *start(const QString &mode = QString()) {
        return startIn(runtime.path(), QProcessEnvironment::systemEnvironment(), mode);
    }

    QProcess *startIn(const QString &folder, const QProcessEnvironment &env,
                      const QString &mode = QString()) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        QStringList args{folder};
        if (!mode.isEmpty())
            args << mode;
        p->start(QCoreApplication::applicationFilePath(),
                 TestRegistry::childArguments("single-instance-copy", args));
        copies.push_back(std::move(p));
        return copies.back().get();
    }

    static QByteArray firstLine(QProcess *p) {
        while (!p->canReadLine() && p->waitForReadyRead(30000)) {
        }
        return p->readLine().trimmed();
    }

private slots:
    void init() { QVERIFY(runtime.isValid()); }
    void cleanup() {
        for (auto &p : copies) {
            p->kill();
            p->waitForFinished(5000);
        }
        copies.clear();
        for (pid_t pid : commands)
            ::kill(pid, SIGKILL);
        commands.clear();
    }

    // One copy runs; a second start tells it and leaves at once with success.
    void secondStartHandsOver() {
        QProcess *first = start();
        QCOMPARE(firstLine(first), QByteArray("primary"));
        for (int i = 0; i < 2; ++i) {
            QProcess *second = start();
            QVERIFY(second->waitForFinished(30000));
            QCOMPARE(second->exitCode(), 0);
            QCOMPARE(second->readAllStandardOutput(), QByteArray("handedOver\n"));
            QCOMPARE(firstLine(first), QByteArray("activated"));
        }
        QCOMPARE(first->state(), QProcess::Running);
    }

    // A copy that was killed leaves its lock and socket; the next start runs.
    void staleLockIsTakenOver() {
        QProcess *killed = start();
        QCOMPARE(firstLine(killed), QByteArray("primary"));
        killed->kill();
        QVERIFY(killed->waitForFinished(30000));
        QVERIFY(QFileInfo::exists(runtime.filePath("com.example.zura.lock")));

        QProcess *next = start();
        QCOMPARE(firstLine(next), QByteArray("primary"));
        QProcess *later = start();
        QVERIFY(later->waitForFinished(30000));
        QCOMPARE(later->readAllStandardOutput(), QByteArray("handedOver\n"));
        QCOMPARE(firstLine(next), QByteArray("activated"));
    }

    // A command the copy started outlives it; the lock goes with the copy all the same.
    void commandsOfAKilledCopyDoNotHoldTheLock() {
        QProcess *killed = start(QStringLiteral("with-command"));
        QCOMPARE(firstLine(killed), QByteArray("primary"));
        const QByteArray command = firstLine(killed);
        QVERIFY2(command.startsWith("command "), command.constData());
        const pid_t pid = command.mid(8).toInt();
        QVERIFY(pid > 0);
        commands.push_back(pid);
        killed->kill();
        QVERIFY(killed->waitForFinished(30000));
        QCOMPARE(::kill(pid, 0), 0); // still running

        QProcess *next = start();
        QCOMPARE(firstLine(next), QByteArray("primary"));
    }

    // Copies started at the same moment: exactly one runs, every other hands over.
    void simultaneousStartsLeaveOneCopy() {
        QList<QProcess *> starts;
        for (int i = 0; i < 6; ++i)
            starts << start();
        QList<QByteArray> roles;
        for (QProcess *p : starts)
            roles << firstLine(p);
        QCOMPARE(roles.count("primary"), 1);
        QCOMPARE(roles.count("handedOver"), 5);
    }

    // Where the runtime folder is missing or not private to this user, the lock and
    // the socket go to a private folder in the user's cache, never to a path made from
    // nothing (the filesystem's root); copies there still find each other.
    void privateFolderWhereTheRuntimeFolderIsNotOurs_data() {
        QTest::addColumn<QString>("runtimeCase");
        QTest::newRow("unset") << "unset";
        QTest::newRow("empty") << "empty";
        QTest::newRow("relative") << "relative";
        QTest::newRow("open to others") << "open";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("a file") << "file";
        // Qt's own fallback, taken first by someone else: it would give no folder at all.
        QTest::newRow("unset, temporary fallback taken") << "taken";
    }
    void privateFolderWhereTheRuntimeFolderIsNotOurs() {
        QFETCH(QString, runtimeCase);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QVERIFY(dir.mkpath(QStringLiteral("tmp")));
        const QString runtimeDir = dir.filePath(QStringLiteral("runtime"));
        if (runtimeCase == QLatin1String("empty")) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        } else if (runtimeCase == QLatin1String("relative")) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("runtime"));
        } else if (runtimeCase == QLatin1String("open")) {
            QVERIFY(dir.mkdir(QStringLiteral("runtime")));
            QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0755) == 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        } else if (runtimeCase == QLatin1String("link")) {
            QVERIFY(dir.mkdir(QStringLiteral("private")));
            QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("private"))).constData(),
                            0700) == 0);
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("private")), runtimeDir));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        } else if (runtimeCase == QLatin1String("file")) {
            QFile file(runtimeDir);
            QVERIFY(file.open(QIODevice::WriteOnly));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        } else if (runtimeCase == QLatin1String("taken")) {
            const QString taken =
                dir.filePath(QStringLiteral("tmp/runtime-") +
                             QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
            QVERIFY(dir.mkpath(taken));
            QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0755) == 0);
        }

        QProcess *first = startIn(QString(), env);
        QCOMPARE(firstLine(first), QByteArray("primary"));
        const QString folder = dir.filePath(QStringLiteral("cache/com.example.zura/runtime"));
        QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/com.example.zura.lock")),
                 qPrintable(folder));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/com.example.zura.socket")));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);
        QCOMPARE(info.st_uid, ::geteuid());

        QProcess *second = startIn(QString(), env);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->readAllStandardOutput(), QByteArray("handedOver\n"));
        QCOMPARE(firstLine(first), QByteArray("activated"));
    }

    // A runtime folder that is the user's own and private is used as it is.
    void privateRuntimeFolderIsUsed() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0700), 0);
        QProcess *first = startIn(QString(), env);
        QCOMPARE(firstLine(first), QByteArray("primary"));
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("com.example.zura.lock"))));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("cache"))));
    }

    // The launcher's activation token reaches the running copy with the hand-over;
    // one that could not be passed on safely is left out, the hand-over still made.
    void activationTokenTravelsWithTheHandOver_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("received");
        const QString xdg = QStringLiteral("XDG_ACTIVATION_TOKEN");
        QTest::newRow("none") << xdg << QString() << QByteArray("activated");
        QTest::newRow("token") << xdg << "kwin-42" << QByteArray("activated kwin-42");
        // GNOME's hold the application's name, and set only the startup id.
        QTest::newRow("startup id with blanks")
            << "DESKTOP_STARTUP_ID"
            << "gnome-shell/Zura Test/1977-3-vm_TIME81"
            << QByteArray("activated gnome-shell/Zura Test/1977-3-vm_TIME81");
        QTest::newRow("not ASCII") << xdg << "shell/书签/1" << QByteArray("activated shell/书签/1");
        QTest::newRow("control character") << xdg << "kwin\t42" << QByteArray("activated");
        QTest::newRow("too long") << xdg << QString(300, u'x') << QByteArray("activated");
    }
    void activationTokenTravelsWithTheHandOver() {
        QFETCH(QString, variable);
        QFETCH(QString, token);
        QFETCH(QByteArray, received);
        QProcess *first = start();
        QCOMPARE(firstLine(first), QByteArray("primary"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.insert(variable, token);
        QProcess *second = startIn(runtime.path(), env);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(firstLine(first), received);
    }

    // A copy that takes the connection and closes it without the answer was not told:
    // the new start says so and fails.
    void holderThatNeverAnswersFailsTheStart() {
        SilentHolder holder(runtime.path());
        QVERIFY(holder.ready());
        QProcess *second = start();
        QVERIFY(second->waitForFinished(30000));
        QVERIFY(holder.accepted() > 0);
        QCOMPARE(second->exitCode(), 1);
        QCOMPARE(second->readAllStandardOutput(), QByteArray("unreachable\n"));
        QCOMPARE(second->readAllStandardError(),
                 QByteArray("Zura Test is already running but did not answer.\n"));
    }

    // A running copy of an older release, which knows no tokens, is still told.
    void olderCopyIsToldWithoutTheToken() {
        SilentHolder older(runtime.path(), true);
        QVERIFY(older.ready());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("kwin-42"));
        QProcess *second = startIn(runtime.path(), env);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->readAllStandardOutput(), QByteArray("handedOver\n"));
        QCOMPARE(second->exitCode(), 0);
    }

    // A client that does not finish its request line soon is dropped, and the running
    // copy keeps answering others.
    void idleClientIsDropped_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of a line") << QByteArray("activ");
        QTest::newRow("a request without its line break") << QByteArray("activate");
    }
    void idleClientIsDropped() {
        QFETCH(QByteArray, sent);
        QProcess *first = start();
        QCOMPARE(firstLine(first), QByteArray("primary"));
        const int fd = connectTo(runtime.filePath(QStringLiteral("com.example.zura.socket")));
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        if (!sent.isEmpty())
            QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL),
                     ssize_t(sent.size()));
        // Far longer than the copy waits: a client kept that long is kept for ever.
        pollfd wait{fd, POLLIN, 0};
        QCOMPARE(::poll(&wait, 1, 15000), 1);
        char byte;
        QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t(0));

        QProcess *second = start();
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->readAllStandardOutput(), QByteArray("handedOver\n"));
        QCOMPARE(firstLine(first), QByteArray("activated"));
    }
};

REGISTER_TEST(SingleInstanceTest, "single_instance")
#include "tst_single_instance.moc"
