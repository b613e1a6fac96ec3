#pragma once
// A recording notification server for tests: it owns org.freedesktop.Notifications on the session bus
// named by DBUS_SESSION_BUS_ADDRESS (a private bus the test started), answers GetCapabilities,
// GetServerInformation, Notify and CloseNotification, keeps every call, and emits ActionInvoked and
// NotificationClosed when the test asks. It can lack the "actions" or "body-markup" capability or refuse every Notify.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace korvi::testing {

class RecordingNotificationServer {
public:
    struct Options {
        bool actions = true;
        bool markup = true;
        bool refuse = false;
    };
    explicit RecordingNotificationServer(Options options);
    RecordingNotificationServer() : RecordingNotificationServer(Options{}) {}
    ~RecordingNotificationServer();
    RecordingNotificationServer(const RecordingNotificationServer&) = delete;
    RecordingNotificationServer& operator=(const RecordingNotificationServer&) = delete;

    /// Whether the server owns its name on the bus.
    bool ok() const { return owned_; }

    struct Call {
        std::string method;    // "Notify" or "CloseNotification"
        std::uint32_t id = 0;  // the id answered (Notify) or closed
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;  // key, label, key, label, ...
        nlohmann::json hints = nlohmann::json::object();
    };
    std::vector<Call> calls() const;
    std::vector<Call> notifies() const;
    /// Waits until `count` Notify calls have arrived; false after `limit`.
    bool wait_for_notifies(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    /// Emits ActionInvoked(id, action) from the server's own connection.
    void invoke_action(std::uint32_t id, const std::string& action);
    /// Emits NotificationClosed(id, 2): dismissed by the player.
    void dismiss(std::uint32_t id);

    void on_method(const char* method, void* params, void* invocation);

private:
    void emit(const char* signal, void* params);

    Options options_;
    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    bool owned_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::uint32_t next_id_ = 1;
};

}  // namespace korvi::testing
