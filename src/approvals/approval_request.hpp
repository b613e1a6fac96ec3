#pragma once
// One open request of the backend to approve a sign-in to the control panel ("ucp") or the game
// ("game"), as read from the notification stream or the pending list: the reading rules, the deadline
// the launcher computes for it, its JSON form and the close statuses.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/region.hpp"

namespace korvi::approvals {

/// A request is answered at most this long after it arrived.
inline constexpr std::uint64_t max_request_ms = 180'000;
/// "expiresAt" within this of now is taken as the backend's own deadline.
inline constexpr std::uint64_t clock_agreement_ms = 300'000;
/// A request stays answerable this long past its deadline.
inline constexpr std::uint64_t deadline_grace_ms = 3'000;

struct ApprovalRequest {
    std::string id;  // 24 ASCII letters or digits
    base::Region region = base::Region::en;
    bool in_game = false;
    std::optional<std::string> browser;   // at most 64 characters
    std::optional<std::string> ip;        // 3 to 45 characters
    std::optional<std::string> location;  // at most 96 characters
    bool new_device = false;
    std::uint64_t at = 0;        // Unix ms at which the sign-in started
    std::uint64_t deadline = 0;  // Unix ms after which it counts as run out
    /// When it was read, on the monotonic clock: only the pending-list reconciliation compares it, so a
    /// step of the wall clock cannot make a fresh request look older than a fetch. Never sent.
    std::chrono::steady_clock::time_point received{};
    std::array<std::uint8_t, 3> options{};

    /// The same request: the same region and id.
    bool same(const ApprovalRequest& o) const { return region == o.region && id == o.id; }
};

/// Exactly 24 bytes, each an ASCII letter or digit.
bool is_approval_id(std::string_view id) noexcept;

/// Three pairwise different whole numbers from 10 to 99, in order; none otherwise.
std::optional<std::array<std::uint8_t, 3>> parse_approval_options(const nlohmann::json& value);

/// 3 to 45 bytes of digits, ".", ":" and the letters a to f (either case), with at least one "." or
/// ":"; none otherwise.
std::optional<std::string> parse_approval_ip(const nlohmann::json& value);

/// The deadline: "expiresAt" within five minutes of now counts as the backend's deadline (but no later
/// than now + 3 min); otherwise the request's own span (expiresAt - at, 0 when negative), at most 3 min,
/// counts from now.
std::uint64_t approval_deadline(std::uint64_t expires_at, std::uint64_t at, std::uint64_t now) noexcept;

/// Reads one request of `region` received at `now_ms` (Unix ms); none when any reading rule fails
/// (another region's "server" included). Never fails otherwise; reads the monotonic clock for
/// `received`. Any thread.
std::optional<ApprovalRequest> parse_approval_request(const nlohmann::json& value, base::Region region,
                                                      std::int64_t now_ms);

/// {"id", "region", "source", "browser", "ip", "location", "newDevice", "at", "deadline", "options"}
/// in that order; `received` is not written.
nlohmann::ordered_json approval_request_json(const ApprovalRequest& r);

/// The close statuses a request leaves the list with.
inline constexpr std::string_view close_closed = "closed";
inline constexpr std::string_view close_expired = "expired";

/// "approved", "denied", "expired", "cancelled", "wrong_number" or "used" as given; "closed" for
/// anything else (another text, a non-text, none).
std::string approval_close_status(const nlohmann::json* value);

}  // namespace korvi::approvals
