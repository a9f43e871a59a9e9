/*
 * Drives AutoUpdater against a local HTTPS server and real bundles in a temporary folder, from the
 * first download report to the swap made by the install script. The fixture gives the updater
 * callbacks that record the launch and the quit, so a test can inspect the script and then run it
 * itself. Most of the shared state is rebuilt by init() before each test and data row, while the
 * signing keys are made once. The updater works through the event loop, so tests start an install
 * and then poll for the quit or the failure. Signature checking and address building are also
 * tested directly.
 */
#include "HttpsTestServer.h"
#include "TestMain.h"
#include "helper_update.h"

#include "shell/AppDelegate.h"
#include "shell/AutoUpdater.h"
#include "shell/UpdateSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace UpdateFixtures;
using State = AutoUpdater::State;
using Kind = AutoUpdater::State::Kind;

namespace {

// sigPath has to stay the address that AutoUpdater::signatureURL derives from zipPath, or the
// updater would ask for a path that serveRelease does not route.
const QString zipPath = QStringLiteral("/rel/Zura.zip");
const QString sigPath = QStringLiteral("/rel/Zura.zip.sig");

// Hidden entries are listed too, so a leftover dot file fails a comparison. Sorting by name lets
// callers compare with a fixed list. A folder that does not exist gives an empty list as well.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Turns states into text as kind:fraction:message, each followed by a blank, so that two sequences
// compare in one QCOMPARE and a mismatch prints readably.
QByteArray describe(const std::vector<State> &states) {
    QByteArray text;
    for (const State &s : states)
        text += QByteArray::number(int(s.kind)) + ':' + QByteArray::number(s.fraction) + ':' +
                s.message.toUtf8() + ' ';
    return text;
}

// Files this process writes may grow to `bytes` while the guard lives; a write past
// that fails with EFBIG, as on a full disk, instead of ending the process.
class FileSizeLimit {
public:
    // The old limit is read first because its hard value is carried over: lowering just the soft
    // value lets an unprivileged process raise it again later. The signal is ignored before the
    // limit drops, since the default action of SIGXFSZ ends the process. Child processes started
    // meanwhile inherit the limit.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in the opposite order: the limit goes up before the old handler returns, so no write
    // can meet the low limit with the default action in force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// The same bytes on each run, despite the name: every index is multiplied, shifted and cut to its
// low 8 bits. Index 0 gives 0; index 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests, taking the rows for a test from the slot of the same
// name with _data added. The helpers above the slots are ordinary methods, so they are not run by
// themselves.
class AutoUpdaterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_keys;
    // m_key signs the releases and its public half is what updater() configures. m_otherKey is
    // just as well formed but unknown to the updater, for the rows where the signer must be
    // refused.
    SigningKey m_key, m_otherKey;
    std::unique_ptr<QTemporaryDir> m_sandbox;
    std::unique_ptr<HttpsTestServer> m_server;
    // The folder holding the installed bundle, that bundle, and the folder in which the updater
    // makes its work folders. All three lie inside m_sandbox and vanish with it.
    QString m_apps, m_current, m_tmp;

    // What the updater asked for instead of starting a process and quitting.
    QList<QStringList> m_launches;
    // Counts calls of the quit callback. Tests wait for it to reach 1 as the sign that an install
    // has handed over to the script.
    int m_quits = 0;
    // Filled by the observer that updater() sets. A test that stores another onStateChange stops
    // it from growing, which some tests use as a check.
    std::vector<State> m_states;

    // Builds an updater whose paths and callbacks point at the fixture. `adjust` runs after these
    // values are set and before construction, so it can override any of them. The callbacks
    // capture this fixture, and m_current and m_tmp are read here, so a test that changes those
    // must do it before the call.
    std::unique_ptr<AutoUpdater>
    updater(const std::function<void(AutoUpdater::Options &)> &adjust = {}) {
        AutoUpdater::Options o;
        o.executablePath = m_current + '/' + program;
        o.publicKey = m_key.publicKey;
        o.temporaryFolder = m_tmp;
        o.scriptDelaySeconds = 0;
        // Records the program followed by its arguments as one list, so the script path is at
        // index 1, and reports success without starting anything.
        o.startDetached = [this](const QString &program, const QStringList &args, QString *) {
            m_launches << (QStringList{program} + args);
            return true;
        };
        o.quit = [this] { ++m_quits; };
        if (adjust)
            adjust(o);
        auto u = std::make_unique<AutoUpdater>(o);
        u->onStateChange = [this](const State &s) { m_states.push_back(s); };
        return u;
    }

    // A release zip built from `entries` of a fresh folder that `make` fills.
    QByteArray buildZip(const std::function<bool(const QString &folder)> &make,
                        const QStringList &entries) {
        // The counter runs on across tests, giving release1, release2 and so on, so a test that
        // builds two zips in one sandbox does not mix their contents. A failure while filling or
        // packing the folder returns an empty array.
        static int n = 0;
        const QString folder = m_sandbox->filePath(QString("release%1").arg(++n));
        const QString zip = folder + ".zip";
        if (!QDir().mkpath(folder) || !make(folder) || !makeZip(folder, entries, zip))
            return {};
        return readFile(zip);
    }
    // The normal release: a bundle of version "new" with a 64 KiB file in a subfolder, so the
    // install has more to carry than the program and its VERSION.
    QByteArray goodZip() {
        return buildZip(
            [](const QString &f) {
                return makeBundle(f, "Zura.app", "new") &&
                       writeFile(f + "/Zura.app/share/payload", QByteArray(64 * 1024, 'p'));
            },
            {"Zura.app"});
    }
    // Signing works on a file, so the bytes go to disk first. The one file name is reused and
    // overwritten by the next call; a failed write gives nullopt.
    std::optional<QByteArray> signBytes(const QByteArray &zip, const SigningKey &key) {
        const QString path = m_sandbox->filePath("to-sign.zip");
        if (!writeFile(path, zip))
            return std::nullopt;
        return sign(key, path);
    }
    // A nullopt signature adds no route for sigPath, while an empty one is served as an empty
    // body. The "no signature" and "empty signature" rows depend on that difference.
    void serveRelease(const QByteArray &zip, const std::optional<QByteArray> &sig) {
        m_server->route(zipPath, {.body = zip});
        if (sig)
            m_server->route(sigPath, {.body = *sig});
    }
    // The state a failed attempt must leave behind: no script started, no quit, the old bundle
    // alone in its folder and no work folder. A failed check returns from this helper but not from
    // its caller, so call it as the last step of a test.
    void verifyNothingInstalled() {
        QVERIFY(m_launches.isEmpty());
        QCOMPARE(m_quits, 0);
        QCOMPARE(readFile(m_current + "/VERSION"), "old");
        QCOMPARE(entries(m_apps), QStringList{"Zura.app"});
        // Each attempt's folder goes with its failure.
        QCOMPARE(entries(m_tmp), QStringList{});
    }

private slots:
    // Runs once before the tests; a failure here makes Qt Test skip them. The test authority is
    // trusted first, as the updater's HTTPS requests to the local server depend on it.
    void initTestCase() {
        QString error;
        QVERIFY2(HttpsTestServer::trustTestAuthority(&error), qPrintable(error));
        auto key = makeSigningKey(m_keys.path(), "release");
        auto other = makeSigningKey(m_keys.path(), "other");
        QVERIFY(key && other);
        m_key = *key;
        m_otherKey = *other;
    }

    // Runs before each test and each data row. Replacing m_sandbox deletes the previous folder
    // with whatever the last test left in it.
    void init() {
        m_sandbox = std::make_unique<QTemporaryDir>();
        // The name holds blanks, a single quote and two command substitutions. An install script
        // that put this path in without proper quoting would break on it or run touch.
        m_apps = m_sandbox->filePath("apps it's $(touch X) `touch Y`");
        m_current = m_apps + "/Zura.app";
        m_tmp = m_sandbox->filePath("tmp");
        QVERIFY(makeBundle(m_apps, "Zura.app", "old"));
        QVERIFY(QDir().mkpath(m_tmp));
        m_server = std::make_unique<HttpsTestServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // One test object serves every row, so the records of the previous run have to be emptied
        // by hand.
        m_launches.clear();
        m_quits = 0;
        m_states.clear();
    }

    void signatureCheck_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("flipAt"); // -1: the signature as made
        QTest::addColumn<QString>("keyKind");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << QByteArray("release") << -1 << "right" << true;
        QTest::newRow("one bit off") << QByteArray("release") << 10 << "right" << false;
        QTest::newRow("other key") << QByteArray("release") << -1 << "other" << false;
        QTest::newRow("no key") << QByteArray("release") << -1 << "empty" << false;
        QTest::newRow("key not base64") << QByteArray("release") << -1 << "garbage" << false;
        QTest::newRow("key too short") << QByteArray("release") << -1 << "short" << false;
        // -2 stands for a signature with its last byte cut off.
        QTest::newRow("truncated signature") << QByteArray("release") << -2 << "right" << false;
    }
    // The signature is made with m_key in every row; what varies is a damaged signature or the key
    // given to verify(). Bad input has to come back as false.
    void signatureCheck() {
        QFETCH(QByteArray, data);
        QFETCH(int, flipAt);
        QFETCH(QString, keyKind);
        QFETCH(bool, valid);
        std::optional<QByteArray> sig = signBytes(data, m_key);
        QVERIFY(sig);
        QCOMPARE(sig->size(), UpdateSignature::signatureSize);
        // XOR with 1 flips the lowest bit of that byte, the smallest damage possible, while the
        // length stays right.
        if (flipAt >= 0)
            (*sig)[flipAt] = char((*sig)[flipAt] ^ 1);
        if (flipAt == -2)
            sig->chop(1);
        // "garbage" holds a blank and an exclamation mark, which are outside the Base64 alphabet.
        // "short" is decoded, cut to 31 bytes and encoded again, so it is valid Base64 and fails
        // on length alone.
        QByteArray key = m_key.publicKey;
        if (keyKind == "other")
            key = m_otherKey.publicKey;
        else if (keyKind == "empty")
            key.clear();
        else if (keyKind == "garbage")
            key = "not base64!";
        else if (keyKind == "short")
            key = QByteArray::fromBase64(key).left(31).toBase64();
        QCOMPARE(UpdateSignature::verify(data, *sig, key), valid);
    }

    void signatureAddress_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("signature");
        QTest::newRow("plain") << "https://h/r/Z.zip"
                               << "https://h/r/Z.zip.sig";
        // The suffix belongs to the path, not to the end of the address: Z.zip?t=1 becomes
        // Z.zip.sig?t=1. Appending to the whole string would change the query and fetch the zip
        // again.
        QTest::newRow("query kept after the path") << "https://h/Z.zip?t=1"
                                                   << "https://h/Z.zip.sig?t=1";
        // The escape has to survive as it is, neither decoded to a blank nor escaped a second time
        // to %2520. The comparison uses the fully encoded form to show that.
        QTest::newRow("encoded blank") << "https://h/a%20b.zip"
                                       << "https://h/a%20b.zip.sig";
    }
    void signatureAddress() {
        QFETCH(QString, release);
        QFETCH(QString, signature);
        QCOMPARE(AutoUpdater::signatureURL(QUrl(release)).toString(QUrl::FullyEncoded), signature);
    }

    // downloading 0 ... installing, the script handed to bash, quit; then the
    // script really swaps the bundles.
    void goodInstall() {
        const QByteArray zip = goodZip();
        QVERIFY(!zip.isEmpty());
        serveRelease(zip, signBytes(zip, m_key));
        auto u = updater();

        u->install(m_server->url(zipPath));
        // The first report comes from within install() itself: the event loop has not run yet, so
        // exactly one state is expected.
        QCOMPARE(describe(m_states), describe({State::downloading(0)}));
        QTRY_COMPARE(m_quits, 1);

        QCOMPARE(m_states.back(), State::installing());
        // The states before the last must be downloads whose fraction stays within 0 to 1 and does
        // not fall, ending at exactly 1. How many there are depends on how the data arrives, so
        // the count is left open.
        double last = 0;
        for (size_t i = 0; i + 1 < m_states.size(); ++i) {
            QCOMPARE(m_states[i].kind, Kind::downloading);
            QVERIFY(m_states[i].fraction >= last && m_states[i].fraction <= 1);
            last = m_states[i].fraction;
        }
        QCOMPARE(last, 1.0);
        // Two requests in this order: the signature is fetched after the zip.
        QCOMPARE(m_server->requests(), (QStringList{zipPath, sigPath}));

        QCOMPARE(m_launches.size(), 1);
        const QStringList launch = m_launches.first();
        QCOMPARE(launch.size(), 2);
        QCOMPARE(launch[0], "/bin/bash");
        const QString script = launch[1];
        const QString work = QFileInfo(script).absolutePath();
        QCOMPARE(QFileInfo(script).fileName(), "zurazirovevev_install.sh");
        QCOMPARE(QFileInfo(work).absolutePath(), m_tmp);
        QVERIFY(QFileInfo(work).fileName().startsWith("ZurazIrovevev-update-"));
        // Qt keeps permissions as hex digits for owner, current user, group and others. The mask
        // 0x0077 picks group and others, who must have no access to the work folder; 0x7755 on the
        // script gives them read and execute.
        QCOMPARE(QFileInfo(work).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(int(QFileInfo(script).permissions() & 0x7777), 0x7755); // 0755
        QCOMPARE(entries(work),
                 (QStringList{"ZurazIrovevev-update-extracted", "ZurazIrovevev-update.zip",
                              "zurazirovevev_install.sh"}));
        QCOMPARE(QFileInfo(work + "/ZurazIrovevev-update-extracted").permissions() & 0x0077,
                 QFileDevice::Permissions());
        QCOMPARE(u->state(), State::installing());

        // The started script owns the work folder: a reset, or the updater going away
        // with the application, leaves it to the script.
        u->resetToIdle();
        u.reset();
        // Still the extracted folder, the zip and the script.
        QCOMPARE(entries(work).size(), 3);

        // Now as bash would run it after the quit.
        QTemporaryDir markers;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(markerVariable, markers.filePath("launched"));
        QCOMPARE(run("/bin/bash", {script}, markers.path(), env).exitCode, 0);
        // Polled even though the script has ended, so the test does not rely on the relaunched
        // program having written its marker by then.
        QTRY_COMPARE(readFile(markers.filePath("launched")), "new\n");
        QCOMPARE(readFile(m_current + "/VERSION"), "new");
        QCOMPARE(entries(m_apps), QStringList{"Zura.app"});
        // An empty folder here means the script also removed the work folder it was started from.
        QCOMPARE(entries(m_tmp), QStringList{});
    }

    // An install starts only from idle; the last observer stored gets every later
    // state; a reset abandons what was under way and makes a retry possible.
    void onlyFromIdle() {
        // The stalled body keeps the updater in the downloading state for as long as the test
        // needs it there.
        m_server->route(zipPath, {.body = goodZip(), .stall = true});
        auto u = updater();
        u->install(m_server->url(zipPath));
        QTRY_COMPARE(m_server->requests().size(), 1);
        QCOMPARE(entries(m_tmp).size(), 1);

        // The second install must be ignored outright: no report, no second work folder and no
        // change of state.
        const size_t reported = m_states.size();
        u->install(m_server->url("/other.zip"));
        QCOMPARE(m_states.size(), reported);
        QCOMPARE(entries(m_tmp).size(), 1);
        QCOMPARE(u->state().kind, Kind::downloading);

        std::vector<State> second;
        u->onStateChange = [&](const State &s) { second.push_back(s); };
        u->resetToIdle();
        // m_states stays as it was because the new observer took the place of the old one, and the
        // reset reports idle once to the new one alone.
        QCOMPARE(m_states.size(), reported);
        QCOMPARE(describe(second), describe({State::idle()}));
        QCOMPARE(entries(m_tmp), QStringList{});

        m_server->route(zipPath, {.status = 404});
        u->install(m_server->url(zipPath));
        QTRY_COMPARE(u->state(), State::failed(AutoUpdater::downloadFailedMessage));
        // A failed updater is not idle either, so this install is ignored until resetToIdle() is
        // called.
        second.clear();
        u->install(m_server->url(zipPath));
        QVERIFY(second.empty());
        QCOMPARE(entries(m_tmp), QStringList{});

        u->resetToIdle();
        const QByteArray zip = goodZip();
        serveRelease(zip, signBytes(zip, m_key));
        u->install(m_server->url(zipPath));
        QTRY_COMPARE(m_quits, 1);
        // `second` was emptied before the last reset, so its first entry is the idle reported by
        // that reset.
        QCOMPARE(second.front(), State::idle());
        QCOMPARE(second.back(), State::installing());
    }

    // An observer that resets the updater from inside a report ends that attempt
    // there: nothing of it goes on, and a fresh install runs undisturbed.
    void resetFromObserver_data() {
        QTest::addColumn<int>("at");
        // This report is made inside install(), so the reset happens before that call has
        // returned.
        QTest::newRow("on the first report") << int(Kind::downloading);
        QTest::newRow("once the zip has arrived") << int(Kind::installing);
    }
    void resetFromObserver() {
        QFETCH(int, at);
        const QByteArray zip = goodZip();
        serveRelease(zip, signBytes(zip, m_key));
        auto u = updater();
        // Limits the reset to the first attempt. Without it the second install would be reset at
        // the same state and would not finish.
        bool reset = false;
        u->onStateChange = [&](const State &s) {
            m_states.push_back(s);
            if (!reset && int(s.kind) == at) {
                reset = true;
                u->resetToIdle();
            }
        };
        u->install(m_server->url(zipPath));
        QTRY_VERIFY(reset);
        QCOMPARE(u->state(), State::idle());
        QCOMPARE(entries(m_tmp), QStringList{});

        u->install(m_server->url(zipPath));
        QTRY_COMPARE(m_quits, 1);
        QCOMPARE(u->state(), State::installing());
        QCOMPARE(m_launches.size(), 1);
        // One signature request over both attempts: the abandoned one must not go on to fetch its
        // signature, even when the reset comes on the installing report.
        QCOMPARE(m_server->requests().count(sigPath), 1);
    }

    // The script must outlive the application: its own session, no terminal input.
    void defaultsStartDetached() {
        // Uses the real startDetached, unlike the other tests, which get the recording callback
        // from updater().
        const AutoUpdater::Options o = AutoUpdater::Options::defaults();
        QCOMPARE(o.stallTimeoutMs, 60000);
        QCOMPARE(o.scriptDelaySeconds, 2);
        QCOMPARE(o.temporaryFolder, QDir::tempPath());
        QCOMPARE(o.executablePath, QCoreApplication::applicationFilePath());

        const QString out = m_sandbox->filePath("session");
        const QString script = m_sandbox->filePath("probe.sh");
        // Writes the shell's process id, its session id (field 6 of /proc/PID/stat) and the target
        // of its standard input. The line goes to a .tmp file that is then renamed, so the file
        // the test waits for is complete once it exists.
        QVERIFY(writeFile(script,
                          "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0)\" > "
                          "\"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n"));
        QString error;
        QVERIFY2(o.startDetached("/bin/bash", {script, out}, &error), qPrintable(error));
        QTRY_VERIFY(QFileInfo::exists(out));
        const QList<QByteArray> fields = readFile(out).trimmed().split(' ');
        QCOMPARE(fields.size(), 3);
        // A session id equal to the one of the test process would mean that the script shares its
        // terminal session.
        QVERIFY(fields[1].toLongLong() != qint64(getsid(0)));
        QCOMPARE(fields[2], "/dev/null");

        QVERIFY(!o.startDetached("/nonexistent/program", {}, &error));
        QVERIFY(!error.isEmpty());
    }

    // A release whose bundle has another name takes our bundle's place under our
    // name; an application of that other name beside ours is left alone.
    void foreignBundleOfTheNewNameStays() {
        // This neighbour has the name that the release's bundle carries, so a swap that kept the
        // name from the zip would overwrite it.
        QVERIFY(makeBundle(m_apps, "Other.app", "foreign"));
        const QByteArray zip = buildZip(
            [](const QString &f) { return makeBundle(f, "Other.app", "new"); }, {"Other.app"});
        serveRelease(zip, signBytes(zip, m_key));
        auto u = updater();
        u->install(m_server->url(zipPath));
        QTRY_COMPARE(m_quits, 1);
        QCOMPARE(m_launches.size(), 1);

        QTemporaryDir markers;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(markerVariable, markers.filePath("launched"));
        QCOMPARE(run("/bin/bash", {m_launches.first().value(1)}, markers.path(), env).exitCode, 0);
        QTRY_COMPARE(readFile(markers.filePath("launched")), "new\n");
        QCOMPARE(readFile(m_current + "/VERSION"), "new");
        QCOMPARE(readFile(m_apps + "/Other.app/VERSION"), "foreign");
        QCOMPARE(entries(m_apps), (QStringList{"Other.app", "Zura.app"}));
    }

    // The status menu's update entry after a failed attempt: the real updater is
    // reset and installs, though nobody shows its states.
    void menuEntryResetsAFailedAttempt() {
        m_server->route(zipPath, {.status = 404});
        auto u = updater();
        u->install(m_server->url(zipPath));
        QTRY_COMPARE(u->state(), State::failed(AutoUpdater::downloadFailedMessage));

        const QByteArray zip = goodZip();
        serveRelease(zip, signBytes(zip, m_key));
        // The delegate gets a plain pointer to the updater. It is declared after `u` and so
        // destroyed before it.
        AppDelegate delegate(AppDelegate::Environment{.updater = u.get()});
        delegate.notifyUpdate(UpdateInfo{.version = "9.0", .releaseURL = m_server->url(zipPath)});
        // Emptied here so that the later check shows that the fixture's observer received nothing
        // from this attempt.
        m_states.clear();
        // As an install starts from idle alone, reaching the quit shows that the entry reset the
        // failed updater first.
        delegate.openUpdatePage();
        QTRY_COMPARE(m_quits, 1);
        QVERIFY(m_states.empty()); // the menu's observer replaced the test's
        QCOMPARE(u->state(), State::installing());
        QCOMPARE(m_launches.size(), 1);
    }

    // `setup` picks the branch in failures() that prepares the case, and `message` is the exact
    // text the updater must end with. A new row needs both its name handled there and its message
    // here.
    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        const QString signature = AutoUpdater::signatureMessage;
        QTest::newRow("not found") << "404" << AutoUpdater::downloadFailedMessage;
        QTest::newRow("server error") << "500" << AutoUpdater::downloadFailedMessage;
        QTest::newRow("plain http address") << "http" << AutoUpdater::downloadFailedMessage;
        QTest::newRow("redirect to plain http")
            << "redirect http" << AutoUpdater::downloadFailedMessage;
        QTest::newRow("signature redirected to plain http") << "sig redirect http" << signature;
        QTest::newRow("stalled transfer") << "stall" << AutoUpdater::timedOutMessage;
        QTest::newRow("connection refused") << "refused"
                                            << "Connection refused";
        QTest::newRow("bad signature") << "bad signature" << signature;
        QTest::newRow("missing signature") << "no signature" << signature;
        QTest::newRow("signed by another key") << "other key" << signature;
        QTest::newRow("no key in the build") << "no key" << signature;
        // The message tells the order of work: junk without a signature must fail on the
        // signature, whereas signed junk gets as far as unzip and fails there.
        QTest::newRow("unsigned junk is not unpacked") << "unsigned junk" << signature;
        QTest::newRow("signed junk") << "signed junk" << AutoUpdater::unzipFailedMessage(9);
        QTest::newRow("clashing entries, unzip must not wait")
            << "duplicates" << AutoUpdater::unzipFailedMessage(1);
        QTest::newRow("bundle inside a subfolder") << "subfolder" << AutoUpdater::noAppMessage;
        QTest::newRow("bundle is a link") << "link" << AutoUpdater::noAppMessage;
        QTest::newRow("bundle without its program")
            << "no program" << AutoUpdater::missingProgramMessage(program);
        QTest::newRow("program not executable")
            << "program not executable" << AutoUpdater::missingProgramMessage(program);
        QTest::newRow("not running from a bundle") << "unbundled" << AutoUpdater::notBundledMessage;
        QTest::newRow("empty signature served with 200") << "empty signature" << signature;
        // Both stall after what they send: only a transfer cut off ends before the timeout.
        QTest::newRow("oversized signature is cut off") << "huge signature" << signature;
        QTest::newRow("oversized release is cut off")
            << "huge zip" << AutoUpdater::tooLargeMessage;
        // "File too large" is the system's text for EFBIG, the error that FileSizeLimit provokes,
        // rather than a message defined by the updater.
        QTest::newRow("the zip cannot be written") << "zip write fails"
                                                   << "File too large";
        QTest::newRow("the script cannot be written") << "script write fails"
                                                      << "File too large";
    }
    void failures() {
        QFETCH(QString, setup);
        QFETCH(QString, message);

        // Starts from a release that would install. A branch below then spoils one thing, so the
        // expected message can be traced to that cause.
        QByteArray zip = goodZip();
        std::optional<QByteArray> sig = signBytes(zip, m_key);
        int stallTimeoutMs = 60000;
        QUrl from = m_server->url(zipPath);
        // Whether the server should see any request. It is false where the updater must give up,
        // or cannot connect, before reaching it.
        bool requested = true;
        QByteArray key = m_key.publicKey;

        if (setup == "404" || setup == "500") {
            m_server->route(zipPath, {.status = setup.toInt(), .body = zip});
            m_server->route(sigPath, {.body = *sig});
        } else if (setup == "http") {
            from.setScheme("http");
            requested = false;
        } else if (setup == "redirect http" || setup == "sig redirect http") {
            // The same loopback server, so only the redirect policy can refuse it.
            QUrl plain = m_server->url(setup == "redirect http" ? zipPath : sigPath);
            plain.setScheme("http");
            // For the zip, /moved.zip redirects and the install starts there; for the signature,
            // sigPath itself redirects while the zip is served normally.
            const QString redirecting = setup == "redirect http" ? "/moved.zip" : sigPath;
            m_server->route(redirecting, {.status = 302,
                                          .location = plain.toString(QUrl::FullyEncoded).toUtf8()});
            if (setup == "redirect http") {
                // A good signature waits at the address derived from /moved.zip, so the refused
                // redirect is what ends the attempt.
                m_server->route("/moved.zip.sig", {.body = *sig});
                from = m_server->url("/moved.zip");
            } else {
                m_server->route(zipPath, {.body = zip});
            }
        } else if (setup == "stall") {
            m_server->route(zipPath, {.body = zip, .stall = true});
            stallTimeoutMs = 300;
        } else if (setup == "refused") {
            // Listening on port 0 makes the system pick a free port. The server closes at the end
            // of this branch, so by the time of the install nothing listens there and the
            // connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            from.setPort(closed.serverPort());
            requested = false;
        } else if (setup == "bad signature") {
            // A well-formed signature by the right key, but for other bytes: the zip with an "x"
            // added.
            serveRelease(zip, signBytes(zip + "x", m_key));
        } else if (setup == "no signature") {
            serveRelease(zip, std::nullopt);
        } else if (setup == "other key") {
            serveRelease(zip, signBytes(zip, m_otherKey));
        } else if (setup == "no key") {
            serveRelease(zip, sig);
            key.clear();
        } else if (setup == "unsigned junk") {
            serveRelease("junk", std::nullopt);
        } else if (setup == "signed junk") {
            serveRelease("junk", signBytes("junk", m_key));
        } else if (setup == "duplicates") {
            zip = buildZip(
                [](const QString &f) {
                    return makeBundle(f, "Zura.app", "new") && writeFile(f + "/dupA", "a") &&
                           writeFile(f + "/dupB", "b");
                },
                {"Zura.app", "dupA", "dupB"});
            // The new name has the same length, so the sizes and offsets inside the archive still
            // hold. The zip now has two entries called dupA, at which unzip would normally stop
            // and ask whether to overwrite.
            zip.replace("dupB", "dupA");
            serveRelease(zip, signBytes(zip, m_key));
        } else if (setup == "subfolder") {
            // The bundle is packed as sub/Zura.app, so the top level of the zip holds no
            // application.
            zip =
                buildZip([](const QString &f) { return makeBundle(f + "/sub", "Zura.app", "new"); },
                         {"sub"});
            serveRelease(zip, signBytes(zip, m_key));
        } else if (setup == "link") {
            // Only the link goes into the zip; the folder "real" that it points to is not among
            // the entries.
            zip = buildZip(
                [](const QString &f) {
                    return makeBundle(f, "real", "new") && QFile::link("real", f + "/Zura.app");
                },
                {"Zura.app"});
            serveRelease(zip, signBytes(zip, m_key));
        } else if (setup == "no program") {
            zip =
                buildZip([](const QString &f) { return writeFile(f + "/Zura.app/VERSION", "new"); },
                         {"Zura.app"});
            serveRelease(zip, signBytes(zip, m_key));
        } else if (setup == "program not executable") {
            zip = buildZip(
                [](const QString &f) {
                    return makeBundle(f, "Zura.app", "new") &&
                           QFile::setPermissions(f + "/Zura.app/" + program,
                                                 QFile::ReadOwner | QFile::WriteOwner);
                },
                {"Zura.app"});
            serveRelease(zip, signBytes(zip, m_key));
        } else if (setup == "unbundled") {
            serveRelease(zip, sig);
            requested = false;
        } else if (setup == "empty signature") {
            serveRelease(zip, QByteArray());
        } else if (setup == "huge signature") {
            m_server->route(zipPath, {.body = zip});
            m_server->route(sigPath, {.body = QByteArray(2 * 1024 * 1024, 's'), .stall = true});
            stallTimeoutMs = 5000;
        } else if (setup == "huge zip") {
            // 2 MiB against the 256 KiB limit set below. Ending with the too-large message instead
            // of the timeout shows that the size stopped the transfer.
            m_server->route(zipPath, {.body = randomBytes(2 * 1024 * 1024), .stall = true});
            stallTimeoutMs = 5000;
        } else if (setup == "zip write fails") {
            serveRelease(zip, sig);
        } else if (setup == "script write fails") {
            // A small release and a long work folder: everything fits but the script.
            zip = buildZip([](const QString &f) { return makeBundle(f, "Zura.app", "new"); },
                           {"Zura.app"});
            serveRelease(zip, signBytes(zip, m_key));
            // Adds twelve nested folders, 384 characters, to the path of the work folder. It must
            // happen before updater() reads m_tmp, and verifyNothingInstalled() then looks in this
            // deep folder.
            m_tmp = m_sandbox->filePath("tmp/" + QString("a-long-folder-name-for-the-work/").repeated(12));
            QVERIFY(QDir().mkpath(m_tmp));
        }

        auto u = updater([&](AutoUpdater::Options &o) {
            o.stallTimeoutMs = stallTimeoutMs;
            o.publicKey = key;
            if (setup == "unbundled")
                o.executablePath = m_sandbox->filePath("usr/bin/zurazirovevev");
            if (setup == "huge zip")
                o.maxDownloadBytes = 256 * 1024;
        });
        // Set once the fixtures are on disk, as they would hit the limit too. 256 bytes are too
        // few for the zip; its own size plus 512 lets it through and leaves the script as the file
        // that does not fit.
        std::optional<FileSizeLimit> limit;
        if (setup == "zip write fails")
            limit.emplace(256);
        else if (setup == "script write fails")
            limit.emplace(rlim_t(zip.size()) + 512);
        u->install(from);
        // Ten seconds, because the default wait of QTRY_COMPARE is five, the same as the stall
        // timeout of the two oversized rows.
        QTRY_COMPARE_WITH_TIMEOUT(u->state().kind, Kind::failed, 10000);
        // Lifted before the checks, so that what they or the test log write is not cut short.
        limit.reset();
        QCOMPARE(u->state().message, message);
        // Holds for the rows without a request as well: the updater reports the download as
        // started and then the failure.
        QCOMPARE(m_states.front(), State::downloading(0));
        QCOMPARE(m_states.back(), State::failed(message));
        QCOMPARE(m_server->requests().isEmpty(), !requested);
        verifyNothingInstalled();
    }
};

REGISTER_TEST(AutoUpdaterTest, "auto_updater")
#include "tst_auto_updater.moc"
