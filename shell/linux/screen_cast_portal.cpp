/*
 * Finds out without blocking whether the desktop can share a screen, in two asynchronous steps:
 * connect to the session bus, then read one property of the portal. The result lands in two
 * atomics that available() and probed() read. A heap-allocated shared pointer travels through the
 * callbacks as user data, and the callback that ends the chain frees it, so the state outlives the
 * object that asked.
 */
#include "linux/screen_cast_portal.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace korvi::shell {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* screen_cast_interface = "org.freedesktop.portal.ScreenCast";
constexpr int answer_timeout_ms = 5000;

using StateRef = std::shared_ptr<ScreenCastPortal::State>;

// Stores portal_ok before answered, so a thread that sees answered as true also sees the final
// portal_ok. The reason is only used when ok is false.
void finish(StateRef& state, bool ok, const char* why) {
    state->portal_ok = ok;
    state->answered = true;
    if (!ok) base::log_info("shell", std::string("screen sharing is not available: ") + why);
}

void on_source_types(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes the reference out and frees its holder first, so no return below has to do it.
    StateRef state = std::move(*static_cast<StateRef*>(data));
    delete static_cast<StateRef*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // The reason may point into the error, so the error is freed only after finish has logged
        // it.
        finish(state, false, error ? error->message : "the desktop portal did not answer");
        if (error) g_error_free(error);
        return;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    // A bit set of the sources the portal can share: monitors, windows, virtual screens.
    const bool ok = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(boxed) != 0;
    // A mask of 0 counts as answered but not available; a mask of 3 makes capture available.
    finish(state, ok, "the desktop portal offers nothing to share");
    if (boxed) g_variant_unref(boxed);
    g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        StateRef state = std::move(*static_cast<StateRef*>(data));
        delete static_cast<StateRef*>(data);
        finish(state, false, error ? error->message : "no session bus");
        if (error) g_error_free(error);
        return;
    }
    // The holder in data passes on untouched here; on_source_types frees it, also when the call
    // fails or times out.
    g_dbus_connection_call(bus, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", screen_cast_interface, "AvailableSourceTypes"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, answer_timeout_ms, nullptr,
                           on_source_types, data);
    g_object_unref(bus);
}

}  // namespace

ScreenCastPortal::ScreenCastPortal(bool engine_offers_capture)
    : engine_(engine_offers_capture), state_(std::make_shared<State>()) {}

ScreenCastPortal::~ScreenCastPortal() = default;

void ScreenCastPortal::probe() {
    if (!engine_) {
        state_->answered = true;
        base::log_info("shell", "screen sharing is not available: the web engine cannot capture the screen");
        return;
    }
    // The answer may come after this object is gone; it only touches the shared state.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new StateRef(state_));
}

bool ScreenCastPortal::available() const { return engine_ && state_->portal_ok.load(); }

bool ScreenCastPortal::probed() const { return state_->answered.load(); }

}  // namespace korvi::shell
