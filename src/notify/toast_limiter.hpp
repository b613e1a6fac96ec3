#pragma once
// Toast rationing: per group key a cool-down, a minimum gap between any two toasts and a cap per
// minute; what is held back is parked (folded by key, with a count) and re-offered by the toast pump.
// The alert chime may play with at most one toast per 8 s per limiter. The caller holds the
// notification-state lock around every call here.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notify/notify_event.hpp"

namespace korvi::notify {

using Instant = std::chrono::steady_clock::time_point;

/// A notification on its way to a toast: what a limiter parks and what it releases.
struct PendingToast {
    std::string group_key;
    NotifyEvent event;
    std::uint32_t count = 1;  // how many notifications it stands for
    bool sound = false;       // whether the alert chime may play with it
};

struct ToastLimiter {
    ToastLimiter(std::size_t per_minute, std::chrono::milliseconds key_cooldown, std::chrono::milliseconds gap)
        : max_per_minute(per_minute), cooldown(key_cooldown), min_gap(gap) {}

    std::deque<Instant> shown;         // release times, oldest first
    std::vector<PendingToast> parked;  // oldest first, at most max_parked
    std::size_t max_per_minute;
    std::chrono::milliseconds cooldown;
    std::chrono::milliseconds min_gap;
    std::optional<Instant> last_shown;
    std::optional<Instant> last_sound;
    std::map<std::string, Instant> key_times;
};

inline constexpr std::size_t max_parked = 20;
inline constexpr std::chrono::seconds sound_spacing{8};

/// The limiter group key of a notification: chat ones by conversation (the ref up to its first ":"),
/// others by region, kind and lower-cased sender.
std::string toast_key(const NotifyEvent& e);

/// Whether a toast may be released now (prunes releases 60 s old and older first).
bool limiter_allows(ToastLimiter& l, Instant now);
/// Whether `key` was released less than the cool-down ago.
bool key_on_cooldown(const ToastLimiter& l, const std::string& key, Instant now);
/// Records a release and decides the chime; the released toast.
PendingToast release_toast(ToastLimiter& l, std::string key, NotifyEvent event, std::uint32_t count, Instant now);
/// The toast to show now, or none when the notification was parked (folded into an entry of its key).
std::optional<PendingToast> throttle_notification(ToastLimiter& l, NotifyEvent event, Instant now);
/// The oldest parked toast whose key is off cool-down, released, when the limiter allows one now.
std::optional<PendingToast> take_ready_parked(ToastLimiter& l, Instant now);

}  // namespace korvi::notify
