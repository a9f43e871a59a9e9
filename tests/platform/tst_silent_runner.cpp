#include "TestMain.h"

#include "core/CommandExecutor.h"
#include "helper_processes.h"
#include "platform/CommandBackends.h"
#include "platform/PosixProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestProcesses;

namespace {

// A line of /proc/<pid>/<file> such as "VmRSS:  1234 kB", as its number; -1 if absent.
qint64 procField(const QString &file, const QByteArray &key) {
    const QByteArray text = readFile(file);
    // The key carries its colon and must start the line; the number is the first word after it, so
    // "VmRSS:   1234 kB" gives 1234.
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 residentKiB() {
    return procField("/proc/self/status", "VmRSS:");
}

// What the runs keep of one stream: the first 4 MiB of `yes`.
QString keptOfYes() {
    // 2 * 1024 * 1024 repeats of two characters make 4194304; the last newline is chopped because
    // the marker brings its own.
    return QString("y\n").repeated(2 * 1024 * 1024).chopped(1) + QString::fromUtf8("\n\u2026(truncated)");
}

// The application quits while runs are under way: once the loop has ended no run
// may report, and no thread of a run is left. Prints what it saw.
int quitMidRun(const QStringList &args) {
    Platform::installCommandBackends(args.value(0));
    bool loopEnded = false;
    int late = 0;
    // The callbacks hold references to loopEnded and late, so both must live until the last
    // processEvents below.
    for (int i = 0; i < 20; ++i)
        CommandExecutor::execute(
            BookmarkItem{.command = "sleep 1; echo done", .actionType = BookmarkItem::ActionType::shell},
            [&](ExecResult) { late += loopEnded ? 1 : 0; });
    // Quits at 200 ms, well before the one-second sleeps end, so the runs are still under way when
    // exec returns.
    QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    loopEnded = true;
    // The kernel lists one entry per thread here. Counting before the sleep below matters: a
    // leftover thread that ends by itself during that time would otherwise go unseen.
    const int threads = int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    // Waits past the end of the commands, then delivers queued events, so that a result still on
    // its way would be counted as late.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QCoreApplication::processEvents();
    std::printf("threads=%d late=%d\n", threads, late);
    return 0;
}

} // namespace

// The name has to match the one quittingMidRunReportsNothingLate passes to childArguments.
REGISTER_CHILD(quitMidRun, "quit-mid-run", quitMidRun)

// Real /bin/zsh runs through CommandExecutor with the backends the application uses.
class SilentRunnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir tools; // stands in for the application's folder, holding an `open`

private slots:
    void initTestCase() {
        QVERIFY(tools.isValid());
        QVERIFY(writeScript(tools.filePath("open"), "exit 0\n"));
        Platform::installCommandBackends(tools.path());
    }
    void cleanupTestCase() { CommandExecutor::setBackends(nullptr, nullptr); }

    void runs_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("both streams, exit 3") << "echo hi; echo err >&2; exit 3"
                                              << "hi\nerr" << 3;
        QTest::newRow("only stderr") << "echo '  oops' >&2"
                                     << "oops" << 0;
        QTest::newRow("only blanks") << "printf '  \\n\\t\\n'; printf '\\n' >&2"
                                     << "" << 0;
        QTest::newRow("exit status only") << "exit 3"
                                          << "" << 3;
        QTest::newRow("invalid UTF-8 stdout dropped") << "printf 'x\\xff'; echo ok >&2"
                                                      << "ok" << 0;
        QTest::newRow("invalid UTF-8 stderr dropped")
            << "echo fine; printf '\\xc0\\xaf' >&2; exit 1"
            << "fine" << 1;
        QTest::newRow("killed shell gives the signal") << "kill -TERM $$"
                                                       << "" << 15;
        QTest::newRow("killed by KILL") << "echo before; kill -KILL $$"
                                        << "before" << 9;
        // The shell ends at once; the result waits for the grandchild's output.
        QTest::newRow("background grandchild holds the pipe")
            << "echo a; (sleep 0.5; echo b; echo c >&2) &"
            << "a\nb\nc" << 0;
        // The pipes end first; the result waits for the shell itself.
        QTest::newRow("shell closes both streams and lives on")
            << "echo early; exec >&- 2>&-; sleep 0.3; exit 4"
            << "early" << 4;
        // One stream ends long before the other: the result waits for both.
        QTest::newRow("output closes early, errors go on")
            << "exec >&-; sleep 0.3; echo late >&2"
            << "late" << 0;
        QTest::newRow("errors close early, output goes on")
            << "exec 2>&-; sleep 0.3; echo late"
            << "late" << 0;
        QTest::newRow("unicode") << "printf '\\u4f60\\u597d\\n'"
                                 << "你好" << 0;
        QTest::newRow("the command is one argument") << "set -- x y; echo \"$# $0\" | cut -c1-2"
                                                     << "2" << 0;
    }
    void runs() {
        QFETCH(QString, command);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        const auto result = runSilently(command);
        QVERIFY(result);
        QCOMPARE(result->output, output);
        QCOMPARE(result->exitCode, exitCode);
    }

    // The shell is a login shell: what the user's login profile sets is there.
    void loginProfileIsRead() {
        QTemporaryDir dotdir;
        QVERIFY(writeFile(dotdir.filePath(".zprofile"), "export PROFILE_MARK='from profile'\n"));
        EnvironmentGuard zdotdir("ZDOTDIR", dotdir.path().toUtf8());
        EnvironmentGuard mark("PROFILE_MARK", "from outside");
        const auto result = runSilently("echo \"$PROFILE_MARK\"");
        QVERIFY(result);
        QCOMPARE(result->output, QString("from profile"));
    }

    // Through the real shell, the part before a NUL would run on its own.
    void commandWithNulRunsNothing() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        // The NUL is added as a QChar because a string literal would end at it when converted.
        const auto result = runSilently("touch '" + marker + "'" + QChar(0) + "; echo more", 10000);
        QVERIFY(result);
        QCOMPARE(result->exitCode, 1);
        QVERIFY(!result->output.isEmpty());
        // Gives a shell started by mistake time to create the marker before its absence is
        // checked.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Past the cap the output is read and dropped to its end, and the cut is marked.
    void outputIsCapped() {
        // VmHWM is the peak resident size, so memory that was taken and freed again before the
        // check still counts.
        const qint64 before = procField("/proc/self/status", "VmHWM:");
        // 100000000 bytes are about 97656 KiB, above the 92160 KiB allowed below. The "done" on
        // the other stream shows that cutting one stream leaves the other whole.
        const auto result = runSilently("yes | head -c 100000000; echo done >&2");
        QVERIFY(result);
        QCOMPARE(result->exitCode, 0);
        QCOMPARE(result->output, keptOfYes() + "\ndone");
        // Less than the output itself, with room for what a sanitizer build keeps of
        // the freed copies of the kept part.
        QVERIFY2(procField("/proc/self/status", "VmHWM:") - before < 90 * 1024,
                 "the whole output was held");
    }

    // An endless writer runs until someone ends it, without growing our memory.
    void endlessWriterKeepsMemoryBounded() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        std::optional<ExecResult> result;
        // exec puts `yes` in the shell's place under the same pid, so the number in the file is
        // that of the writer itself.
        CommandExecutor::execute(BookmarkItem{.command = "echo $$ > '" + pidFile + "'; exec yes",
                                              .actionType = BookmarkItem::ActionType::shell},
                                 [&result](ExecResult r) { result = std::move(r); });
        // Waits for the newline, not just for the file, which exists before the pid has been
        // written to it.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(pidFile).endsWith('\n'), 30000);
        const pid_t pid = readFile(pidFile).trimmed().toInt();
        QVERIFY(pid > 0);
        // A failed check returns from the test at once; without this guard the writer would go on
        // for ever.
        auto stop = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
        const QString io = QString("/proc/%1/io").arg(pid);
        if (procField(io, "wchar:") < 0)
            QSKIP("the writer's I/O counters cannot be read here");
        const qint64 rss = residentKiB();
        // 256 MiB is 64 times the part that is kept, so holding everything would go far beyond the
        // 32 MiB of growth allowed.
        QTRY_VERIFY_WITH_TIMEOUT(procField(io, "wchar:") > 256 * 1024 * 1024, 120000);
        QVERIFY2(residentKiB() - rss < 32 * 1024, "the output kept growing in memory");
        // Reaching the cap does not finish a run; the result comes only after the writer has
        // ended.
        QVERIFY(!result);
        ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(result, 30000);
        QCOMPARE(result->exitCode, SIGTERM);
        QCOMPARE(result->output, keptOfYes());
    }

    // A descriptor this program holds open without close-on-exec is not the command's.
    void noDescriptorIsInherited() {
        // Plain pipe leaves close-on-exec unset, so an ordinary fork and exec would pass both ends
        // on.
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        auto closeThem = qScopeGuard([&] {
            ::close(fds[0]);
            ::close(fds[1]);
        });
        // The shell looks itself up in /proc: had descriptor 9 leaked, the output would be "fd 9
        // is open" instead of empty.
        const auto result = runSilently(
            QString("for f in %1 %2; do [ -e /proc/$$/fd/$f ] && echo \"fd $f is open\"; done; true")
                .arg(fds[0])
                .arg(fds[1]));
        QVERIFY(result);
        QCOMPARE(result->output, QString());
    }

    void quittingMidRunReportsNothingLate() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    TestRegistry::childArguments("quit-mid-run", {tools.path()}));
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // A warning printed while quitting also fails the test.
        QCOMPARE(child.readAllStandardError(), QByteArray());
        QCOMPARE(child.exitCode(), 0);
        // The one thread is the child's main thread.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("threads=1 late=0\n"));
    }

    // The first pipeline runs in the background while the second fills standard error. A reader
    // that emptied one stream to its end before turning to the other would block a writer.
    void largeOutputOnBothStreams() {
        // More than any pipe buffer, on both streams at once: neither may stall the other.
        const auto result = runSilently("head -c 1048576 /dev/zero | tr '\\0' a & "
                                        "head -c 1048576 /dev/zero | tr '\\0' b >&2; wait");
        QVERIFY(result);
        QCOMPARE(result->exitCode, 0);
        // Each stream stays below the cap, so all is kept: twice 1048576 characters and the
        // joining newline, which sits at index 1048576, right behind the last a.
        QCOMPARE(result->output.size(), 2 * 1048576 + 1);
        QCOMPARE(result->output.count(u'a'), 1048576);
        QCOMPARE(result->output.indexOf(u'\n'), 1048576);
    }

    void concurrentRunsKeepTheirOwnOutput() {
        // Each run exits with its own index, so the count must stay within the 0 to 255 an exit
        // status can hold.
        constexpr int runs = 100;
        // Sized once and not resized, since the callbacks write into its elements by index while
        // runs are under way.
        std::vector<std::optional<ExecResult>> results(runs);
        for (int i = 0; i < runs; ++i)
            CommandExecutor::execute(
                BookmarkItem{.command =
                                 QString("echo out-%1; sleep 0.2; echo err-%1 >&2; exit %1").arg(i),
                             .actionType = BookmarkItem::ActionType::shell},
                [&results, i](ExecResult r) { results[i] = std::move(r); });
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(results.begin(), results.end(), [](auto &r) { return r.has_value(); }),
            60000);
        for (int i = 0; i < runs; ++i) {
            QCOMPARE(results[i]->output, QString("out-%1\nerr-%1").arg(i));
            QCOMPARE(results[i]->exitCode, i);
        }
    }

    // A run still under way never holds up one that has ended.
    void runsDoNotWaitForEachOther() {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("gate"));
        // Opening a FIFO for reading blocks until someone opens it for writing, which keeps `cat`
        // under way for exactly as long as the test wants.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        std::optional<ExecResult> slow;
        CommandExecutor::execute(BookmarkItem{.command = "cat " + dir.filePath("gate"),
                                              .actionType = BookmarkItem::ActionType::shell},
                                 [&slow](ExecResult r) { slow = std::move(r); });
        const auto quick = runSilently("echo quick");
        QVERIFY(quick);
        QCOMPARE(quick->output, QStringLiteral("quick"));
        QVERIFY(!slow);

        QFile gate(dir.filePath("gate"));
        // This open waits in turn for the reader; closing the gate then gives `cat` its end of
        // file.
        QVERIFY(gate.open(QIODevice::WriteOnly));
        gate.write("released\n");
        gate.close();
        QTRY_VERIFY_WITH_TIMEOUT(slow, 30000);
        QCOMPARE(slow->output, QStringLiteral("released"));
    }

    void toolFolderFirstOnPath() {
        const auto result = runSilently("command -v open; printf '%s' \"$PATH\" | cut -d: -f1");
        QVERIFY(result);
        QCOMPARE(result->output, tools.filePath("open") + u'\n' + tools.path());
    }

    // What this program ignores or blocks does not reach the user's commands.
    void signalsAtTheirDefaults() {
        // Ignored signals and the blocked mask both survive fork and exec, so the shell would
        // print "survived" unless they are reset for it.
        struct sigaction ignore {};
        struct sigaction oldInt {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &oldInt);
        sigset_t block, oldMask;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &block, &oldMask);

        const auto interrupted = runSilently("kill -INT $$; echo survived");
        const auto terminated = runSilently("kill -TERM $$; echo survived");

        // Restored ahead of the checks, because a failing check returns and would leave this
        // process with the changed signals.
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGINT, &oldInt, nullptr);
        QVERIFY(interrupted && terminated);
        QCOMPARE(interrupted->exitCode, SIGINT);
        QCOMPARE(terminated->exitCode, SIGTERM);
        QCOMPARE(terminated->output, QString());
    }

    void missingShell() {
        CommandExecutor::setBackends(
            std::make_shared<PosixProcessRunner>(tools.path(), "/nonexistent/zsh"), nullptr);
        std::optional<ExecResult> result;
        CommandExecutor::execute(
            BookmarkItem{.command = "echo hi", .actionType = BookmarkItem::ActionType::shell},
            [&result](ExecResult r) { result = std::move(r); });
        QVERIFY(!result); // even a failure known at once arrives later
        QTRY_VERIFY(result);
        // A shell that cannot be started is reported as an ordinary result: exit code 1 with the
        // system's error text as output.
        QCOMPARE(result->exitCode, 1);
        QCOMPARE(result->output, QStringLiteral("No such file or directory"));
        Platform::installCommandBackends(tools.path());
    }
};

REGISTER_TEST(SilentRunnerTest, "silent_runner")
#include "tst_silent_runner.moc"
