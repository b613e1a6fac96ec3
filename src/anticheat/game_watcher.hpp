#pragma once
// The game watcher: one thread ("anticheat") for the whole run. It tells from the process list whether
// FiveM runs and publishes that (the game-running flag, "game:state"); while the game runs it compares
// program names and visible window titles with the known cheat tools and reports each new match once.
// It never touches another program.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <thread>

namespace korvi::context {
class AppContext;
}

namespace korvi::anticheat {

inline constexpr std::chrono::seconds idle_interval{8};
inline constexpr std::chrono::seconds running_interval{3};
inline constexpr std::size_t max_scanned_titles = 256;

/// Unix milliseconds at the start of the latest cycle that ran while the game ran; 0 before.
inline std::atomic<std::uint64_t> last_scan_ms{0};
/// New matches (process and window) in this run.
inline std::atomic<std::uint32_t> detection_count{0};

/// What a cycle does besides reading: emitting, telling the presence thread, reporting. The defaults
/// (see make_watcher_effects) reach the application; tests record.
struct WatcherEffects {
    std::function<void(bool running)> game_state_changed;
    std::function<void(std::string_view kind, std::string_view subject, std::string_view matched)> report;
};

/// The watcher's own state: the keys already reported in this run.
class GameWatcher {
public:
    explicit GameWatcher(WatcherEffects effects) : effects_(std::move(effects)) {}

    /// One cycle: refreshes the process list, updates the game-running flag (and on a change records
    /// it and calls game_state_changed), and while the game runs scans processes and window titles.
    /// Answers whether the game runs. Runs on: the watcher thread (or a test).
    bool cycle();

private:
    void scan_processes(const std::vector<std::string>& lower_names);
    void scan_windows();

    WatcherEffects effects_;
    std::set<std::string> reported_;
};

/// The effects that reach `app`: "game:state", the presence message, "update:state" and the reports.
WatcherEffects make_watcher_effects(context::AppContext& app);

/// The running "anticheat" thread. Destroying it stops the thread and waits for it (at most one
/// polling step of a wait, or the cycle under way), so nothing it reads goes away under it.
class GameWatcherThread {
public:
    explicit GameWatcherThread(context::AppContext& app);
    ~GameWatcherThread();
    GameWatcherThread(const GameWatcherThread&) = delete;
    GameWatcherThread& operator=(const GameWatcherThread&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// Starts the "anticheat" thread; records "watcher.failed" and answers null when it cannot be created.
std::unique_ptr<GameWatcherThread> start_game_watcher(context::AppContext& app);

/// Whether the title scan can run on this desktop (a window lister is installed).
bool window_scan_supported();

}  // namespace korvi::anticheat
