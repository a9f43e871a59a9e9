/*
 * Runs the real open program as a child process and checks its exit code, its error output and
 * what it passed on. A folder of small shell scripts stands first on PATH: one plays xdg-open, the
 * others play applications, and what the recording ones receive ends up in log files that the
 * tests read back. initTestCase() creates scripts and desktop entries once, init() picks fresh log
 * names for each run, and runOpen() hands them over in environment variables. An application may
 * outlive open, so tests poll for its log. One more variable marks the started processes, which
 * lets the last test find leftovers.
 */
#include "TestMain.h"

#include "core/CommandExecutor.h"
#include "helper_processes.h"
#include "platform/CommandBackends.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestProcesses;

namespace {

// Result of one call of open. The -1 stays when it did not finish in time, and matches none of the
// codes the tests expect (0, 1 and 2).
struct Run {
    int exitCode = -1;
    QString standardError;
};

// A program that records its arguments and working folder in $RECORD_LOG, then waits
// for $RECORD_LOG.release when that is asked for, as a long-running application would.
// Its pid goes to $RECORD_LOG.pid, so the test can end it; it also ends by itself once
// its folder is gone, or after a minute.
const char *const kRecorder =
    "echo $$ > \"$RECORD_LOG.pid\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD_LOG.tmp\"\n"
    "pwd > \"$RECORD_LOG.cwd\"\n"
    "mv \"$RECORD_LOG.tmp\" \"$RECORD_LOG\"\n"
    "if [ -n \"$RECORD_HOLD\" ]; then\n"
    "  n=0\n"
    "  while [ ! -e \"$RECORD_LOG.release\" ] && [ -d \"${RECORD_LOG%/*}\" ] && [ $n -lt 1200 ]; do\n"
    "    sleep 0.05; n=$((n+1))\n"
    "  done\n"
    "fi\n";

// Every process started here carries this variable with the test's folder as its value.
const char *const kMarker = "OPEN_PROGRAM_TEST_RUN";

// The processes whose environment holds kMarker=`value`.
QList<pid_t> markedProcesses(const QString &value) {
    // Whole entries are compared, name and value, so a value that merely begins with this folder's
    // path does not match.
    const QByteArray needle = QByteArray(kMarker) + '=' + value.toUtf8();
    QList<pid_t> found;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        // A process may have ended since the listing, or belong to another user; if its
        // environment cannot be opened it is passed over.
        QFile environ("/proc/" + name + "/environ");
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> entries = environ.readAll().split('\0');
        if (!entries.contains(needle))
            continue;
        // A zombie has ended; only its parent has not looked yet.
        const QByteArray stat = readFile("/proc/" + name + "/stat");
        // The second field is the program's name in brackets and may itself contain blanks or
        // brackets, so the state letter is found from the last bracket: in 12 (a) b) Z 1 it stands
        // two places after it.
        const qsizetype close = stat.lastIndexOf(')');
        if (close >= 0 && stat.mid(close + 2, 1) == "Z")
            continue;
        found << pid;
    }
    return found;
}

} // namespace

// The `open` program shipped beside the application, against a fake xdg-open and
// fake applications.
class OpenProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString bin;     // fake xdg-open and the recorder
    QString apps;    // $XDG_DATA_HOME/applications
    QString work;    // the working folder of each run
    QString logPath; // where the recorder writes
    QString xdgLog;  // where the fake xdg-open writes
    int serial = 0;

    // An empty path puts the scripts ahead of the system's programs; any other value replaces PATH
    // entirely. xdgStatus is what the fake xdg-open will exit with.
    Run runOpen(const QStringList &arguments, const QString &path = {}, int xdgStatus = 0) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", path.isEmpty() ? bin + ":/usr/bin:/bin" : path);
        env.insert("FAKE_XDG_LOG", xdgLog);
        env.insert("FAKE_XDG_STATUS", QString::number(xdgStatus));
        env.insert("RECORD_LOG", logPath);
        // Points at a folder that is not created, so entries installed on the machine cannot
        // answer for the test's own. XDG_DATA_HOME is passed on from the surrounding environment,
        // and initTestCase() writes the entries there.
        env.insert("XDG_DATA_DIRS", scratch.filePath("nothing"));
        // Inherited by what open starts, which is how markedProcesses() recognises it later.
        env.insert(kMarker, scratch.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.start(OPEN_PROGRAM, arguments);
        if (!p.waitForFinished(30000))
            return {};
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }

    // A subfolder in relativePath is created on the way and becomes part of the entry's id:
    // vendor/tool.desktop is asked for as vendor-tool.desktop.
    QString desktopEntry(const QString &relativePath, const QString &body) {
        const QString path = apps + '/' + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, body.toUtf8());
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        bin = scratch.filePath("bin");
        work = scratch.filePath("work");
        apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
        for (const QString &d : {bin, work, apps})
            QVERIFY(QDir().mkpath(d));
        // Arguments are recorded with a null after each, so blanks and quotes in them stay
        // visible. The complaint on the error stream must not reach the user: the tests expect
        // either nothing or open's own single line.
        QVERIFY(writeScript(bin + "/xdg-open",
                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_XDG_LOG\"\n"
                            "echo 'fake xdg-open complains' >&2\n"
                            "exit \"$FAKE_XDG_STATUS\"\n"));
        QVERIFY(writeScript(bin + "/recorder", kRecorder));
        QVERIFY(writeScript(bin + "/failing-app", "echo \"failing-app: no display\" >&2\nexit 2\n"));

        const QString recorder = bin + "/recorder";
        // Two layers of escaping lie beneath the C++ one. The file holds \\"q\\" and \\$x; the
        // entry's string rules turn each double backslash into one, and the quoting rules of Exec
        // then drop it, giving A "q" $x 100% as a single argument. The Exec in the second group
        // belongs to another action and must not be used.
        desktopEntry("test-viewer.desktop",
                     "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer\n"
                     "Exec=" +
                         recorder +
                         " --title \"A \\\\\"q\\\\\" \\\\$x 100%%\" %f --name=%c %i\n"
                         "[Desktop Action other]\nExec=/bin/false\n");
        desktopEntry("vendor/tool.desktop", "[Desktop Entry]\nType=Application\nExec=" + recorder +
                                                " %U\nPath=" + scratch.path() + "\n");
        desktopEntry("bare.desktop",
                     "[Desktop Entry]\nType=Application\nName=Bare\nExec=" + recorder + " --bare\n");
        // Its entry has a different file name and no field code, so a search for faketerm can only
        // link the two through the Exec line.
        QVERIFY(writeScript(bin + "/faketerm", kRecorder));
        desktopEntry("vendor-term.desktop",
                     "[Desktop Entry]\nType=Application\nName=Fake Term\nExec=faketerm\n");
        desktopEntry("failing.desktop", "[Desktop Entry]\nType=Application\nName=Failing\nExec=" +
                                            bin + "/failing-app %f\n");
        desktopEntry("missing-program.desktop",
                     "[Desktop Entry]\nType=Application\nExec=no-such-program-here %f\n");
        desktopEntry("link.desktop", "[Desktop Entry]\nType=Link\nURL=https://x.com\n");
        desktopEntry("hidden.desktop",
                     "[Desktop Entry]\nType=Application\nHidden=true\nExec=" + recorder + "\n");
    }

    void init() {
        ++serial;
        logPath = scratch.filePath(QString("record-%1").arg(serial));
        xdgLog = scratch.filePath(QString("xdg-%1").arg(serial));
    }
    // An application a test left waiting (it failed, say) is ended with it.
    void cleanup() {
        // Without a recorded pid this is 0, which is skipped, because kill() with 0 would signal
        // the test's whole process group.
        const pid_t pid = readFile(logPath + ".pid").trimmed().toInt();
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }

    void defaultHandler_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("passed");
        QTest::newRow("path with blank") << "/tmp/a b"
                                         << "/tmp/a b";
        QTest::newRow("url") << "https://x.com/?q='1'"
                             << "https://x.com/?q='1'";
        QTest::newRow("relative") << "notes.txt"
                                  << "notes.txt";
        // Passed on unchanged, xdg-open would read it as an option.
        QTest::newRow("hyphen path stays a path") << "-x"
                                                  << "./-x";
    }
    void defaultHandler() {
        QFETCH(QString, target);
        QFETCH(QString, passed);
        const Run run = runOpen({target});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardError, QString());
        QCOMPARE(readWords(xdgLog), QStringList{passed});
    }

    // What the user is missing, not what the opener needed.
    void defaultHandlerFails_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Status 3 alone does not say what is missing; the target decides. A web address needs a
        // browser, a folder or its file URL a file manager, and the other targets here an
        // application.
        QTest::newRow("no browser") << "https://x.com/a" << 3
                                    << "no web browser is set up to open https://x.com/a";
        QTest::newRow("no file manager") << "/tmp" << 3 << "no file manager is set up to open /tmp";
        QTest::newRow("no file manager for a folder URL")
            << "file:///tmp" << 3 << "no file manager is set up to open file:///tmp";
        QTest::newRow("no application for a file")
            << "/tmp/x" << 3 << "no application is set up to open /tmp/x";
        QTest::newRow("no application for a scheme")
            << "mailto:a@example.com" << 3 << "no application is set up to open mailto:a@example.com";
        QTest::newRow("the handler failed")
            << "/tmp" << 4 << "cannot open '/tmp': the file manager set up to open it failed";
        QTest::newRow("no file") << "/tmp/x" << 2 << "cannot open '/tmp/x': no such file or folder";
        QTest::newRow("other") << "/tmp/x" << 9
                               << "cannot open '/tmp/x': the desktop's opener ended with status 9";
    }
    void defaultHandlerFails() {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Run run = runOpen({target}, {}, status);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError, "open: " + message + "\n");
    }

    void noXdgOpen() {
        const Run run = runOpen({"/tmp/x"}, scratch.filePath("nothing"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError,
                 QStringLiteral("open: xdg-open was not found (install xdg-utils)\n"));
    }

    void badCalls_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("-a alone") << QStringList{"-a"};
        QTest::newRow("two targets") << QStringList{"a", "b"};
        QTest::newRow("other option") << QStringList{"-R", "a"};
        QTest::newRow("app and two targets") << QStringList{"-a", "X", "a", "b"};
        QTest::newRow("empty target") << QStringList{""};
        QTest::newRow("empty app") << QStringList{"-a", "", "x"};
        QTest::newRow("empty target with app") << QStringList{"-a", "recorder", ""};
    }
    void badCalls() {
        QFETCH(QStringList, arguments);
        const Run run = runOpen(arguments);
        // Wrong usage is told apart from a failed opening by 2 instead of 1, and is caught before
        // xdg-open is run at all.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.standardError, QStringLiteral("open: usage: open [-a APPLICATION] TARGET\n"));
        QVERIFY(!QFile::exists(xdgLog));
    }

    void withApplication_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("folder"); // the application's working folder
        const QString w = scratch.filePath("work");
        const QStringList viewer{"--title", "A \"q\" $x 100%"};
        // The application may run in another folder, so a relative path is resolved against the
        // caller's. %i turns into two words, --icon and the name, while %c is replaced inside its
        // word.
        QTest::newRow("desktop id, relative path made absolute")
            << QStringList{"-a", "test-viewer.desktop", "rel file.txt"}
            << viewer + QStringList{w + "/rel file.txt", "--name=Viewer", "--icon", "viewer"} << w;
        QTest::newRow("id without .desktop")
            << QStringList{"-a", "test-viewer", "/x"}
            << viewer + QStringList{"/x", "--name=Viewer", "--icon", "viewer"} << w;
        QTest::newRow("file URL becomes a path for %f")
            << QStringList{"-a", "test-viewer", "file:///tmp/a%20b"}
            << viewer + QStringList{"/tmp/a b", "--name=Viewer", "--icon", "viewer"} << w;
        // %f has to vanish altogether; an empty word in its place would reach the application as a
        // file name.
        QTest::newRow("no target drops the field code")
            << QStringList{"-a", "test-viewer"}
            << viewer + QStringList{"--name=Viewer", "--icon", "viewer"} << w;
        // %U keeps the address as typed, blank included. The entry's Path key sets the working
        // folder, in place of the caller's.
        QTest::newRow("id in a subfolder, URL for %U, Path key")
            << QStringList{"-a", "vendor-tool.desktop", "https://x.com/a b"}
            << QStringList{"https://x.com/a b"} << scratch.path();
        QTest::newRow("desktop path without field codes, no target")
            << QStringList{"-a", apps + "/bare.desktop"} << QStringList{"--bare"} << w;
        QTest::newRow("executable path")
            << QStringList{"-a", bin + "/recorder", "/tmp/it's"} << QStringList{"/tmp/it's"} << w;
        QTest::newRow("program with an entry, no target")
            << QStringList{"-a", "faketerm"} << QStringList{} << w;
        QTest::newRow("executable on PATH")
            << QStringList{"-a", "recorder", "https://x.com"} << QStringList{"https://x.com"} << w;
    }
    void withApplication() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, received);
        QFETCH(QString, folder);
        const Run run = runOpen(arguments);
        QCOMPARE(run.standardError, QString());
        QCOMPARE(run.exitCode, 0);
        // open may return before the application is done. The recorder writes the folder first and
        // moves the finished log into place last, so once the log exists both files are complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 30000);
        // No arguments leave an empty log, which reads back as one empty word.
        QCOMPARE(readWords(logPath), received.isEmpty() ? QStringList{""} : received);
        QCOMPARE(QString::fromUtf8(readFile(logPath + ".cwd")).trimmed(), folder);
    }

    void applicationFails_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("message");
        // The suffix decides which message is given: with .desktop the name is taken for an
        // entry's id, without it for an application.
        QTest::newRow("unknown id") << "nothing.desktop"
                                    << "open: no application entry 'nothing.desktop' was found\n";
        QTest::newRow("unknown name") << "nothing"
                                      << "open: no application named 'nothing' was found\n";
        const QString plain = scratch.filePath("plain.txt");
        writeFile(plain, "text");
        QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("not executable") << plain << "open: '" + plain + "' is not an application\n";
        QTest::newRow("program missing")
            << "missing-program"
            << "open: cannot start 'missing-program': no-such-program-here was not found\n";
        QTest::newRow("not an application entry")
            << "link"
            << "open: " + apps + "/link.desktop is not an application entry\n";
        QTest::newRow("hidden entry") << "hidden"
                                      << "open: " + apps + "/hidden.desktop is hidden\n";
        QTest::newRow("entry without field codes")
            << "bare" << "open: 'Bare' cannot open '/tmp/x': its entry takes no file or URL\n";
        QTest::newRow("entry path without field codes")
            << apps + "/bare.desktop"
            << "open: 'Bare' cannot open '/tmp/x': its entry takes no file or URL\n";
        // The program is on PATH and could be started, but the entry that names it decides: it has
        // no field code, so a target is refused.
        QTest::newRow("program whose entry takes no target")
            << "faketerm" << "open: 'Fake Term' cannot open '/tmp/x': its entry takes no file or URL\n";
        // The program ends with status 2 at once, early enough for open to pick up its error line
        // and add it to the message.
        QTest::newRow("program that fails at once")
            << "failing-app" << "open: 'failing-app' failed to open '/tmp/x': failing-app: no display\n";
        QTest::newRow("entry whose program fails at once")
            << "failing" << "open: 'Failing' failed to open '/tmp/x': failing-app: no display\n";
    }
    void applicationFails() {
        QFETCH(QString, app);
        QFETCH(QString, message);
        const Run run = runOpen({"-a", app, "/tmp/x"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError, message);
    }

    // What is at an entry's place may be no small regular file: a pipe, a link to a
    // device, a file far larger than any entry (sparse here). Named, each is refused at
    // once with one line; met in the search for a program's entry, each is passed over
    // and the program itself is started.
    void hostileEntries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("pipe") << "pipe"
                              << "not a regular file";
        QTest::newRow("link to a device") << "device"
                                          << "not a regular file";
        QTest::newRow("oversized") << "oversized"
                                   << "too large for a desktop entry";
    }
    void hostileEntries() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QVERIFY(writeScript(bin + "/hostile-app", kRecorder));
        const QString path = apps + "/hostile-app-entry.desktop";
        // Runs on every way out, including a failed check. A leftover entry would get in the way
        // of the next row, which creates its own at the same path, and would be met by later
        // searches.
        const auto removeEntry = qScopeGuard([&] { QFile::remove(path); });
        if (kind == u"pipe") {
            // Opening a pipe for reading normally blocks until someone writes, and reading
            // /dev/zero has no end, so the kind of file has to be checked before its content is
            // touched.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"device") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else {
            // An entry that would be used, were it read.
            QVERIFY(writeFile(path, "[Desktop Entry]\nType=Application\nName=Hostile\n"
                                    "Exec=hostile-app\n"));
            QVERIFY(QFile::resize(path, qint64(300) * 1024 * 1024));
        }

        const Run named = runOpen({"-a", path, "/tmp/x"});
        QCOMPARE(named.exitCode, 1);
        QCOMPARE(named.standardError, "open: cannot read " + path + ": " + why + "\n");

        const Run searched = runOpen({"-a", "hostile-app", "/tmp/x"});
        QCOMPARE(searched.standardError, QString());
        QCOMPARE(searched.exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 30000);
        QCOMPARE(readWords(logPath), QStringList{"/tmp/x"});
    }

    void urlForAFilesOnlyEntry() {
        const Run run = runOpen({"-a", "test-viewer", "https://x.com"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError,
                 "open: 'Viewer' cannot open 'https://x.com': its entry takes files, not URLs\n");
        // %f takes local files only, so the refusal must come before the program is started.
        QVERIFY(!QFile::exists(logPath));
    }

    // The way bookmarks reach it: a silent run finds our `open` first on PATH, ends as
    // soon as the application is started, and reports a failure's one line.
    void throughASilentRun() {
        // The commands inherit this process's environment, so the guards set here what runOpen()
        // otherwise puts into the child's. The folder of open is not in the PATH set below: the
        // backends have to add it themselves.
        Platform::installCommandBackends(QFileInfo(OPEN_PROGRAM).path());
        EnvironmentGuard path("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        EnvironmentGuard xdg("FAKE_XDG_LOG", xdgLog.toUtf8());
        EnvironmentGuard record("RECORD_LOG", logPath.toUtf8());
        EnvironmentGuard marker(kMarker, scratch.path().toUtf8());
        {
            EnvironmentGuard status("FAKE_XDG_STATUS", "0");
            QCOMPARE(runSilently("open '/tmp/a b'"), std::optional(ExecResult{"", 0}));
            QCOMPARE(readWords(xdgLog), QStringList{"/tmp/a b"});
        }
        {
            EnvironmentGuard status("FAKE_XDG_STATUS", "4");
            QCOMPARE(runSilently("open https://x.com"),
                     std::optional(ExecResult{
                         "open: cannot open 'https://x.com': the web browser set up to open it failed",
                         1}));
        }
        {
            // The recorder now waits for the release file, which is written only after
            // runSilently() has returned. Had open waited for the application, the call would not
            // come back until the recorder gave up.
            EnvironmentGuard hold("RECORD_HOLD", "1");
            QCOMPARE(runSilently("open -a recorder /x"), std::optional(ExecResult{"", 0}));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 30000);
            QVERIFY(writeFile(logPath + ".release", ""));
        }
        // The backends are set on the class, not on an object, so they would stay in force for
        // tests that run later.
        CommandExecutor::setBackends(nullptr, nullptr);
    }

    // Last: whatever these tests started has ended (the applications, and the
    // readers `open` leaves for a running application's error stream).
    void nothingLeftBehind() {
        // QTest runs the slots in the order they are declared, so new tests belong above this one.
        // Processes get up to ten seconds to end by themselves; the rest are killed below, but the
        // verdict is taken before that, so the test still fails.
        const bool none = QTest::qWaitFor([&] { return markedProcesses(scratch.path()).isEmpty(); }, 10000);
        const QList<pid_t> left = markedProcesses(scratch.path());
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        QVERIFY2(none, qPrintable(QString("%1 processes left").arg(left.size())));
    }
};

REGISTER_TEST(OpenProgramTest, "open_program")
#include "tst_open_program.moc"
