#include "TestMain.h"

#include "core/BookmarkStore.h"
#include "core/Timestamp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A program on PATH that prints `output` and exits with `status`.
void writeTool(const QString &dir, const QString &name, const QByteArray &output, int status) {
    QFile file(dir + u'/' + name);
    // A failed check here returns from this helper only; the calling test goes on, with the
    // failure recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The output sits between single quotes in the script, so it must not contain one.
    file.write("#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + QByteArray::number(status) +
               "\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner));
}

} // namespace

class LocalIpTest : public QObject {
    Q_OBJECT

    FixedClock m_clock{Timestamp{730000000.0}};
    QString m_command;

    // An exit code of -1 with no output means that zsh did not finish in time or did not start.
    struct Run {
        QString output;
        int exitCode = -1;
    };

    // As the application runs a silent bookmark: the real zsh, output and errors together.
    Run run(const QString &path) {
        QProcess zsh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty path keeps the PATH that the test itself was started with.
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path);
        zsh.setProcessEnvironment(env);
        // With both channels merged, an expected empty output also proves that nothing was written
        // to standard error.
        zsh.setProcessChannelMode(QProcess::MergedChannels);
        zsh.start(QStringLiteral("/bin/zsh"), {QStringLiteral("-lc"), m_command});
        if (!zsh.waitForFinished(10000)) {
            // The second wait lets the killed process end before the QProcess is destroyed.
            zsh.kill();
            zsh.waitForFinished();
            return {};
        }
        return {QString::fromLocal8Bit(zsh.readAll()), zsh.exitCode()};
    }

private slots:
    void initTestCase() {
        QTemporaryDir dir;
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")), m_clock);
        // The command is found by position, second root entry and then first child, so the name is
        // checked below in case the defaults are reordered.
        const BookmarkFolder *system = store.root().at(1).folder();
        QVERIFY(system);
        const BookmarkItem *localIp = system->children.at(0).item();
        QVERIFY(localIp);
        QCOMPARE(localIp->name, QStringLiteral("Local IP"));
        m_command = localIp->command;
    }

    void printsThePrimaryAddressHere() {
        const Run result = run(QString());
        // A machine without any IPv4 address fails quietly; any other prints one.
        if (result.exitCode != 0) {
            QCOMPARE(result.output, QString());
            return;
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+\\n$"))
                     .match(result.output)
                     .hasMatch(),
                 qPrintable(result.output));
    }

    void readsTheToolsOutput_data() {
        QTest::addColumn<QByteArray>("route"); // what `ip` prints; empty: no `ip` at all
        QTest::addColumn<int>("routeStatus");
        QTest::addColumn<QByteArray>("hostAddresses"); // what `hostname -I` prints
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the route's source address")
            << QByteArray("1.1.1.1 via 10.0.0.1 dev wlan0 src 10.0.0.23 uid 1000 \\n    cache \\n")
            << 0 << QByteArray("10.0.0.23 192.168.5.1 fd00::2 \\n") << "10.0.0.23\n"
            << 0;
        QTest::newRow("no route: the first IPv4 address of the host")
            << QByteArray("RTNETLINK answers: Network is unreachable\\n") << 2
            << QByteArray("fd00::2 172.16.0.9 10.1.1.1 \\n") << "172.16.0.9\n"
            << 0;
        QTest::newRow("no ip program")
            << QByteArray() << 0 << QByteArray("10.1.2.3 \\n") << "10.1.2.3\n"
            << 0;
        QTest::newRow("no address at all: fails, says nothing")
            << QByteArray("RTNETLINK answers: Network is unreachable\\n") << 2 << QByteArray("\\n")
            << "" << 1;
    }
    void readsTheToolsOutput() {
        QFETCH(QByteArray, route);
        QFETCH(int, routeStatus);
        QFETCH(QByteArray, hostAddresses);
        QFETCH(QString, expected);
        QFETCH(int, exitCode);
        QTemporaryDir tools;
        if (!route.isEmpty())
            writeTool(tools.path(), QStringLiteral("ip"), route, routeStatus);
        writeTool(tools.path(), QStringLiteral("hostname"), hostAddresses, 0);
        // The real grep and tr beside them, and nothing else: never the machine's ip.
        for (const QString &tool : {QStringLiteral("grep"), QStringLiteral("tr")})
            QVERIFY(QFile::link(QStandardPaths::findExecutable(tool), tools.path() + u'/' + tool));
        // zsh and the scripts' sh are started by absolute path, so they need no entry in this
        // directory.
        const Run result = run(tools.path());
        QCOMPARE(result.output, expected);
        QCOMPARE(result.exitCode, exitCode);
    }
};

REGISTER_TEST(LocalIpTest, "local_ip")
#include "tst_local_ip.moc"
