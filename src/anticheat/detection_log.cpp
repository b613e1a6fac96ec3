/*
 * Keeps recent watcher events in one mutex-guarded queue: writers append at the back and trim the
 * front, and readers get copies taken from the back.
 */
#include "anticheat/detection_log.hpp"

#include <deque>
#include <mutex>

#include "base/clock.hpp"

namespace korvi::anticheat {

namespace {

struct Log {
    std::mutex mutex;
    std::deque<DetectionEntry> entries;
};

Log& detection_log() {
    // Initialization of a local static is thread-safe, so the watcher and a report task may both
    // make the first call.
    static Log log;
    return log;
}

}  // namespace

void record_detection(std::string_view kind, std::string_view detail) {
    // Stamped before the lock is taken, so entries from two threads can sit slightly out of time
    // order.
    DetectionEntry e{std::string(kind), std::string(detail), static_cast<std::uint64_t>(base::now_unix_ms())};
    auto& log = detection_log();
    std::lock_guard lock(log.mutex);
    log.entries.push_back(std::move(e));
    while (log.entries.size() > detection_log_limit) log.entries.pop_front();
}

std::vector<DetectionEntry> newest_detections(std::size_t n) {
    auto& log = detection_log();
    std::lock_guard lock(log.mutex);
    std::vector<DetectionEntry> out;
    for (auto it = log.entries.rbegin(); it != log.entries.rend() && out.size() < n; ++it) out.push_back(*it);
    return out;
}

void clear_detections_for_test() {
    auto& log = detection_log();
    std::lock_guard lock(log.mutex);
    log.entries.clear();
}

}  // namespace korvi::anticheat
