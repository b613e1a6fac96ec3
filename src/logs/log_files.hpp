#pragma once
// FiveM's log files: which names count as logs, how a name from the interface becomes a path inside the
// log folder, and how the tail of a log is read and redacted. Nothing here writes to FiveM's folders.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <time.h>

#include "base/result.hpp"

namespace korvi::logs {

/// The most of a log that is ever read: its last 1,500,000 bytes.
inline constexpr std::size_t tail_limit = 1'500'000;

/// A log as it may be shown or sent: its redacted text, and whether the file was longer than the tail
/// limit so that only its tail was read.
struct LogTail {
    std::string text;
    bool truncated = false;
};

/// Whether `name` is a FiveM log's file name: "CitizenFX", up to 100 of ASCII letters, digits, "_", "."
/// and "-", then ".log"; letter case as written. Any thread.
bool is_log_name(std::string_view name);

/// The canonical path of the log `name` in the log folder `logs_dir` (none: no folder known). Checks in
/// this order, the first failure answering:
///   the name is no log name: invalid "That is not a FiveM log file" (the disk is not touched);
///   no folder, or it cannot be resolved: not_found "FiveM's log folder was not found";
///   no entry of that name: not_found "That log file no longer exists";
///   the entry is a symbolic link: invalid "That is not a FiveM log file";
///   the entry cannot be resolved: not_found "That log file no longer exists";
///   it resolves outside the folder (compared component by component) or is not a regular file:
///   invalid "That is not a FiveM log file".
/// Any thread (blocks on the file system).
base::Result<std::filesystem::path> resolve_log_file(std::string_view name,
                                                     const std::optional<std::filesystem::path>& logs_dir);

/// Reads the log at `path` (as resolve_log_file gave it): its length is taken once; a longer file is
/// read from length minus the tail limit and loses everything up to and including its first line feed
/// (all of it is kept when there is none); never more than the tail limit is read, however the file
/// grows meanwhile. Bytes that are not UTF-8 become U+FFFD and the text is redacted. Any failure to open
/// it as a regular file, to read its metadata, to seek or to read: local "Could not read that log file".
/// Any thread (blocks on the file system).
base::Result<LogTail> read_log_tail(const std::filesystem::path& path);

/// A file's last-write time in Unix milliseconds, rounded down; 0 before 1970.
std::uint64_t modified_ms(const struct ::timespec& mtime) noexcept;

}  // namespace korvi::logs
