#include "PrivateBus.h"
#include "TestMain.h"
#include "helper_processes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace TestProcesses;

namespace {

// A test that brings up its private bus and then crashes, running no destructor.
int crashWithBus(const QStringList &) {
    PrivateBus bus;
    if (!bus.isValid())
        return 2;
    std::printf("%lld\n", static_cast<long long>(bus.daemonProcessId()));
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 3;
}

// Running, as opposed to gone or ended and waiting to be reaped.
bool isRunning(qint64 pid) {
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) != "Z";
}

} // namespace

REGISTER_CHILD(crashWithBus, "crash-with-bus", crashWithBus)

// The test fixtures end what they start, also when a test dies.
class TestProcessesTest : public QObject {
    Q_OBJECT

private slots:
    void crashedTestLeavesNoBus() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    TestRegistry::childArguments("crash-with-bus"));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const qint64 daemon = child.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(daemon > 0);
        const bool ended = QTest::qWaitFor([&] { return !isRunning(daemon); }, 10000);
        if (!ended)
            ::kill(pid_t(daemon), SIGKILL);
        QVERIFY2(ended, "the crashed test's dbus-daemon is still running");
    }
};

REGISTER_TEST(TestProcessesTest, "test_processes")
#include "tst_test_processes.moc"
