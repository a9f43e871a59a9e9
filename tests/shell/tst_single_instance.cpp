#include "TestMain.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <spawn.h>

extern char **environ;

namespace {

// One start of the application, as far as the single-instance step goes: prints its
// role, and as the running copy, one line per activation until it is ended.
int startCopy(const QStringList &args) {
    // As the application does: a name that is not the program's file name.
    QCoreApplication::setApplicationName(QStringLiteral("Zura Test"));
    SingleInstance instance(QStringLiteral("com.example.zura"), args.value(0));
    const SingleInstance::Role role = instance.start();
    const char *names[] = {"primary", "handedOver", "unreachable", "failed"};
    std::printf("%s\n", names[int(role)]);
    std::fflush(stdout);
    if (role != SingleInstance::Role::primary)
        return role == SingleInstance::Role::handedOver ? 0 : 1;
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
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::printf("activated\n");
        std::fflush(stdout);
    });
    // Ended by the test; a copy left behind by a failed test ends by itself.
    QTimer::singleShot(120000, QCoreApplication::instance(), &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace

REGISTER_CHILD(startCopy, "single-instance-copy", startCopy)

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::vector<std::unique_ptr<QProcess>> copies; // killed when the test ends
    std::vector<pid_t> commands;                   // likewise

    QProcess *start(const QString &mode = QString()) {
        auto p = std::make_unique<QProcess>();
        QStringList args{runtime.path()};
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
};

REGISTER_TEST(SingleInstanceTest, "single_instance")
#include "tst_single_instance.moc"
