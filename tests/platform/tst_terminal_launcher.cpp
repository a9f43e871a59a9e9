/*
 * Runs TerminalLauncher against shell scripts that pose as terminal emulators, so no window or
 * display is needed. Each test puts scripts under real emulator names into a temporary folder,
 * gives that folder to the launcher as its search list and sends a command through
 * CommandExecutor. The scripts leave files behind, such as the arguments received, the window's
 * output and a final `done`, and the tests wait for `done` before reading the others. The message
 * tests call startFailureMessage directly and start nothing.
 */
#include "TestMain.h"

#include "core/CommandExecutor.h"
#include "helper_processes.h"
#include "platform/TerminalLauncher.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace TestProcesses;

namespace {

// A fake emulator: records its arguments, then runs what follows its own `skip`
// leading options, as the real one would run it in its window (with no keyboard, so
// the shell left open at the end reads end of file and leaves).
QString fakeEmulator(const QString &log, int skip) {
    // Each argument is written with a NUL after it, so that spaces and newlines inside the command
    // can't be taken for separators. `$0` goes first, which tells the tests which emulator ran.
    // `shift` leaves `$0` alone, so `skip` counts only the options after it: 2 for `--window --`,
    // 0 for kitty. `done` is written last and holds the exit status of the window's command.
    return QString("for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '%1/argv'\n"
                   "shift %2\n"
                   "\"$@\" </dev/null >'%1/window' 2>&1\n"
                   "echo $? > '%1/done'\n")
        .arg(log)
        .arg(skip);
}

// Sends one command through CommandExecutor with the given launcher as its terminal backend, and
// turns the callback into a return value by running the event loop for up to 10 s. The backends
// are global to CommandExecutor, so they are cleared again before returning.
ExecResult openTerminal(TerminalLauncher &launcher, const QString &command) {
    // The launcher belongs to the calling test, usually on its stack, so the shared pointer gets a
    // deleter that does nothing.
    CommandExecutor::setBackends(
        nullptr, std::shared_ptr<TerminalOpener>(&launcher, [](TerminalOpener *) {}));
    std::optional<ExecResult> result;
    CommandExecutor::execute(
        BookmarkItem{.command = command, .actionType = BookmarkItem::ActionType::terminal},
        [&result](ExecResult r) { result = std::move(r); });
    const bool arrived = QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    // The wait's outcome needs no check of its own: a timeout leaves `result` empty, and the
    // caller sees "no result" with -1, which matches no expected value.
    Q_UNUSED(arrived);
    CommandExecutor::setBackends(nullptr, nullptr);
    return result.value_or(ExecResult{"no result", -1});
}

} // namespace

class TerminalLauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString tools; // stands in for the application's folder, holding an `open`

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        tools = scratch.filePath("tools");
        QVERIFY(QDir().mkpath(tools));
        // The script need not do anything. The tests only look at the path `command -v open`
        // prints, for which an executable file is enough.
        QVERIFY(writeScript(tools + "/open", "exit 0\n"));
    }

    // `runArguments` serves twice: its length tells the fake how many options to skip, and its
    // content is expected in the recorded arguments right after the program's path.
    void eachEmulator_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("runArguments");
        QTest::addColumn<QString>("shell");
        // The forms each emulator documents for "run this program with these arguments".
        const QStringList e{"-e"};
        QTest::newRow("x-terminal-emulator") << "x-terminal-emulator" << e << "/bin/zsh";
        QTest::newRow("gnome-terminal")
            << "gnome-terminal" << QStringList{"--window", "--"} << "/bin/zsh";
        QTest::newRow("konsole") << "konsole" << e << "/bin/zsh";
        QTest::newRow("xfce4-terminal") << "xfce4-terminal" << QStringList{"-x"} << "/bin/zsh";
        QTest::newRow("kitty") << "kitty" << QStringList{} << "/bin/zsh";
        QTest::newRow("alacritty") << "alacritty" << e << "/bin/zsh";
        QTest::newRow("xterm") << "xterm" << e << "/bin/zsh";
        // A bash login profile resets PATH; the tool folder must still come first.
        QTest::newRow("xterm, bash login shell") << "xterm" << e << "/bin/bash";
    }
    void eachEmulator() {
        QFETCH(QString, program);
        QFETCH(QStringList, runArguments);
        QFETCH(QString, shell);

        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        const QString log = dir.filePath("log");
        const QString home = dir.filePath("home");
        for (const QString &d : {bin, log, home})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(writeScript(bin + '/' + program, fakeEmulator(log, runArguments.size())));
        // Every login shell and every interactive one leaves a mark.
        const QString marks = QString("echo \"login $PWD\" >> '%1/logins'\n").arg(log);
        QVERIFY(writeFile(home + "/.zprofile", marks.toUtf8()));
        QVERIFY(writeFile(home + "/.bash_profile", marks.toUtf8()));
        QVERIFY(writeFile(home + "/.zshrc", QString("echo rc >> '%1/rcs'\n").arg(log).toUtf8()));
        EnvironmentGuard shellVar("SHELL", shell.toUtf8());
        EnvironmentGuard homeVar("HOME", home.toUtf8());
        // zsh reads its startup files from ZDOTDIR when that is set; a value inherited from the
        // developer's session would bypass the files written above.
        EnvironmentGuard zdotdir("ZDOTDIR", home.toUtf8());

        // Quotes, a variable and arithmetic: the user's shell reads the command once.
        // A `cd` in the command carries over to the shell left open, as typing it would.
        const QString there = dir.filePath("there");
        QVERIFY(QDir().mkpath(there));
        // A second reading by another shell would change the result: quotes already removed would
        // no longer protect the spaces or the backslash. Read once, the words come out as `it's`,
        // `a "b" \c`, `3` and the home folder, one to a line, followed by the path of `open`.
        const QString command =
            QString("printf '%s\\n' \"it's\" 'a \"b\" \\c' $((1+2)) \"$HOME\" > '%1/cmd'; "
                    "command -v open >> '%1/cmd'; cd '%2'")
                .arg(log, there);
        // The second argument is the list of folders searched for emulators, so those installed on
        // the machine play no part.
        TerminalLauncher launcher(tools, QStringList{bin});
        QCOMPARE(openTerminal(launcher, command), (ExecResult{"", 0}));

        // A successful result only says that the window was opened; the command and the shell
        // after it may still be running.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        // windowArguments is used for the expected value too, so this proves only that its words
        // reach the emulator unchanged and in order. What they achieve is checked through the
        // files below.
        QCOMPARE(readWords(log + "/argv"), QStringList{bin + '/' + program} + runArguments +
                                               TerminalLauncher::windowArguments(tools, command));
        QCOMPARE(QString::fromUtf8(readFile(log + "/cmd")),
                 QString("it's\na \"b\" \\c\n3\n%1\n%2/open\n").arg(home, tools));
        // The command's login shell, then the one left open for the user.
        const QList<QByteArray> logins = readFile(log + "/logins").split('\n');
        // Two lines that each end in a newline split into three pieces, the last one empty.
        QCOMPARE(logins.size(), 3);
        QCOMPARE(logins[0], "login " + home.toUtf8()); // a new window starts at home
        QCOMPARE(logins[1], "login " + there.toUtf8());
        // zsh reads `.zshrc` only when interactive, so two marks show that the command's own shell
        // is interactive as well as the one left open. bash doesn't read that file.
        if (shell.endsWith("zsh"))
            QCOMPARE(readFile(log + "/rcs"), QByteArray("rc\nrc\n"));
        QCOMPARE(readFile(log + "/done"), QByteArray("0\n"));
    }

    // The expected winner stands last in each list, so a launcher that followed the order of
    // installation would fail.
    void firstInstalledWins_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("later rows present too")
            << QStringList{"xterm", "konsole", "gnome-terminal"} << "gnome-terminal";
        QTest::newRow("the first two rows")
            << QStringList{"gnome-terminal", "x-terminal-emulator"} << "x-terminal-emulator";
    }
    void firstInstalledWins() {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        QVERIFY(QDir().mkpath(log));
        for (const QString &name : installed)
            QVERIFY(writeScript(dir.filePath(name), fakeEmulator(log, name == "gnome-terminal" ? 2 : 1)));
        TerminalLauncher launcher(tools, QStringList{dir.path()});
        QCOMPARE(openTerminal(launcher, "true"), (ExecResult{"", 0}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        // value(0) gives an empty string when nothing was recorded, so a missing log fails the
        // comparison instead of reading out of range.
        QCOMPARE(readWords(log + "/argv").value(0), dir.filePath(chosen));
    }

    // The inner shell's messages carry its own name, as in any terminal window.
    void shellNamesItself_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("message");
        QTest::newRow("zsh") << "/bin/zsh" << "zsh:1: command not found: no-such-tool-here";
        QTest::newRow("bash") << "/bin/bash" << "bash: no-such-tool-here: command not found";
    }
    void shellNamesItself() {
        QFETCH(QString, shell);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        const QString home = dir.filePath("home");
        QVERIFY(QDir().mkpath(log) && QDir().mkpath(home));
        QVERIFY(writeScript(dir.filePath("xterm"), fakeEmulator(log, 1)));
        EnvironmentGuard shellVar("SHELL", shell.toUtf8());
        EnvironmentGuard homeVar("HOME", home.toUtf8());
        EnvironmentGuard zdotdir("ZDOTDIR", home.toUtf8());
        TerminalLauncher launcher(tools, QStringList{dir.path()});
        // The command itself fails, yet the result is a success: it reports the opening of the
        // window, not the command's own status, which shows only inside the window.
        QCOMPARE(openTerminal(launcher, "no-such-tool-here"), (ExecResult{"", 0}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        const QString window = QString::fromUtf8(readFile(log + "/window"));
        QVERIFY2(window.contains(message), qPrintable(window));
    }

    // The command runs, and finds our `open` before any other, whatever the window's
    // PATH, the user's login profile or $SHELL would make of it: an emulator may give
    // the window a PATH of its own (its server's), a profile may put a folder with
    // another `open` first, and $SHELL may name a shell that is not installed.
    void commandFindsOurTools_data() {
        QTest::addColumn<QString>("shell");      // "csh": a stand-in outside the POSIX family
        QTest::addColumn<QString>("windowPath"); // the emulator's own; empty: as given
        QTest::addColumn<bool>("profileFirst");  // the login profile puts another first
        QTest::newRow("window PATH with another open, csh")
            << "csh" << "OTHER:/usr/bin:/bin" << false;
        QTest::newRow("zsh profile puts another first") << "/bin/zsh" << "" << true;
        QTest::newRow("bash profile puts another first") << "/bin/bash" << "" << true;
        QTest::newRow("SHELL does not exist") << "/nonexistent/zsh" << "" << false;
        QTest::newRow("SHELL does not exist, window PATH")
            << "/nonexistent/zsh" << "OTHER:/usr/bin:/bin" << true;
    }
    void commandFindsOurTools() {
        QFETCH(QString, shell);
        QFETCH(QString, windowPath);
        QFETCH(bool, profileFirst);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        const QString log = dir.filePath("log");
        const QString home = dir.filePath("home");
        const QString other = dir.filePath("other");
        for (const QString &d : {bin, log, home, other})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(writeScript(other + "/open", "exit 0\n"));
        // The rows are built before the temporary folder exists, so they carry the word OTHER,
        // which is replaced here with the real path. An empty value stays empty and leaves the
        // window's PATH as given.
        windowPath.replace("OTHER", other);
        // This fake records no arguments. It may export a PATH of its own before running the
        // window's command, which sets aside whatever PATH the launcher passed in the environment.
        QVERIFY(writeScript(bin + "/xterm",
                            QString("shift 1\n%2\"$@\" </dev/null >'%1/window' 2>&1\n"
                                    "echo $? > '%1/done'\n")
                                .arg(log, windowPath.isEmpty()
                                              ? QString()
                                              : "PATH='" + windowPath + "'; export PATH\n")));
        if (shell == u"csh") {
            // Named like a C shell, so the window treats it as one.
            shell = bin + "/csh";
            // The link gives dash the file name `csh`. The program behind it still reads only
            // POSIX syntax, so the command has to be run in a way that doesn't depend on $SHELL
            // understanding C shell syntax.
            QVERIFY(QFile::link("/bin/dash", shell));
        }
        // Login shells differ in the file they read: zsh takes `.zprofile`, bash takes
        // `.bash_profile` before `.profile`, and a plain sh takes `.profile`.
        if (profileFirst)
            for (const char *profile : {"/.zprofile", "/.bash_profile", "/.profile"})
                QVERIFY(writeFile(home + profile,
                                  QString("PATH='%1':$PATH; export PATH\n").arg(other).toUtf8()));
        EnvironmentGuard shellVar("SHELL", shell.toUtf8());
        EnvironmentGuard homeVar("HOME", home.toUtf8());
        EnvironmentGuard zdotdir("ZDOTDIR", home.toUtf8());
        // The test's own PATH also leads to the other `open` and lacks the tool folder, so finding
        // ours can't be luck.
        EnvironmentGuard pathVar("PATH", other.toUtf8() + ":/usr/bin:/bin");

        TerminalLauncher launcher(tools, QStringList{bin});
        QCOMPARE(openTerminal(launcher, QString("command -v open > '%1/open'").arg(log)),
                 (ExecResult{"", 0}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        // Checked before the content, so that a command that never ran is reported with the
        // window's output and not as a mere difference in text.
        QVERIFY2(QFile::exists(log + "/open"), readFile(log + "/window").constData());
        QCOMPARE(QString::fromUtf8(readFile(log + "/open")), tools + "/open\n");
    }

    // An emulator that fails at once (no display, say) opened nothing: the next one
    // is tried, and when none opens, the run fails with what they said.
    void failingAtOnceIsNotStarted() {
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        QVERIFY(QDir().mkpath(log));
        QVERIFY(writeScript(dir.filePath("x-terminal-emulator"),
                            "echo \"xterm: Xt error: Can't open display: \" >&2\nexit 1\n"));
        // This one fails without a word, so its line in the message has to fall back on the exit
        // status.
        QVERIFY(writeScript(dir.filePath("xterm"), "exit 2\n"));
        TerminalLauncher failing(tools, QStringList{dir.path()});
        // The first line gives the cause, taken here from the first emulator tried, with its
        // `xterm: ` prefix removed and the trailing colon replaced by a full stop. Then comes one
        // line per emulator, in the order tried. `xterm: ` stays in the first of these because the
        // emulator was started under another name.
        QCOMPARE(openTerminal(failing, "true"),
                 (ExecResult{"No terminal emulator could be started: Xt error: Can't open "
                             "display.\n"
                             "x-terminal-emulator: xterm: Xt error: Can't open display:\n"
                             "xterm: ended with status 2",
                             1}));

        // Both failing scripts are still there, and x-terminal-emulator is tried before
        // gnome-terminal, so the launcher has to get past a failure to reach this one.
        QVERIFY(writeScript(dir.filePath("gnome-terminal"), fakeEmulator(log, 2)));
        TerminalLauncher launcher(tools, QStringList{dir.path()});
        QCOMPARE(openTerminal(launcher, "true"), (ExecResult{"", 0}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        QCOMPARE(readWords(log + "/argv").value(0), dir.filePath("gnome-terminal"));
    }

    void oneThatCannotStartIsSkipped() {
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        QVERIFY(QDir().mkpath(log));
        // The file is executable and so is found, but the system can't run it because its
        // interpreter doesn't exist. This is a failed start, unlike an emulator that starts and
        // then ends with an error.
        QVERIFY(writeFile(dir.filePath("x-terminal-emulator"), "#!/nonexistent/interpreter\n"));
        QVERIFY(QFile::setPermissions(dir.filePath("x-terminal-emulator"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(writeScript(dir.filePath("alacritty"), fakeEmulator(log, 1)));
        TerminalLauncher launcher(tools, QStringList{dir.path()});
        QCOMPARE(openTerminal(launcher, "true"), (ExecResult{"", 0}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + "/done"), 30000);
        QCOMPARE(readWords(log + "/argv").value(0), dir.filePath("alacritty"));
    }

    // What the user reads first is why; each emulator keeps a line or two.
    void failureMessage_data() {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");
        // What xterm writes as root with no X display.
        const QString rootWarning =
            "Warning: This program is an suid-root program or is being run by the root user.\n"
            "The full text of the error or warning message cannot be safely formatted\n"
            "in this environment. You may get a more descriptive message by running the\n"
            "program as a non-root user or by removing the suid bit on the executable.\n";
        const QString xterm = rootWarning +
                              "xterm: Xt error: Can't open display: %s\n"
                              "xterm: DISPLAY is not set\n";
        // The emulator's own name is dropped from the start of its lines, which is why the two
        // entries differ for the same text: `xterm: ` is kept under x-terminal-emulator and
        // removed under xterm. The `%s` is part of the text and must come through as it is.
        QTest::newRow("root warning left out, the display named first")
            << QStringList{"x-terminal-emulator", "xterm"} << QStringList{xterm, xterm}
            << "No terminal emulator could be started: DISPLAY is not set.\n"
               "x-terminal-emulator: xterm: Xt error: Can't open display: %s; xterm: DISPLAY is "
               "not set\n"
               "xterm: Xt error: Can't open display: %s; DISPLAY is not set";
        // The blank line doesn't count: the last two lines with text are `three` and `four`, and
        // the last one becomes the cause.
        QTest::newRow("only the last two lines of a long story")
            << QStringList{"kitty"} << QStringList{"one\ntwo\n\nthree\nfour\n"}
            << "No terminal emulator could be started: four.\nkitty: three; four";
        // The indented line belongs to the warning above it and goes with it. The `qt.qpa.xcb: `
        // prefix is removed from the cause but kept in the emulator's line.
        QTest::newRow("an indented warning line, then the error")
            << QStringList{"konsole"}
            << QStringList{"konsole: warning: no style\n  still the warning\n"
                           "qt.qpa.xcb: could not connect to display\n"}
            << "No terminal emulator could be started: could not connect to display.\n"
               "konsole: qt.qpa.xcb: could not connect to display";
        // Warnings are left out only when something else remains. Here the warning is all there
        // is, so its two lines are joined with a space and used for both parts.
        QTest::newRow("nothing but a warning is still told")
            << QStringList{"alacritty"} << QStringList{"Warning: odd\nsetting\n"}
            << "No terminal emulator could be started: Warning: odd setting.\n"
               "alacritty: Warning: odd setting";
        const QString longLine(400, 'x');
        // The limit is 160 characters with the ellipsis included: of 400, the first 159 are kept.
        // The cause and the emulator's line are cut alike.
        QTest::newRow("a long line is cut")
            << QStringList{"xterm"} << QStringList{longLine}
            << "No terminal emulator could be started: " + QString(159, 'x') + "\u2026.\n" +
                   "xterm: " + QString(159, 'x') + "\u2026";
    }
    void failureMessage() {
        QFETCH(QStringList, programs);
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        // The `true` marks the text as the emulator's own words. The next test leaves it out, and
        // there the cause starts with the emulator's name, since "ended with status 9" alone
        // wouldn't say what ended.
        std::vector<TerminalLauncher::StartFailure> failures;
        for (qsizetype i = 0; i < programs.size(); ++i)
            failures.push_back({programs[i], texts[i], true});
        QCOMPARE(TerminalLauncher::startFailureMessage(failures), expected);
    }

    // Our own account (a status, a failed start) names the emulator in the cause.
    void failureMessageOfOurOwn() {
        const QString message = TerminalLauncher::startFailureMessage(
            {{"gnome-terminal", "ended with status 9"}, {"xterm", "Permission denied"}});
        QCOMPARE(message, "No terminal emulator could be started: gnome-terminal: ended with "
                          "status 9.\ngnome-terminal: ended with status 9\nxterm: Permission "
                          "denied");
    }

    void noTerminal() {
        QTemporaryDir empty;
        // The same launcher is used before and after a file is added to the folder, so the search
        // has to happen at each opening and not once at construction.
        TerminalLauncher none(tools, QStringList{empty.path()});
        const ExecResult missing = openTerminal(none, "true");
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.output.startsWith("No terminal emulator was found"),
                 qPrintable(missing.output));
        QVERIFY(missing.output.contains("xterm"));

        QVERIFY(writeFile(empty.filePath("xterm"), "#!/nonexistent/interpreter\n"));
        QVERIFY(QFile::setPermissions(empty.filePath("xterm"), QFile::ReadOwner | QFile::ExeOwner));
        // An emulator that is found but can't be run gives a different message from none found.
        // Only the beginning is compared, because the rest is the reason for the failed start.
        const ExecResult broken = openTerminal(none, "true");
        QCOMPARE(broken.exitCode, 1);
        QVERIFY2(broken.output.startsWith("No terminal emulator could be started: xterm: "),
                 qPrintable(broken.output));
    }
};

REGISTER_TEST(TerminalLauncherTest, "terminal_launcher")
#include "tst_terminal_launcher.moc"
