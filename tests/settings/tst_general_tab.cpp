/*
 * Tests the General tab of the settings window: the version, the update check, the installer's row
 * and the language picker. Most cases click Check Now and then answer the queued check by hand, or
 * feed states to the observer the tab gives the updater. The later cases put the real checker and
 * a loopback HTTPS server behind the same button. Several cases close the window or leave the tab
 * at an awkward moment, to show that late answers do no harm.
 */
#include "HttpsTestServer.h"
#include "TestMain.h"
#include "helper_settings.h"

#include "core/Localization.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsSheet.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <limits>

using namespace SettingsTest;
using Status = UpdateChecker::Outcome::Status;
using State = AutoUpdater::State;

namespace {

// The servers route this path and the checkers ask for it, so both sides must use the same one.
const QString kManifestPath = QStringLiteral("/zurazirovevev/version.json");

// The version is pasted in unescaped, so it must not hold quotes or backslashes. manifest("9.0")
// starts with {"version":"9.0".
QByteArray manifest(const QByteArray &version) {
    return "{\"version\":\"" + version + "\",\"url\":\"https://127.0.0.1/release.zip\"}";
}

// An answer made by hand, which skips the manifest and its parsing; the version can therefore be
// any text, markup included.
UpdateChecker::Outcome found(const QString &version) {
    return {.status = Status::updateAvailable,
            .update = UpdateInfo{.version = version,
                                 .releaseURL = QUrl("https://127.0.0.1/release.zip")}};
}

} // namespace

class GeneralTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> f;
    // The window borrows what the fixture owns. Declared after it, the window is also destroyed
    // before it.
    std::unique_ptr<SettingsSheet> view;

    // Null when the window never showed or the tab in it is of another type; tests that go on to
    // use the tab rely on neither happening.
    GeneralSettingsTab *open() {
        return qobject_cast<GeneralSettingsTab *>(openTab(*f, view, "general"));
    }
    // Null when no child has that name and type. text() and color() use the result unchecked, so
    // they need a name that exists.
    template <class T = QLabel> static T *child(QWidget *tab, const char *name) {
        return tab->findChild<T *>(name);
    }
    static QString text(QWidget *tab, const char *name) { return child(tab, name)->text(); }
    static QColor color(QWidget *tab, const char *name) {
        return child(tab, name)->palette().color(QPalette::WindowText);
    }
    // isVisible is false for everything in a window that is not on screen, so this is meant for
    // tabs from open(). A missing widget counts as not shown.
    static bool shown(QWidget *tab, const char *name) {
        QWidget *w = tab->findChild<QWidget *>(name);
        return w && w->isVisible();
    }
    // The fixture's services, with Check Now asking the real `checker`.
    SettingsServices askingChecker(UpdateChecker &checker) const {
        SettingsServices services = f->services();
        // Holds the checker by reference, so the checker must outlive the services and any window
        // built on them.
        services.checkNow = [&checker](UpdateChecker::OutcomeCompletion c) { checker.checkNow(c); };
        return services;
    }
    // A check that found an update, so Install is offered.
    GeneralSettingsTab *openWithUpdate() {
        GeneralSettingsTab *tab = open();
        if (!tab || !clickVisible(child<QPushButton>(tab, "checkNow")))
            return nullptr;
        // The click has queued one completion. It is taken off the list before it is called, so
        // the list is empty again afterwards.
        f->pendingChecks.takeFirst()(found("2.0"));
        return tab;
    }

private slots:
    // Runs once, before any test connects to one of the HTTPS servers, whose certificates would
    // otherwise not be accepted.
    void initTestCase() {
        QString error;
        QVERIFY2(HttpsTestServer::trustTestAuthority(&error), qPrintable(error));
    }
    // Runs for each data row, so no row sees the stores, queued checks or updater state of
    // another.
    void init() { f = std::make_unique<SettingsFixture>(); }
    void cleanup() {
        // The window goes first because it still points into the fixture.
        view.reset();
        f.reset();
        // The language belongs to the whole process and would carry over into the next test, whose
        // expected texts are English.
        LocalizationManager::shared().setLanguage(Language::english);
    }

    void downloadPercent_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.5") << 0.5 << 50;
        // Rounded down, so 100 is not shown while something is still missing: 0.999 gives 99,
        // where rounding to nearest would give 100.
        QTest::newRow("0.999") << 0.999 << 99;
        QTest::newRow("1") << 1.0 << 100;
        // NaN compares false with every bound, so a plain clamp may let it through; it has to come
        // out as 0.
        QTest::newRow("not a number") << std::nan("") << 0;
        QTest::newRow("below 0") << -0.2 << 0;
        QTest::newRow("above 1") << 1.7 << 100;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 100;
    }

    void downloadPercent() {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(SettingsFormat::downloadPercent(fraction), percent);
    }

    void version_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("set") << "1.2.3"
                             << "1.2.3";
        // An empty version shows a dash, so the row does not look broken.
        QTest::newRow("none") << ""
                              << "—";
        QTest::newRow("markup") << "<b>1</b>"
                                << "<b>1</b>";
    }

    void version() {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        // Set before the window opens, since the services are put together at that point.
        f->version = version;
        GeneralSettingsTab *tab = open();
        QCOMPARE(text(tab, "version"), shown);
        // text() returns the string as it was set even when the label renders it as rich text, so
        // the comparison above cannot tell the two apart. The format can.
        QCOMPARE(child(tab, "version")->textFormat(), Qt::PlainText);
    }

    // The row for every state the tab's own observer receives.
    void stateTable_data() {
        // `visible` is the object name of the widget the state must show. `bar` is the progress
        // bar's value in thousandths, or -1 where no bar is expected.
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("bar");
        QTest::newRow("downloading 0") << int(State::Kind::downloading) << 0.0 << ""
                                       << "downloadBar"
                                       << "Downloading 0%..." << 0;
        // The bar is finer than the text: 0.999 puts it at 999 of 1000 while the label says 99%.
        QTest::newRow("downloading 0.999") << int(State::Kind::downloading) << 0.999 << ""
                                           << "downloadBar"
                                           << "Downloading 99%..." << 999;
        QTest::newRow("downloading 1") << int(State::Kind::downloading) << 1.0 << ""
                                       << "downloadBar"
                                       << "Downloading 100%..." << 1000;
        QTest::newRow("downloading NaN") << int(State::Kind::downloading) << std::nan("") << ""
                                         << "downloadBar"
                                         << "Downloading 0%..." << 0;
        QTest::newRow("installing") << int(State::Kind::installing) << 0.0 << ""
                                    << "installingText"
                                    << "Installing..." << -1;
        QTest::newRow("failed") << int(State::Kind::failed) << 0.0 << "boom <b>x</b>"
                                << "failedMessage"
                                << "boom <b>x</b>" << -1;
        // Back to idle, the row offers Install again, because the tab still knows the update it
        // found.
        QTest::newRow("idle") << int(State::Kind::idle) << 0.0 << ""
                              << "install"
                              << "Install Update" << -1;
    }

    void stateTable() {
        QFETCH(int, kind);
        QFETCH(double, fraction);
        QFETCH(QString, message);
        QFETCH(QString, visible);
        QFETCH(QString, expectedText);
        QFETCH(int, bar);
        GeneralSettingsTab *tab = openWithUpdate();
        QVERIFY(tab);
        // The click makes the tab install its observer, and the fixture's updater fails at once.
        // Each row therefore starts from a tab showing a failure, so even the idle row is a real
        // change.
        QVERIFY(clickVisible(child<QPushButton>(tab, "install")));
        // The observer the tab put in, as the updater calls it.
        QVERIFY(f->updater->onStateChange);
        const State state{.kind = State::Kind(kind), .fraction = fraction, .message = message};
        // Calls the observer directly; the updater is not asked to do anything, so states it could
        // not reach in a test can be shown.
        f->updater->onStateChange(state);
        QCOMPARE(tab->installerState().kind, state.kind);
        QWidget *w = tab->findChild<QWidget *>(visible);
        QVERIFY2(w && w->isVisible(), qPrintable(visible));
        // The expected widget is a label for "installing" and "failed" and a button for "idle".
        // For a download it is the progress bar, which neither cast matches; its text is checked
        // through downloadText below.
        if (auto *label = qobject_cast<QLabel *>(w))
            QCOMPARE(label->text(), expectedText);
        if (auto *button = qobject_cast<QPushButton *>(w))
            QCOMPARE(button->text(), expectedText);
        if (bar >= 0) {
            QCOMPARE(child<QProgressBar>(tab, "downloadBar")->value(), bar);
            QCOMPARE(text(tab, "downloadText"), expectedText);
        }
        if (state.kind == State::Kind::failed) {
            QCOMPARE(text(tab, "failedTitle"), QString("Update failed"));
            QCOMPARE(color(tab, "failedTitle"), SettingsStyle::red());
            QCOMPARE(child(tab, "failedMessage")->textFormat(), Qt::PlainText);
            QVERIFY(shown(tab, "retry"));
        }
        // The states exclude one another: what belongs to another state must be hidden. Check Now
        // is hidden in all rows, since an update has been found.
        for (const char *other : {"downloadBar", "installingText", "failedMessage", "checkNow"})
            if (visible != QLatin1String(other))
                QVERIFY2(!shown(tab, other), other);
    }

    void checkNowShowsEachOutcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("install");
        QTest::newRow("up to date") << int(Status::upToDate) << "You're up to date"
                                    << "green" << false;
        // A check that could not be made reads as a failure, never as "up to date".
        QTest::newRow("failed") << int(Status::failed) << "Update failed"
                                << "red" << false;
        // The version comes from outside, so its markup must appear as typed and not be rendered.
        QTest::newRow("newer, with markup")
            << int(Status::updateAvailable) << "Version 2.0<b>x</b> available"
            << "accent" << true;
    }

    void checkNowShowsEachOutcome() {
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(QString, colour);
        QFETCH(bool, install);
        GeneralSettingsTab *tab = open();
        QCOMPARE(text(tab, "resultText"), QString("Check for Updates"));
        auto *check = child<QPushButton>(tab, "checkNow");
        QVERIFY(clickVisible(check));
        // While the check runs.
        QVERIFY(tab->isCheckingUpdate());
        // Disabled while the check runs, so a second click cannot start another one.
        QVERIFY(!check->isEnabled());
        QCOMPARE(check->text(), QString("Checking..."));
        // The old text and its plain colour stay until there is an answer.
        QCOMPARE(text(tab, "resultText"), QString("Check for Updates"));
        QCOMPARE(color(tab, "resultText"), SettingsStyle::secondary(tab->palette()));
        QCOMPARE(f->pendingChecks.size(), 1);

        // An update is attached just for the status that has one; the other outcomes carry the
        // status alone.
        const UpdateChecker::Outcome outcome =
            Status(status) == Status::updateAvailable
                ? found("2.0<b>x</b>")
                : UpdateChecker::Outcome{.status = Status(status)};
        // Taking the completion and calling it plays the checker's part, at a moment the test
        // chooses.
        f->pendingChecks.takeFirst()(outcome);
        QVERIFY(!tab->isCheckingUpdate());
        QCOMPARE(text(tab, "resultText"), result);
        QCOMPARE(child(tab, "resultText")->textFormat(), Qt::PlainText);
        const QColor expected = colour == "green" ? SettingsStyle::green()
                                : colour == "red" ? SettingsStyle::red()
                                                  : SettingsStyle::accent(tab->palette());
        QCOMPARE(color(tab, "resultText"), expected);
        // Install takes the place of Check Now when there is an update; otherwise Check Now stays.
        QCOMPARE(shown(tab, "install"), install);
        QCOMPARE(shown(tab, "checkNow"), !install);
        // isEnabled does not depend on visibility, so this holds for the hidden button too: it is
        // ready for when it is shown again.
        QCOMPARE(check->isEnabled(), true);
        QCOMPARE(check->text(), QString("Check Now"));
        // Just a found update is passed on to notifyUpdate, and once.
        QCOMPARE(f->notified.size(), install ? 1 : 0);

        // The result keeps the language of its check; the fixed texts follow.
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(text(tab, "resultText"), result);
        QCOMPARE(text(tab, "languageNote"), QString("修改后重启应用完全生效。"));
    }

    void anAnswerBeforeCheckNowReturns() {
        f->state->setSelectedTab("general");
        SettingsServices services = f->services();
        // Answers inside the call, with a default outcome, which reads as a failure. A tab that
        // marked itself as checking after making the call would stay stuck with a disabled button.
        services.checkNow = [](UpdateChecker::OutcomeCompletion c) { c({}); };
        SettingsSheet v(services);
        auto *tab = qobject_cast<GeneralSettingsTab *>(v.currentTab());
        // This window was never shown, so the button is clicked directly.
        child<QPushButton>(tab, "checkNow")->click();
        QVERIFY(!tab->isCheckingUpdate());
        QVERIFY(child<QPushButton>(tab, "checkNow")->isEnabled());
        QCOMPARE(text(tab, "resultText"), QString("Update failed"));
    }

    void installReplacesTheObserverThenInstalls() {
        GeneralSettingsTab *tab = openWithUpdate();
        QVERIFY(tab);
        int menuObserverCalls = 0;
        // Stands for an observer put in from elsewhere. It must hear nothing, which shows that the
        // tab swaps in its own before it starts the install.
        f->updater->onStateChange = [&](const State &) { ++menuObserverCalls; };
        QVERIFY(clickVisible(child<QPushButton>(tab, "install")));
        QCOMPARE(menuObserverCalls, 0);
        // This copy is no bundle: the updater fails at once and says why.
        QCOMPARE(f->updater->state().kind, State::Kind::failed);
        QCOMPARE(tab->installerState(), f->updater->state());
        QCOMPARE(text(tab, "failedMessage"), QString(AutoUpdater::notBundledMessage));

        // Retry resets, then starts again from 0 with the update it knows.
        QList<State> seen;
        // Kept so the wrapper below can record each state and still pass it on; without that the
        // tab would not see the reset.
        auto tabObserver = f->updater->onStateChange;
        f->updater->onStateChange = [&](const State &s) {
            seen.append(s);
            tabObserver(s);
        };
        // Step by step: the reset reports idle to the wrapper, the tab puts its own observer back,
        // and the new attempt fails into that one. So the wrapper hears one state, while the tab
        // ends up showing a failure.
        QVERIFY(clickVisible(child<QPushButton>(tab, "retry")));
        // Only the reset: the retry put its own observer in again, which received the
        // new attempt.
        QCOMPARE(seen, QList<State>{State::idle()});
        QCOMPARE(tab->installerState().kind, State::Kind::failed);
        QVERIFY(shown(tab, "retry"));
    }

    void installWhileTheUpdaterIsBusyChangesNothing() {
        // An install from the status menu has failed; its observer does nothing.
        f->updater->onStateChange = [](const State &) {};
        // Fails at once, since the fixture's program is in no bundle, and leaves the updater in
        // its failed state.
        f->updater->install(QUrl("https://127.0.0.1/release.zip"));
        QCOMPARE(f->updater->state().kind, State::Kind::failed);
        GeneralSettingsTab *tab = openWithUpdate();
        // A new tab starts idle whatever the updater does.
        QCOMPARE(tab->installerState(), State::idle());
        // Until it is reset, the updater in its failed state takes no new install. The tab must
        // then stay as it was, with Install still offered, and not show a failure that was not its
        // own.
        QVERIFY(clickVisible(child<QPushButton>(tab, "install")));
        QCOMPARE(tab->installerState(), State::idle());
        QVERIFY(shown(tab, "install"));
        QCOMPARE(f->updater->state().kind, State::Kind::failed);
    }

    void aTabThatHasGoneIgnoresTheUpdater() {
        GeneralSettingsTab *tab = openWithUpdate();
        QVERIFY(clickVisible(child<QPushButton>(tab, "install")));
        QPointer<GeneralSettingsTab> gone(tab);
        // Selecting another tab destroys this one, possibly in a later turn of the event loop, so
        // the test waits for the guarded pointer to become null.
        f->state->setSelectedTab("tools");
        QTRY_VERIFY(!gone);
        f->updater->resetToIdle(); // reported to the old tab's observer: nothing happens
        f->state->setSelectedTab("general");
        // The new tab starts from nothing: the update found earlier is forgotten, so Check Now is
        // shown and not Install.
        auto *fresh = qobject_cast<GeneralSettingsTab *>(view->currentTab());
        QCOMPARE(fresh->installerState(), State::idle());
        QVERIFY(shown(fresh, "checkNow"));
    }

    void languagePicker() {
        GeneralSettingsTab *tab = open();
        auto *picker = child<QComboBox>(tab, "languagePicker");
        // A screen reader finds the picker labelled by the text before it.
        QStringList labels;
        for (const auto &[other, relation] :
             QAccessible::queryAccessibleInterface(picker)->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        QCOMPARE(labels, QStringList{QStringLiteral("Language")});
        // Each language is listed under its own name, whichever one is in use. The count of 2
        // shows that a change of language does not add the entries again, and the index follows a
        // change made elsewhere.
        for (Language shownIn : Languages::allCases) {
            LocalizationManager::shared().setLanguage(shownIn);
            QCOMPARE(picker->count(), 2);
            QCOMPARE(picker->itemText(0), QString("English"));
            QCOMPARE(picker->itemText(1), QString("简体中文"));
            QCOMPARE(picker->currentIndex(), shownIn == Language::english ? 0 : 1);
        }
        LocalizationManager::shared().setLanguage(Language::english);
        // Emitted by hand because Qt sends `activated` for a user's choice and not for
        // setCurrentIndex, which lets the picker follow the language without setting it again.
        emit picker->activated(1);
        QCOMPARE(LocalizationManager::shared().language(), Language::simplifiedChinese);
        // The choice is stored in the shared preferences, not in the fixture's own, as a language
        // code: zh-Hans here, en below.
        QCOMPARE(Preferences::shared().string("appLanguage"), std::optional<QString>("zh-Hans"));
        QCOMPARE(text(tab, "languageTitle"), QString("通用配置"));
        emit picker->activated(0);
        QCOMPARE(Preferences::shared().string("appLanguage"), std::optional<QString>("en"));
    }

    // With the real checker against a server on loopback. `notified` is the version the
    // delegate hears of; none when empty.
    void theRealChecker_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("notified");
        QTest::newRow("finds an update") << manifest("9.0") << "Version 9.0 available" << "9.0";
        // A body that is not JSON must read as a failure, not as "up to date".
        QTest::newRow("cannot read") << QByteArray("not json") << "Update failed" << QString();
    }

    void theRealChecker() {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, notified);
        HttpsTestServer server;
        QVERIFY(server.start());
        server.route(kManifestPath, {.body = body});
        // The checker is told it runs 1.0.0, so 9.0 in the manifest counts as newer. Declared
        // before the window, it is also destroyed after it.
        UpdateChecker checker(*f->preferences, f->clock, server.url(kManifestPath), "1.0.0");
        const SettingsServices services = askingChecker(checker);
        SettingsSheet v(services);
        auto *tab = qobject_cast<GeneralSettingsTab *>(v.currentTab());
        QVERIFY(clickVisible(child<QPushButton>(tab, "checkNow")));
        QTRY_COMPARE(text(tab, "resultText"), result);
        if (notified.isEmpty()) {
            QCOMPARE(color(tab, "resultText"), SettingsStyle::red());
            QVERIFY(f->notified.isEmpty());
        } else {
            // Compared without waiting: by the time the result is on screen, the delegate has been
            // told as well.
            QCOMPARE(f->notified.size(), 1);
            QCOMPARE(f->notified.first().version, notified);
        }
    }

    // A check that never answers keeps the button disabled; the window may close
    // meanwhile, and the late answer finds nothing to draw on.
    void aCheckThatNeverAnswers() {
        // Held by pointer so the test can drop the server while the checker is still alive.
        auto server = std::make_unique<HttpsTestServer>();
        QVERIFY(server->start());
        server->route(kManifestPath, {.body = manifest("9.0"), .stall = true});
        UpdateChecker checker(*f->preferences, f->clock, server->url(kManifestPath), "1.0.0");
        int answers = 0;
        SettingsServices services = f->services();
        services.checkNow = [&](UpdateChecker::OutcomeCompletion c) {
            // Counts the answer before passing it on, so the test can tell an answer that arrived
            // late from one that never came.
            checker.checkNow([&answers, c](const UpdateChecker::Outcome &o) {
                ++answers;
                c(o);
            });
        };
        auto v = std::make_unique<SettingsSheet>(services);
        auto *tab = qobject_cast<GeneralSettingsTab *>(v->currentTab());
        QVERIFY(clickVisible(child<QPushButton>(tab, "checkNow")));
        // The check must have reached the server before anything is closed, or the test would not
        // cover a check under way.
        QTRY_COMPARE(server->requests().size(), 1);
        // Gives a wrong early answer time to show up before the next two lines rule it out.
        QTest::qWait(200);
        QVERIFY(!child<QPushButton>(tab, "checkNow")->isEnabled());
        QCOMPARE(answers, 0);
        // The order matters: with the window gone first, the failure caused by the dropped
        // connection arrives when the tab no longer exists.
        v.reset();      // the window closes
        server.reset(); // the connection drops: the answer comes now
        QTRY_COMPARE(answers, 1);
        // A failed check has no update to announce.
        QVERIFY(f->notified.isEmpty());
    }

    // The counterpart of the case above: the tab has gone, but a successful answer must still be
    // passed on, or an update found just as the window closes would be lost.
    void aFoundUpdateReachesTheDelegateAfterTheTabHasGone() {
        HttpsTestServer server;
        QVERIFY(server.start());
        server.route(kManifestPath, {.body = manifest("9.0")});
        UpdateChecker checker(*f->preferences, f->clock, server.url(kManifestPath), "1.0.0");
        const SettingsServices services = askingChecker(checker);
        auto v = std::make_unique<SettingsSheet>(services);
        auto *tab = qobject_cast<GeneralSettingsTab *>(v->currentTab());
        QVERIFY(clickVisible(child<QPushButton>(tab, "checkNow")));
        // Closed straight after the click, without waiting for the answer.
        v.reset();
        QTRY_COMPARE(f->notified.size(), 1);
    }
};

REGISTER_TEST(GeneralTabTest, "general_tab")
#include "tst_general_tab.moc"
