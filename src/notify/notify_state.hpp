#pragma once
// The one notification state of the process: the recent notifications, the two toast limiters and the
// state of each region's event stream, behind one mutex that is held only for short steps and never
// while events are emitted, toasts are shown or anything is waited for.

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "notify/notify_event.hpp"
#include "notify/toast_limiter.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

enum class StreamState : std::uint8_t { signed_out, connecting, live, unavailable, retrying };
inline constexpr std::array<std::string_view, 5> stream_state_names{"signed_out", "connecting", "live", "unavailable",
                                                                    "retrying"};
constexpr std::string_view stream_state_name(StreamState s) {
    return stream_state_names[static_cast<std::size_t>(s)];
}

inline constexpr std::size_t recent_capacity = 50;

struct NotifyState {
    std::deque<NotifyEvent> recent;  // oldest first, at most recent_capacity
    /// Sources game, ucp and phone: 6 a minute, 20 s per key, 3 s between any two.
    ToastLimiter toasts{6, std::chrono::seconds(20), std::chrono::seconds(3)};
    /// Chat: 6 a minute, 10 s per key, 1 s between any two.
    ToastLimiter chat_toasts{6, std::chrono::seconds(10), std::chrono::seconds(1)};
    std::map<Region, StreamState> streams;
};

/// The state and its lock. Hold the lock only for a short step.
struct LockedNotifyState {
    std::unique_lock<std::mutex> lock;
    NotifyState& state;
};
LockedNotifyState notify_state();

/// The stored state of a region's stream; signed_out when none was stored.
StreamState stream_state(Region region);
/// Stores the state; emits "notify:state" {"region", "state"} (after the lock) when the region had no
/// state stored yet or a different one.
void set_stream_state(context::AppContext& app, Region region, StreamState state);

/// Adds an event to the recent list, dropping the oldest at capacity. The caller holds the lock.
void remember_recent(NotifyState& state, NotifyEvent event);
/// The recent list, newest first.
std::vector<NotifyEvent> recent_newest_first();

/// Drops every parked toast of both limiters (notifications switched off or do-not-disturb on).
void discard_parked_toasts();

/// Puts the state back to its initial values (tests that build several applications).
void reset_notify_state_for_tests();

}  // namespace korvi::notify
