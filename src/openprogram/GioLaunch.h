#pragma once

// Desktop entries read and launched by GIO, by the desktop-entry rules: field
// codes, Terminal=true, the Path key and D-Bus activation. Kept apart from the Qt
// code, whose keywords clash with GLib's headers.

#include <optional>
#include <string>

#include <sys/types.h>

namespace GioLaunch {

struct Entry {
    std::string name;
    bool takesFiles = false; // %f or %F
    bool takesUris = false;  // %u or %U
};

// None when GIO does not take the file as a launchable application.
std::optional<Entry> inspect(const std::string &path);

struct Launched {
    std::string error; // empty on success
    pid_t pid = -1;    // -1 when no process of ours was started (D-Bus activation)
    int errorFd = -1;  // read end of the started program's standard error, or -1
};

// Starts the entry with `uri` (or nothing), in a session of its own, its standard
// input and output on /dev/null and its standard error on a pipe. The caller reaps
// `pid` and closes `errorFd`.
Launched launch(const std::string &path, const std::optional<std::string> &uri);

} // namespace GioLaunch
