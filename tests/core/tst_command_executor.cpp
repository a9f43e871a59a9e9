/*
 * Runs bookmark commands through CommandExecutor with fake backends, so no real process or
 * terminal is started. init() installs fresh fakes through the static setBackends, execute() hands
 * them the command, and recordInto() turns a Delivery into the completion that notes how often, on
 * which thread and with what result it was called. Completions come in a later turn of the event
 * loop, so the tests first wait with QTRY_COMPARE and only then read what another thread wrote.
 * Escaping, script text and the shaping of output are plain functions, checked directly from
 * tables of data.
 */
#include "TestMain.h"

#include "core/CommandExecutor.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <thread>

namespace {

// Answers at once on the calling thread, or from a thread of its own.
class FakeRunner : public SilentProcessRunner {
public:
    // Must be set before execute(), since run() reads it at the moment it is asked.
    bool fromOtherThread = false;
    QStringList commands;
    void run(const QString &command, Finished finished) override {
        commands << command;
        // The line feed after "out" is there to be trimmed: the shaped result of this outcome is
        // "out\nerr" with exit code 7.
        Outcome outcome{.standardOutput = "out\n", .standardError = "err", .status = 7};
        // The thread is joined before run() returns, so in both branches the answer is known while
        // execute() is still on the stack. That is the hard case for the rule that completions
        // come later.
        if (fromOtherThread)
            std::thread([finished, outcome] { finished(outcome); }).join();
        else
            finished(outcome);
    }
};

// Answers on whichever thread asks; with a gate, only once the gate opens (or, when
// nobody opens it, after a while, noting that it was never opened).
class FakeTerminal : public TerminalOpener {
public:
    // Empty stands for a window that opened; a string is the error text, even when that string is
    // null.
    std::optional<QString> answer;
    QStringList commands;
    // Not owned. It points at a semaphore on the test's stack, so the test has to wait for the
    // completion before it returns.
    QSemaphore *gate = nullptr;
    bool gateOpened = false;
    bool onMainThread = false;
    // Taken when the fake is built, so the fake has to be made on the main thread, as init() does.
    const std::thread::id madeOn = std::this_thread::get_id(); // the main thread
    std::optional<QString> openInNewWindow(const QString &command) override {
        commands << command;
        onMainThread = std::this_thread::get_id() == madeOn;
        // The wait is bounded to three seconds. If the executor called this on the caller's own
        // thread, the test could not reach its release(), and the wait would end with false
        // instead of hanging the run.
        if (gate)
            gateOpened = gate->tryAcquire(1, 3000);
        return answer;
    }
};

// What one completion saw. Counting the calls, rather than setting a flag, lets a test tell a
// missing delivery from a doubled one.
struct Delivery {
    int calls = 0;
    ExecResult result;
    bool onMainThread = false;
};

// The callback keeps a reference to d, so the Delivery must outlive a pending completion. That is
// why the tests wait for the call before their locals go out of scope.
CommandExecutor::Completion recordInto(Delivery &d) {
    return [&d](ExecResult r) {
        ++d.calls;
        d.result = std::move(r);
        d.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
}

BookmarkItem item(const QString &command, BookmarkItem::ActionType type) {
    return BookmarkItem{.command = command, .actionType = type};
}

} // namespace

class CommandExecutorTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeRunner> runner;
    // Shared with the executor, so a test can still set answers and read the recorded commands
    // after handing the fakes over.
    std::shared_ptr<FakeTerminal> terminal;

private slots:
    // Qt Test calls this before every test function and every data row, so the command lists start
    // empty each time.
    void init() {
        runner = std::make_shared<FakeRunner>();
        terminal = std::make_shared<FakeTerminal>();
        CommandExecutor::setBackends(runner, terminal);
    }
    // The backends are set through a static function and would otherwise stay installed after this
    // class has finished.
    void cleanupTestCase() { CommandExecutor::setBackends(nullptr, nullptr); }

    void appleScriptEscaping_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "ls -la"
                               << "ls -la";
        QTest::newRow("quote pair and backslash") << "say \"hi\" \\ bye"
                                                  << "say \\\"hi\\\" \\\\ bye";
        // The backslash is doubled first; the one added for the quote stays single.
        QTest::newRow("backslash before quote") << "a\\\"b"
                                                << "a\\\\\\\"b";
        // Only quotes and backslashes are rewritten; a line feed stays a real line break inside
        // the AppleScript string.
        QTest::newRow("line feed and unicode pass raw") << "echo 你好\nls"
                                                        << "echo 你好\nls";
    }
    void appleScriptEscaping() {
        QFETCH(QString, command);
        QFETCH(QString, escaped);
        QCOMPARE(CommandExecutor::escapeForAppleScript(command), escaped);
    }

    void appleScriptSource() {
        QCOMPARE(CommandExecutor::terminalScriptSource("ls"),
                 QStringLiteral("tell application \"Terminal\"\n"
                                "    do script \"ls\"\n"
                                "    activate\n"
                                "end tell"));
        // The command holds no line feed of its own, so splitting gives the script's four lines
        // and the command sits at index 1.
        const QStringList lines =
            CommandExecutor::terminalScriptSource("echo \"a\\b\"").split(u'\n');
        QCOMPARE(lines.size(), 4);
        // The command has to be escaped before it is placed between the script's quotes, or its
        // first quote would end the AppleScript string early.
        QCOMPARE(lines[1], QStringLiteral("    do script \"echo \\\"a\\\\b\\\"\""));
    }

    // Rows give the raw bytes of both streams and the one text made from them. A stream is decoded
    // as strict UTF-8, blanks at its ends go, and what is left of the two is joined by a line
    // feed.
    void silentShaping_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both, stdout first")
            << QByteArray("hi\n") << QByteArray("err\n") << "hi\nerr";
        QTest::newRow("only stderr, no leading line feed")
            << QByteArray() << QByteArray("  oops\n") << "oops";
        // Nothing is left of either stream, so the joining line feed must not appear either.
        QTest::newRow("only blanks") << QByteArray("  \n\t\n") << QByteArray("\r\n") << "";
        QTest::newRow("inner line breaks kept")
            << QByteArray("\n a\n\nb \n") << QByteArray() << "a\n\nb";
        // The bytes are a no-break space and a line separator before the x, then a next-line
        // control and an ideographic space after it. Trimming only ASCII blanks would leave them
        // all.
        QTest::newRow("unicode separators trimmed")
            << QByteArray("\xc2\xa0\xe2\x80\xa8x\xc2\x85\xe3\x80\x80") << QByteArray() << "x";
        // Unicode does not count U+200B as white space, so it stays in the output.
        QTest::newRow("zero-width space is not trimmed")
            << QByteArray("\xe2\x80\x8bx") << QByteArray() << QString::fromUtf8("\u200bx");
        // One bad byte costs the whole stream: the readable "ok" before it is not kept.
        QTest::newRow("invalid stdout dropped, stderr kept")
            << QByteArray("ok\xff") << QByteArray("ok2") << "ok2";
        // C0 AF is an overlong form of the slash, which strict UTF-8 forbids.
        QTest::newRow("invalid stderr dropped") << QByteArray("a") << QByteArray("\xc0\xaf") << "a";
        QTest::newRow("surrogate encoding is invalid")
            << QByteArray("\xed\xa0\x80") << QByteArray() << "";
        // E4 BD are the first two bytes of a three-byte character. With no word that the runner
        // cut the stream, this is plain invalid text; the same bytes marked as cut are treated
        // differently in cutStreams.
        QTest::newRow("stream cut inside a character is invalid")
            << QByteArray("\xe4\xbd") << QByteArray("b") << "b";
    }
    void silentShaping() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QString, expected);
        const ExecResult r = CommandExecutor::silentResult(out, err, 3);
        QCOMPARE(r.output, expected);
        QCOMPARE(r.exitCode, 3);
        QVERIFY(!r.succeeded());
    }

    // A stream the runner cut keeps what it holds up to its last whole character,
    // marked as cut; an invalid stream is still none at all.
    void cutStreams_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<bool>("outCut");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("errCut");
        QTest::addColumn<QString>("expected");
        // The two leftover bytes go, "ab" stays, and the marker takes a line of its own before
        // stderr follows.
        QTest::newRow("cut inside a character") << QByteArray("ab\xe4\xbd") << true << QByteArray("e")
                                                << false << "ab\n\u2026(truncated)\ne";
        QTest::newRow("cut after a whole character")
            << QByteArray("a\xe4\xbd\xa0") << true << QByteArray() << false
            << "a\u4f60\n\u2026(truncated)";
        // Three of four bytes are present, the longest remainder a cut can leave behind.
        QTest::newRow("cut inside a four-byte character")
            << QByteArray("x\xf0\x9f\x98") << true << QByteArray() << false
            << "x\n\u2026(truncated)";
        // Trimming comes before the marker, so the blanks after "err" do not end up between the
        // text and the marker.
        QTest::newRow("cut stderr, blanks kept trimmed")
            << QByteArray("out") << false << QByteArray("err  \n ") << true
            << "out\nerr\n\u2026(truncated)";
        // Nothing is left before the marker, so it gets no leading line feed.
        QTest::newRow("cut after only blanks") << QByteArray("  \n") << true << QByteArray()
                                               << false << "\u2026(truncated)";
        // FF can't begin a character, so this is damage and not the work of the cut. The text
        // goes, but the marker still tells that there was output.
        QTest::newRow("invalid before the cut is still dropped")
            << QByteArray("\xff\xfe abc") << true << QByteArray("e") << false
            << "\u2026(truncated)\ne";
    }
    void cutStreams() {
        QFETCH(QByteArray, out);
        QFETCH(bool, outCut);
        QFETCH(QByteArray, err);
        QFETCH(bool, errCut);
        QFETCH(QString, expected);
        const ExecResult r = CommandExecutor::silentResult(
            SilentProcessRunner::Outcome{.standardOutput = out,
                                         .standardError = err,
                                         .status = 0,
                                         .standardOutputTruncated = outCut,
                                         .standardErrorTruncated = errCut});
        QCOMPARE(r.output, expected);
        // Cutting the output does not turn a successful command into a failed one.
        QCOMPARE(r.exitCode, 0);
    }

    void terminalOutcome() {
        QCOMPARE(CommandExecutor::terminalResult(std::nullopt), (ExecResult{"", 0}));
        QVERIFY(CommandExecutor::terminalResult(std::nullopt).succeeded());
        QCOMPARE(CommandExecutor::terminalResult(QString("boom")), (ExecResult{"boom", 1}));
        // An error without words is still a failure, and says so.
        const ExecResult silent = CommandExecutor::terminalResult(QString());
        QCOMPARE(silent.exitCode, 1);
        QVERIFY(!silent.output.isEmpty());
    }

    void modesReachTheirBackend() {
        Delivery shell;
        CommandExecutor::execute(item("echo s", BookmarkItem::ActionType::shell),
                                 recordInto(shell));
        Delivery term;
        // Set before execute(), because the terminal is asked on another thread that reads it
        // there.
        terminal->answer = QString("no window");
        CommandExecutor::execute(item("echo t", BookmarkItem::ActionType::terminal),
                                 recordInto(term));
        // Checked before any event is processed: the shell backend is asked inside execute()
        // itself.
        QCOMPARE(runner->commands, QStringList{"echo s"});
        // The terminal's command list may be read only after this wait, since another thread fills
        // it.
        QTRY_COMPARE(shell.calls + term.calls, 2);
        QCOMPARE(terminal->commands, QStringList{"echo t"});
        QCOMPARE(shell.result, (ExecResult{"out\nerr", 7}));
        QCOMPARE(term.result, (ExecResult{"no window", 1}));
    }

    // Answers known at once still arrive in a later turn, once, on the main thread.
    void deliveredLaterOnceOnMainThread_data() {
        QTest::addColumn<BookmarkItem::ActionType>("type");
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("shell, same thread") << BookmarkItem::ActionType::shell << false;
        QTest::newRow("shell, other thread") << BookmarkItem::ActionType::shell << true;
        QTest::newRow("terminal") << BookmarkItem::ActionType::terminal << false;
    }
    void deliveredLaterOnceOnMainThread() {
        QFETCH(BookmarkItem::ActionType, type);
        QFETCH(bool, otherThread);
        runner->fromOtherThread = otherThread;
        Delivery d;
        CommandExecutor::execute(item("x", type), recordInto(d));
        // No event has been processed since execute(), so a count above zero would mean the
        // completion ran inside the call.
        QCOMPARE(d.calls, 0);
        QTRY_COMPARE(d.calls, 1);
        QVERIFY(d.onMainThread);
        // One more turn of the loop gives a second, unwanted delivery the chance to show itself.
        QCoreApplication::processEvents();
        QCOMPARE(d.calls, 1);
    }

    // Starting a terminal waits to see it survive its first moments; the call returns
    // before that wait ends, the wait happens on another thread, and the result comes
    // once it is over.
    void terminalStartNeverHoldsTheCaller() {
        QSemaphore gate;
        terminal->gate = &gate;
        terminal->answer = QString("no window");
        Delivery d;
        CommandExecutor::execute(item("x", BookmarkItem::ActionType::terminal), recordInto(d));
        // Reached only once execute() has returned. The fake is let go here, so gateOpened proves
        // that the call did not wait for it.
        gate.release();
        // The default timeout of five seconds outlasts the fake's three, so a gate that was not
        // opened in time shows up in the check below and not as a missing call.
        QTRY_COMPARE(d.calls, 1);
        QVERIFY(terminal->gateOpened);
        QVERIFY(!terminal->onMainThread);
        QCOMPARE(d.result, (ExecResult{"no window", 1}));
        QVERIFY(d.onMainThread);
    }

    // A NUL would cut the command short: it is refused in either mode, and no
    // backend is asked to start anything.
    void commandWithNulIsRefused() {
        for (auto type : BookmarkItem::allActionTypes) {
            Delivery d;
            // The NUL sits in the middle: passed on as a C string, the command would run as "echo
            // a" without the rest.
            CommandExecutor::execute(item(QStringLiteral("echo a") + QChar(0) + "; rm -rf x", type),
                                     recordInto(d));
            // A refusal keeps to the same rule as a real answer and is not delivered inside the
            // call.
            QCOMPARE(d.calls, 0);
            QTRY_COMPARE(d.calls, 1);
            QCOMPARE(d.result.exitCode, 1);
            QVERIFY2(d.result.output.contains(QStringLiteral("NUL")), qPrintable(d.result.output));
        }
        QVERIFY(runner->commands.isEmpty());
        QVERIFY(terminal->commands.isEmpty());
    }

    // The completion is optional. Only the shell command is counted afterwards, as the terminal is
    // asked on another thread that may not have got that far.
    void withoutCompletionOrBackends() {
        CommandExecutor::execute(item("x", BookmarkItem::ActionType::shell));
        CommandExecutor::execute(item("x", BookmarkItem::ActionType::terminal));
        QCoreApplication::processEvents();
        QCOMPARE(runner->commands.size(), 1);

        // With no backend to ask, execute() must still answer, later and once, with exit code 1
        // and some words.
        CommandExecutor::setBackends(nullptr, nullptr);
        for (auto type : BookmarkItem::allActionTypes) {
            Delivery d;
            CommandExecutor::execute(item("x", type), recordInto(d));
            QCOMPARE(d.calls, 0);
            QTRY_COMPARE(d.calls, 1);
            QCOMPARE(d.result.exitCode, 1);
            QVERIFY(!d.result.output.isEmpty());
        }
    }
};

REGISTER_TEST(CommandExecutorTest, "command_executor")
#include "tst_command_executor.moc"
