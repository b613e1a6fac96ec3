#pragma once
// A crash report from one dump: the signature and game build from the dump, and from FiveM's log of the
// same session the server's region, the error lines before the crash and a redacted excerpt of the
// log's end. Reports go to the chat service's route "crashes.report" through the chat client.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <time.h>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "crashes/crash_ledger.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::crashes {

inline constexpr std::int64_t log_window_ms = 600'000;          // logs written this close to the dump
inline constexpr std::size_t log_read_bytes = 262'144;           // the end of the log that is read
inline constexpr std::size_t hint_lines_searched = 400;
inline constexpr std::size_t hint_chars = 300;
inline constexpr std::size_t hints_kept = 12;
inline constexpr std::size_t excerpt_lines = 150;
inline constexpr std::size_t excerpt_bytes = 16'000;

/// The record for the ledger and the body that is sent (keys ascending).
struct BuiltReport {
    Seen seen;
    nlohmann::json body;
};

/// Builds the report of the dump at `dump` with id `guid`, reading FiveM's log folder `logs_dir`
/// (none: no log). None when the dump is not a regular file, is empty or larger than 256 MiB, cannot be
/// read, or is not a minidump that locates a crash. Never changes a file. Any thread (blocks on disk).
std::optional<BuiltReport> build_crash_report(const std::filesystem::path& dump, const std::string& guid,
                                              const std::optional<std::filesystem::path>& logs_dir);
/// The same with FiveM's log folder.
std::optional<BuiltReport> build_crash_report(const std::filesystem::path& dump, const std::string& guid);

/// Sends `body` through the chat route "crashes.report" with the current chat session: true when the
/// service accepted it; false without a chat session (nothing is sent), for a body the route refuses
/// and for any network or service failure. Runs on: a runtime task.
base::Task<bool> send_crash_report(context::AppContext& app, nlohmann::json body);

/// A file time in Unix nanoseconds, clamped to the 64-bit range.
std::int64_t file_time_ns(const struct ::timespec& t);

// The steps of a report, for tests.

/// Unix ms as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string crash_time_text(std::uint64_t unix_ms);
/// The text of the log in `logs_dir` for a dump last written at `dump_ns` (Unix ns): among the regular
/// files named "CitizenFX*.log" last written less than 600 s before or after it, the latest (the first
/// listed on a tie), its last 262,144 bytes as UTF-8; empty when there is none or it cannot be read.
std::string crash_log_text(const std::filesystem::path& logs_dir, std::int64_t dump_ns);
/// The log's lines: split at each line feed (a final line feed gives an empty last line).
std::vector<std::string_view> split_log_lines(std::string_view text);
/// The region named by the latest connect line that names a known server; none when no line does.
std::optional<std::string> region_from_log(const std::vector<std::string_view>& lines);
/// The error lines among the last 400: without FiveM's line prefix, trimmed, redacted, at most 300
/// characters, no repeats; the last 12, oldest first.
std::vector<std::string> crash_hints(const std::vector<std::string_view>& lines);
/// The last 150 lines, redacted, cut at the start to at most 16,000 bytes on a character boundary.
std::string crash_excerpt(const std::vector<std::string_view>& lines);

}  // namespace korvi::crashes
