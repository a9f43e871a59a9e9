/*
 * Starts real `/bin/sh` children with ChildProcess::spawn and checks what StartWatch::watch
 * reports about them. The data-driven test passes the read end of a pipe on the child's error
 * stream and compares the status and the text collected; the other test passes a pid that has
 * already been waited for. Both give the watch a long grace time and require an answer within half
 * of it, so an end noticed only at the timeout counts as a failure.
 */
#include "TestMain.h"

#include "platform/ChildProcess.h"
#include "platform/StartWatch.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

class StartWatchTest : public QObject {
    Q_OBJECT

private slots:
    // A program that fails within the grace time is reported when it ends, also when
    // its error stream has reached its end before that.
    void failureIsSeenWhenTheProgramEnds_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("says why") << "echo oops >&2; exit 3" << 3 << QByteArray("oops\n");
        QTest::newRow("closes its error stream first")
            << "exec 2>&-; sleep 0.3; exit 4" << 4 << QByteArray();
    }
    void failureIsSeenWhenTheProgramEnds() {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QByteArray, said);

        int error[2] = {-1, -1};
        QCOMPARE(::pipe2(error, O_CLOEXEC), 0);
        pid_t pid = -1;
        const int rc = ChildProcess::spawn(
            {.arguments = ChildProcess::toLocal8Bit({"/bin/sh", "-c", script}),
             .environment = ChildProcess::environmentWithToolFolder(QString()),
             .standardError = error[1],
             .nullInput = true},
            &pid);
        ::close(error[1]);
        // The write end is closed in the parent by now; while it stayed open, the read end could
        // not reach end of file. The guard below must come after this check: with pid still -1,
        // its kill would signal every process the test may signal.
        QCOMPARE(rc, 0);
        bool reaped = false;
        auto stop = qScopeGuard([&] {
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        });

        // The slower script ends after about 0.3 s, so the limit of 10 s leaves ample room on a
        // loaded machine.
        constexpr int graceMs = 20000;
        QElapsedTimer timer;
        timer.start();
        const StartWatch start = StartWatch::watch(pid, error[0], graceMs);
        reaped = start.ended;
        // The caller closes the descriptor that comes back in the result; a negative value means
        // there is none to close.
        if (start.errorFd >= 0)
            ::close(start.errorFd);
        QVERIFY(start.ended);
        QVERIFY2(timer.elapsed() < graceMs / 2, "the watch waited out the grace time");
        QVERIFY(WIFEXITED(start.status));
        QCOMPARE(WEXITSTATUS(start.status), status);
        QCOMPARE(start.said, said);
        QVERIFY(!start.endedWell());
    }

    // A program someone else has reaped already (a handler of the child signal, say)
    // can no longer be waited for: it counts as ended at once, not at the grace time.
    void aProgramReapedElsewhereHasEnded() {
        pid_t pid = -1;
        QCOMPARE(ChildProcess::spawn(
                     {.arguments = ChildProcess::toLocal8Bit({"/bin/sh", "-c", "exit 0"}),
                      .environment = ChildProcess::environmentWithToolFolder(QString()),
                      .nullInput = true},
                     &pid),
                 0);
        int status = 0;
        // Collecting the child here leaves nothing for a second waitpid to find.
        QCOMPARE(::waitpid(pid, &status, 0), pid);

        constexpr int graceMs = 5000;
        QElapsedTimer timer;
        timer.start();
        const StartWatch start = StartWatch::watch(pid, -1, graceMs);
        QVERIFY(start.ended);
        QVERIFY2(timer.elapsed() < graceMs / 2, "the watch waited out the grace time");
    }
};

REGISTER_TEST(StartWatchTest, "start_watch")
#include "tst_start_watch.moc"
