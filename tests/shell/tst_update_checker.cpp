/*
 * Runs UpdateChecker against a real local HTTPS server, a preference file in a temporary folder
 * and a clock that moves only when told to. Two tables call the static functions isNewer and
 * evaluateManifest directly, so version and manifest rules are tested without a network. The other
 * tests build a checker on the shared preferences, clock and server, then look at the callback,
 * the stored stamp and the list of requests the server received. The server's certificate has to
 * be trusted once before the first fetch, and init gives each test row new preferences and a new
 * server.
 */
#include "HttpsTestServer.h"
#include "TestMain.h"

#include "BuildConfig.h"
#include "core/Preferences.h"
#include "core/Timestamp.h"
#include "shell/UpdateChecker.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Outcome = UpdateChecker::Outcome;
using Status = UpdateChecker::Outcome::Status;

// Lets a Status travel through the test tables, where addColumn and QFETCH pass values by
// metatype. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(UpdateChecker::Outcome::Status)

namespace {

// The preference that holds the time of the last answer, in Unix seconds; the tests both plant and
// read it.
const QString key = QString::fromLatin1(UpdateChecker::lastCheckedKey);
const QString manifestPath = QStringLiteral("/zurazirovevev/version.json");

// Pastes both values in without JSON escaping, so they must hold no quotes or backslashes. For
// example, manifest("9", "") gives {"version":"9","url":""}.
QByteArray manifest(const QByteArray &version, const QByteArray &url) {
    return "{\"version\":\"" + version + "\",\"url\":\"" + url + "\"}";
}

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the folder that holds its file is removed.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<HttpsTestServer> m_server;
    // The quarter second is exact in binary, so the half-second step in dailyGate is not lost to
    // rounding, and a stamp cut to whole seconds would not match now(). init does not reset this
    // clock: advances carry over to later tests, which is why expectations use now() and not a
    // fixed number.
    FixedClock m_clock{Timestamp::fromUnixSeconds(1'700'000'000.25)};

    // The default running version 1.0 is older than the 2.0 that init serves, so a plain checker
    // finds an update.
    std::unique_ptr<UpdateChecker> checker(const QUrl &manifestURL,
                                           const QString &running = "1.0") {
        return std::make_unique<UpdateChecker>(*m_prefs, m_clock, manifestURL, running);
    }
    // Holds the current server's port, so its value changes with each init.
    QUrl releaseURL() const { return m_server->url("/rel/Zura.zip"); }
    double now() const { return m_clock.now().unixSeconds(); }

private slots:
    // Must come before any fetch, because the certificate is self-signed and a client would
    // otherwise refuse the connection. A failure here stops the whole class from running.
    void initTestCase() {
        QString error;
        QVERIFY2(HttpsTestServer::trustTestAuthority(&error), qPrintable(error));
    }

    // Runs before each table row. The rising number gives each row its own file (prefs1.conf,
    // prefs2.conf and so on), so no stamp leaks from one row to the next. The server has to be
    // started before the route is set, because the release address in the manifest needs the port
    // that start() obtains.
    void init() {
        static int n = 0;
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QString("prefs%1.conf").arg(++n)));
        m_server = std::make_unique<HttpsTestServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_server->route(manifestPath, {.body = manifest("2.0", releaseURL().toEncoded())});
    }

    void versionComparison_data() {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        // A missing piece counts as zero, so 1.2 is compared as 1.2.0 and the two are equal.
        QTest::newRow("zero padding") << "1.2.0"
                                      << "1.2" << false;
        // As text "10" sorts before "9"; as numbers the third piece decides, 10 over 9.
        QTest::newRow("numeric, not lexical") << "1.2.10"
                                              << "1.2.9" << true;
        // The first difference decides: 9 is below 10 in the second place, and the extra third
        // piece no longer matters.
        QTest::newRow("shorter but larger") << "1.9.9"
                                            << "1.10" << false;
        // "0-beta" is not a number and goes, leaving 2 against 1.9; the first piece settles it.
        QTest::newRow("suffix piece dropped") << "2.0-beta"
                                              << "1.9" << true;
        // Dropping "3-beta" leaves 1.2, which is padded to 1.2.0 and so ranks below 1.2.3. A
        // suffixed build is therefore not offered to someone running the plain one.
        QTest::newRow("suffix loses a position") << "1.2.3-beta"
                                                 << "1.2.3" << false;
        // Only the 0 remains of "rel2.0", which equals the running 0.
        QTest::newRow("letters drop the piece") << "rel2.0"
                                                << "0" << false;
        QTest::newRow("against no version") << "0.1"
                                            << "0" << true;
        QTest::newRow("empty pieces dropped") << "1..2"
                                              << "1.2" << false;
        // If " 3" were read as 3, this would be newer than 1.2; dropped, it leaves 1 against 1.2.
        QTest::newRow("blank is not a digit") << "1. 3"
                                              << "1.2" << false;
        QTest::newRow("plus sign allowed") << "1.+3"
                                           << "1.2" << true;
        // The expected result is the same whether -1 is kept as a number below zero or dropped.
        QTest::newRow("minus sign") << "1.-1"
                                    << "1" << false;
        QTest::newRow("sign alone dropped") << "1.+"
                                            << "1" << false;
        // A value clamped to the 64-bit maximum would count as newer; dropping the piece leaves 1
        // against 1.0, which are equal.
        QTest::newRow("out of 64-bit range dropped") << "1.99999999999999999999"
                                                     << "1.0" << false;
        // The two differ by one at the top of the range. Compared as doubles they would round to
        // the same value and the update would be missed.
        QTest::newRow("largest 64-bit") << "1.9223372036854775807"
                                        << "1.9223372036854775806" << true;
        QTest::newRow("smallest 64-bit") << "-9223372036854775808"
                                         << "-9223372036854775807" << false;
        // Read as a three, this digit would make 1.3 and beat 1.0; only ASCII digits may count.
        QTest::newRow("non-ASCII digit dropped") << QString::fromUtf8("1.\u0663") << "1.0" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("equal") << "3.1.4"
                               << "3.1.4" << false;
    }
    void versionComparison() {
        QFETCH(QString, manifest);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(manifest, running), newer);
    }

    void manifestParsing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("running");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("url");
        const QString a = "https://h/a.zip", b = "https://h/b.zip";
        // The table takes x86_64 as the architecture of the build under test. Its entry wins over
        // the top-level url, so a is expected and not b.
        QTest::newRow("architecture entry first")
            << QByteArray("{\"version\":\"9\",\"x86_64\":{\"url\":\"https://h/a.zip\"},"
                          "\"url\":\"https://h/b.zip\"}")
            << "1.0" << Status::updateAvailable << a;
        // This row and the next two have an architecture entry that yields no usable text url;
        // each falls back to the top-level address instead of failing.
        QTest::newRow("architecture entry without url")
            << QByteArray("{\"version\":\"9\",\"x86_64\":{},\"url\":\"https://h/b.zip\"}") << "1.0"
            << Status::updateAvailable << b;
        QTest::newRow("architecture entry not an object")
            << QByteArray("{\"version\":\"9\",\"x86_64\":\"https://h/a.zip\","
                          "\"url\":\"https://h/b.zip\"}")
            << "1.0" << Status::updateAvailable << b;
        QTest::newRow("architecture url not text")
            << QByteArray("{\"version\":\"9\",\"x86_64\":{\"url\":5},\"url\":\"https://h/b.zip\"}")
            << "1.0" << Status::updateAvailable << b;
        QTest::newRow("other architecture ignored")
            << QByteArray("{\"version\":\"9\",\"arm64\":{\"url\":\"https://h/a.zip\"},"
                          "\"url\":\"https://h/b.zip\"}")
            << "1.0" << Status::updateAvailable << b;
        QTest::newRow("extra keys ignored")
            << QByteArray("{\"notes\":[1],\"version\":\"9\",\"url\":\"https://h/b.zip\"}") << "1.0"
            << Status::updateAvailable << b;
        // An empty running version has no pieces and compares as zero, so even 0.1 is newer.
        QTest::newRow("no version in the running build")
            << manifest("0.1", "https://h/b.zip") << "" << Status::updateAvailable << b;
        // 1.0.0 equals 1.0 after padding. The url column is empty because it is not compared when
        // no update is returned.
        QTest::newRow("same version")
            << manifest("1.0.0", "https://h/b.zip") << "1.0" << Status::upToDate << "";
        QTest::newRow("older version")
            << manifest("0.9", "https://h/b.zip") << "1.0" << Status::upToDate << "";
        // The version is newer, but without an address there is nothing to offer, so the result is
        // a failure and not "up to date".
        QTest::newRow("no url anywhere")
            << QByteArray("{\"version\":\"9\"}") << "1.0" << Status::failed << "";
        QTest::newRow("empty url") << manifest("9", "") << "1.0" << Status::failed << "";
        // From here to the unparsable address, a newer version comes with a release address that
        // is not https with a valid host, and each is refused.
        QTest::newRow("plain http release")
            << manifest("9", "http://h/b.zip") << "1.0" << Status::failed << "";
        QTest::newRow("relative release") << manifest("9", "abc") << "1.0" << Status::failed << "";
        QTest::newRow("file release")
            << manifest("9", "file:///x.zip") << "1.0" << Status::failed << "";
        QTest::newRow("https without host")
            << manifest("9", "https:///x.zip") << "1.0" << Status::failed << "";
        QTest::newRow("unparsable address")
            << manifest("9", "https://exa mple.com/x.zip") << "1.0" << Status::failed << "";
        // A JSON number is not converted to text: 9 fails where "9" is accepted.
        QTest::newRow("version not text")
            << QByteArray("{\"version\":9,\"url\":\"https://h/b.zip\"}") << "1.0" << Status::failed
            << "";
        QTest::newRow("array") << QByteArray("[1,2]") << "1.0" << Status::failed << "";
        QTest::newRow("not json") << QByteArray("not json") << "1.0" << Status::failed << "";
        QTest::newRow("empty body") << QByteArray() << "1.0" << Status::failed << "";
    }
    void manifestParsing() {
        QFETCH(QByteArray, body);
        QFETCH(QString, running);
        QFETCH(Status, status);
        QFETCH(QString, url);
        const Outcome outcome = UpdateChecker::evaluateManifest(body, running);
        QCOMPARE(outcome.status, status);
        // An update is present exactly when the status says so, which covers both directions in
        // one check.
        QCOMPARE(outcome.update.has_value(), status == Status::updateAvailable);
        if (outcome.update) {
            QCOMPARE(outcome.update->releaseURL, QUrl(url));
            // Just one row that yields an update carries 0.1; the others that get here carry 9.
            QCOMPARE(outcome.update->version, body.contains("\"0.1\"") ? "0.1" : "9");
        }
    }

    // Only inspects the built-in address and sends nothing. QUrl keeps hosts in lower case, so
    // updateHost has to be written that way to match.
    void manifestAddress() {
        const QUrl url = UpdateChecker::defaultManifestURL();
        QCOMPARE(url.scheme(), "https");
        QCOMPARE(url.host(), QString::fromUtf8(BuildConfig::updateHost));
        QCOMPARE(url.path(), manifestPath);
    }

    // The gate: strictly more than a day since the last answer fetches; otherwise
    // the callback gets nothing before checkIfNeeded returns, and nothing is sent.
    void dailyGate_data() {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("due");
        QTest::newRow("never checked") << false << 0.0 << true;
        QTest::newRow("exactly a day") << true << 86400.0 << false;
        QTest::newRow("half a second more") << true << 86400.5 << true;
        QTest::newRow("an hour ago") << true << 3600.0 << false;
        // A negative age puts the stamp ten seconds ahead of the clock. The elapsed time is then
        // -10, which is not more than a day, so no fetch is due.
        QTest::newRow("stamp in the future") << true << -10.0 << false;
    }
    void dailyGate() {
        QFETCH(bool, stamped);
        QFETCH(double, age);
        QFETCH(bool, due);
        // Without a stamp the key stays absent, and the row's age is unused.
        if (stamped)
            m_prefs->set(key, now() - age);
        auto c = checker(m_server->url(manifestPath));

        bool called = false;
        std::optional<UpdateInfo> got;
        c->checkIfNeeded([&](std::optional<UpdateInfo> info) {
            called = true;
            got = info;
        });
        // The callback must already have run here, with no event loop turn in between. The exact
        // request list below then proves that the gated call sent nothing, as a stray request
        // would add a second entry.
        if (!due) {
            QVERIFY(called);
            QVERIFY(!got);
            // A manual check afterwards is the only request the server sees.
            bool manualDone = false;
            c->checkNow([&](const Outcome &) { manualDone = true; });
            QTRY_VERIFY(manualDone);
            QCOMPARE(m_server->requests(), QStringList{manifestPath});
            return;
        }
        // The test server lives in this thread, so no answer can arrive until QTRY_VERIFY runs the
        // event loop.
        QVERIFY(!called);
        QTRY_VERIFY(called);
        // The extra parentheses keep the macro from splitting the braces at their comma.
        QCOMPARE(got, (UpdateInfo{.version = "2.0", .releaseURL = releaseURL()}));
        QCOMPARE(m_prefs->number(key), now());
    }

    // Every answer stamps the preference first, and a manual check tells a
    // failure from "up to date".
    void answers_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("status");
        // RELEASE stands for the test server's release address.
        QTest::newRow("newer release")
            << 200 << manifest("2.0", "RELEASE") << Status::updateAvailable;
        // The body decides, not the HTTP status: a valid manifest counts even when it arrives with
        // a 404.
        QTest::newRow("manifest in a 404 page")
            << 404 << manifest("2.0", "RELEASE") << Status::updateAvailable;
        QTest::newRow("same version") << 200 << manifest("1.0", "RELEASE") << Status::upToDate;
        QTest::newRow("html error page")
            << 404 << QByteArray("<html>gone</html>") << Status::failed;
        QTest::newRow("server error, not json") << 500 << QByteArray("oops") << Status::failed;
    }
    void answers() {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(Status, status);
        // The address is filled in here because the table is built before init starts this row's
        // server, when its port is not yet known.
        body.replace("RELEASE", releaseURL().toEncoded());
        m_server->route(manifestPath, {.status = httpStatus, .body = body});
        auto c = checker(m_server->url(manifestPath));

        std::optional<Outcome> got;
        c->checkNow([&](const Outcome &o) { got = o; });
        QVERIFY(!got);
        QTRY_VERIFY(got);
        QCOMPARE(got->status, status);
        // Holds for the failed rows too: a bad answer still counts as the day's check.
        QCOMPARE(m_prefs->number(key), now());

        // The automatic path gets the same answer as a plain optional.
        m_clock.advance(UpdateChecker::checkInterval + 1);
        // The outer optional records that the callback ran, the inner one is its answer. One level
        // could not tell "no update" from "not called yet".
        std::optional<std::optional<UpdateInfo>> automatic;
        c->checkIfNeeded([&](std::optional<UpdateInfo> info) { automatic = info; });
        QTRY_VERIFY(automatic);
        // Failed and up to date both arrive here as an empty inner optional.
        QCOMPARE(*automatic, got->update);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void transportFailureIsStamped() {
        // Listening on port 0 obtains a free port; closing it again leaves an address where the
        // connection is refused. The address is still https with a host, so it passes the check
        // that unusableManifestAddress covers and fails only on the network.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        QUrl url = m_server->url(manifestPath);
        url.setPort(closed.serverPort());
        closed.close();
        auto c = checker(url);

        std::optional<Outcome> got;
        c->checkNow([&](const Outcome &o) { got = o; });
        QTRY_VERIFY(got);
        QCOMPARE(got->status, Status::failed);
        // A failed connection is stamped, so the automatic check waits out the interval before it
        // tries again.
        QCOMPARE(m_prefs->number(key), now());
    }

    // An address that is not https with a host fails at once: no request, no stamp.
    void unusableManifestAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("no host (empty build setting)") << "https:///zurazirovevev/version.json";
        QTest::newRow("plain http") << "http://127.0.0.1/zurazirovevev/version.json";
        QTest::newRow("empty") << "";
    }
    void unusableManifestAddress() {
        QFETCH(QString, address);
        auto c = checker(QUrl(address));
        std::optional<Outcome> got;
        c->checkNow([&](const Outcome &o) { got = o; });
        // A plain QVERIFY, since the callback has to run inside checkNow itself.
        QVERIFY(got);
        QCOMPARE(got->status, Status::failed);

        // Moves past the interval so that the empty answer below cannot come from the daily gate.
        m_clock.advance(UpdateChecker::checkInterval + 1);
        bool called = false;
        c->checkIfNeeded([&](std::optional<UpdateInfo> info) {
            called = true;
            // Inside a lambda, QVERIFY returns only from the lambda, but the failure is still
            // recorded for the test.
            QVERIFY(!info);
        });
        QVERIFY(called);
        QVERIFY(!m_prefs->contains(key));
    }
};

REGISTER_TEST(UpdateCheckerTest, "update_checker")
#include "tst_update_checker.moc"
