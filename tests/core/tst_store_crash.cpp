/*
 * Checks that a store killed in the middle of saving leaves a readable bookmark file. The test
 * program starts itself again as a child that edits one file without pause, waits for its "saved"
 * line, kills it after a random delay and then reads the file. The same file passes from run to
 * run, so each child goes on from what the last one left, and the click count links the runs.
 */
#include "TestMain.h"
#include "helper_tree.h"

#include "core/BookmarkStore.h"
#include "core/TreeFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace TreeText;

namespace {

constexpr int kFolders = 25;
constexpr int kItemsPerFolder = 40;

// Gives 1000 items, so that each save has a sizeable file to write.
BookmarkList bigTree() {
    BookmarkList tree;
    for (int f = 0; f < kFolders; ++f) {
        BookmarkFolder folder{.name = "Folder " + QString::number(f)};
        for (int i = 0; i < kItemsPerFolder; ++i)
            folder.children.emplace_back(
                BookmarkItem{.name = "Item " + QString::number(i),
                             .command = "echo /some/path/" + QString::number(i),
                             .lastAccessedAt = Timestamp{1000.5}});
        tree.emplace_back(std::move(folder));
    }
    return tree;
}

// Edits the store at `path` as fast as it can, every edit a whole-file save,
// until it is killed. The file grows and shrinks, so no two saves are alike.
int saveForever(const QStringList &args) {
    BookmarkStore store(args.value(0), Clock::system());
    const QUuid clicked = store.root().at(0).folder()->children.at(0).id();
    const QUuid extra = idFor("extra");
    store.remove(extra); // left by an earlier run
    store.recordClick(clicked);
    // Tells the parent that at least one save is done. Without the flush the line would sit in the
    // pipe's buffer and the parent would time out.
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        store.recordClick(clicked);
        if (i % 2 == 0)
            store.insert(BookmarkItem{.id = extra, .name = QString(1 + i % 5000, u'x')});
        else
            store.remove(extra);
    }
}

} // namespace

REGISTER_CHILD(save_forever, "save_forever", saveForever)

class StoreCrashTest : public QObject {
    Q_OBJECT

private slots:
    // Killed at any moment, a saving store leaves the old file or the new one,
    // never a part of one.
    void killedWhileSavingLeavesAWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        const BookmarkList tree = bigTree();
        QVERIFY(writeFile(path, *BookmarkJson::encode(tree)));
        const QUuid clicked = tree.at(0).folder()->children.at(0).id();
        // The child's extra item may or may not be in the file at the kill, so 1000 and 1001 are
        // both right.
        const int items = kFolders * kItemsPerFolder;

        FixedClock clock;
        auto *rng = QRandomGenerator::global();
        int64_t lastCount = 0;
        int runs = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        // Runs at least 8 times however slow the machine, then goes on until 2.5 seconds or 40
        // runs are reached.
        while (runs < 40 && (runs < 8 || elapsed.elapsed() < 2500)) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        TestRegistry::childArguments("save_forever", {path}));
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(10000));
            QCOMPARE(child.readLine(), QByteArray("saved\n"));
            // Waits 1 to 39 ms, the upper bound being exclusive, so kills land at varying points
            // of a save.
            QTest::qSleep(int(rng->bounded(1, 40)));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            ++runs;

            // Decodes the raw bytes before a store opens the file, so a damaged file is reported
            // with the decoder's own error.
            const auto decoded = BookmarkJson::decode(readFile(path));
            QVERIFY2(decoded, qPrintable(decoded.error));
            BookmarkStore store(path, clock);
            QVERIFY(store.setAsidePath().isEmpty());
            const int64_t total = store.totalItemCount();
            QVERIFY2(total == items || total == items + 1, qPrintable(QString::number(total)));
            const int64_t count = findNode(clicked, store.root())->item()->clickCount;
            // A lower count would mean that a save finished by an earlier child had been lost.
            QVERIFY(count >= lastCount);
            lastCount = count;
        }
        // Every child saved at least once before it was killed.
        QVERIFY2(lastCount >= runs, qPrintable(QString::number(lastCount)));
    }
};

REGISTER_TEST(StoreCrashTest, "store_crash")
#include "tst_store_crash.moc"
