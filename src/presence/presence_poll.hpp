#pragma once
// The presence poll: while the game runs, or within 180 s of a launch, and only while Discord presence
// is on, it fetches once a minute the public status of the server launched last and the backend's view
// of the player, and hands both to the presence thread. Otherwise it makes no request and looks again
// every 20 s. Nothing of it reaches the interface; failures are dropped silently.

#include <chrono>
#include <optional>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "channels/presence_msg.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::presence {

inline constexpr std::chrono::seconds poll_idle_wait{20};
inline constexpr std::chrono::seconds poll_active_wait{60};
inline constexpr std::chrono::seconds poll_after_launch{180};
/// Names and jobs keep at most this many characters.
inline constexpr std::size_t presence_text_cap = 48;

/// `text` without control characters (U+0000..U+001F, U+007F..U+009F), cut to its first 48 characters;
/// none when nothing is left. Nothing else changes (spaces are kept).
std::optional<std::string> clean_presence_text(std::string_view text);

/// The backend's presence answer as the character to send: "inGame" only when it is a boolean (else
/// false); name and job only when `show` is on, "character" is an object and each is a string.
channels::PresenceCharacter read_presence_answer(const base::Json& answer, bool show);

/// Whether a cycle makes its requests: the game runs, or a launch happened fewer than 180 whole seconds
/// ago on the core's monotonic clock.
bool presence_poll_active();

/// One cycle's requests for `region`: the server status, then the player presence when the presence
/// route is still available and the region has a session. Runs on: a runtime task.
base::Task<void> presence_poll_cycle(context::AppContext& app, base::Region region);

/// The endless loop; never awaited. Runs on: a runtime task.
base::Task<void> presence_poll_task(context::AppContext& app);

/// Starts presence_poll_task on the runtime and returns at once. Called once, by the set-up.
void spawn_presence_poll(context::AppContext& app);

/// Whether the presence route still answers (cleared for the rest of the run by a not_found answer).
bool presence_api_available();
/// Makes the presence route available again (tests only).
void reset_presence_api_available();

}  // namespace korvi::presence
