/*
 * Runs the watcher loop: each cycle lists the processes, publishes whether the game runs, and
 * looks for cheat tools only while it does. GameWatcher makes the decisions and remembers what it
 * reported, and the WatcherEffects callbacks carry the news to the application on the watcher
 * thread, inside the cycle. GameWatcherThread owns the loop and the flag that ends it.
 */
#include "anticheat/game_watcher.hpp"

#include <pthread.h>

#include <thread>

#include "anticheat/cheat_patterns.hpp"
#include "anticheat/cheat_report.hpp"
#include "anticheat/detection_log.hpp"
#include "base/clock.hpp"
#include "base/game_running.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "channels/presence_channel.hpp"
#include "context/app_context.hpp"
#include "platform/process_list.hpp"
#include "platform/window_finder.hpp"
#include "updater/update_state.hpp"

namespace korvi::anticheat {

namespace {

std::vector<std::string> lower_process_names() {
    std::vector<std::string> names;
    // Without a process list the result is empty, which cycle() takes as the game not running.
    if (auto* list = platform::process_list()) {
        for (const auto& raw : list->image_names()) names.push_back(base::lower_case(raw));
    }
    return names;
}

// Waits until `d` has passed on the core's clock (scaled in test runs), checking it in short real steps.
void watcher_sleep(std::chrono::milliseconds d, const std::atomic<bool>& stop) {
    // The short steps let a stop request through quickly; one sleep for the whole of `d` could
    // hold up the destructor's join for 8 seconds.
    auto& clock = base::clock();
    const auto until = clock.monotonic_now() + d;
    while (!stop.load() && clock.monotonic_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

bool window_scan_supported() {
    auto* finder = platform::window_finder();
    return finder && finder->available();
}

bool GameWatcher::cycle() {
    auto names = lower_process_names();
    bool running = false;
    for (const auto& n : names) {
        if (n.find("fivem") != std::string::npos) {
            running = true;
            break;
        }
    }
    // exchange publishes the new value and returns the old one, so a change is noticed once. It
    // comes before game_state_changed, so whatever that callback reaches already reads the new
    // state. A game that starts and exits between two cycles goes unnoticed.
    bool was = base::game_running_flag.exchange(running, std::memory_order_seq_cst);
    if (was != running) {
        if (running)
            record_detection("fivem.start", "FiveM process detected");
        else
            record_detection("fivem.stop", "FiveM process exited");
        if (effects_.game_state_changed) effects_.game_state_changed(running);
    }
    if (running) {
        last_scan_ms.store(static_cast<std::uint64_t>(base::now_unix_ms()));
        scan_processes(names);
        scan_windows();
    }
    return running;
}

void GameWatcher::scan_processes(const std::vector<std::string>& lower_names) {
    for (const auto& name : lower_names) {
        auto pattern = match_process_pattern(name);
        if (!pattern) continue;
        // The key holds the name and the pattern but no process id: "proc:cherax.exe:cherax" is
        // stored at the first match, and a second copy or a restart of that program is then
        // skipped, even after the game itself restarts.
        std::string key = "proc:" + name + ":" + std::string(*pattern);
        if (!reported_.insert(key).second) continue;
        detection_count.fetch_add(1);
        record_detection("detect.process",
                         "matched '" + std::string(*pattern) + "' against process '" + name + "'");
        if (effects_.report) effects_.report("process", name, *pattern);
    }
}

void GameWatcher::scan_windows() {
    auto* finder = platform::window_finder();
    if (!finder) return;
    std::vector<std::string> titles;
    for (const auto& w : finder->list_windows()) {
        // Hidden and untitled windows are skipped before the limit is checked, so they use up none
        // of the 256 places.
        if (!w.visible || w.title.empty()) continue;
        if (titles.size() >= max_scanned_titles) break;
        titles.push_back(base::to_valid_utf8(w.title));
    }
    for (const auto& title : titles) {
        std::string lower = base::lower_case(title);
        auto pattern = match_window_pattern(lower);
        if (!pattern) continue;
        // The key uses the lowered title, so titles that differ only in case count once, while the
        // report carries the title in its own case. The log entry leaves the title out.
        std::string key = "window:" + lower + ":" + std::string(*pattern);
        if (!reported_.insert(key).second) continue;
        detection_count.fetch_add(1);
        record_detection("detect.window", "matched '" + std::string(*pattern) + "' against a window title");
        if (effects_.report) effects_.report("window", title, *pattern);
    }
}

// Both callbacks hold `app` by reference, so the effects must not outlive it.
WatcherEffects make_watcher_effects(context::AppContext& app) {
    WatcherEffects fx;
    fx.game_state_changed = [&app](bool running) {
        app.emit("game:state", nlohmann::json{{"running", running}});
        channels::send_presence_message(channels::PresenceMsg{channels::PresenceMsg::GameRunning{running}});
        // A ready update waits for the game (or no longer does): the update bar follows.
        updater::emit_update_state(app);
    };
    fx.report = [&app](std::string_view kind, std::string_view subject, std::string_view matched) {
        spawn_cheat_report(app, kind, subject, matched);
    };
    return fx;
}

// The thread starts while the members are still being initialized and reads stop_ at once. Members
// are initialized in declaration order, so stop_ must stay declared before thread_.
GameWatcherThread::GameWatcherThread(context::AppContext& app)
    : thread_([this, &app] {
          pthread_setname_np(pthread_self(), "anticheat");
          // An exception that leaves a thread function ends the whole program; a standard one ends
          // only the watcher here. The loop is not restarted, and the game-running flag keeps its
          // last value.
          try {
              record_detection("watcher.start", "anti-cheat watcher started");
              GameWatcher watcher(make_watcher_effects(app));
              while (!stop_.load()) watcher_sleep(watcher.cycle() ? running_interval : idle_interval, stop_);
          } catch (const std::exception& e) {
              base::log_warn("anticheat", std::string("the watcher stopped: ") + e.what());
          }
      }) {}

GameWatcherThread::~GameWatcherThread() {
    // Must come before join, which would otherwise wait for a loop that has no reason to end.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<GameWatcherThread> start_game_watcher(context::AppContext& app) {
    try {
        // std::thread throws when the system cannot create a thread, and the exception arrives
        // here through the constructor.
        return std::make_unique<GameWatcherThread>(app);
    } catch (const std::exception&) {
        record_detection("watcher.failed", "could not start the anti-cheat thread");
        return nullptr;
    }
}

}  // namespace korvi::anticheat
