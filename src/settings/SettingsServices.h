#pragma once

#include "shell/UpdateChecker.h"
#include "shell/UpdateInstaller.h"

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
    // Asked for only where the history is shown, so that it is read no sooner.
    std::function<ExecHistoryStore &()> history;
    SettingsState *state = nullptr;
    Preferences *preferences = nullptr;
    UpdateInstaller *updater = nullptr;
    // A manual update check: UpdateChecker::shared().checkNow.
    std::function<void(UpdateChecker::OutcomeCompletion)> checkNow;
    // Hands a found release to the application delegate, when there is one.
    std::function<void(const UpdateInfo &)> notifyUpdate;
    // The running version as shown; empty shows "—".
    QString version;

    static SettingsServices application();
};
