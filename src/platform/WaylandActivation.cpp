// The Wayland side of bringing a window forward, built as a module of its own
// (lib/libzurazirovevev-wayland.so) that WindowActivation loads the first time it is
// needed: an X11 session never maps the Wayland client library. Only the entry point
// below is visible.
#include "xdg-activation-v1-client-protocol.h"

#include <cstring>
#include <wayland-client.h>

namespace {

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

    void activate(const char *token, wl_surface *surface) {
        xdg_activation_v1_activate(m_manager, token, surface);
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

} // namespace

// Asks the compositor to activate `surface` with `token`; nothing when the compositor
// offers no activation.
extern "C" __attribute__((visibility("default"))) void
zurazirovevev_wayland_activate(wl_display *display, wl_surface *surface, const char *token) {
    if (Activation *activation = Activation::forDisplay(display))
        activation->activate(token, surface);
}
