#include "settings/SettingsServices.h"

#include "core/BookmarkStore.h"
#include "core/ExecHistoryStore.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkModule.h"

#include <QCoreApplication>

SettingsServices SettingsServices::application() {
    // The network code comes in with the first settings window; without it the
    // update buttons fail plainly.
    const NetworkModule::Services *network = NetworkModule::services();
    return {
        .store = &BookmarkStore::shared(),
        // Loaded by whatever shows it or records a run first, not by the window.
        .history = []() -> ExecHistoryStore & { return ExecHistoryStore::shared(); },
        .state = &SettingsState::shared(),
        .preferences = &Preferences::shared(),
        .updater = network ? &network->updater() : nullptr,
        .checkNow = network ? std::function<void(UpdateChecker::OutcomeCompletion)>(network->checkNow)
                            : nullptr,
        // Looked up when the answer comes: the delegate may be gone by then.
        .notifyUpdate =
            [](const UpdateInfo &info) {
                if (AppDelegate *delegate = AppDelegate::instance())
                    delegate->notifyUpdate(info);
            },
        .version = QCoreApplication::applicationVersion(),
    };
}
