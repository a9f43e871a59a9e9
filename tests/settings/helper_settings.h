#pragma once

#include "core/BookmarkStore.h"
#include "core/ExecHistoryStore.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "core/Timestamp.h"
#include "settings/SettingsServices.h"
#include "shell/AutoUpdater.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QAbstractButton;
class QMessageBox;
class SettingsSheet;
class QWidget;

// Real stores, preferences and updater on a temporary folder, with a fixed clock,
// for the settings window's tests. Its checker answers only when the test says.
struct SettingsFixture {
    // 2026-03-07 14:05:09 UTC.
    static constexpr double epoch = 794585109.0;

    QTemporaryDir dir;
    FixedClock clock{Timestamp{epoch}};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<BookmarkStore> store;
    std::unique_ptr<ExecHistoryStore> history;
    std::unique_ptr<SettingsState> state;
    std::unique_ptr<AutoUpdater> updater;
    // Completions of the checks asked for, in order, until answered.
    QList<UpdateChecker::OutcomeCompletion> pendingChecks;
    QList<UpdateInfo> notified;
    QString version = QStringLiteral("1.0.0");

    SettingsFixture();
    ~SettingsFixture();

    SettingsServices services();

    // An empty tree, then these helpers to fill it.
    BookmarkItem item(const QString &name, std::optional<double> daysAgo, int64_t clicks) const;
    QUuid addItem(const QString &name, std::optional<double> daysAgo, int64_t clicks,
                  const std::optional<QUuid> &folder = std::nullopt);
    QUuid addFolder(const QString &name, const std::optional<QUuid> &into = std::nullopt);

    ExecRecord record(const QString &name, const QString &output, int32_t exitCode,
                      double secondsAgo = 0) const;
};

namespace SettingsTest {
// Sets the process's time zone (the TZ variable) and puts the old one back.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone);
    ~TimeZoneScope();

private:
    QByteArray m_old;
    bool m_had;
};

// A settings view on the fixture, kept in `view`, shown on the tab of `key`; that tab,
// or none when the window never showed.
QWidget *openTab(SettingsFixture &f, std::unique_ptr<SettingsSheet> &view, const QString &key);
// Clicks a button only when a user could: visible in its window and enabled.
bool clickVisible(QAbstractButton *button);
// The open message box of that name below `parent`'s window, once it is shown.
QMessageBox *openBox(QWidget *parent, const char *objectName);
QAbstractButton *boxButton(QMessageBox *box, const char *objectName);
} // namespace SettingsTest
