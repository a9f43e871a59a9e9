#include "TestMain.h"

#include "core/CommandExecutor.h"
#include "helper_processes.h"
#include "platform/CommandBackends.h"
#include "platform/PosixProcessRunner.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

using namespace TestProcesses;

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

    // Through the real shell, the part before a NUL would run on its own.
    void commandWithNulRunsNothing() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        const auto result = runSilently("touch '" + marker + "'" + QChar(0) + "; echo more", 10000);
        QVERIFY(result);
        QCOMPARE(result->exitCode, 1);
        QVERIFY(!result->output.isEmpty());
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(marker));
    }

    void largeOutputOnBothStreams() {
        // More than any pipe buffer, on both streams at once: neither may stall the other.
        const auto result = runSilently("head -c 1048576 /dev/zero | tr '\\0' a & "
                                        "head -c 1048576 /dev/zero | tr '\\0' b >&2; wait");
        QVERIFY(result);
        QCOMPARE(result->exitCode, 0);
        QCOMPARE(result->output.size(), 2 * 1048576 + 1);
        QCOMPARE(result->output.count(u'a'), 1048576);
        QCOMPARE(result->output.indexOf(u'\n'), 1048576);
    }

    void concurrentRunsKeepTheirOwnOutput() {
        constexpr int runs = 20;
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
        QCOMPARE(result->exitCode, 1);
        QCOMPARE(result->output, QStringLiteral("No such file or directory"));
        Platform::installCommandBackends(tools.path());
    }
};

REGISTER_TEST(SilentRunnerTest, "silent_runner")
#include "tst_silent_runner.moc"
