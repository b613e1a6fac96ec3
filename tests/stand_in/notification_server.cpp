/*
 * Claims the desktop notification name on the session bus, answers a client's calls and records
 * them for a test to inspect. The constructor starts a thread that registers the object, requests
 * the name and then runs a GLib loop on its own context, so D-Bus calls arrive there through
 * method_call and on_method. Records go into calls_ under mutex_, and changed_ wakes a test
 * blocked in wait_for_notifies. Signals travel the other way, from the calling thread onto the
 * same connection. Destruction must stop the loop and join the thread before the connection, loop
 * and context are released.
 */
#include "stand_in/notification_server.hpp"

#include <gio/gio.h>

#include <cstring>
#include <future>

#include "linux/notifier_gdbus.hpp"

namespace korvi::testing {

namespace {

// GDBus checks incoming calls against this XML before dispatching them, so on_method can unpack
// arguments with fixed format strings and treat whatever is left after its name checks as Notify.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

void method_call(GDBusConnection*,
                 const gchar*,
                 const gchar*,
                 const gchar*,
                 const gchar* method,
                 GVariant* params,
                 GDBusMethodInvocation* invocation,
                 gpointer self) {
    static_cast<RecordingNotificationServer*>(self)->on_method(method, params, invocation);
}

// Types without a branch here become GVariant text with its type annotation, so a uint32 of 5 is
// recorded as the string "uint32 5", not as a number.
nlohmann::json hint_json(GVariant* v) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN))
        return static_cast<bool>(g_variant_get_boolean(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE))
        return g_variant_get_byte(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(v, nullptr);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(v);
    gchar* text = g_variant_print(v, TRUE);
    nlohmann::json out = text;
    g_free(text);
    return out;
}

}  // namespace

RecordingNotificationServer::RecordingNotificationServer(Options options) : options_(options) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return;
    // A private connection, not GLib's shared one, so the destructor can close it without
    // affecting other users of the bus in this process.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_)
        return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> registered;
    auto done = registered.get_future();
    thread_ = std::thread([this, &registered] {
        // GDBus delivers calls to the context that is thread-default at registration, so this push
        // has to come before the object is registered.
        g_main_context_push_thread_default(context_);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable{method_call, nullptr, nullptr, {}};
        guint object = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
        // The name is requested after the object exists, so a client that sees the name can
        // already call it. A reply of 1 means this connection became the owner; if another server
        // has the name the reply differs, and a failed call leaves result at 0.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        // This releases the constructor, whose local promise is captured by reference, so the
        // thread must not touch it afterwards. Calls that arrive before the loop runs wait in
        // context_.
        registered.set_value(object != 0 && result == 1);
        g_main_loop_run(loop_);
        if (object)
            g_dbus_connection_unregister_object(bus_, object);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    });
    owned_ = done.get();
}

RecordingNotificationServer::~RecordingNotificationServer() {
    if (loop_)
        shell::quit_loop_from_inside(loop_, context_);
    // The thread uses bus_, loop_ and context_ until it ends, so the join comes before they are
    // released.
    if (thread_.joinable())
        thread_.join();
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    if (loop_)
        g_main_loop_unref(loop_);
    if (context_)
        g_main_context_unref(context_);
}

// Runs on the loop thread. Each branch answers the invocation once, which also gives up its
// reference; a branch without an answer would leave the client waiting for its time-out.
void RecordingNotificationServer::on_method(const char* method, void* raw_params, void* raw_invocation) {
    auto* params = static_cast<GVariant*>(raw_params);
    auto* invocation = static_cast<GDBusMethodInvocation*>(raw_invocation);
    if (std::strcmp(method, "GetCapabilities") == 0) {
        GVariantBuilder caps;
        g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&caps, "s", "body");
        if (options_.markup)
            g_variant_builder_add(&caps, "s", "body-markup");
        if (options_.actions)
            g_variant_builder_add(&caps, "s", "actions");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
        return;
    }
    if (std::strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "korvi", "1", "1.2"));
        return;
    }
    if (std::strcmp(method, "CloseNotification") == 0) {
        Call call;
        call.method = method;
        g_variant_get(params, "(u)", &call.id);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // Notify
    if (options_.refuse) {
        // A refused Notify is not recorded, so it does not count towards wait_for_notifies.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Notifications.Error.Refused",
                                                   "notifications are off");
        return;
    }
    Call call;
    call.method = method;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    gint32 timeout = 0;
    // The & formats borrow strings from params, which the Call then copies; the two iterators are
    // allocated and must be freed below.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &call.replaces_id, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    call.app_name = app;
    call.summary = summary;
    call.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action))
        call.actions.emplace_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed but the value is a new reference on each round, hence the unref.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        call.hints[key] = hint_json(value);
        g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    {
        std::lock_guard lock(mutex_);
        // A replaces_id of 7 is returned as 7 and leaves next_id_ alone; 0 takes the next fresh
        // id.
        call.id = call.replaces_id ? call.replaces_id : next_id_++;
        // Reply and record share one lock, so a test that has received the id and then asks for
        // calls() finds the entry there.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

// Returns a copy, so the caller can read it while the loop thread keeps appending.
std::vector<RecordingNotificationServer::Call> RecordingNotificationServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordingNotificationServer::Call> RecordingNotificationServer::notifies() const {
    std::vector<Call> out;
    for (auto& c : calls())
        if (c.method == "Notify")
            out.push_back(c);
    return out;
}

// Counts from the start of recording, not from this call: with two recorded, waiting for 2 returns
// at once and 3 waits for one more. False means the limit passed. The condition runs with mutex_
// held, so it must not call notifies(), which locks it again.
bool RecordingNotificationServer::wait_for_notifies(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(),
                                                      [](const Call& c) { return c.method == "Notify"; })) >= count;
    });
}

// Takes over the floating reference of params. The null destination broadcasts to subscribers, and
// the flush blocks until the signal has been written out.
void RecordingNotificationServer::emit(const char* signal, void* params) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  signal, static_cast<GVariant*>(params), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void RecordingNotificationServer::invoke_action(std::uint32_t id, const std::string& action) {
    emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

void RecordingNotificationServer::dismiss(std::uint32_t id) {
    // Reason 2 is the notification specification's code for a dismissal by the user.
    emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

}  // namespace korvi::testing
