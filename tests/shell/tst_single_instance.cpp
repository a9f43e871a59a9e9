#include "TestMain.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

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

    QProcess *start() {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(),
                 TestRegistry::childArguments("single-instance-copy", {runtime.path()}));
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
};

REGISTER_TEST(SingleInstanceTest, "single_instance")
#include "tst_single_instance.moc"
