/*
 * Plays the desktop for a run without one, by keeping a set of window labels and, beside it, the
 * destroyed callbacks of the windows that gave one, both under one mutex. Creating a window adds
 * its label; closing it removes the label and runs the callback. Events and quit go to the hooks
 * on_emit and on_quit when these are set, while the opener, tray and credential store answer with
 * a local error.
 */
#include "null/null_platform.hpp"

namespace korvi::shell {

base::Status NullWebHost::create_window(const platform::WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    if (windows_.count(spec.label)) return base::Error::local("a window with this label exists", spec.label);
    windows_.insert(spec.label);
    if (spec.on_destroyed) destroyed_[spec.label] = spec.on_destroyed;
    return {};
}

bool NullWebHost::has_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.find(label) != windows_.end();
}

base::Result<nlohmann::json> NullWebHost::window_op(std::string_view label, platform::WindowOp op, const nlohmann::json&) {
    if (!has_window(label)) return base::Error::local("window not found");
    switch (op) {
        case platform::WindowOp::is_maximized:
        case platform::WindowOp::is_fullscreen: return nlohmann::json(false);
        case platform::WindowOp::close: {
            // Moved out under the lock but run after it is released: the mutex is not recursive,
            // so a callback that asks has_window or creates a window would deadlock.
            std::function<void()> destroyed;
            {
                std::lock_guard lock(mutex_);
                windows_.erase(std::string(label));
                if (auto it = destroyed_.find(label); it != destroyed_.end()) {
                    destroyed = std::move(it->second);
                    destroyed_.erase(it);
                }
            }
            if (destroyed) destroyed();
            return nlohmann::json(nullptr);
        }
        // The remaining operations succeed without changing anything.
        default: return nlohmann::json(nullptr);
    }
}

void NullWebHost::emit(std::string_view target_label, std::string_view event, std::string payload_json) {
    if (on_emit) on_emit(target_label, event, payload_json);
}

// Runs fn on the calling thread before post returns, so the caller must not hold a lock that fn
// takes.
void NullWebHost::post(std::function<void()> fn) { fn(); }

void NullWebHost::quit(int code) {
    if (on_quit) on_quit(code);
}

base::Status NullOpener::open_uri(std::string_view) { return base::Error::local("no desktop opener in a headless run"); }
base::Status NullOpener::open_path(std::string_view) { return base::Error::local("no desktop opener in a headless run"); }

base::Status NullTray::show(const std::vector<platform::TrayItem>&, std::string) {
    return base::Error::local("no tray in a headless run");
}

base::Result<std::optional<base::SecretBuffer>> NullCredentialStore::read(std::string_view, std::string_view) {
    return base::Error::local("no credential store");
}
base::Status NullCredentialStore::write(std::string_view, std::string_view, const base::SecretBuffer&) {
    return base::Error::local("no credential store");
}
base::Status NullCredentialStore::remove(std::string_view, std::string_view) {
    return base::Error::local("no credential store");
}

}  // namespace korvi::shell
