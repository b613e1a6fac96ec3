#pragma once
// Desktop notifications over the session bus, straight to org.freedesktop.Notifications through GDBus:
// Notify with replaces-id, hints and actions, CloseNotification, GetCapabilities (read once), and the
// ActionInvoked and NotificationClosed signals, heard on a thread of its own with its own main context
// so that it works with or without GTK's loop. Signals count only when they come from the current owner
// of the server's name and name a notice this process showed; when an owner leaves the name, the core
// forgets every id it handed out, so a restarted server's ids never reach the old notices.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/notifier.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace korvi::shell {

/// Ends `loop`, which runs `context` on another thread, from inside the loop: a plain quit that came
/// before that thread entered the loop would be forgotten by it, and a join would wait for ever.
void quit_loop_from_inside(GMainLoop* loop, GMainContext* context);

class GdbusNotifier : public platform::Notifier {
public:
    /// Connects to the session bus and starts listening; without a bus nothing is ever shown.
    GdbusNotifier();
    ~GdbusNotifier() override;
    GdbusNotifier(const GdbusNotifier&) = delete;
    GdbusNotifier& operator=(const GdbusNotifier&) = delete;

    std::optional<std::uint32_t> notify(const platform::DesktopNotice& notice) override;
    void close(std::uint32_t id) override;
    bool supports_actions() override;
    bool supports_markup() override;

    /// For the signal callbacks.
    void on_signal(const char* sender, const char* signal, std::uint32_t id, const char* action);
    /// The server's owner left its name (gone, or replaced by another): its ids mean nothing any more.
    void on_server_left();

private:
    void listen();
    /// Reads the server's capabilities once; false while no server answers.
    bool read_capabilities();

    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    bool capabilities_read_ = false;  // the server's "actions" and "body-markup", once read
    bool actions_ = false;
    bool markup_ = false;
};

}  // namespace korvi::shell
