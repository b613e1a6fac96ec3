#pragma once
// The crash watcher: one background task that looks into FiveM's crash folder every 5 s on the core's
// clock, records every dump in the crash ledger, has a report built and sent for each fresh crash (when
// the player allows it), sends failed reports again within a day and announces each new crash to the
// interface with "crash:found". It only reads the crash folder; no dump is ever changed or moved.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/async.hpp"
#include "crashes/crash_report.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::crashes {

inline constexpr std::chrono::seconds crash_scan_wait{5};
inline constexpr std::int64_t fresh_dump_ms = 1'800'000;
inline constexpr std::uint8_t max_send_attempts = 4;
inline constexpr std::uint64_t retry_gap_ms = 300'000;
inline constexpr std::uint64_t retry_window_ms = 86'400'000;
inline constexpr std::string_view crash_found_event = "crash:found";

/// What a scan reaches outside the ledger; the application's own by default, replaced in tests.
struct CrashWatchHooks {
    std::function<std::optional<std::filesystem::path>()> crash_dir;
    std::function<std::optional<BuiltReport>(const std::filesystem::path& dump, const std::string& guid)> build;
    std::function<base::Task<bool>(nlohmann::json body)> send;
    std::function<bool()> reporting;  // the crashReports preference, read when needed
};

/// The hooks of the running application: fivem_crash_dir, build_crash_report with FiveM's log folder,
/// send_crash_report and the current preferences.
CrashWatchHooks app_crash_watch_hooks(context::AppContext& app);

/// Whether a dump last written at `mtime_ns` (Unix ns) is fresh at `now_ms`: written in the future, or
/// at most 1800 s before.
bool is_fresh_dump(std::int64_t mtime_ns, std::int64_t now_ms);

/// Whether the retry pass sends `s` again at `now_ms`.
bool retry_due(const Seen& s, std::uint64_t now_ms);

/// The watcher's memory for the life of the task: sizes of fresh dumps waiting for a second equal look,
/// and the dumps handled in this run (never reported again, even when a save of the ledger failed).
class CrashWatcher {
public:
    CrashWatcher(context::AppContext& app, CrashWatchHooks hooks) : app_(app), hooks_(std::move(hooks)) {}

    /// One scan, holding the ledger lock from its load to its save. Runs on: a runtime task.
    base::Task<void> scan();

    std::size_t pending() const { return pending_sizes_.size(); }

private:
    void append(CrashLedger& ledger, Seen record);

    context::AppContext& app_;
    CrashWatchHooks hooks_;
    std::map<std::string, std::uint64_t> pending_sizes_;
    std::set<std::string> handled_;
};

/// The endless loop: wait 5 s, scan, repeat. Runs on: a runtime task.
base::Task<void> crash_watch_task(context::AppContext& app);

/// Starts crash_watch_task on the runtime and returns at once. Called once, by the set-up.
void spawn_crash_watch(context::AppContext& app);

}  // namespace korvi::crashes
