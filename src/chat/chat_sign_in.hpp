#pragma once
// Signing in to the chat service with assertions: every backend region the player is signed in to
// vouches for the player with a short signed text, and the chat service trades them for one chat
// session token. Also the retry tables that sign-in and the session keeper share, the repair of a
// session the chat service refused, and the background logout of a replaced token.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "base/region.hpp"
#include "base/secret.hpp"
#include "chat/chat_error.hpp"
#include "chat/chat_session.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// Why a region gave no assertion.
enum class AssertionError : std::uint8_t { banned, locked, forbidden, unauthorized, unavailable, rate_limited, offline, other };

/// A region that gave no assertion, with its reason.
struct Refusal {
    base::Region region;
    AssertionError reason;
    bool operator==(const Refusal&) const = default;
};

/// What to do after a failed sign-in or attestation: wait `delay`, publishing `status` meanwhile.
struct RetryDecision {
    std::chrono::milliseconds delay;
    ChatSessionStatus status;
    bool operator==(const RetryDecision&) const = default;
};

/// The retry table in seconds; attempt n uses entry min(max(n, 1) - 1, 5).
inline constexpr std::array<std::uint32_t, 6> retry_delays_s{5, 15, 30, 60, 120, 300};
/// The table delay of attempt `attempt`.
std::chrono::milliseconds table_delay(std::uint32_t attempt);

/// The longest assertion accepted, in bytes.
inline constexpr std::size_t max_assertion_bytes = 4096;
/// The backend route that issues assertions.
inline constexpr std::string_view assertion_path = "/api/launcher/chat-assertion";

/// Serialises every sign-in: held by ensure_chat_session for its whole run and by each keeper pass.
base::AsyncMutex& chat_sign_in_lock();

/// The regions with a backend session: the preferred region first, then en, bs, vc, none twice.
std::vector<base::Region> signed_in_regions(context::AppContext& app);

/// Whether `text` has the assertion form: at most 4,096 bytes, three "."-separated parts, each at least
/// 8 ASCII letters, digits, "_" or "-".
bool is_assertion(std::string_view text) noexcept;

/// The reason of a failed assertion request: 401 unauthorized; 403 locked / banned (by the message,
/// lower-cased) / forbidden; 404, 410, 501 unavailable; 429 rate_limited; otherwise offline for the
/// offline kind, else other.
AssertionError assertion_error_of(const base::Error& error);

/// One region's assertion (POST of {} to the assertion route with the region's session), or its reason.
base::Task<std::variant<base::SecretBuffer, AssertionError>> fetch_chat_assertion(context::AppContext& app,
                                                                                  base::Region region);

/// The assertions and refusals of `regions`, fetched one after the other, each list in input order.
struct Assertions {
    std::vector<base::SecretBuffer> texts;
    std::vector<Refusal> refusals;
};
base::Task<Assertions> fetch_assertions(context::AppContext& app, std::vector<base::Region> regions);

/// 64 lower-case hexadecimal characters of a 32-byte digest.
std::string hex_digest(std::span<const unsigned char, 32> digest);
/// The SHA-256 of `text` as hex_digest gives it.
std::string sha256_hex(std::string_view text);

/// The decision after refusals only (no assertion came back), first rule that applies: none or an
/// unauthorized one: 1 s offline; an offline one: table delay, offline; a rate-limited one: 600 s
/// unavailable; an other: table delay, unavailable; else 1,800 s unavailable.
RetryDecision retry_after_refusals(std::span<const Refusal> refusals, std::uint32_t attempt);
/// The decision after a chat service error, by status: 401 300 s unavailable; 403 1,800 s, banned for the
/// code "banned" else unavailable; 404 and 501 1,800 s unavailable; 426 6 h outdated; 429 the hint within
/// 5 s..1 h (1 min without one) unavailable; otherwise the table delay, offline for the offline kind.
RetryDecision retry_after_error(const ChatError& error, std::uint32_t attempt);

/// Signs in with the assertions of `regions` (not empty) and publishes the new session; the caller holds
/// chat_sign_in_lock. A replaced token is logged out in the background once the new one is stored.
/// Runs on: a runtime task.
base::Task<std::optional<RetryDecision>> create_chat_session(context::AppContext& app,
                                                             std::vector<base::Region> regions);

/// Makes sure a usable session replaces the one of `generation`, which the chat service refused; true when
/// a session is published afterwards. A caller that queued behind a finished sign-in does not sign in
/// again. A failure publishes no session with its status and wakes the session keeper.
/// Runs on: a runtime task.
base::Task<bool> ensure_chat_session(context::AppContext& app, std::uint64_t generation);

/// Publishes the session saved by an earlier run while nothing has been published yet in this run (the
/// session keeper's first pass has not ended): the saved token, unless its known expiry has passed, with
/// the status the account record gives. Any thread.
void publish_saved_chat_session(context::AppContext& app);

/// Sends session.logout with `token` in a background task; returns at once.
void logout_chat_session(context::AppContext& app, ChatSessionHandle token);

/// "YYYY-MM-DDTHH:MM:SS[.f{1,3}]Z" in Unix ms: digits only, a real calendar date, hour 0..23, minute
/// 0..59, second 0..60, not before 1970; none otherwise.
std::optional<std::uint64_t> parse_expires_at(std::string_view text);

}  // namespace korvi::chat
