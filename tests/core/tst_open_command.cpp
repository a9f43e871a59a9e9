/*
 * Tests two opposite conversions: command() turns a target config into an "open ..." line, and
 * OpenCommandParser::parse() turns such a line back into a config. Each direction is first pinned
 * by tables, where a slot ending in _data supplies the rows that the slot of the same stem
 * fetches. The round-trip slots then run both directions in sequence, over fixed combinations and
 * over seeded random names. The parser consults the file system to tell a folder from a file, so
 * folder cases need a directory that exists while they are parsed.
 */
#include "TestMain.h"

#include "core/Localization.h"
#include "core/OpenCommand.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = OpenTargetKind;
using App = std::optional<QString>;

// Keeps an empty app apart from no app: QString("") gives a filled optional, and several rows rely
// on that difference.
OpenTargetConfig file(const QString &path, App app = std::nullopt) {
    return {.kind = Kind::file, .path = path, .url = QString(), .app = app};
}
// Nothing here checks that the path is a directory. The parser does look, so a made-up folder such
// as "/d" suits only the tests that build a command.
OpenTargetConfig folder(const QString &path, App app = std::nullopt) {
    return {.kind = Kind::folder, .path = path, .url = QString(), .app = app};
}
// Stores the text untrimmed, so that rows can show the outer blanks being dropped later.
OpenTargetConfig url(const QString &text, App app = std::nullopt) {
    return {.kind = Kind::url, .path = QString(), .url = text, .app = app};
}

} // namespace

// The scratch directory is a member, not a local, because roundTrip_data() only notes its path
// while roundTrip() parses the folder rows later, when the directory must still be there.
class OpenCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void kinds() {
        // Guards the fixed bound of the loop below: a fourth kind fails here instead of going
        // untested.
        QCOMPARE(OpenTargetKinds::allCases.size(), 3u);
        const QStringList raw{"file", "folder", "url"};
        const QStringList icons{"doc.fill", "folder.fill", "globe"};
        const QStringList english{"File", "Folder", "URL"};
        const QStringList chinese{"文件", "文件夹", "网址"};
        auto &localization = LocalizationManager::shared();
        // The index ties the lists together, so their entries must stand in the order of allCases.
        for (int i = 0; i < 3; ++i) {
            const OpenTargetKind kind = OpenTargetKinds::allCases[i];
            QCOMPARE(OpenTargetKinds::rawValue(kind), raw[i]);
            QCOMPARE(OpenTargetKinds::fromRaw(raw[i]), kind);
            QCOMPARE(OpenTargetKinds::defaultIcon(kind), icons[i]);
            localization.setLanguage(Language::english);
            QCOMPARE(OpenTargetKinds::displayName(kind), english[i]);
            localization.setLanguage(Language::simplifiedChinese);
            QCOMPARE(OpenTargetKinds::displayName(kind), chinese[i]);
        }
        // The manager is shared and outlives this slot, so the language is put back for whatever
        // runs next.
        localization.setLanguage(Language::english);
        // Raw values match by exact case: "file" is known, the display name "File" is not.
        QVERIFY(!OpenTargetKinds::fromRaw("File"));
    }

    // Text and validity are separate columns because command() still writes a line for many
    // configs that isValid() refuses, such as a URL without a host.
    void build_data() {
        QTest::addColumn<OpenTargetConfig>("config");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("valid");
        QTest::newRow("blank in path") << file("/tmp/a b") << "open '/tmp/a b'" << true;
        // A single-quoted string cannot hold an apostrophe, so the quote closes, \' stands outside
        // it and a new quote opens: '/tmp/it' then \' then 's'.
        QTest::newRow("apostrophe") << file("/tmp/it's") << "open '/tmp/it'\\''s'" << true;
        QTest::newRow("app with blank")
            << file("/x", QString("/Applications/Example Editor.app"))
            << "open -a '/Applications/Example Editor.app' '/x'" << true;
        // An empty app writes no -a at all, whereas the single blank in the next row counts as a
        // name and is written.
        QTest::newRow("empty app is no app") << file("/x", QString("")) << "open '/x'" << true;
        QTest::newRow("app is not trimmed")
            << folder("/d", QString(" ")) << "open -a ' ' '/d'" << true;
        QTest::newRow("url trimmed") << url("  https://x.com \n") << "open 'https://x.com'" << true;
        QTest::newRow("empty path") << file("") << "" << false;
        // Paths are not trimmed, so three blanks are a valid name; the same text as a URL, further
        // down, trims to nothing and is invalid.
        QTest::newRow("path of blanks") << file("   ") << "open '   '" << true;
        QTest::newRow("only the kind's field counts")
            << OpenTargetConfig{.kind = Kind::file, .path = "", .url = "https://x.com", .app = {}}
            << "" << false;
        QTest::newRow("mailto has no host") << url("mailto:a@b") << "open 'mailto:a@b'" << false;
        // The file scheme is exempt from the host rule but needs a path instead, which is why
        // "file:" alone fails in the next row.
        QTest::newRow("file url with path") << url("file:///x") << "open 'file:///x'" << true;
        QTest::newRow("file url without path") << url("file:") << "open 'file:'" << false;
        QTest::newRow("no scheme") << url("example.com") << "open 'example.com'" << false;
        QTest::newRow("no host") << url("http://") << "open 'http://'" << false;
        QTest::newRow("blank inside host")
            << url("https://exa mple.com") << "open 'https://exa mple.com'" << false;
        // An escape needs two hexadecimal digits after the percent sign, and "zz" has none.
        QTest::newRow("bad escape")
            << url("https://x.com/%zz") << "open 'https://x.com/%zz'" << false;
        QTest::newRow("only blanks url") << url("   ") << "" << false;
        QTest::newRow("shell characters stay quoted")
            << file("$HOME/`x`;*") << "open '$HOME/`x`;*'" << true;
    }
    void build() {
        QFETCH(OpenTargetConfig, config);
        QFETCH(QString, command);
        QFETCH(bool, valid);
        QCOMPARE(config.command(), command);
        QCOMPARE(config.isValid(), valid);
    }

    // A missing result means there is no app to show; an empty app counts as missing too.
    void appDisplayName_data() {
        QTest::addColumn<App>("app");
        QTest::addColumn<App>("name");
        QTest::newRow("none") << App() << App();
        QTest::newRow("empty") << App("") << App();
        QTest::newRow("bundle path")
            << App("/Applications/Example Editor.app") << App("Example Editor");
        QTest::newRow("plain name") << App("Editor") << App("Editor");
        // The closing slash is ignored before the last path component is taken, so the name is not
        // empty.
        QTest::newRow("trailing slash") << App("/x/Editor.app/") << App("Editor");
        QTest::newRow("only the last extension") << App("a.b.app") << App("a.b");
        // The extension is cut only when something remains in front of it; otherwise the whole
        // name is kept.
        QTest::newRow("nothing before the dot") << App(".app") << App(".app");
        QTest::newRow("desktop entry")
            << App("org.example.Viewer.desktop") << App("org.example.Viewer");
        QTest::newRow("root") << App("/") << App("/");
    }
    void appDisplayName() {
        QFETCH(App, app);
        QFETCH(App, name);
        QCOMPARE(file("/x", app).appDisplayName(), name);
    }

    void parse_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<OpenTargetConfig>>("expected");
        const std::optional<OpenTargetConfig> none;
        // Each rejected line doubles as its row name. Among them, "open\rx" fails because a
        // carriage return does not separate words, and "open ''" because its target is empty.
        for (const char *rejected :
             {"", "   ", "open", "open -a", "open -a Editor", "open a b", "open -a Editor a b",
              "Open /x", "open 'unclosed", "open \"unclosed", "open ''", "open \\", "open -b x y",
              "xopen /x", "open\rx", "open\r\nx"})
            QTest::newRow(rejected) << QString::fromUtf8(rejected) << none;
        // Code points, not user-perceived characters: a quote stays a quote beside a
        // combining mark or a joiner, and a backslash takes a whole code point.
        QTest::newRow("quote plus combining mark")
            << QString::fromUtf8("open '\u0301x'")
            << std::optional(file(QString::fromUtf8("\u0301x")));
        QTest::newRow("joiner beside quotes")
            << QString::fromUtf8("open \"\u200D\"'\u200D'")
            << std::optional(file(QString::fromUtf8("\u200D\u200D")));
        QTest::newRow("blank before combining mark separates")
            << QString::fromUtf8("open \u0301") << std::optional(file(QString::fromUtf8("\u0301")));
        QTest::newRow("backslash takes a surrogate pair")
            << QString::fromUtf8("open \\\U0001F600x")
            << std::optional(file(QString::fromUtf8("\U0001F600x")));
        QTest::newRow("backslash in double quotes takes a surrogate pair")
            << QString::fromUtf8("open \"\\\U0001F600\"")
            << std::optional(file(QString::fromUtf8("\U0001F600")));

        QTest::newRow("tilde kept") << "open ~/Downloads" << std::optional(file("~/Downloads"));
        QTest::newRow("variable kept") << "open $HOME/x" << std::optional(file("$HOME/x"));
        // Having a scheme is not enough to be read as a URL: without a host the text becomes a
        // path. The file scheme is the exception, as the "file:" row below shows.
        QTest::newRow("mailto is a path") << "open mailto:a@b" << std::optional(file("mailto:a@b"));
        QTest::newRow("host-less url is a path")
            << "open http://" << std::optional(file("http://"));
        QTest::newRow("file url without path") << "open file:" << std::optional(url("file:"));
        // The scheme is recognised in any case, but the text is kept as typed, not lowered.
        QTest::newRow("file url any case") << "open FILE:///x" << std::optional(url("FILE:///x"));
        QTest::newRow("url") << "open https://x.com" << std::optional(url("https://x.com"));
        QTest::newRow("url with app")
            << "open -a 'Web Browser' 'https://x.com/a?b=1'"
            << std::optional(url("https://x.com/a?b=1", QString("Web Browser")));
        // The parser reports the empty app as a filled optional, although command() would never
        // write one; roundTrip() therefore sees no app for such configs.
        QTest::newRow("empty app kept as given")
            << "open -a '' /x" << std::optional(file("/x", QString("")));
        // Quoted and bare pieces with no blank between them form one word, here a, b and c.
        QTest::newRow("pieces join") << "open a'b'\"c\"" << std::optional(file("abc"));
        QTest::newRow("escaped quote in double quotes")
            << "open \"a\\\"b\"" << std::optional(file("a\"b"));
        // The backslash goes and the n stays as a plain letter; no line feed is made. A POSIX
        // shell would keep the backslash here.
        QTest::newRow("backslash n in double quotes")
            << "open \"a\\nb\"" << std::optional(file("anb"));
        QTest::newRow("trailing backslash in double quotes is kept, but the quote stays open")
            << "open \"a\\" << none;
        QTest::newRow("backslash in single quotes") << "open 'a\\b'" << std::optional(file("a\\b"));
        QTest::newRow("escaped blank") << "open a\\ b" << std::optional(file("a b"));
        QTest::newRow("tab separates") << "open\tx" << std::optional(file("x"));
        QTest::newRow("line feed separates") << "open\n\n x" << std::optional(file("x"));
        // Only -a is taken as an option in this position; another word with a hyphen is an
        // ordinary target.
        QTest::newRow("hyphen word is the target") << "open -x" << std::optional(file("-x"));
        QTest::newRow("trimmed first") << "  open /x  \n" << std::optional(file("/x"));
        QTest::newRow("apostrophe idiom")
            << "open '/tmp/it'\\''s'" << std::optional(file("/tmp/it's"));
        QTest::newRow("crlf inside quotes") << "open 'a\r\nb'" << std::optional(file("a\r\nb"));
    }
    void parse() {
        QFETCH(QString, command);
        QFETCH(std::optional<OpenTargetConfig>, expected);
        // Compares whole optionals, so rejected and accepted lines share one check.
        QCOMPARE(OpenCommandParser::parse(command), expected);
    }

    void folderByFileSystem() {
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath("a dir");
        QVERIFY(QDir().mkpath(dir));
        const QString link = scratch.filePath("link");
        // Shows that links are followed: the link is a folder while its target exists and a file
        // once the target is gone.
        QVERIFY(QFile::link(dir, link));
        const QString plain = scratch.filePath("plain.txt");
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QCOMPARE(OpenCommandParser::parse(folder(dir).command()), std::optional(folder(dir)));
        QCOMPARE(OpenCommandParser::parse("open " + link)->kind, Kind::folder);
        QCOMPARE(OpenCommandParser::parse("open " + plain)->kind, Kind::file);
        // Removes only the target and leaves the link dangling for the last check.
        QVERIFY(QDir(dir).removeRecursively());
        // Removed since: a file now, and a link to nothing is no folder either.
        QCOMPARE(OpenCommandParser::parse(folder(dir).command()), std::optional(file(dir)));
        QCOMPARE(OpenCommandParser::parse("open " + link)->kind, Kind::file);
    }

    // Crosses six apps with ten paths, one folder and five URLs, 16 rows for each app and 96 in
    // all; the running number keeps row names unique.
    void roundTrip_data() {
        QTest::addColumn<OpenTargetConfig>("config");
        const QString dir = scratch.path();
        // The first two both mean no app once written. "-a" as an app checks that the word after
        // the option is taken as its value, whatever it looks like.
        const App apps[] = {std::nullopt,      QString(""),
                            QString("Editor"), QString("/opt/My 'Quoted' App/bin/edit"),
                            QString("-a"),     QString::fromUtf8("编辑器")};
        const QString paths[] = {"/tmp/a b",    "/tmp/it's", "   ",
                                 "/x/\"q\"/\\", "-x",        QString::fromUtf8("/tmp/文件 e\u0301"),
                                 "/a\nb\tc",    "''",        "~/notes.txt",
                                 "$HOME"};
        int n = 0;
        for (const App &app : apps) {
            for (const QString &p : paths)
                QTest::addRow("file %d", n++) << file(p, app);
            // Uses the real scratch directory, since a path that is not a directory would read
            // back as a file.
            QTest::addRow("folder %d", n++) << folder(dir, app);
            for (const char *u : {"https://x.com", "  http://a_b.com/p?q='1'  ", "file:///x%20y",
                                  "file:///tmp/it's", "ftp://h/a;b=c"})
                QTest::addRow("url %d", n++) << url(QString::fromUtf8(u), app);
        }
    }
    void roundTrip() {
        QFETCH(OpenTargetConfig, config);
        QVERIFY(config.isValid());
        const auto parsed = OpenCommandParser::parse(config.command());
        QVERIFY2(parsed, qPrintable(config.command()));
        QCOMPARE(parsed->kind, config.kind);
        // Compares target() rather than the raw fields, because a URL given with outer blanks
        // reads back without them.
        QCOMPARE(parsed->target(), config.target());
        // An empty app leaves no trace in the command, so it can only read back as none.
        const App app = config.app && !config.app->isEmpty() ? config.app : std::nullopt;
        QCOMPARE(parsed->app, app);
        QCOMPARE(parsed->command(), config.command());
    }

    // Every config the builder writes reads back to itself: generated names full of
    // quotes, blanks, backslashes, combining marks and joiners, with and without an
    // application. Paths hold no ':', so none reads as a URL.
    void roundTripProperty() {
        const QStringList pieces{"a",
                                 "Z",
                                 "/",
                                 ".",
                                 " ",
                                 "\t",
                                 "\n",
                                 "\r",
                                 "'",
                                 "\"",
                                 "\\",
                                 "-",
                                 "~",
                                 "$",
                                 "*",
                                 "'\\''",
                                 QString::fromUtf8("\u0301"),
                                 QString::fromUtf8("\u200D"),
                                 QString::fromUtf8("e\u0301"),
                                 QString::fromUtf8("\u00E9"),
                                 QString::fromUtf8("\u6587"),
                                 QString::fromUtf8("\U0001F600"),
                                 QString::fromUtf8("\U0001F468\u200D\U0001F469"),
                                 QString::fromUtf8("\u00A0"),
                                 QString::fromUtf8("\uFEFF")};
        // The fixed seed makes each run generate the same names, so a failure can be repeated.
        QRandomGenerator rng(20261226);
        // The upper bound of bounded() is exclusive, hence the +1: name(8) joins 0 to 8 pieces,
        // and 0 gives an empty name.
        auto name = [&](int maxPieces) {
            QString s;
            const int n = int(rng.bounded(maxPieces + 1));
            for (int i = 0; i < n; ++i)
                s += pieces.at(int(rng.bounded(qsizetype(pieces.size()))));
            return s;
        };
        int checked = 0;
        for (int round = 0; round < 4000; ++round) {
            App app;
            switch (rng.bounded(3)) {
            case 0:
                break;
            case 1:
                // Assigning a QString fills the optional with an empty string; it does not clear
                // it.
                app = QString();
                break;
            default:
                app = name(6);
            }
            OpenTargetConfig config;
            if (rng.bounded(4) == 0)
                config = url("https://h.example/" + name(4), app);
            else
                config = file(name(8), app);
            // Drops configs outside the round-trip promise, such as a file whose generated name
            // came out empty.
            if (!config.isValid())
                continue;
            const bool hasApp = config.app && !config.app->isEmpty();
            // With an app the same path is fine: in "open -a 'X' '-a'" the option is already used
            // up.
            if (config.kind == Kind::file && config.path == u"-a" && !hasApp)
                continue; // the option, not a target
            const auto parsed = OpenCommandParser::parse(config.command());
            QVERIFY2(parsed, qPrintable(config.command()));
            QCOMPARE(parsed->target(), config.target());
            QCOMPARE(parsed->app, hasApp ? config.app : std::nullopt);
            // Compares only URL against not URL, because a generated path such as "/" or "." names
            // a real directory and reads back as a folder.
            QCOMPARE(parsed->kind == Kind::url, config.kind == Kind::url);
            QCOMPARE(parsed->command(), config.command());
            ++checked;
        }
        // Keeps the test from passing emptily if the skips above grew to swallow most of the 4000
        // rounds.
        QVERIFY(checked > 2500);
    }

    // The one documented exception: a path of exactly "-a" reads as the option.
    void hyphenAPathDoesNotRoundTrip() {
        // Quoting does not help, as the parser sees the word after its quotes are removed.
        QCOMPARE(file("-a").command(), QStringLiteral("open '-a'"));
        QVERIFY(!OpenCommandParser::parse(file("-a").command()));
    }
};

REGISTER_TEST(OpenCommandTest, "open_command")
#include "tst_open_command.moc"
