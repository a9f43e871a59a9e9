/*
 * Builds the settings window's surroundings on a temporary folder and gives tests the means to
 * open the window and press its buttons. The fixture owns the stores and the updater and lends
 * them to the window, so it must outlive each window opened on it. Update checks are queued
 * instead of answered, and found updates are recorded, so a test decides when an answer comes.
 * Times are counted back from one fixed moment.
 */
#include "helper_settings.h"

#include "settings/SettingsSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <ctime>

SettingsFixture::SettingsFixture() {
    preferences = std::make_unique<Preferences>(dir.filePath("prefs.ini"));
    store = std::make_unique<BookmarkStore>(dir.filePath("bookmarks.json"), clock);
    // Starts from nothing rather than the default tree.
    const BookmarkList root = store->root();
    // Walks the copy taken above, so removing nodes from the store does not disturb the loop.
    for (const BookmarkNode &node : root)
        store->remove(node.id());
    history = std::make_unique<ExecHistoryStore>(dir.filePath("exec_history.json"), clock);
    state = std::make_unique<SettingsState>();
    AutoUpdater::Options options;
    // Not inside a bundle: every install ends in a failure the updater reports.
    options.executablePath = dir.filePath("bin/zurazirovevev");
    options.temporaryFolder = dir.path();
    // No program is started: each attempt is refused with a message the updater can report.
    options.startDetached = [](const QString &, const QStringList &, QString *error) {
        if (error)
            *error = QStringLiteral("not in tests");
        return false;
    };
    // Does nothing, so an updater that asks to quit cannot end the test process.
    options.quit = [] {};
    updater = std::make_unique<AutoUpdater>(options);
}

SettingsFixture::~SettingsFixture() = default;

// The pointers and the lambdas' `this` refer to the fixture, so a window using them has to go
// first. A test that wants another version sets it before this call.
SettingsServices SettingsFixture::services() {
    return {
        .store = store.get(),
        .history = [this]() -> ExecHistoryStore & { return *history; },
        .state = state.get(),
        .preferences = preferences.get(),
        .updater = updater.get(),
        .checkNow = [this](UpdateChecker::OutcomeCompletion c) { pendingChecks.append(c); },
        .notifyUpdate = [this](const UpdateInfo &info) { notified.append(info); },
        .version = version,
    };
}

// `daysAgo` counts back from the fixed clock: 2 gives epoch - 172800 seconds. None means never
// opened, which differs from 0, opened right now.
BookmarkItem SettingsFixture::item(const QString &name, std::optional<double> daysAgo,
                                   int64_t clicks) const {
    BookmarkItem it{.name = name, .command = QStringLiteral("true")};
    it.clickCount = clicks;
    if (daysAgo)
        it.lastAccessedAt = Timestamp{epoch - *daysAgo * 86400};
    else
        it.lastAccessedAt = std::nullopt;
    return it;
}

QUuid SettingsFixture::addItem(const QString &name, std::optional<double> daysAgo, int64_t clicks,
                               const std::optional<QUuid> &folder) {
    BookmarkItem it = item(name, daysAgo, clicks);
    store->insert(it, folder);
    return it.id;
}

QUuid SettingsFixture::addFolder(const QString &name, const std::optional<QUuid> &into) {
    BookmarkFolder folder{.name = name};
    store->insert(folder, into);
    return folder.id;
}

// Each record gets a new id, so two with the same name remain distinct.
ExecRecord SettingsFixture::record(const QString &name, const QString &output, int32_t exitCode,
                                   double secondsAgo) const {
    return {.id = QUuid::createUuid(),
            .bookmarkName = name,
            .bookmarkIcon = QStringLiteral("terminal"),
            .command = QStringLiteral("echo ") + name,
            .output = output,
            .exitCode = exitCode,
            .executedAt = Timestamp{epoch - secondsAgo}};
}

namespace SettingsTest {

// An unset TZ and an empty one both read as an empty array, so whether it was set is kept
// separately. tzset makes the C library take up the change.
TimeZoneScope::TimeZoneScope(const char *zone)
    : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
}

TimeZoneScope::~TimeZoneScope() {
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

// The tab is selected before the sheet is built, so the sheet opens on it.
QWidget *openTab(SettingsFixture &f, std::unique_ptr<SettingsSheet> &view, const QString &key) {
    f.state->setSelectedTab(key);
    view = std::make_unique<SettingsSheet>(f.services());
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view->currentTab();
}

// isVisibleTo looks for hidden widgets up to the window but does not need the window itself on
// screen, so this also works on a sheet that was never shown.
bool clickVisible(QAbstractButton *button) {
    if (!button || !button->isVisibleTo(button->window()) || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// The box may not exist yet, so the search is repeated while the event loop runs. The wait's own
// result is dropped because the last line decides again.
QMessageBox *openBox(QWidget *parent, const char *objectName) {
    QMessageBox *found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = parent->findChild<QMessageBox *>(QString::fromLatin1(objectName));
        return found && found->isVisible();
    });
    return found && found->isVisible() ? found : nullptr;
}

// Passes a null box on as a null button, which clickVisible turns into false, so the three calls
// can be chained.
QAbstractButton *boxButton(QMessageBox *box, const char *objectName) {
    return box ? box->findChild<QAbstractButton *>(QString::fromLatin1(objectName)) : nullptr;
}

} // namespace SettingsTest
