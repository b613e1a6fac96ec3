#pragma once
// The connection check: seven probes at once (two name lookups, three HTTPS endpoints, two game
// servers), each with its time limit and its threshold for "slow", and one verdict drawn from their
// results by a fixed order of precedence.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "netcheck/name_lookup.hpp"

namespace korvi::netcheck {

enum class CheckOutcome : std::uint8_t { ok, slow, failed };
inline constexpr std::array<std::string_view, 3> check_outcome_names{"ok", "slow", "failed"};

/// One probe's result. `ms` is none for every failed check but a game probe whose server was reached
/// and answered wrongly; `detail` is empty on success.
struct CheckResult {
    std::string id;
    std::string target;
    CheckOutcome outcome = CheckOutcome::failed;
    std::optional<std::uint64_t> ms;
    std::string detail;

    bool operator==(const CheckResult&) const = default;
};

/// The command's answer.
struct NetCheck {
    std::vector<CheckResult> checks;  // always the seven, in table order
    std::string verdict;
    std::uint64_t atMs = 0;
};

// Limits and thresholds.
inline constexpr std::chrono::seconds lookup_limit{6};
inline constexpr std::chrono::seconds game_probe_limit{6};
inline constexpr std::uint64_t slow_lookup_ms = 1500;
inline constexpr std::uint64_t slow_https_ms = 2500;
inline constexpr std::uint64_t slow_connect_ms = 400;

// Details of failed checks (lower-case fragments, shown after the target).
inline constexpr std::string_view detail_timed_out = "timed out";
inline constexpr std::string_view detail_name_not_found = "name not found";
inline constexpr std::string_view detail_no_answer = "no answer";

/// Test-only seams of the probes: "host:port" -> "127.0.0.1:port" for the game servers' raw TCP
/// connections, and scripted name lookups. Empty in the launcher itself.
struct ProbeSeams {
    std::map<std::string, std::string> connect;
    ResolveTable resolve;
};

/// True when the result with `id` failed, and when no result has that id.
bool check_failed(const std::vector<CheckResult>& results, std::string_view id);

/// The first rule that holds: "offline" (web, ucp and vucp all failed), "dns" (dns_en failed),
/// "game_blocked" (game_en failed, and game_vc or dns_vc failed), "game_en_down" (game_en failed),
/// "game_vc_down" (dns_vc or game_vc failed), "web_only_down" (web, ucp or vucp failed), "slow" (any
/// slow), else "all_ok".
std::string netcheck_verdict(const std::vector<CheckResult>& results);

/// {"checks": [{"id", "target", "outcome", "ms", "detail"}, ...], "verdict", "atMs"}, in that order.
nlohmann::ordered_json net_check_json(const NetCheck& check);

/// Whole milliseconds since `start` on the core's monotonic clock, rounded down.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

/// A name lookup of `host` with port 443, limited to 6 s: "timed out", "name not found", or ok (slow
/// above 1500 ms) with the elapsed time. Runs on: any runtime task.
base::Task<CheckResult> check_dns(ResolveTable resolve, std::string id, std::string host);

/// fetch_json of `url` with the shared client's own limits: failed with the error's message, or ok
/// (slow above 2500 ms) with the elapsed time; the answer is dropped. Runs on: any runtime task.
base::Task<CheckResult> check_https(base::Runtime& runtime, std::string id, std::string target, std::string url);

/// The seven checks at once; never fails. Runs on: any runtime task.
base::Task<NetCheck> connection_check(base::Runtime& runtime, ProbeSeams seams);

}  // namespace korvi::netcheck
