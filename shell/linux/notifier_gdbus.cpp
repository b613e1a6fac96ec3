/*
 * Shows desktop notices by calling the session bus's notification server and passes clicks and
 * closings on to the base class's deliver functions. The constructor starts a thread that
 * subscribes to the signals and runs a private main loop; the callbacks there unpack each signal
 * and hand it to on_signal or on_server_left. notify, close and the capability queries block on
 * the caller's thread and use the same connection. The mutex guards the ready flag and the
 * capability answers, and the destructor has to end the loop and join the thread before it
 * releases what they use.
 */
#include "linux/notifier_gdbus.hpp"

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "base/log.hpp"

namespace korvi::shell {

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 3000;

// Runs on the listening thread. `self` is the notifier, which stays valid because its destructor
// joins that thread.
void signal_callback(GDBusConnection*,
                     const gchar* sender,
                     const gchar*,
                     const gchar*,
                     const gchar* signal,
                     GVariant* params,
                     gpointer self) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // The type is checked before unpacking, since g_variant_get needs a format that matches the
    // value. "&s" borrows the string from `params`, so `action` holds only during this callback.
    if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(params, "(u&s)", &id, &action);
    } else if (std::strcmp(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        // Read only because the format must cover the whole tuple; the reason is not passed on,
        // and `action` stays null for a closing.
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
    } else {
        return;
    }
    // The caller is GLib's C code, which an exception must not unwind through, so it ends here as
    // a log line.
    try {
        static_cast<GdbusNotifier*>(self)->on_signal(sender, signal, id, action);
    } catch (...) {
        base::log_warn("notifier", "a notification action failed");
    }
}

// NameOwnerChanged of the server's name: an owner that leaves takes the meaning of its ids with it.
void owner_callback(GDBusConnection*,
                    const gchar*,
                    const gchar*,
                    const gchar*,
                    const gchar*,
                    GVariant* params,
                    gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)")))
        return;
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (std::strcmp(name, server_name) != 0 || !old_owner || !*old_owner)
        return;  // a first owner (a server started on demand) voids nothing
    try {
        static_cast<GdbusNotifier*>(self)->on_server_left();
    } catch (...) {
        base::log_warn("notifier", "forgetting the notices of a former server failed");
    }
}

// The unique name that owns the server's name now; empty when nobody does.
std::string name_owner(GDBusConnection* bus) {
    // Blocks for at most call_timeout_ms. A failed call and a name without an owner both come back
    // as an empty string, which matches no sender.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetNameOwner", g_variant_new("(s)", server_name), G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return {};
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string out = owner ? owner : "";
    g_variant_unref(reply);
    return out;
}

}  // namespace

void quit_loop_from_inside(GMainLoop* loop, GMainContext* context) {
    // An idle source waits in the context until the loop iterates, so a quit asked for before
    // g_main_loop_run still takes effect once it runs.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    // The context holds its own reference after the attach; this drops the creator's.
    g_source_unref(quit);
}

GdbusNotifier::GdbusNotifier() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        base::log_warn("notifier", std::string("no session bus: ") + (error ? error->message : "unknown"));
        if (error)
            g_error_free(error);
        // The bus, context and loop stay null and no thread starts, which is the state the other
        // methods and the destructor test for.
        return;
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { listen(); });
    std::unique_lock lock(mutex_);
    // Returns only once listen() has made its subscriptions, so no notice can be shown through
    // this object before its signals are listened for.
    ready_cv_.wait(lock, [this] { return ready_; });
}

GdbusNotifier::~GdbusNotifier() {
    // Order matters: the loop is told to quit, the thread unsubscribes and ends, and only after
    // the join are the loop, the context and this object's reference to the bus connection
    // released.
    if (loop_)
        quit_loop_from_inside(loop_, context_);
    if (thread_.joinable())
        thread_.join();
    if (loop_)
        g_main_loop_unref(loop_);
    if (context_)
        g_main_context_unref(context_);
    if (bus_)
        g_object_unref(bus_);
}

void GdbusNotifier::listen() {
    // GDBus delivers a subscription's signals on the context that was the thread's default when it
    // was made, so this has to come before the subscriptions.
    g_main_context_push_thread_default(context_);
    // Subscribed here, so the signals are dispatched on this thread's context.
    guint action_sub =
        g_dbus_connection_signal_subscribe(bus_, server_name, server_interface, "ActionInvoked", server_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, signal_callback, this, nullptr);
    guint closed_sub =
        g_dbus_connection_signal_subscribe(bus_, server_name, server_interface, "NotificationClosed", server_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signal_callback, this, nullptr);
    // On the same context as the two above, so a new server's first signal comes after the news that the
    // old one left.
    guint owner_sub = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", server_name,
        G_DBUS_SIGNAL_FLAGS_NONE, owner_callback, this, nullptr);
    {
        // Set under the mutex so that the constructor cannot miss the wake-up between testing the
        // flag and going to sleep.
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    // Reached after the quit; the callbacks carry `this`, so the subscriptions must go before the
    // object does.
    g_dbus_connection_signal_unsubscribe(bus_, action_sub);
    g_dbus_connection_signal_unsubscribe(bus_, closed_sub);
    g_dbus_connection_signal_unsubscribe(bus_, owner_sub);
    g_main_context_pop_thread_default(context_);
}

// Asks the bus for the current owner on each signal instead of keeping it, so a replaced server is
// noticed at once; the listening thread can wait up to call_timeout_ms for the answer.
void GdbusNotifier::on_signal(const char* sender, const char* signal, std::uint32_t id, const char* action) {
    // Only the server itself may report clicks: another peer on the bus cannot fake one.
    if (!sender || name_owner(bus_) != sender)
        return;
    // signal_callback lets just two signal names through, so the other branch is always
    // NotificationClosed.
    if (std::strcmp(signal, "ActionInvoked") == 0)
        deliver_action(id, action ? action : "");
    else
        deliver_closed(id);
}

void GdbusNotifier::on_server_left() {
    deliver_server_changed();
}

// Returns the id the server gave the notice, or nothing without a bus or when the call fails or
// times out. Blocks the caller until the server answers.
std::optional<std::uint32_t> GdbusNotifier::notify(const platform::DesktopNotice& n) {
    if (!bus_)
        return std::nullopt;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The protocol wants one flat list of key and label in turn: two actions, a and b, become key
    // a, label a, key b, label b.
    for (const auto& [key, label] : n.actions) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // A ringing notice asks for urgency 2, the specification's critical level, and a call sound;
    // any other asks the server to stay silent. The urgency hint has to be a byte, not an int.
    if (n.ringing) {
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("phone-incoming-call"));
    } else {
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    // Texts that are not valid UTF-8 cannot go on the bus; the core hands valid ones.
    auto text = [](const std::string& s) {
        return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr) ? s.c_str() : "";
    };
    // Takes over the contents of both builders and copies the texts. The value is floating, so the
    // call below consumes it and nothing here has to release it. The final -1 leaves the expiry
    // time to the server.
    GVariant* params = g_variant_new("(susssasa{sv}i)", text(n.app_name), n.replaces_id, "", text(n.summary),
                                     text(n.body), &actions, &hints, -1);
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, server_name, server_path, server_interface, "Notify", params,
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
    if (!reply) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
}

void GdbusNotifier::close(std::uint32_t id) {
    if (!bus_)
        return;
    // Best effort: errors are dropped, and the flag keeps a mere closing from starting a server
    // that is not running.
    GVariant* reply = g_dbus_connection_call_sync(bus_, server_name, server_path, server_interface, "CloseNotification",
                                                  g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  call_timeout_ms, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
}

bool GdbusNotifier::read_capabilities() {
    {
        // The lock is not held during the bus call, so a slow server cannot block others on the
        // mutex. Two threads may therefore both ask at first; each then stores its own complete
        // answer.
        std::lock_guard lock(mutex_);
        if (capabilities_read_)
            return true;
    }
    if (!bus_)
        return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, server_name, server_path, server_interface, "GetCapabilities", nullptr,
                                    G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return false;  // no server now: asked again next time
    bool actions = false, markup = false;
    GVariantIter* iter = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &iter);
    // `cap` points into the reply, which is why the reply is released only after the loop.
    while (g_variant_iter_next(iter, "&s", &cap)) {
        if (std::strcmp(cap, "actions") == 0)
            actions = true;
        if (std::strcmp(cap, "body-markup") == 0)
            markup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    std::lock_guard lock(mutex_);
    capabilities_read_ = true;
    actions_ = actions;
    markup_ = markup;
    return true;
}

// While no server answers, actions count as unsupported; the next call asks again.
bool GdbusNotifier::supports_actions() {
    if (!read_capabilities())
        return false;
    std::lock_guard lock(mutex_);
    return actions_;
}

bool GdbusNotifier::supports_markup() {
    // Unknown: escaped, so that markup can never slip through.
    if (!read_capabilities())
        return true;
    std::lock_guard lock(mutex_);
    return markup_;
}

}  // namespace korvi::shell
