#include "TestMain.h"
#include "helper_tree.h"

#include "core/BookmarkStore.h"
#include "core/ExecHistoryStore.h"
#include "core/StoreFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace TreeText;

namespace {

const FixedClock kClock{Timestamp{730000000.5}};

// A child's own verdicts; any other exit code is the wrapper (unshare, setpriv)
// failing to set the child up.
constexpr int kChildFailed = 3;
constexpr int kChildCannotRun = 77;

ExecRecord record(const QString &name) {
    return {.id = QUuid::createUuid(),
            .bookmarkName = name,
            .bookmarkIcon = "terminal",
            .command = "echo " + name,
            .output = "out " + name,
            .exitCode = 0,
            .executedAt = Timestamp{1000}};
}

QStringList names(const ExecRecordList &records) {
    QStringList out;
    for (const auto &r : records)
        out << r.bookmarkName;
    return out;
}

// Files in `dir` other than those named: a save must leave no temporary file.
QStringList strayFiles(const QString &dir, const QStringList &expected) {
    QStringList stray;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!expected.contains(name))
            stray << name;
    return stray;
}

// Fills the file system holding `path` until a write fails for lack of space.
bool fillDisk(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'x');
    bool full = false;
    for (int i = 0; i < 1 << 20 && !full; ++i) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        full = n < 0 && errno == ENOSPC;
        if (n >= 0 && n < chunk.size()) {
            // The last few bytes: one more write fails.
            const ssize_t more = ::write(fd, chunk.constData(), 1);
            full = more < 0 && errno == ENOSPC;
        }
    }
    ::close(fd);
    return full;
}

// What a failed save of each store must look like, whatever made it fail: the
// old file exactly as it was, the change kept in memory and no file left over;
// once writing works again, the next change saves everything.
// `failWrites(true)` makes writes fail, `failWrites(false)` lets them succeed.
// Returns what went wrong, or nothing.
QString checkFailedSaves(const QString &dir, const std::function<bool(bool)> &failWrites) {
    QStringList problems;
    auto expect = [&](bool ok, const QString &what) {
        if (!ok)
            problems << what;
    };

    const QString treePath = dir + "/bookmarks.json";
    {
        BookmarkStore store(treePath, kClock);
        store.insert(BookmarkItem{.id = idFor("A"), .name = "A", .command = "echo a"});
        const QByteArray before = readFile(treePath);
        expect(before.size() > 500, "no first bookmark file");
        expect(failWrites(true), "could not make writes fail");
        store.insert(BookmarkItem{.id = idFor("B"), .name = QString(5000, u'b')});
        expect(readFile(treePath) == before, "bookmark file changed by a failed save");
        expect(store.totalItemCount() == 7, "edit lost from memory");
        expect(strayFiles(dir, {"bookmarks.json", "filler"}).isEmpty(),
               "left over: " + strayFiles(dir, {"bookmarks.json", "filler"}).join(' '));
        expect(failWrites(false), "could not make writes work");
        store.recordClick(idFor("A"));
        expect(BookmarkStore(treePath, kClock).root() == store.root(),
               "bookmarks not saved once writing works");
    }

    const QString historyPath = dir + "/exec_history.json";
    {
        ExecHistoryStore history(historyPath, kClock);
        history.add(record("first"));
        const QByteArray before = readFile(historyPath);
        expect(before.contains("first"), "no first history file");
        expect(failWrites(true), "could not make writes fail");
        history.add(record(QString(5000, u's')));
        expect(readFile(historyPath) == before, "history file changed by a failed save");
        expect(history.records().size() == 2, "record lost from memory");
        expect(failWrites(false), "could not make writes work");
        history.add(record("third"));
        expect(names(ExecHistoryStore(historyPath, kClock).records()) == names(history.records()),
               "history not saved once writing works");
    }
    return problems.join("; ");
}

// In a mount namespace of its own (the parent starts it under unshare -m): a
// small file system at `args[0]`, really filled up.
int fullDiskChild(const QStringList &args) {
    const QString dir = args.value(0);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k") != 0) {
        std::fputs("cannot mount\n", stderr);
        return kChildCannotRun;
    }
    const QString filler = dir + "/filler";
    const QString problems = checkFailedSaves(dir, [&](bool fail) {
        if (fail)
            return fillDisk(filler);
        return QFile::remove(filler);
    });
    std::fputs(qPrintable(problems), stdout);
    return problems.isEmpty() ? 0 : kChildFailed;
}

// What a store does with a file it cannot open (no permission): the default in
// memory, and the file set aside whole before the first save.
QString checkUnopenableFileIsKept(const QString &dir) {
    const QString path = dir + "/bookmarks.json";
    if (!writeTree(path, "A B"))
        return "cannot write the file";
    const QByteArray before = readFile(path);
    if (!QFile::setPermissions(path, QFileDevice::Permissions()))
        return "cannot take the permissions away";
    if (!readFile(path).isEmpty())
        return "the file can still be read";
    BookmarkStore store(path, kClock);
    if (store.totalItemCount() != 5)
        return "not the default tree";
    store.recordClick(idFor("A"));
    if (store.setAsidePath().isEmpty())
        return "nothing set aside";
    QFile::setPermissions(store.setAsidePath(), QFileDevice::ReadOwner);
    if (readFile(store.setAsidePath()) != before)
        return "the file set aside is not the old file";
    if (BookmarkStore(path, kClock).root() != store.root())
        return "the new file is not the tree";
    return {};
}

int unopenableChild(const QStringList &args) {
    const QString problem = checkUnopenableFileIsKept(args.value(0));
    std::fputs(qPrintable(problem), stdout);
    return problem.isEmpty() ? 0 : kChildFailed;
}

struct ChildRun {
    int exitCode = -1;
    QString output;
};

// Runs a child mode of this test program under `wrapper` (a program and its
// arguments), and waits for it.
ChildRun runChild(const QStringList &wrapper, const char *child, const QStringList &args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(wrapper.first(), wrapper.mid(1) +
                                       QStringList{QCoreApplication::applicationFilePath()} +
                                       TestRegistry::childArguments(child, args));
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// A device node of the test's own in `dir`, made once, that reads like /dev/zero:
// the test never links to a system file as root, so that no fault of the store can
// replace one. A plain user, who cannot make one, may link to /dev/zero, which it
// cannot replace.
std::optional<QString> deviceToLinkTo(const QString &dir) {
    if (geteuid() != 0)
        return QString("/dev/zero");
    const QString path = dir + "/zero";
    if (QFileInfo(path).exists())
        return path;
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
        return std::nullopt;
    return path;
}

} // namespace

REGISTER_CHILD(full_disk, "full_disk", fullDiskChild)
REGISTER_CHILD(unopenable, "unopenable", unopenableChild)

class StoreFilesTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        StoreFile::setWriteHookForTesting({});
        StoreFile::setSyncHookForTesting({});
    }

    void fullDiskLeavesTheOldFile() {
        if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("mounting a small file system needs root and unshare");
        QTemporaryDir dir;
        const ChildRun run = runChild({"unshare", "-m"}, "full_disk", {dir.path()});
        if (run.exitCode != 0 && run.exitCode != kChildFailed && run.exitCode != -1)
            QSKIP("no private file system can be mounted here");
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    }

    void failedWriteLeavesTheOldFile_data() {
        // Bytes the failing write takes: -1, or half; or all of them, and then the
        // data does not reach the disk.
        QTest::addColumn<int>("accepted");
        QTest::newRow("write refused") << -1;
        QTest::newRow("write cut short") << 0;
        QTest::newRow("sync to the disk fails") << 1;
    }
    void failedWriteLeavesTheOldFile() {
        QFETCH(int, accepted);
        QTemporaryDir dir;
        const QString problems = checkFailedSaves(dir.path(), [&](bool fail) {
            StoreFile::setWriteHookForTesting({});
            StoreFile::setSyncHookForTesting({});
            if (!fail)
                return true;
            if (accepted > 0)
                StoreFile::setSyncHookForTesting([] { return false; });
            else
                StoreFile::setWriteHookForTesting([accepted](const char *, qint64 size) {
                    return accepted < 0 ? qint64(-1) : size / 2;
                });
            return true;
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void unopenableFileIsKept() {
        QTemporaryDir dir;
        if (geteuid() != 0) {
            const QString problem = checkUnopenableFileIsKept(dir.path());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        // Root reads any file: the case runs as a plain user, in a folder it owns.
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv is needed to run as a plain user");
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534) == 0);
        const ChildRun run = runChild(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"},
            "unopenable", {dir.path()});
        if (run.exitCode != 0 && run.exitCode != kChildFailed && run.exitCode != -1)
            QSKIP("cannot run as a plain user here");
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    }

    // Only a regular file is read; a pipe or a device is unreadable, and reading
    // it neither blocks nor runs without end.
    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "fifo";
        QTest::newRow("link to a device") << "zero";
        QTest::newRow("too large") << "large";
    }
    void onlyRegularFilesAreRead() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        for (const QString name : {"bookmarks.json", "exec_history.json"}) {
            const QString path = dir.filePath(name);
            if (kind == u"fifo") {
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } else if (kind == u"zero") {
                const std::optional<QString> device = deviceToLinkTo(dir.path());
                if (!device)
                    QSKIP("no device of its own can be made here");
                QVERIFY(QFile::link(*device, path));
            } else {
                QFile large(path);
                QVERIFY(large.open(QIODevice::WriteOnly));
                QVERIFY(large.write("[]") == 2);
                QVERIFY(large.resize(StoreFile::maxFileBytes + 1)); // sparse
            }
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(StoreFile(dir.filePath("bookmarks.json"), kClock).read().state,
                 StoreFile::State::unreadable);
        BookmarkStore store(dir.filePath("bookmarks.json"), kClock);
        ExecHistoryStore history(dir.filePath("exec_history.json"), kClock);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(store.totalItemCount(), 5);
        QVERIFY(history.records().isEmpty());

        // Set aside as found (the pipe, the link), and a regular file in its place.
        store.recordClick(store.root().at(0).folder()->children.at(0).id());
        history.add(record("r"));
        for (const QString &aside : {store.setAsidePath(), history.setAsidePath()}) {
            QVERIFY(!aside.isEmpty());
            const QFileInfo info(aside);
            QCOMPARE(info.isSymLink(), kind == u"zero");
            if (kind == u"large")
                QCOMPARE(info.size(), StoreFile::maxFileBytes + 1);
        }
        QCOMPARE(BookmarkStore(dir.filePath("bookmarks.json"), kClock).root(), store.root());
        QCOMPARE(ExecHistoryStore(dir.filePath("exec_history.json"), kClock).records().size(), 1);
    }

    // Whatever is at the path, or at the end of its links, if it is not a regular
    // file it is not replaced, even when nothing set it aside first.
    void onlyRegularFilesAreReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "fifo";
        QTest::newRow("link to a pipe") << "link to fifo";
        QTest::newRow("link to a folder") << "link to folder";
        QTest::newRow("device") << "device";
        QTest::newRow("link to a device") << "link to device";
    }
    void onlyRegularFilesAreReplaced() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("bookmarks.json");
        const bool linked = kind.startsWith(u"link to ");
        QString target = linked ? dir.filePath("target") : path;
        if (kind.endsWith(u"fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else if (kind.endsWith(u"folder")) {
            QVERIFY(QDir().mkdir(target));
        } else {
            if (!linked && geteuid() != 0)
                QSKIP("only root can make a device");
            const std::optional<QString> device = deviceToLinkTo(dir.path());
            if (!device)
                QSKIP("no device of its own can be made here");
            if (linked)
                target = *device;
            else
                QVERIFY(QFile::rename(*device, target));
        }
        if (linked)
            QVERIFY(QFile::link(target, path));
        const QByteArray targetName = QFile::encodeName(target);
        struct stat before {};
        QCOMPARE(::lstat(targetName.constData(), &before), 0);
        const QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);

        StoreFile file(path, kClock);
        QVERIFY(!file.write("[]"));
        struct stat after {};
        QCOMPARE(::lstat(targetName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(QFileInfo(path).isSymLink(), linked);
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            entries);
    }

    void readStates() {
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QCOMPARE(StoreFile(path, kClock).read().state, StoreFile::State::missing);
        QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        QCOMPARE(StoreFile(path, kClock).read().state, StoreFile::State::unreadable);
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, "[1]"));
        const auto contents = StoreFile(path, kClock).read();
        QCOMPARE(contents.state, StoreFile::State::read);
        QCOMPARE(contents.bytes, QByteArray("[1]"));
        QVERIFY(writeFile(path, QByteArray()));
        QCOMPARE(StoreFile(path, kClock).read().state, StoreFile::State::read);
    }
};

REGISTER_TEST(StoreFilesTest, "store_files")
#include "tst_store_files.moc"
