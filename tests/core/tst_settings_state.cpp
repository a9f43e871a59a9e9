/*
 * Checks that the shared SettingsState stores the selected tab and announces it.
 */
#include "TestMain.h"

#include "core/SettingsState.h"

#include <QSignalSpy>
#include <QTest>

class SettingsStateTest : public QObject {
    Q_OBJECT

private slots:
    void startsAtGeneralAndAnnouncesEverySetting() {
        auto &state = SettingsState::shared();
        QCOMPARE(&state, &SettingsState::shared());
        // The instance is shared by the whole process, so this holds only while nothing has set
        // the tab earlier.
        QCOMPARE(state.selectedTab(), QStringLiteral("general"));

        QSignalSpy changed(&state, &SettingsState::selectedTabChanged);
        QString seen;
        connect(&state, &SettingsState::selectedTabChanged, this,
                [&] { seen = state.selectedTab(); });
        state.setSelectedTab("history");
        QCOMPARE(seen, QStringLiteral("history")); // stored before the announcement
        state.setSelectedTab("history");
        // Two signals for two calls: setting the value already held is announced too.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(SettingsState::shared().selectedTab(), QStringLiteral("history"));
        QCOMPARE(state.property("selectedTab").toString(), QStringLiteral("history"));
    }
};

REGISTER_TEST(SettingsStateTest, "settings_state")
#include "tst_settings_state.moc"
