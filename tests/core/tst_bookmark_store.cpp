/*
 * Runs a bookmark store against real files in temporary folders and checks the tree it loads, the
 * bytes it saves and what becomes of a file it cannot use. Most tests follow one path: write a
 * file, build a store on it, edit, then compare the bytes on disk or the tree a second store reads
 * from the same path. Trees are mainly compared through the short text made by shape(), where
 * "F{x}" is a folder F holding x. A fixed clock shared by the tests makes access times and
 * set-aside names predictable, and a write hook lets the last tests slow or break the disk. That
 * hook and the language are global, so a test that changes them has to put them back.
 */
#include "TestMain.h"
#include "helper_tree.h"

#include "core/AppIdentity.h"
#include "core/AppPaths.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace TreeText;

namespace {

// The %S placeholder stands outside quotes, so the text given for sortOrder lands in the JSON as a
// bare number. That lets rows try forms such as 0.5, 2e0 or 1e-400 exactly as spelled.
const QByteArray kLegacyEntry =
    "{\"id\":\"%ID\",\"name\":\"%N\",\"icon\":\"star\",\"category\":\"%C\","
    "\"command\":\"echo %N\",\"actionType\":\"shell\",\"sortOrder\":%S}";

// "B:2:b2 A:1:a1" is two legacy entries: category, sortOrder, name.
QByteArray legacyFile(const QString &entries) {
    QByteArrayList out;
    // Empty parts are skipped here, between entries, but kept in the split on ':' below. So
    // ":0:n1" still yields three fields, the first an empty category, and f[2] is the name. An
    // entry with fewer than two colons would index past the end of the list.
    for (const QString &e : entries.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList f = e.split(u':');
        QByteArray entry = kLegacyEntry;
        // The id comes from the name, so a test can find a converted item again with idFor() and
        // the same name.
        entry.replace("%ID", idFor(f[2]).toString(QUuid::WithoutBraces).toUtf8());
        entry.replace("%N", f[2].toUtf8());
        // Spaces separate entries, so a category writes its own as '_'. For example "_a:2:n3"
        // gives the category " a", with a leading space.
        entry.replace("%C", QString(f[0]).replace(u'_', u' ').toUtf8());
        entry.replace("%S", f[1].toUtf8());
        out << entry;
    }
    return '[' + out.join(',') + ']';
}

// The platform's own encoder wrote "\/", any member order, lower-case ids and
// whole-number times without a fraction.
const QByteArray kPlatformStyleFile =
    "[{\"item\":{\"_0\":{\"lastAccessedAt\":788918400,\"clickCount\":3,"
    "\"command\":\"cd ~\\/Desktop\",\"actionType\":\"terminal\",\"icon\":\"desktopcomputer\","
    "\"name\":\"a\\/b\",\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}}},"
    "{\"folder\":{\"_0\":{\"children\":[{\"item\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-"
    "E07FC1F90AE7\",\"name\":\"x\",\"icon\":\"i\",\"command\":\"\",\"actionType\":\"shell\","
    "\"clickCount\":0,\"lastAccessedAt\":724123456.789012}}}],\"icon\":\"folder\","
    "\"name\":\"F\",\"id\":\"16FD2706-8BAF-433B-82EB-8C7FADA847DA\"}}}]";

// Compares the English names, so it holds only for a store built while the language is English. It
// looks at names and nesting alone; icons, commands and ids are checked in
// defaultTreeIsBuiltFreshEachTime().
bool isDefaultTree(const BookmarkList &root) {
    return shape(root) == u"Quick Access{Open Desktop Open Downloads} System Info{Local IP "
                          "Disk Usage} Websites{Apple}";
}

// Folders are listed as well as files, because a folder found at the path of the bookmarks is set
// aside too.
QStringList setAsideFiles(const QString &dir) {
    return QDir(dir).entryList({"bookmarks.json.unreadable-*"}, QDir::AllEntries | QDir::Hidden);
}

// Tells when a file opened for reading is closed again: a read ahead has its bytes.
class ReadWatch {
public:
    // The watch has to exist before the read starts, as inotify reports only what happens after it
    // was added. IN_CLOSE_NOWRITE fires when a descriptor opened without write access is closed,
    // so a writer closing the file does not count.
    explicit ReadWatch(const QString &path) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE) < 0) {
            ::close(m_fd);
            // From here on -1 means there is no watch: waitForRead() then returns false and the
            // destructor closes nothing.
            m_fd = -1;
        }
    }
    ~ReadWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor. A copy would close the same number a second time, perhaps
    // after it was given to another file.
    ReadWatch(const ReadWatch &) = delete;
    ReadWatch &operator=(const ReadWatch &) = delete;

    // Blocks for at most ten seconds and returns false on a timeout, an error or a watch that
    // could not be set up, so a test fails rather than hangs.
    bool waitForRead() {
        pollfd ready{m_fd, POLLIN, 0};
        if (m_fd < 0 || ::poll(&ready, 1, 10000) != 1)
            return false;
        // The kernel fills the buffer with inotify_event records, hence the alignment. Their
        // content is not examined, since the watch asks for one kind of event on one file.
        alignas(inotify_event) char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

} // namespace

// Qt Test calls the private slots as tests and pairs each one with the slot of the same name
// ending in _data, whose rows it runs one by one. Except for the shared store at the end, each
// test works in its own temporary folder, so rows do not see each other's files.
class BookmarkStoreTest : public QObject {
    Q_OBJECT

    FixedClock m_clock{Timestamp{730000000.25}};

private slots:
    void initTestCase() { LocalizationManager::shared().setLanguage(Language::english); }
    // Runs after each test and each data row, even when a check failed and left the test early. A
    // language switched halfway through therefore cannot spoil the isDefaultTree() checks that
    // follow.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    // What a store makes of the file it finds, and what the first save then does
    // with content it could not use.
    void loadDecision_data() {
        QTest::addColumn<QByteArray>("content"); // "<none>": no file, "<dir>": a folder
        QTest::addColumn<QString>("expected");   // tree shape, or "<default>"
        QTest::addColumn<bool>("keptAside");

        QTest::newRow("missing") << QByteArray("<none>") << "<default>" << false;
        // An empty array is a valid tree with nothing in it. It must stay empty and not turn into
        // the default tree, unlike the file of zero bytes below, which counts as damaged.
        QTest::newRow("empty array") << QByteArray("[]") << "" << false;
        QTest::newRow("current form")
            << *BookmarkJson::encode(parse("A F{x G{}} B")) << "A F{x G{}} B" << false;
        QTest::newRow("platform style") << kPlatformStyleFile << "a/b F{x}" << false;
        QTest::newRow("malformed") << QByteArray("[{\"item\":") << "<default>" << true;
        QTest::newRow("empty file") << QByteArray() << "<default>" << true;
        QTest::newRow("object") << QByteArray("{\"a\":1}") << "<default>" << true;
        QTest::newRow("two-key node")
            << QByteArray("[{\"item\":{\"_0\":{}},\"folder\":{\"_0\":{}}}]") << "<default>" << true;
        // Cutting the first and last byte off an encoded "[{...}]" leaves the bare node, which is
        // then joined with "{}". The good node is not salvaged: one bad node makes the whole file
        // unusable, and the whole file is kept aside.
        QTest::newRow("one bad node of two")
            << QByteArray("[" + BookmarkJson::encode(parse("A"))->mid(1).chopped(1) + ",{}]")
            << "<default>" << true;
        QTest::newRow("legacy bad action")
            << legacyFile("A:0:a").replace("\"shell\"", "\"bash\"") << "<default>" << true;
        QTest::newRow("legacy without sortOrder")
            << legacyFile("A:0:a").replace(",\"sortOrder\":0", "") << "<default>" << true;
        // One below the smallest signed 64-bit value, -9223372036854775808, which is itself
        // accepted in legacyConversionOrder_data().
        QTest::newRow("legacy sortOrder below the range")
            << legacyFile("A:-9223372036854775809:a") << "<default>" << true;
        QTest::newRow("legacy sortOrder a fraction")
            << legacyFile("A:0.5:a") << "<default>" << true;
        // The smallest positive double is about 4.9e-324, so 1e-400 would round to zero. It must
        // be refused and not pass as a sortOrder of 0.
        QTest::newRow("legacy sortOrder too small for a double")
            << legacyFile("A:1e-400:a") << "<default>" << true;
        // The length is given because a plain literal would end at its NUL. A reader that stopped
        // at the NUL would see a perfect tree here and drop the rest without a trace.
        QTest::newRow("NUL and more after the tree")
            << *BookmarkJson::encode(parse("A")) + QByteArray("\0x", 2) << "<default>" << true;
        QTest::newRow("legacy form, NUL after it")
            << legacyFile("A:0:a") + QByteArray(1, '\0') << "<default>" << true;
        QTest::newRow("unreadable (a folder)") << QByteArray("<dir>") << "<default>" << true;
        // Two megabytes of folders nested 20,000 deep: not read, and no crash.
        const QByteArray open =
            "{\"folder\":{\"_0\":{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"F\","
            "\"icon\":\"folder\",\"children\":[";
        QTest::newRow("nested 20000 deep")
            << "[" + open.repeated(20000) + QByteArray("]}}}").repeated(20000) + "]"
            << "<default>" << true;
    }

    void loadDecision() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(bool, keptAside);

        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        // Creating the subfolder makes bookmarks.json itself a folder with something in it. The
        // subfolder later shows that the folder was moved whole.
        if (content == "<dir>")
            QVERIFY(QDir().mkpath(path + "/inside"));
        else if (content != "<none>")
            QVERIFY(writeFile(path, content));

        BookmarkStore store(path, m_clock);
        if (expected == u"<default>")
            QVERIFY2(isDefaultTree(store.root()), qPrintable(shape(store.root())));
        else
            QCOMPARE(shape(store.root()), expected);

        // Loading never writes.
        if (content == "<none>")
            QVERIFY(!QFileInfo::exists(path));
        else if (content != "<dir>")
            QCOMPARE(readFile(path), content);

        // The edit triggers the first save, and only now may unusable content be moved away. Until
        // here the store has the default tree in memory while the file keeps its bytes.
        store.insert(BookmarkItem{.name = "N"});
        const QStringList aside = setAsideFiles(dir.path());
        if (!keptAside) {
            QVERIFY(aside.isEmpty());
            QVERIFY(store.setAsidePath().isEmpty());
        } else {
            // The store names the copy by its clock in local time, so the same conversion from the
            // fixed clock gives the exact name.
            const QString stamp =
                m_clock.now().toDateTime().toLocalTime().toString("yyyyMMdd-HHmmss");
            // Comparing the whole list proves two things at once: there is a single copy, and it
            // carries no number, as nothing else had taken the name.
            QCOMPARE(aside, QStringList{"bookmarks.json.unreadable-" + stamp});
            QCOMPARE(store.setAsidePath(), dir.filePath(aside.first()));
            if (content == "<dir>")
                QVERIFY(QFileInfo::exists(store.setAsidePath() + "/inside"));
            else
                QCOMPARE(readFile(store.setAsidePath()), content);
        }
        // The new file is whole, and a later save sets nothing aside again.
        QCOMPARE(shape(BookmarkStore(path, m_clock).root()), shape(store.root()));
        store.remove(idFor("N"));
        QCOMPARE(setAsideFiles(dir.path()).size(), aside.size());
    }

    // What is read and written back again is the same file, byte for byte.
    void writtenBackByteIdentical_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray item =
            "{\"item\":{\"_0\":{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"%N\","
            "\"icon\":\"i\",\"command\":\"%C\",\"actionType\":\"shell\",\"clickCount\":%K,"
            "\"lastAccessedAt\":724123456.789012}}}";
        // Fills a copy of the template each time, because QByteArray::replace() changes the array
        // it is called on.
        auto file = [&](const QByteArray &name, const QByteArray &command,
                        const QByteArray &count) {
            return "[" +
                   QByteArray(item)
                       .replace("%N", name)
                       .replace("%C", command)
                       .replace("%K", count) +
                   "]";
        };
        // EF BB BF is the UTF-8 byte order mark, which decoders often drop at the start of a text.
        // The marks must survive at the start, doubled, and at the end. The literal is split
        // before "echo" because 'e' is a hex digit and would be read as part of the preceding
        // escape.
        QTest::newRow("byte order marks") << file("\xEF\xBB\xBFn",
                                                  "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                  "echo \xEF\xBB\xBF",
                                                  "1");
        // These two rows are the ends of the signed 64-bit range. The largest has 19 digits, more
        // than a double can hold exactly, so a count that passed through a double would come back
        // changed.
        QTest::newRow("smallest count") << file("n", "c", "-9223372036854775808");
        QTest::newRow("largest count") << file("n", "c", "9223372036854775807");
        // The sign of -0.0 is lost by code that treats it as plain zero, and the second value
        // needs all its 17 digits and the exponent form to come back as the same text.
        QTest::newRow("times at the edges")
            << "[" +
                   QByteArray(item)
                       .replace("%N", "n")
                       .replace("%C", "c")
                       .replace("%K", "0")
                       .replace("724123456.789012", "-0.0") +
                   "," +
                   QByteArray(item)
                       .replace("%N", "m")
                       .replace("%C", "c")
                       .replace("%K", "0")
                       .replace("724123456.789012", "1.2345678901234568e+17") +
                   "]";
        QTest::newRow("all-zero folder id")
            << QByteArray("[{\"folder\":{\"_0\":{\"id\":\"00000000-0000-0000-0000-000000000000\","
                          "\"name\":\"Z\",\"icon\":\"folder\",\"children\":[]}}}]");
    }
    void writtenBackByteIdentical() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeFile(path, content));
        BookmarkStore store(path, m_clock);
        // A refused file would show as the default tree. Checking that first tells a failure to
        // read from a difference in what is written.
        QVERIFY(!isDefaultTree(store.root()));
        store.update(BookmarkItem{.name = "absent"}); // saves the tree unchanged
        QCOMPARE(readFile(path), content);
    }

    // Nodes read with the same texts share their strings (from the second one on:
    // a text seen once is not kept); an edit of one, even in place on a copy,
    // reaches no other, in the store or in the file.
    void sameTextsReadSharedAndEditApart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        const BookmarkItem same{.name = "Build", .icon = "hammer", .command = "make -j8"};
        BookmarkList tree{BookmarkItem{same}, BookmarkItem{same},
                          BookmarkFolder{.name = "Build", .icon = "hammer"}};
        // Both items are copies of one object and so share an id. The second needs its own, or
        // update() below could not tell which of them is meant.
        tree[1].item()->id = QUuid::createUuid();
        QVERIFY(writeFile(path, *BookmarkJson::encode(tree)));
        BookmarkStore store(path, m_clock);
        QCOMPARE(store.root(), tree);
        // This reference points into the store's tree and is used only before the update further
        // down, which may replace the node it refers to.
        const BookmarkItem &second = *store.root()[1].item();
        // Compares the addresses of the characters, not the texts: equal pointers mean one shared
        // buffer. constData() is used because it never detaches a string, whereas data() on a
        // non-const one could make the private copy this check is looking for.
        QCOMPARE(store.root()[2].folder()->icon.constData(), second.icon.constData());
        QCOMPARE(store.root()[2].name().constData(), second.name.constData());

        // The copy still shares its strings with the store. The three edits below change them in
        // different ways, by appending, by writing one character through operator[] and by
        // replacing, to give "Build!", "Hammer" and "make -j4". Each must detach first, or the
        // neighbours would change too.
        BookmarkNode edited = store.root()[1];
        edited.item()->name.append(u'!');
        edited.item()->icon[0] = u'H';
        edited.item()->command.replace(u'8', u'4');
        store.update(edited);
        // The second store below reads the file, so the write has to be finished first.
        store.waitForSaves();
        tree[1] = edited;
        QCOMPARE(store.root(), tree);
        QCOMPARE(BookmarkStore(path, m_clock).root(), tree);
        QCOMPARE(store.root()[2].name(), u"Build");
        QCOMPARE(store.root()[2].folder()->icon, u"hammer");
    }

    void platformStyleValuesReadExactly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeFile(path, kPlatformStyleFile));
        BookmarkStore store(path, m_clock);
        const auto &a = *store.root().at(0).item();
        QCOMPARE(a.command, QStringLiteral("cd ~/Desktop"));
        QCOMPARE(a.clickCount, 3);
        QCOMPARE(a.lastAccessedAt, std::optional<Timestamp>(Timestamp{788918400}));
        // The file has this id in lower case. Ids are compared as UUID values, so the case of the
        // letters makes no difference until the text is written.
        QCOMPARE(a.id, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
        const auto &x = *store.root().at(1).folder()->children.at(0).item();
        QCOMPARE(x.lastAccessedAt, std::optional<Timestamp>(Timestamp{724123456.789012}));

        // Written back compact, in table order, "/" escaped, ids upper case.
        store.update(store.root().at(0));
        const QByteArray text = readFile(path);
        QVERIFY(
            text.startsWith("[{\"item\":{\"_0\":{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                            "\"name\":\"a\\/b\",\"icon\":\"desktopcomputer\","
                            "\"command\":\"cd ~\\/Desktop\",\"actionType\":\"terminal\","
                            "\"clickCount\":3,\"lastAccessedAt\":788918400"));
        // None of the names or commands in this file holds a line break or a colon followed by a
        // space, so either one could only come from indented output.
        QVERIFY(!text.contains('\n') && !text.contains(": "));
        QVERIFY(text.contains("724123456.789012"));
        QCOMPARE(BookmarkStore(path, m_clock).root(), store.root());
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"bookmarks.json"});
    }

    void defaultTreeIsBuiltFreshEachTime() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        BookmarkStore first(path, m_clock);
        // The first store has written nothing, so this one finds no file either and builds a
        // default tree of its own. Fixed ids would make the two trees equal.
        BookmarkStore second(path, m_clock);
        QVERIFY(first.root().at(0).id() != second.root().at(0).id());
        // Folders are not counted: two items in the first folder, two in the second and one in the
        // third make 5.
        QCOMPARE(first.totalItemCount(), 5);

        const auto &qa = *first.root().at(0).folder();
        QCOMPARE(qa.icon, QStringLiteral("folder.fill"));
        const auto &desktop = *qa.children.at(0).item();
        QCOMPARE(desktop.icon, QStringLiteral("desktopcomputer"));
        QCOMPARE(desktop.command, QStringLiteral("cd ~/Desktop"));
        QCOMPARE(desktop.actionType, BookmarkItem::ActionType::terminal);
        QCOMPARE(desktop.clickCount, 0);
        QCOMPARE(desktop.lastAccessedAt, std::optional<Timestamp>(m_clock.now()));
        const auto &downloads = *qa.children.at(1).item();
        QCOMPARE(downloads.command, QStringLiteral("open ~/Downloads"));
        QCOMPARE(downloads.actionType, BookmarkItem::ActionType::shell);
        QCOMPARE(first.root().at(1).folder()->icon, QStringLiteral("cpu"));
        // Local IP: the Linux form (run by the real shell in the local_ip tests).
        QVERIFY(first.root().at(1).folder()->children.at(0).item()->command.startsWith(
            QStringLiteral("ip -4 route get ")));
        QCOMPARE(first.root().at(1).folder()->children.at(1).item()->command,
                 QStringLiteral("df -h /"));
        const auto &web = *first.root().at(2).folder();
        QCOMPARE(web.icon, QStringLiteral("globe"));
        QCOMPARE(web.children.at(0).item()->icon, QStringLiteral("apple.logo"));
        QVERIFY(web.children.at(0).item()->command.startsWith("open https://"));
        QVERIFY(!web.children.at(0).item()->command.contains('\''));
    }

    void defaultTreeNamesAreLookedUpOnce() {
        // The language matters only while the store is being built. The names become ordinary text
        // in the tree, so going back to English afterwards must not translate them.
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QTemporaryDir dir;
        BookmarkStore store(dir.filePath("bookmarks.json"), m_clock);
        LocalizationManager::shared().setLanguage(Language::english);
        QCOMPARE(store.root().at(0).name(), QStringLiteral("常用目录"));
        QCOMPARE(store.root().at(1).folder()->children.at(0).name(), QStringLiteral("本机 IP"));
    }

    void legacyConversionOrder_data() {
        QTest::addColumn<QString>("entries"); // category:sortOrder:name, in file order
        QTest::addColumn<QString>("expected");
        QTest::newRow("sorted, grouped by first seen") << "B:2:b2 A:1:a1 B:0:b0"
                                                       << "B{b0 b2} A{a1}";
        // Folders are ordered after sorting, not by their place in the file: y has sortOrder 0 and
        // comes first, so Y leads although X opens the file. The three entries with sortOrder 1
        // stay as written, which needs a stable sort.
        QTest::newRow("equal sortOrder keeps file order") << "X:1:first Y:0:y X:1:second X:1:third"
                                                          << "Y{y} X{first second third}";
        // Sorted, the entries are top, mid, last, so A is met first and collects both of its
        // items. Comparing by subtraction would overflow with keys this far apart.
        QTest::newRow("negative and large keys")
            << "A:9223372036854775807:last A:-9223372036854775808:top B:0:mid"
            << "A{top last} B{mid}";
        // Case and spaces count, so "a", "A" and " a" are three folders, while n4 joins n1. The
        // two spaces in the expected text are the separator and the leading space of the last
        // name.
        QTest::newRow("categories compare exactly") << "a:0:n1 A:1:n2 _a:2:n3 a:3:n4"
                                                    << "a{n1 n4} A{n2}  a{n3}";
        QTest::newRow("empty category is one too") << ":0:n1 :1:n2"
                                                   << "{n1 n2}";
        // What counts is the value and not the spelling: 2e0 is 2, and a fraction of .0 is still
        // whole. With 0.5 the file is refused, as loadDecision_data() shows.
        QTest::newRow("whole numbers written as fractions") << "B:2e0:b A:-9223372036854775808.0:a"
                                                            << "A{a} B{b}";
    }

    void legacyConversionOrder() {
        QFETCH(QString, entries);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeFile(path, legacyFile(entries)));
        BookmarkStore store(path, m_clock);
        QCOMPARE(shape(store.root()), expected);
        // Rewritten in the current form at once; the next start reads that.
        QVERIFY(readFile(path).startsWith("[{\"folder\":{\"_0\":{\"id\":\""));
        // Legacy entries carry no folder ids, so the conversion has to supply them. The trees are
        // equal only if those ids were saved; converting again at each start would have to supply
        // them anew.
        QCOMPARE(BookmarkStore(path, m_clock).root(), store.root());
        QVERIFY(setAsideFiles(dir.path()).isEmpty());
    }

    void legacyItemsKeepTheirFields() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        // Puts an unknown member into the entry. It must be ignored and not make the file count as
        // damaged.
        QVERIFY(writeFile(
            path, legacyFile("Tools:0:x").replace("\"sortOrder\"", "\"extra\":1,\"sortOrder\"")));
        BookmarkStore store(path, m_clock);
        const auto &folder = *store.root().at(0).folder();
        QCOMPARE(folder.icon, QStringLiteral("folder"));
        QVERIFY(!folder.id.isNull());
        const auto &x = *folder.children.at(0).item();
        QCOMPARE(x.id, idFor("x"));
        QCOMPARE(x.icon, QStringLiteral("star"));
        QCOMPARE(x.command, QStringLiteral("echo x"));
        QCOMPARE(x.actionType, BookmarkItem::ActionType::shell);
        // The legacy form has neither a click count nor an access time, so a converted item starts
        // at zero and at the time of the store's clock.
        QCOMPARE(x.clickCount, 0);
        QCOMPARE(x.lastAccessedAt, std::optional<Timestamp>(m_clock.now()));
    }

    void setAsideNeverReplacesAnEarlierCopy() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        // Each round puts damaged content at the same path and makes a store save over it. The
        // clock stands still, so both copies want the same name and the second has to take another
        // one.
        for (const QByteArray &bad : {QByteArray("first"), QByteArray("second")}) {
            QVERIFY(writeFile(path, bad));
            BookmarkStore(path, m_clock).insert(BookmarkItem{.name = "N"}); // same second
        }
        QStringList aside = setAsideFiles(dir.path());
        QCOMPARE(aside.size(), 2);
        QStringList contents;
        for (const QString &name : aside)
            contents << QString::fromUtf8(readFile(dir.filePath(name)));
        // Sorting the contents keeps the check independent of which copy got which name.
        contents.sort();
        QCOMPARE(contents, (QStringList{"first", "second"}));
    }

    void saveIsSkippedWhileTheFileCannotBeSetAside() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeFile(path, "damaged"));
        BookmarkStore store(path, m_clock);
        // Every name a set-aside could take is taken already.
        const QString stamp = m_clock.now().toDateTime().toLocalTime().toString("yyyyMMdd-HHmmss");
        QStringList blockers;
        // The names tried are the stamp alone, then the stamp with -2, -3 and so on up to -100.
        // Folders block them as well as files would.
        for (int n = 1; n <= 100; ++n) {
            blockers << path + ".unreadable-" + stamp +
                            (n == 1 ? QString() : "-" + QString::number(n));
            QVERIFY(QDir().mkpath(blockers.last()));
        }
        QSignalSpy changed(&store, &BookmarkStore::rootChanged);
        store.insert(BookmarkItem{.name = "N"});
        // The edit takes effect in memory and is announced although nothing could be saved. The
        // damaged file stays untouched, since writing over it would destroy its only copy.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(shape(store.root()).endsWith(u" N"), true);
        QCOMPARE(readFile(path), QByteArray("damaged"));

        // Once a name is free, the next save sets the file aside and writes.
        QVERIFY(QDir(blockers.last()).removeRecursively());
        store.insert(BookmarkItem{.name = "M"});
        QCOMPARE(store.setAsidePath(), blockers.last());
        QCOMPARE(readFile(blockers.last()), QByteArray("damaged"));
        // N was added while saving was impossible. It reaches the file now because a save writes
        // the whole tree, not just the latest edit.
        QCOMPARE(shape(BookmarkStore(path, m_clock).root()), shape(store.root()));
    }

    void writeFailuresAreSilent() {
        QTemporaryDir dir;
        // The parent folder does not exist and the store does not create it, so the save must
        // fail. The edit still counts in memory: 5 default items and the new one make 6.
        const QString path = dir.filePath("missing-folder/bookmarks.json");
        BookmarkStore store(path, m_clock);
        QVERIFY(isDefaultTree(store.root()));
        QSignalSpy changed(&store, &BookmarkStore::rootChanged);
        store.insert(BookmarkItem{.name = "N"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.totalItemCount(), 6);
        QVERIFY(!QFileInfo::exists(path));
    }

    // A file read ahead on another thread loads as a store reading it itself does:
    // the current form, the older one (converted and saved), content that is kept.
    void preloadedFileLoadsAlike_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("setAside");
        BookmarkList tree = parse("A B{c}");
        QTest::newRow("current form") << *BookmarkJson::encode(tree) << "A B{c}" << false;
        QTest::newRow("older form") << legacyFile("B:2:b2 A:1:a1") << "A{a1} B{b2}" << false;
        QTest::newRow("unreadable") << QByteArray("damaged") << QString() << true;
    }
    void preloadedFileLoadsAlike() {
        QFETCH(QByteArray, content);
        // The row value named shape hides the helper function of that name, which is why the calls
        // in this test are written TreeText::shape().
        QFETCH(QString, shape);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        const QString other = dir.filePath("other.json");
        QVERIFY(writeFile(path, content));
        QVERIFY(writeTree(other, "X"));
        BookmarkStore::preload(path);
        // A store on another file reads its own.
        QCOMPARE(TreeText::shape(BookmarkStore(other, m_clock).root()), u"X");
        // This store has the same path as the read ahead and may use its bytes. The store on the
        // other file, built in between, must neither use them nor use them up.
        BookmarkStore store(path, m_clock);
        if (setAside) {
            QVERIFY(isDefaultTree(store.root()));
            store.insert(BookmarkItem{.name = "N"});
            QCOMPARE(setAsideFiles(dir.path()).size(), 1);
        } else {
            QCOMPARE(TreeText::shape(store.root()), shape);
        }
        // Taken once: a later store reads the file as it is now.
        QVERIFY(writeTree(path, "Z"));
        QCOMPARE(TreeText::shape(BookmarkStore(path, m_clock).root()), u"Z");
    }

    // A file changed after it was read ahead (a copy of the application still
    // quitting saved once more) is read again, never taken as it was.
    void preloadOfAChangedFileIsReadAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shape"); // empty: the default tree
        // Of the same size as the first, and likely of the same time: another file.
        QTest::newRow("replaced by a save") << "save"
                                            << "B";
        // The new tree is also longer than the "A" that was read ahead, so here the size gives the
        // change away even if the file and its time look the same.
        QTest::newRow("rewritten in place") << "rewrite"
                                            << "B{c} D";
        // Bytes read ahead must not bring a removed file back. The store has to end up where it
        // would with no file at all.
        QTest::newRow("removed") << "remove" << QString();
    }
    void preloadOfAChangedFileIsReadAgain() {
        QFETCH(QString, change);
        QFETCH(QString, shape);
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeTree(path, "A"));
        // Set up before preload(), or the other thread could close the file before anyone was
        // watching.
        ReadWatch watch(path);
        BookmarkStore::preload(path);
        // Without this wait the change below might happen before the read ahead, which would then
        // see the new content, and the test would pass without having tried a stale copy.
        QVERIFY(watch.waitForRead());
        if (change == u"save") {
            // As a save does: a new file, renamed over the old one.
            const QString written = dir.filePath("bookmarks.json.new");
            QVERIFY(writeTree(written, shape));
            // std::rename() replaces an existing target in one step, whereas QFile::rename()
            // refuses when the target exists. The path then leads to a different file than the one
            // that was read.
            QCOMPARE(std::rename(QFile::encodeName(written).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
        } else if (change == u"rewrite") {
            QVERIFY(writeTree(path, shape));
        } else {
            QVERIFY(QFile::remove(path));
        }
        BookmarkStore store(path, m_clock);
        if (shape.isEmpty())
            QVERIFY(isDefaultTree(store.root()));
        else
            QCOMPARE(TreeText::shape(store.root()), shape);
    }

    // The writer thread: an edit returns while the disk is busy, trees handed over
    // meanwhile give way to the newest, and the file ends with the newest tree.
    void backgroundSavesNeverWaitAndEndWithTheNewestTree() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        // The test holds this mutex from the start, so the writer thread stops inside the hook at
        // its first write and stays there until the test lets go.
        std::mutex gate;
        std::unique_lock held(gate);
        // Atomic because the hook counts on the writer thread while the test reads the value on
        // its own.
        std::atomic<int> writes = 0;
        // The hook's return value is the number of bytes taken as written. Returning size lets the
        // write go through once the gate opens; the test below returns half to make it fail.
        StoreFile::setWriteHookForTesting([&](const char *, qint64 size) {
            ++writes;
            const std::lock_guard wait(gate); // the disk is busy until released
            return size;
        });
        {
            BookmarkStore store(path, m_clock, {}, nullptr, BookmarkStore::Saving::background);
            QSignalSpy changed(&store, &BookmarkStore::rootChanged);
            for (int i = 0; i < 20; ++i)
                store.insert(BookmarkItem{.name = QString::number(i)});
            QCOMPARE(changed.count(), 20); // all announced while the first save waits
            QVERIFY(!QFileInfo::exists(path));
            // This must come before waitForSaves(). The writer is waiting for the mutex, so
            // waiting for it while still holding the mutex would never end.
            held.unlock();
            store.waitForSaves();
            QVERIFY(store.lastSaveSucceeded());
            QCOMPARE(BookmarkStore(path, m_clock).root(), store.root());
            // At most two and not exactly two: if the writer thread starts late, its first write
            // may already carry the newest tree.
            QVERIFY2(writes <= 2, qPrintable(QString::number(writes))); // first, then newest
            // A store that ends right after an edit still writes it.
            store.remove(store.root().back().id());
        }
        // The hook refers to local variables of this test, so it has to be removed before they go.
        // It is removed after the block above has ended the store, whose last save still passes
        // through it.
        StoreFile::setWriteHookForTesting({});
        // The 5 default items and 20 inserted ones, less the one removed just before the store
        // ended.
        QCOMPARE(BookmarkStore(path, m_clock).totalItemCount(), 5 + 19);
    }

    // All or nothing holds off the main thread too, and the next edit tries again.
    void failedBackgroundSaveIsRetriedAtTheNextEdit() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        QVERIFY(writeTree(path, "A B"));
        const QByteArray before = readFile(path);
        BookmarkStore store(path, m_clock, {}, nullptr, BookmarkStore::Saving::background);
        // Accepting only half of the bytes looks like a disk that fills up in the middle of a
        // write. The old file must then survive as it was, not cut short.
        StoreFile::setWriteHookForTesting([](const char *, qint64 size) { return size / 2; });
        store.insert(BookmarkItem{.name = "C"});
        // There is no waitForSaves() in between, so the test relies on lastSaveSucceeded()
        // answering for the edit just made and not for an earlier save.
        QVERIFY(!store.lastSaveSucceeded());
        QCOMPARE(readFile(path), before);
        StoreFile::setWriteHookForTesting({});
        store.insert(BookmarkItem{.name = "D"});
        QVERIFY(store.lastSaveSucceeded());
        // C is there although its own save failed, because the save for D wrote the whole tree.
        QCOMPARE(shape(BookmarkStore(path, m_clock).root()), u"A B C D");
    }

    void sharedStoreLivesInTheDataFolder() {
        const QString expected =
            qEnvironmentVariable("XDG_DATA_HOME") + '/' + AppIdentity::bundleIdentifier();
        QCOMPARE(AppPaths::dataDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QCOMPARE(BookmarkStore::defaultPath(), expected + "/bookmarks.json");

        auto &store = BookmarkStore::shared();
        QCOMPARE(&store, &BookmarkStore::shared());
        QCOMPARE(store.filePath(), BookmarkStore::defaultPath());
        // Needs a data folder without a bookmarks file, and no earlier use of the shared store
        // that changed it. The next check shows that building the store leaves no file behind;
        // only the click below creates one.
        QVERIFY(isDefaultTree(store.root()));
        QVERIFY(!QFileInfo::exists(store.filePath()));
        store.recordClick(store.root().at(0).folder()->children.at(0).id());
        store.waitForSaves(); // the application's store saves in the background
        // The click changes the tree, so equal trees prove that the change reached the file and
        // was not just kept in memory.
        QCOMPARE(BookmarkStore(store.filePath(), m_clock).root(), store.root());
    }
};

// The .moc file is included below because a class with Q_OBJECT defined in a source file needs its
// generated code compiled in that same file.
REGISTER_TEST(BookmarkStoreTest, "bookmark_store")
#include "tst_bookmark_store.moc"
