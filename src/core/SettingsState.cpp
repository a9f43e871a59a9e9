/*
 * Holds the selected tab, with a shared instance made on first use and never deleted. The change
 * signal carries no value, so listeners read the tab back.
 */
#include "core/SettingsState.h"

#include <QCoreApplication>
#include <QThread>

SettingsState::SettingsState(QObject *parent) : QObject(parent) {}

SettingsState &SettingsState::shared() {
    static SettingsState *state = [] {
        auto *app = QCoreApplication::instance();
        Q_ASSERT_X(!app || QThread::currentThread() == app->thread(), "SettingsState::shared",
                   "first use must be on the main thread");
        auto *s = new SettingsState;
        // Still applies in builds where the assertion is compiled out.
        if (app && s->thread() != app->thread())
            s->moveToThread(app->thread());
        return s;
    }();
    return *state;
}

void SettingsState::setSelectedTab(const QString &tab) {
    m_selectedTab = tab;
    emit selectedTabChanged();
}
