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

// Keeps `token` for the next bringForward, in place of one offered before. A token
// that is not printable ASCII without blanks, or is too long, is not kept.
void offerToken(const QString &token);
// The token offered and not yet spent nor expired, taken (it is good for one
// activation); empty when there is none.
QString takeToken();

// Raises `window` and gives it the focus: Qt's own request, and on Wayland with an
// offered token also the compositor's activation request on the window's surface.
// Elsewhere the token is spent unused.
void bringForward(QWidget *window);

} // namespace WindowActivation
