#pragma once
// The watcher's short history: what it saw and what failed, newest last, at most 100 entries, kept in
// memory for one run. "ac_status" shows the newest 20 with the counters.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::anticheat {

inline constexpr std::size_t detection_log_limit = 100;

struct DetectionEntry {
    std::string kind;    // a dotted name: "watcher.start", "fivem.stop", "detect.window", ...
    std::string detail;  // a short English sentence
    std::uint64_t at_ms = 0;
};

/// Appends one entry stamped with the core's wall clock, dropping the oldest beyond 100. Any thread.
void record_detection(std::string_view kind, std::string_view detail);

/// Up to `n` entries, newest first. Any thread.
std::vector<DetectionEntry> newest_detections(std::size_t n);

/// Cheat-tool reports the backend accepted in this run; only the report tasks increment it.
inline std::atomic<std::uint32_t> reports_sent{0};

/// Empties the log (tests only).
void clear_detections_for_test();

}  // namespace korvi::anticheat
