#pragma once
// What the support dialog shows of FiveM's logs: the newest log files with the crash-dump count, and
// previews of exactly the redacted text that an attachment would carry.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace korvi::logs {

/// The most logs one preview or attachment may hold.
inline constexpr std::size_t max_chosen_logs = 3;
/// The most logs a listing names.
inline constexpr std::size_t max_listed_logs = 15;
/// The characters of a log's redacted text that a preview shows, counted from its end.
inline constexpr std::size_t preview_chars = 4000;

/// 0 names: invalid "Choose at least one log file"; more than 3: invalid "Choose at most 3 log files".
base::Status check_log_count(std::size_t count);

/// The "logs_list" answer {"supported", "found", "files", "crashDumps", "newestCrashMs"} for the log
/// folder `logs_dir` and FiveM's folder `fivem_dir` (none: not known). "files" holds the 15 newest
/// regular files (links are left out) named like logs, newest first by a stable sort, each {"name",
/// "size", "modifiedMs"}; dumps are the entries of "<fivem_dir>/FiveM.app/crashes" with the extension
/// "dmp" in any ASCII letter case. Never fails: what cannot be read is left out or counts as 0. Reads
/// no file contents. Any thread (blocks on the file system).
base::OJson list_logs(const std::optional<std::filesystem::path>& logs_dir,
                      const std::optional<std::filesystem::path>& fivem_dir);

/// The "logs_preview" answer: per name, in order, {"name", "bytes", "truncated", "preview"}, "bytes"
/// counting the whole redacted text's UTF-8 bytes and "preview" being its last 4,000 characters. Fails
/// with check_log_count's error before reading anything, then with the first name's failure of
/// resolve_log_file or read_log_tail; no partial answer. Any thread (blocks on the file system).
base::Result<base::OJson> preview_logs(const std::vector<std::string>& names,
                                       const std::optional<std::filesystem::path>& logs_dir);

}  // namespace korvi::logs
