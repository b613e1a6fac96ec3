#pragma once
// How long the player has been away from the keyboard and mouse. The Linux implementation asks the
// X11 screensaver extension; under Wayland or without a display nothing can tell, and the player
// counts as never idle. The headless driver installs a scripted source.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace korvi::platform {

class IdleTime {
public:
    virtual ~IdleTime() = default;
    /// Time since the last input; none when it cannot be told. Any thread.
    virtual std::optional<std::chrono::milliseconds> since_last_input() = 0;
};

namespace detail {
inline std::atomic<IdleTime*>& installed_idle_time() {
    static std::atomic<IdleTime*> idle{nullptr};
    return idle;
}
}  // namespace detail

/// The installed source's answer; none when the shell installed none.
inline std::optional<std::chrono::milliseconds> time_since_last_input() {
    IdleTime* idle = detail::installed_idle_time().load();
    return idle ? idle->since_last_input() : std::nullopt;
}
/// Installs the shell's idle-time source (null removes it); it must outlive every later call.
inline void install_idle_time(IdleTime* idle) { detail::installed_idle_time().store(idle); }

/// A source that answers what it was last told (the headless driver's scripted idle time).
class ScriptedIdleTime : public IdleTime {
public:
    void set(std::chrono::milliseconds idle) { ms_.store(idle.count()); }
    std::optional<std::chrono::milliseconds> since_last_input() override {
        return std::chrono::milliseconds(ms_.load());
    }

private:
    std::atomic<std::int64_t> ms_{0};
};

}  // namespace korvi::platform
