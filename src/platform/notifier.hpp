#pragma once
// The desktop's notification server as the core sees it: show a notice (optionally replacing an earlier
// one), close it, ask once whether buttons are offered, and hear which action the player chose. The
// Linux implementation speaks org.freedesktop.Notifications over the session bus; the null one shows
// nothing. Texts arrive ready to show: the core escapes them for a server that reads markup.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvi::platform {

struct DesktopNotice {
    std::string app_name;  // the attribution line: the server or chat service the notice comes from
    std::string summary;
    std::string body;
    /// Buttons as (action key, label); the key "default" is a click on the notice itself (no button).
    std::vector<std::pair<std::string, std::string>> actions;
    std::uint32_t replaces_id = 0;  // 0: a new notice
    /// Ringing: critical urgency with the incoming-call sound. Otherwise the server plays no sound.
    bool ringing = false;
};

class Notifier {
public:
    virtual ~Notifier() = default;

    /// Shows the notice; the server's id for it, or none when no server answers or it refused.
    /// Runs on: any thread (waits for the server's answer).
    virtual std::optional<std::uint32_t> notify(const DesktopNotice& notice) = 0;
    /// Closes a notice shown earlier; failures are dropped. Runs on: any thread.
    virtual void close(std::uint32_t id) = 0;
    /// Whether the server offers buttons ("actions"); read from the server once. Runs on: any thread.
    virtual bool supports_actions() = 0;
    /// Whether the server reads markup in the body ("body-markup"); read from the server once. Runs on:
    /// any thread.
    virtual bool supports_markup() = 0;

    using ActionHandler = std::function<void(std::uint32_t id, const std::string& action)>;
    using ClosedHandler = std::function<void(std::uint32_t id)>;
    using ServerChangedHandler = std::function<void()>;
    /// Where the player's choices go; set once by the core before anything is shown. `on_server_changed`
    /// hears that another server took over (or none is left): every id handed out before is void, and
    /// the new server may hand the same numbers to notices of its own.
    void set_handlers(ActionHandler on_action, ClosedHandler on_closed, ServerChangedHandler on_server_changed = {}) {
        std::lock_guard lock(handlers_mutex_);
        on_action_ = std::move(on_action);
        on_closed_ = std::move(on_closed);
        on_server_changed_ = std::move(on_server_changed);
    }

protected:
    /// For implementations: the player chose `action` on notice `id`. Runs on: the notifier's thread.
    void deliver_action(std::uint32_t id, const std::string& action) {
        ActionHandler h;
        {
            std::lock_guard lock(handlers_mutex_);
            h = on_action_;
        }
        if (h)
            h(id, action);
    }
    /// For implementations: notice `id` is gone (dismissed, expired or closed).
    void deliver_closed(std::uint32_t id) {
        ClosedHandler h;
        {
            std::lock_guard lock(handlers_mutex_);
            h = on_closed_;
        }
        if (h)
            h(id);
    }
    /// For implementations: the server changed; called before anything the new server reports.
    void deliver_server_changed() {
        ServerChangedHandler h;
        {
            std::lock_guard lock(handlers_mutex_);
            h = on_server_changed_;
        }
        if (h)
            h();
    }

private:
    std::mutex handlers_mutex_;
    ActionHandler on_action_;
    ClosedHandler on_closed_;
    ServerChangedHandler on_server_changed_;
};

namespace detail {
inline std::atomic<Notifier*>& installed_notifier() {
    static std::atomic<Notifier*> notifier{nullptr};
    return notifier;
}
}  // namespace detail

/// The notifier the shell installed, or null (nothing can be shown).
inline Notifier* notifier() {
    return detail::installed_notifier().load();
}
/// Installs the shell's notifier (null removes it); it must outlive every later call.
inline void install_notifier(Notifier* n) {
    detail::installed_notifier().store(n);
}

}  // namespace korvi::platform
