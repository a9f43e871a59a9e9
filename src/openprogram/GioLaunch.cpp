/*
 * Wraps GIO's desktop entry calls in plain C++ types. inspect() tells an entry's name and the
 * targets it takes; launch() loads the file anew, starts it and hands the process id and the read
 * end of its error pipe to the caller. Both release their GIO object before they return.
 */
#include "GioLaunch.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <unistd.h>

namespace GioLaunch {

namespace {

// Runs in the child between fork and exec, where only async-signal-safe calls such as setsid() are
// allowed.
void startOwnSession(gpointer) {
    setsid();
}

// GIO calls this for a process it starts itself; without that call, launch() leaves the pid at -1.
void keepPid(GDesktopAppInfo *, GPid pid, gpointer data) {
    *static_cast<pid_t *>(data) = pid;
}

} // namespace

std::optional<Entry> inspect(const std::string &path) {
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.c_str());
    if (!info)
        return std::nullopt;
    GAppInfo *app = G_APP_INFO(info);
    // GIO owns the name string, so it is copied before the unref.
    Entry entry{
        .name = g_app_info_get_name(app) ? g_app_info_get_name(app) : "",
        .takesFiles = bool(g_app_info_supports_files(app)),
        .takesUris = bool(g_app_info_supports_uris(app)),
    };
    g_object_unref(info);
    return entry;
}

Launched launch(const std::string &path, const std::optional<std::string> &uri) {
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.c_str());
    if (!info)
        return {.error = "cannot read " + path};
    const bool viaBus = g_desktop_app_info_get_boolean(info, "DBusActivatable");

    int error[2] = {-1, -1};
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || pipe2(error, O_CLOEXEC) != 0) {
        if (null >= 0)
            close(null);
        g_object_unref(info);
        return {.error = "cannot start it: out of descriptors"};
    }
    // The list only borrows the text of `uri`, so g_list_free() frees the node and not the string.
    GList *uris = nullptr;
    if (uri)
        uris = g_list_append(uris, const_cast<char *>(uri->c_str()));
    pid_t pid = -1;
    GError *failure = nullptr;
    const gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info, uris, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        &startOwnSession, nullptr, &keepPid, &pid, null, null, error[1], &failure);
    g_list_free(uris);
    close(null);
    // While our copy of the write end is open, a reader of error[0] would never see the end of the
    // stream.
    close(error[1]);

    Launched launched;
    if (!started) {
        launched.error = failure && failure->message ? failure->message : "cannot start it";
        close(error[0]);
    } else {
        launched.pid = pid;
        launched.errorFd = error[0];
    }
    if (failure)
        g_error_free(failure);
    if (started && viaBus) {
        // The activation is a message on the session bus: it must leave before we do.
        if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
    g_object_unref(info);
    return launched;
}

} // namespace GioLaunch
