#pragma once
// Each backend region's notification stream: one task per region keeps a server-sent-events response
// open while the region has a session, publishes its connection state, backs off after failures and
// hands each event to its consumer: notifications to delivery, phone events to the phone handling,
// approval events to the sign-in approvals.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/region.hpp"
#include "notify/sse_parser.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

inline constexpr std::string_view notification_stream_path = "/api/launcher/notifications/stream";

/// The waits after a failed attempt, by failures in a row (the last repeats).
inline constexpr std::array<std::chrono::seconds, 6> stream_backoff{
    std::chrono::seconds(2),  std::chrono::seconds(5),  std::chrono::seconds(10),
    std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(120)};
/// The backoff wait after `failures` failures in a row (1 or more).
std::chrono::seconds stream_backoff_wait(std::uint32_t failures);

inline constexpr std::chrono::seconds stream_signed_out_wait{3600};
inline constexpr std::chrono::seconds stream_unavailable_wait{1800};
inline constexpr std::chrono::seconds stream_rate_limited_wait{120};
inline constexpr std::chrono::seconds stream_reopen_wait{1};

inline constexpr std::size_t notify_data_limit = 4096;
inline constexpr std::size_t approval_data_limit = 4096;

/// What the stream remembers across connections.
struct StreamProgress {
    std::optional<std::uint64_t> last_event_id;  // sent as "Last-Event-ID"
};

/// Handles the events of one chunk in order. False when a "bye" ended the stream (the events after
/// it are dropped). Runs on: the region's stream task.
bool handle_stream_events(context::AppContext& app,
                          base::Region region,
                          const std::vector<SseEvent>& events,
                          StreamProgress& progress);

/// The region's stream task; returns only when the stream URL is refused. Runs on: a runtime task.
base::Task<void> notification_stream(context::AppContext& app, base::Region region);

/// Starts the region's stream task, detached (stopped with the runtime).
void spawn_notification_stream(context::AppContext& app, base::Region region);

}  // namespace korvi::notify
