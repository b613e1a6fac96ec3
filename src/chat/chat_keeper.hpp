#pragma once
// The session keeper: one task for the life of the program that keeps the chat session in step with
// the backend regions. It signs in when no usable session exists, tells the chat service at most every
// ten minutes (and whenever asked) which regions still vouch for the player, replaces a session close to
// its expiry or refused by the service, and signs out of the chat when no backend region is signed in.

#include <chrono>
#include <optional>
#include <span>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "base/json_strict.hpp"
#include "chat/chat_sign_in.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// Ends the keeper's wait early; one stored permit.
base::WakeSignal& chat_refresh_signal();

/// Marks a refresh as requested and wakes the keeper. Any thread; never waits.
void request_chat_refresh();

/// The "refused" entry of a refusal: {"region", "status": 401} for unauthorized, {"region", "status": 403}
/// for forbidden, with "state" "banned" or "locked" for those; none for the other reasons. The region is
/// the chat service's code (en, bs, vo).
std::optional<base::Json> refusal_entry(base::Region region, AssertionError reason);

inline constexpr std::chrono::seconds attest_interval{600};
inline constexpr std::chrono::seconds signed_out_wait{3600};
inline constexpr std::chrono::milliseconds rejected_wait{10};
inline constexpr std::chrono::seconds shortest_wait{5};
/// Remaining validity below which the saved session is replaced (12 hours).
inline constexpr std::uint64_t replace_within_ms = 43'200'000;

/// One pass of the keeper; answers how long to wait before the next one. Runs on: a runtime task.
base::Task<std::chrono::milliseconds> keeper_pass(context::AppContext& app);

/// The keeper's endless loop: a pass, then a wait of its delay ended early by chat_refresh_signal.
base::Task<void> attest_task(context::AppContext& app);

/// Starts attest_task on the runtime without keeping its handle; the application's setup calls it once.
/// Any thread.
void spawn_attest_task(context::AppContext& app);

}  // namespace korvi::chat
