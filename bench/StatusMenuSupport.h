#pragma once

// What the status menu's measurements share: a target that does nothing with the
// entries' actions, and the English texts the menu looks its titles up in.
#include "core/Localization.h"
#include "core/Preferences.h"
#include "shell/StatusMenu.h"

#include <QTemporaryDir>

namespace BenchSupport {

struct NullTarget : StatusMenuTarget {
    void executeItem(const BookmarkItem &) override {}
    void openUpdatePage() override {}
    void openManagement() override {}
    void openSettings() override {}
    void openFeedback() override {}
    void terminate() override {}
};

struct Texts {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.conf")};
    LocalizationManager manager{prefs, {"en-US"}};
};

inline Texts &texts() {
    static Texts t;
    return t;
}

} // namespace BenchSupport
