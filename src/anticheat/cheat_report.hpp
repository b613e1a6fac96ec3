#pragma once
// One report to the backend per new cheat-tool match: what matched, the pattern, the launcher's version
// and the device id. No session token, one attempt, nothing stored; the outcome shows only in the
// watcher's counter and log.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/async.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::anticheat {

inline constexpr std::string_view cheat_report_path = "/api/anticheat/report";
inline constexpr std::size_t report_text_limit = 255;

/// The report body, keys in ascending order; subject and matched cut to their first 255 characters.
nlohmann::json cheat_report_body(std::string_view kind, std::string_view subject, std::string_view matched,
                                 std::string_view hwid, std::uint64_t at_ms);

/// Sends one report to the portal of the player's default region (read when the task starts). A URL
/// the policy refuses drops the report silently; a failure records "report.failed"; a 2xx answer counts
/// in reports_sent. Runs on: a runtime task.
base::Task<void> send_cheat_report(context::AppContext& app, std::string kind, std::string subject, std::string matched);

/// Starts send_cheat_report as its own task and returns at once. Any thread.
void spawn_cheat_report(context::AppContext& app, std::string_view kind, std::string_view subject,
                        std::string_view matched);

}  // namespace korvi::anticheat
