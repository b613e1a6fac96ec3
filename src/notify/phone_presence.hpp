#pragma once
// The launcher as the in-game phone of the chosen character: one task per region tells the region's
// backend, by a heartbeat every 60 s, that the launcher is attached to that character, and sends one
// detaching heartbeat when the player turns the phone off, chooses another character or signs out.

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

inline constexpr std::chrono::seconds phone_heartbeat_interval{60};
inline constexpr std::chrono::seconds phone_unavailable_interval{1800};

/// The character the region's launcher is attached to (the last attach succeeded and no detach was
/// sent since), or none. Any thread.
std::optional<std::int32_t> phone_attached(base::Region region);
/// Forgets every attachment (tests that build several applications).
void reset_phone_attached_for_tests();

/// The chosen character of `region` in `prefs`, when it counts as chosen (1 to 2147483647).
std::optional<std::int32_t> chosen_phone_character(const prefs::Prefs& prefs, base::Region region);

/// POSTs {"attach"} to the character's heartbeat route: success, or the HTTP status of the refusal (0
/// when there was no answer). Runs on: a runtime task.
base::Task<std::optional<std::uint16_t>> send_phone_heartbeat(context::AppContext& app,
                                                              base::Region region,
                                                              std::int32_t character_id,
                                                              bool attach);

/// One pass: detach when the attachment is no longer wanted, then attach when it is. Gives the wait
/// before the next pass. Runs on: a runtime task.
base::Task<std::chrono::seconds> phone_pass(context::AppContext& app, base::Region region);

/// The region's phone task: a pass, then a wait until its interval passed or the region's phone
/// wake-up fires; never returns. Runs on: a runtime task.
base::Task<void> phone_task(context::AppContext& app, base::Region region);

/// Starts the region's phone task, detached (stopped with the runtime).
void spawn_phone_task(context::AppContext& app, base::Region region);

}  // namespace korvi::notify
