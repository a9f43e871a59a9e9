#include "BusService.h"
#include "PrivateBus.h"
#include "TestMain.h"
#include "helper_processes.h"

#include "platform/Workspace.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace TestProcesses;

// A file manager on the bus that only records what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &startupId) {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

class WorkspaceTest : public QObject {
    Q_OBJECT

private slots:
    // With a file manager on the bus, it is asked to show the item itself, by a
    // fully encoded URI; without one, xdg-open opens the folder that holds it
    // (for a folder too), and when that fails the caller is told.
    void reveal_data() {
        QTest::addColumn<QString>("item");    // under the test folder; "/" at the end: a folder
        QTest::addColumn<QString>("desktop"); // "file manager", "bus only", "no bus"
        QTest::addColumn<int>("opener");      // xdg-open's exit status; -1: none installed
        QTest::addColumn<QString>("uri");     // what ShowItems gets, after the folder's URI
        QTest::addColumn<QString>("opened");  // what xdg-open gets, under the test folder
        QTest::addColumn<bool>("told");       // noFileManager called
        const QString none;
        QTest::newRow("file, file manager")
            << "a/notes.txt"
            << "file manager" << 0 << "/a/notes.txt" << none << false;
        QTest::newRow("folder, file manager") << "a/b/"
                                              << "file manager" << 0 << "/a/b" << none << false;
        QTest::newRow("blank, accents and #, fully encoded")
            << QString::fromUtf8("a/r\u00e9sum\u00e9 #1.txt") << "file manager" << 0
            << "/a/r%C3%A9sum%C3%A9%20%231.txt" << none << false;
        QTest::newRow("file, no file manager") << "a/notes.txt"
                                               << "bus only" << 0 << none << "/a" << false;
        QTest::newRow("folder, no file manager") << "a/b/"
                                                 << "bus only" << 0 << none << "/a" << false;
        QTest::newRow("folder, no bus") << "a/b/"
                                        << "no bus" << 0 << none << "/a" << false;
        QTest::newRow("xdg-open finds no handler") << "a/b/"
                                                   << "bus only" << 3 << none << "/a" << true;
        QTest::newRow("xdg-open fails, no bus") << "a/notes.txt"
                                                << "no bus" << 4 << none << "/a" << true;
        QTest::newRow("no xdg-open") << "a/notes.txt"
                                     << "bus only" << -1 << none << none << true;
    }
    void reveal() {
        QFETCH(QString, item);
        QFETCH(QString, desktop);
        QFETCH(int, opener);
        QFETCH(QString, uri);
        QFETCH(QString, opened);
        QFETCH(bool, told);

        QTemporaryDir dir;
        const QString root = dir.filePath("files");
        const QString bin = dir.filePath("bin");
        const QString log = dir.filePath("log");
        for (const QString &d : {root + "/a/b", bin, log})
            QVERIFY(QDir().mkpath(d));
        const QString path = root + '/' + item;
        if (!item.endsWith('/'))
            QVERIFY(writeFile(path, "x"));
        if (opener >= 0)
            QVERIFY(writeScript(bin + "/xdg-open", QString("printf '%s\\0' \"$@\" > '%1/args'\n"
                                                           "touch '%1/done'\nexit %2\n")
                                                       .arg(log)
                                                       .arg(opener)));
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.errorString()));
        // Only our xdg-open, and the shell and tools it needs; or none at all.
        EnvironmentGuard pathVar("PATH", (opener < 0 ? bin : bin + ":/usr/bin:/bin").toUtf8());
        FakeFileManager manager;
        QDBusConnection managerConnection = bus.connect("file manager");
        if (desktop == u"file manager")
            QVERIFY(publishService(managerConnection, "org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1", &manager,
                                   QDBusConnection::ExportAllSlots));
        const QDBusConnection client = desktop == u"no bus"
                                           ? QDBusConnection(QStringLiteral("not connected"))
                                           : bus.connect("us");

        QObject context;
        int calls = 0;
        Workspace::revealInFileManager(path, client, &context, [&] { ++calls; });
        QCOMPARE(calls, 0); // never before the call returns

        if (!uri.isEmpty()) {
            QTRY_COMPARE(manager.shown.size(), 1);
            QCOMPARE(manager.shown.first(),
                     QStringList{QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded) + uri});
        }
        if (!opened.isEmpty()) {
            QTRY_VERIFY(QFile::exists(log + "/done"));
            QCOMPARE(readWords(log + "/args"), QStringList{root + opened});
        }
        if (told) {
            QTRY_COMPARE(calls, 1);
        }
        // Whatever was to come has come by now.
        QTest::qWait(300);
        QCOMPARE(calls, told ? 1 : 0);
        QCOMPARE(manager.shown.size(), uri.isEmpty() ? 0 : 1);
        QCOMPARE(QFile::exists(log + "/done"), !opened.isEmpty());
    }

    // A caller that has gone by the time the answer comes is not called.
    void goneCallerIsNotTold() {
        QTemporaryDir dir;
        EnvironmentGuard pathVar("PATH", dir.filePath("bin").toUtf8());
        int calls = 0;
        {
            QObject context;
            Workspace::revealInFileManager(dir.path(), QDBusConnection(QStringLiteral("none")),
                                           &context, [&] { ++calls; });
        }
        QTest::qWait(100);
        QCOMPARE(calls, 0);
    }
};

REGISTER_TEST(WorkspaceTest, "workspace")
#include "tst_workspace.moc"
