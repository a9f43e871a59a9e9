/*
 * Gathers the process-wide objects into one set for the settings window. The pointers are
 * borrowed, not owned, so each object has to outlive whoever holds the result.
 */
#include "settings/SettingsServices.h"

#include "core/BookmarkStore.h"
#include "core/ExecHistoryStore.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "shell/AppDelegate.h"

#include <QCoreApplication>

SettingsServices SettingsServices::application() {
    return {
        .store = &BookmarkStore::shared(),
        .history = &ExecHistoryStore::shared(),
        .state = &SettingsState::shared(),
        .preferences = &Preferences::shared(),
        .updater = &AutoUpdater::shared(),
        .checkNow =
            [](UpdateChecker::OutcomeCompletion completion) {
                // The checker is looked up on each call, not when the services are gathered.
                UpdateChecker::shared().checkNow(std::move(completion));
            },
        // Looked up when the answer comes: the delegate may be gone by then.
        .notifyUpdate =
            [](const UpdateInfo &info) {
                if (AppDelegate *delegate = AppDelegate::instance())
                    delegate->notifyUpdate(info);
            },
        .version = QCoreApplication::applicationVersion(),
    };
}
