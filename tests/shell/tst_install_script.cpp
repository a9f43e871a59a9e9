/*
 * Tests the shell script that replaces a running application bundle with a new one, along with the
 * quoting and bundle lookup it depends on. The lookup and quoting tests compare values, scriptForm
 * reads the generated text, and sandboxRun lets bash execute it on bundles in temporary folders.
 * Paths filled with shell syntax show that nothing in a name is executed. Replaced cp and mv
 * commands force failures, after which the old bundle must be back in place and reopened.
 */
#include "TestMain.h"
#include "helper_update.h"

#include "core/ShellQuote.h"
#include "shell/InstallScript.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateFixtures;

namespace {

// Every character bash could take for syntax, and a line break.
const QString hostile =
    QString::fromUtf8("it's \"q\" $(touch INJECTED) `touch INJ2` a  b\\c\nline2");

// Takes the third argument as the destination, so it fits a cp call with one option before source
// and destination. The half copy it leaves behind tests whether the script clears its staging
// folder.
const QString pathShimCp = QStringLiteral("#!/bin/sh\n"
                                          "# leaves half a copy behind, then fails\n"
                                          "mkdir -p \"$3\" && touch \"$3/partial\"\n"
                                          "exit 1\n");
// Fails only the move of the staged copy into place.
const QString pathShimMv = QStringLiteral("#!/bin/sh\n"
                                          "case \"$1\" in *.new-*) exit 1 ;; esac\n"
                                          "exec /bin/mv \"$@\"\n");

// Searches the whole tree, hidden entries included, and stops at the first match. Links to folders
// are not followed, as QDirIterator does so only on request.
bool hasEntryNamed(const QString &root, const QStringList &names) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // fileName refers to the entry that next has just moved to, so this call must come first.
        it.next();
        if (names.contains(it.fileName()))
            return true;
    }
    return false;
}

// Includes hidden entries, because the staging and backup names begin with a dot. The fixed order
// lets callers compare whole lists.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class InstallScriptTest : public QObject {
    Q_OBJECT

private slots:
    void shellQuote_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/a/b"
                               << "'/a/b'";
        // An empty text still needs a pair of quotes, or the word would vanish from the command
        // line.
        QTest::newRow("empty") << ""
                               << "''";
        // Nothing can be escaped inside single quotes, so each one closes the quoted part, adds \'
        // and opens a new part: it's becomes 'it'\''s'.
        QTest::newRow("single quote") << "it's"
                                      << "'it'\\''s'";
        QTest::newRow("only quotes") << "''"
                                     << "''\\'''\\'''";
        // No expected form is given, so this row is checked only by letting bash read the word
        // back.
        QTest::newRow("hostile") << hostile << QString();
    }
    // bash reads the quoted word back as the very text.
    void shellQuote() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        // The test method has the same name and hides the function, so the leading :: is needed.
        const QString word = ::shellQuote(text);
        if (!quoted.isEmpty())
            QCOMPARE(word, quoted);
        QTemporaryDir cwd;
        // printf %s adds no line break and takes the word as data, so the output must equal the
        // text exactly.
        const RunResult r = run("/bin/bash", {"-c", "printf %s " + word}, cwd.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.output), text);
        // The hostile text holds two touch commands; had bash run one, its file would lie in this
        // folder.
        QVERIFY(entries(cwd.path()).isEmpty());
    }

    // A bundle is recognised by the layout NAME.app/bin/PROGRAM. An empty expected value means
    // that no bundle was found.
    void runningBundle_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("bundle layout") << "/opt/Zura.app/bin/zurazirovevev"
                                       << "/opt/Zura.app";
        QTest::newRow("nearest wins") << "/a/Outer.app/x/Inner.app/bin/z"
                                      << "/a/Outer.app/x/Inner.app";
        QTest::newRow("quotes and blanks") << "/h/it's a.app/bin/z"
                                           << "/h/it's a.app";
        QTest::newRow("system install") << "/usr/bin/zurazirovevev"
                                        << "";
        QTest::newRow("build tree") << "/work/build/bin/zurazirovevev"
                                    << "";
        // A folder called just .app has nothing before the extension and does not count.
        QTest::newRow("bare .app is no name") << "/x/.app/bin/z"
                                              << "";
        // The extension belongs on the bundle folder; on the program file it means nothing.
        QTest::newRow("the program itself") << "/x/bin/z.app"
                                            << "";
        QTest::newRow("other case") << "/x/Zura.APP/bin/z"
                                    << "";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void runningBundle() {
        QFETCH(QString, executable);
        QFETCH(QString, bundle);
        QCOMPARE(InstallScript::runningBundle(executable).value_or(QString()), bundle);
    }

    // Entries are made as "d:NAME" (folder), "f:NAME" (file), "l:NAME" (link
    // to a folder) in an extraction folder.
    void newBundle_data() {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("one bundle") << QStringList{"d:Zura.app"} << "Zura.app";
        // B is created first, so taking the first folder made would choose wrongly.
        QTest::newRow("name order") << QStringList{"d:B.app", "d:A.app"} << "A.app";
        QTest::newRow("a file is no bundle") << QStringList{"f:A.app", "d:B.app"} << "B.app";
        // The link sorts before the real folder, so it has to be skipped, not merely lose by
        // order.
        QTest::newRow("a link is no bundle") << QStringList{"l:A.app", "d:B.app"} << "B.app";
        QTest::newRow("only a link") << QStringList{"l:A.app"} << "";
        QTest::newRow("hidden name without stem") << QStringList{"d:.app", "d:Z.app"} << "Z.app";
        QTest::newRow("upper-case extension") << QStringList{"d:Zura.APP"} << "";
        QTest::newRow("extension inside the name") << QStringList{"d:Zura.app.old"} << "";
        QTest::newRow("double extension") << QStringList{"d:Zura.tar.app"} << "Zura.tar.app";
        // Only the top level of the extraction folder is searched.
        QTest::newRow("inside a subfolder") << QStringList{"d:sub", "d:sub/Zura.app"} << "";
        QTest::newRow("empty") << QStringList{} << "";
    }
    void newBundle() {
        QFETCH(QStringList, layout);
        QFETCH(QString, chosen);
        // Links point to this second folder, which exists, so a link is turned down for being a
        // link and not for leading nowhere.
        QTemporaryDir dir, target;
        for (const QString &entry : layout) {
            // Cuts off the two-character kind prefix: "d:sub/Zura.app" becomes "sub/Zura.app".
            const QString path = dir.filePath(entry.mid(2));
            if (entry.startsWith("d:"))
                QVERIFY(QDir().mkpath(path));
            else if (entry.startsWith("f:"))
                QVERIFY(writeFile(path, "x"));
            else
                QVERIFY(QFile::link(target.path(), path));
        }
        const std::optional<QString> found = InstallScript::newBundle(dir.path());
        QCOMPARE(found ? QFileInfo(*found).fileName() : QString(), chosen);
    }

    // Checks the text alone, without running it. Every path ends up in single quotes, and the
    // apostrophe in the bundle name shows how they are escaped.
    void scriptForm() {
        const QString script = InstallScript::build({.current = "/a/it's.app",
                                                     .newBundle = "/w/x/N.app",
                                                     .extracted = "/w/x",
                                                     .zip = "/w/z.zip",
                                                     .workFolder = "/w",
                                                     .staging = "/a/.it's.app.new-1",
                                                     .backup = "/a/.it's.app.old-1",
                                                     .executable = "bin/zurazirovevev"});
        // No delaySeconds is given, so the 2 seconds are the default; sandboxRun sets 0 to avoid
        // the wait.
        QVERIFY(script.startsWith("#!/bin/bash\nsleep 2\n"));
        QVERIFY(!script.endsWith('\n'));
        // The running bundle is moved aside under a condition, so the steps inside the branch
        // depend on that move having worked.
        QVERIFY(script.contains("\n    if mv '/a/it'\\''s.app' '/a/.it'\\''s.app.old-1'; then\n"));
        // The new bundle's own name never becomes a place in the running one's folder.
        QVERIFY(!script.contains("/a/N.app"));
        // The script deletes itself. Here $0 must be expanded by bash, which is why it stands in
        // double quotes, unlike the paths.
        QVERIFY(script.contains("\nrm -f \"$0\"\n"));
        // Paths never appear in double quotes, where bash would expand them.
        QVERIFY(!script.contains("\"/"));
    }

    // The real script, run by bash in a sandbox whose paths hold quotes,
    // "$(...)", backquotes, blanks and a line break.
    void sandboxRun_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("foreignBeside"); // another application of the new name
        QTest::addColumn<QString>("shim");
        QTest::addColumn<QByteArray>("launched");
        QTest::newRow("same name") << "Zura.app" << false << "" << QByteArray("new");
        QTest::newRow("new name: installed under ours")
            << "Zura Next's.app" << false << "" << QByteArray("new");
        // The new bundle takes over our own name, so an unrelated application that already has the
        // new name must not be touched.
        QTest::newRow("new name, a foreign bundle of that name stays")
            << "Zura Next's.app" << true << "" << QByteArray("new");
        QTest::newRow("copy fails: old bundle stays")
            << "Zura.app" << false << pathShimCp << QByteArray("old");
        QTest::newRow("copy fails, new name")
            << "Zura Next's.app" << true << pathShimCp << QByteArray("old");
        // The mv shim fails only if its first argument contains .new-, as in .Zura.app.new-7.
        // Moving the old bundle aside and bringing it back from .old-7 reach the real /bin/mv,
        // called by full path so that the shim does not find itself again.
        QTest::newRow("swap fails: old bundle restored")
            << "Zura.app" << false << pathShimMv << QByteArray("old");
    }
    void sandboxRun() {
        QFETCH(QString, newName);
        QFETCH(bool, foreignBeside);
        QFETCH(QString, shim);
        QFETCH(QByteArray, launched);

        // Three separate folders: one for the bundles, one where a stray touch would leave its
        // file, and one for the shims and the launch marker, so the marker does not disturb the
        // listing of the apps folder.
        QTemporaryDir sandbox, cwd, shims;
        // The hostile text contains no slash, so it is a legal name for a single folder.
        const QString apps = sandbox.filePath("apps " + hostile);
        const QString work = sandbox.filePath("work " + hostile);
        const QString extracted = work + "/extracted";
        const QString zip = work + "/update.zip";
        const QString script = work + "/install.sh";
        const QString current = apps + "/Zura.app";
        const QString foreign = apps + '/' + newName;
        QVERIFY(makeBundle(apps, "Zura.app", "old"));
        QVERIFY(makeBundle(extracted, newName, "new"));
        if (foreignBeside)
            QVERIFY(makeBundle(apps, newName, "foreign"));
        QVERIFY(writeFile(zip, "zip"));
        QVERIFY(writeFile(script,
                          InstallScript::build({.current = current,
                                                .newBundle = extracted + '/' + newName,
                                                .extracted = extracted,
                                                .zip = zip,
                                                .workFolder = work,
                                                .staging = apps + "/.Zura.app.new-7",
                                                .backup = apps + "/.Zura.app.old-7",
                                                .executable = program,
                                                .delaySeconds = 0})
                              .toUtf8(),
                          true));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString marker = shims.filePath("launched");
        // The reopened bundle is expected to write its version into this file, which tells the old
        // program from the new one.
        env.insert(markerVariable, marker);
        if (!shim.isEmpty()) {
            const QString name = shim == pathShimCp ? "cp" : "mv";
            QVERIFY(writeFile(shims.filePath(name), shim.toUtf8(), true));
            // The shim folder comes first, so a bare cp or mv in the script finds the shim, and
            // the rest of PATH still supplies the other commands.
            env.insert("PATH", shims.path() + ':' + env.value("PATH"));
        }
        const RunResult r = run("/bin/bash", {script}, cwd.path(), env);
        // Any code from 0 up will do, as rows with a failing install pass here too; the files
        // below decide the outcome.
        QVERIFY2(r.exitCode >= 0, r.output.constData());

        // Exactly one bundle was reopened, at our own place: the new one, or the old
        // one after a failure.
        QTRY_COMPARE(readFile(marker), launched + '\n');
        // The version is read under our own name in every row, even when the new bundle was called
        // something else.
        QCOMPARE(readFile(current + "/VERSION"), launched);
        if (foreignBeside)
            QCOMPARE(readFile(foreign + "/VERSION"), "foreign");
        // No staging copy, no backup, and the bundles are all that is left.
        QStringList expected{"Zura.app"};
        if (foreignBeside)
            expected << newName;
        // Puts the names in the order that entries returns: "Zura Next's.app" before "Zura.app",
        // since a blank sorts before a dot.
        expected.sort();
        QCOMPARE(entries(apps), expected);
        // The work folder went with the zip, the extraction folder and the script.
        QVERIFY(!QFileInfo::exists(work));
        // Nothing in a path was run.
        QVERIFY(entries(cwd.path()).isEmpty());
        // Also covers the case that a command in a path ran after the script had changed its
        // folder.
        QVERIFY(!hasEntryNamed(sandbox.path(), {"INJECTED", "INJ2"}));
    }
};

REGISTER_TEST(InstallScriptTest, "install_script")
#include "tst_install_script.moc"
