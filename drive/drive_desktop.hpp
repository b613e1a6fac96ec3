#pragma once
// The desktop facts of a headless run, scripted by the tests with a request line:
//   {"id": 1, "desktop": {"foreground": "game" | "launcher" | "other", "gameRunning": bool, "fullscreen": bool}}
// (members optional, the others keep their values). The active window follows "foreground" and
// "fullscreen"; "gameRunning" adds a process named like the game to the process list, so the game
// watcher sees the game start and stop as it would for real. That process is the whole list unless the
// run reads the machine's process table too (--process-table). No windows are listed or raised.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/process_list.hpp"
#include "platform/window_finder.hpp"

namespace korvi::drive {

class DriveDesktop final : public platform::WindowFinder, public platform::ProcessList {
public:
    /// `real`: the machine's own process list to add to, or null (only the scripted game runs).
    explicit DriveDesktop(platform::ProcessList* real) : real_(real) {}

    /// Applies a "desktop" request; the reason when it is malformed (nothing changes then).
    std::optional<std::string> apply(const nlohmann::json& facts);

    std::vector<platform::TopLevelWindow> list_windows() override { return {}; }
    bool available() override { return false; }
    bool activate(std::uint64_t, bool) override { return false; }
    std::optional<platform::ActiveWindow> active_window() override;

    std::vector<std::string> image_names() override;
    std::optional<std::string> image_name_of(std::uint32_t pid) override;

private:
    platform::ProcessList* real_;
    std::mutex mutex_;
    std::string foreground_ = "other";
    bool game_running_ = false;
    bool fullscreen_ = false;
};

}  // namespace korvi::drive
