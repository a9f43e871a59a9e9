#include "platform/WindowActivation.h"

#include "core/AppPaths.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>

namespace WindowActivation {

namespace {

struct Offered {
    QString token;
    QDeadlineTimer expires;
};

Offered &offered() {
    static Offered state;
    return state;
}

// The Wayland side lives in a module beside the program (lib/), loaded the first
// time a window is brought forward there, so an X11 session never maps the Wayland
// client library. Null when the module is missing: the window is then only raised.
using ActivateEntry = void (*)(void *display, void *surface, const char *token);
ActivateEntry waylandActivation() {
    // Never unloaded: the activation it binds lives as long as Qt's connection.
    static const auto entry = reinterpret_cast<ActivateEntry>(AppPaths::moduleEntry(
        QStringLiteral("libzurazirovevev-wayland.so"), "zurazirovevev_wayland_activate"));
    return entry;
}

void activateOnWayland(QWindow *window, const QString &token) {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    void *display = native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"));
    void *surface = native->nativeResourceForWindow(QByteArrayLiteral("surface"), window);
    if (!display || !surface)
        return;
    if (const ActivateEntry activate = waylandActivation())
        activate(display, surface, token.toUtf8().constData());
}

} // namespace

bool isToken(const QString &token) {
    if (token.isEmpty() || token.toUtf8().size() > kMaxTokenBytes)
        return false;
    // U+FFFD stands for bytes that were not UTF-8.
    return std::none_of(token.cbegin(), token.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter;
    });
}

void offerToken(const QString &token) {
    if (!isToken(token))
        return;
    offered() = Offered{token, QDeadlineTimer(kTokenLifetimeMs)};
}

QString takeToken() {
    Offered &state = offered();
    QString token = state.expires.hasExpired() ? QString() : state.token;
    state = Offered{};
    return token;
}

QString launcherToken() {
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

void forgetLauncherToken() {
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
}

void bringForward(QWidget *window) {
    if (!window)
        return;
    window->raise();
    window->activateWindow();
    const QString token = takeToken();
    if (token.isEmpty() || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    if (QWindow *handle = window->windowHandle())
        activateOnWayland(handle, token);
}

} // namespace WindowActivation
