#pragma once

#include <QString>

class QWidget;

// Bringing one of our windows forward when the user asked for it elsewhere (the tray,
// a launcher starting us again). A Wayland compositor moves focus to a window only
// with an activation token from the user's action; the tray host or the launcher
// hands one over, and it is spent on the next window brought forward.
namespace WindowActivation {

// How long an offered token waits for a window to be brought forward with it: a user
// may spend a while in the tray menu after the click that gave it.
constexpr int kTokenLifetimeMs = 60 * 1000;

// The longest token kept, in UTF-8 bytes; those seen in practice are a few dozen.
constexpr qsizetype kMaxTokenBytes = 256;

// Whether `token` can be handed to a compositor: not empty, no control characters
// (tokens hold the launched application's name, blanks and all), not too long.
bool isToken(const QString &token);

// Keeps `token` for the next bringForward, in place of one offered before; one that
// is not a token is not kept.
void offerToken(const QString &token);
// The token offered and not yet spent nor expired, taken (it is good for one
// activation); empty when there is none.
QString takeToken();

// The token the launcher that started this process gave it for its first window:
// XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID where only that is set (GNOME's
// launchers set it alone, and it works as a token on Wayland too). Read before the
// application object is made: Qt's X11 plugin takes DESKTOP_STARTUP_ID for itself.
QString launcherToken();
// Removes both from the environment, so the commands we run do not reuse them.
void forgetLauncherToken();

// Raises `window` and gives it the focus: Qt's own request, and on Wayland with an
// offered token also the compositor's activation request on the window's surface.
// Elsewhere the token is spent unused.
void bringForward(QWidget *window);

} // namespace WindowActivation
