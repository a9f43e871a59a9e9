#include "platform/WindowActivation.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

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

// The compositor's activation interface, bound once on Qt's own display connection.
// Its events go to a queue of ours, so Qt's dispatching never sees them. Kept for
// the life of the process, as Qt keeps the connection.
class Activation {
public:
    static Activation *forDisplay(wl_display *display) {
        static Activation *made = nullptr;
        static bool tried = false;
        if (!tried) {
            tried = true;
            auto *candidate = new Activation(display);
            if (candidate->m_manager)
                made = candidate;
            else
                delete candidate;
        }
        return made && made->m_display == display ? made : nullptr;
    }

    void activate(const QByteArray &token, wl_surface *surface) {
        xdg_activation_v1_activate(m_manager, token.constData(), surface);
        wl_display_flush(m_display);
    }

private:
    explicit Activation(wl_display *display) : m_display(display) {
        m_queue = wl_display_create_queue(display);
        auto *wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
        if (!m_queue || !wrapped)
            return;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), m_queue);
        wl_registry *registry = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        if (!registry)
            return;
        static const wl_registry_listener listener{
            .global =
                [](void *data, wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t) {
                    auto *self = static_cast<Activation *>(data);
                    if (!self->m_manager &&
                        std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
                        self->m_manager = static_cast<xdg_activation_v1 *>(
                            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
                },
            .global_remove = [](void *, wl_registry *, uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip_queue(display, m_queue);
        wl_registry_destroy(registry);
    }
    ~Activation() {
        if (m_queue)
            wl_event_queue_destroy(m_queue);
    }

    wl_display *m_display;
    wl_event_queue *m_queue = nullptr;
    xdg_activation_v1 *m_manager = nullptr;
};

void activateOnWayland(QWindow *window, const QString &token) {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    auto *display = static_cast<wl_display *>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    auto *surface = static_cast<wl_surface *>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), window));
    if (!display || !surface)
        return;
    if (Activation *activation = Activation::forDisplay(display))
        activation->activate(token.toUtf8(), surface);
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
