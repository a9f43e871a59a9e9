#pragma once

#include "shell/AutoUpdater.h"
#include "shell/UpdateChecker.h"

#include <QString>

#include <functional>

class BookmarkStore;
class ExecHistoryStore;
class Preferences;
class SettingsState;

// The shared objects the settings window works with. The application's view takes
// the process's own; tests hand in stores on temporary files, their own checker
// and updater.
struct SettingsServices {
    BookmarkStore *store = nullptr;
    ExecHistoryStore *history = nullptr;
    SettingsState *state = nullptr;
    Preferences *preferences = nullptr;
    AutoUpdater *updater = nullptr;
    // A manual update check: UpdateChecker::shared().checkNow.
    std::function<void(UpdateChecker::OutcomeCompletion)> checkNow;
    // Hands a found release to the application delegate, when there is one.
    std::function<void(const UpdateInfo &)> notifyUpdate;
    // The running version as shown; empty shows "—".
    QString version;

    static SettingsServices application();
};
