/*
 * Keeps a small set of desktop facts and answers window and process queries from them. apply
 * checks a whole request before storing it, and active_window and image_names read the stored
 * facts under the same mutex, so a query never sees half a request. Process queries also pass
 * through to the real list when one was given.
 */
#include "drive/drive_desktop.hpp"

#include <unistd.h>

namespace korvi::drive {

namespace {

constexpr const char* game_image = "FiveM.exe";

}  // namespace

std::optional<std::string> DriveDesktop::apply(const nlohmann::json& facts) {
    if (!facts.is_object())
        return "\"desktop\" is an object";
    // Values are gathered here first and stored only after the loop:
    // {"foreground":"game","fullscreen":1} is refused at its second member and leaves the
    // foreground as it was.
    std::optional<std::string> foreground;
    std::optional<bool> running, fullscreen;
    for (const auto& [key, value] : facts.items()) {
        if (key == "foreground" && value.is_string() && (value == "game" || value == "launcher" || value == "other")) {
            foreground = value.get<std::string>();
        } else if (key == "gameRunning" && value.is_boolean()) {
            running = value.get<bool>();
        } else if (key == "fullscreen" && value.is_boolean()) {
            fullscreen = value.get<bool>();
        } else {
            return "unknown or mistyped desktop fact \"" + key + "\"";
        }
    }
    std::lock_guard lock(mutex_);
    if (foreground)
        foreground_ = *foreground;
    if (running)
        game_running_ = *running;
    if (fullscreen)
        fullscreen_ = *fullscreen;
    return std::nullopt;
}

std::optional<platform::ActiveWindow> DriveDesktop::active_window() {
    std::lock_guard lock(mutex_);
    platform::ActiveWindow w;
    w.id = 1;
    w.fullscreen = fullscreen_;
    if (foreground_ == "launcher") {
        // The launcher is told by its own process id, the other two by image name alone.
        w.pid = ::getpid();
    } else if (foreground_ == "game") {
        w.image_name = game_image;
    } else {
        w.image_name = "other-program";
    }
    return w;
}

std::vector<std::string> DriveDesktop::image_names() {
    // The real list is read before the lock is taken, so a slow process scan does not hold up
    // apply.
    std::vector<std::string> names = real_ ? real_->image_names() : std::vector<std::string>{};
    std::lock_guard lock(mutex_);
    if (game_running_)
        names.emplace_back(game_image);
    return names;
}

std::optional<std::string> DriveDesktop::image_name_of(std::uint32_t pid) {
    return real_ ? real_->image_name_of(pid) : std::nullopt;
}

}  // namespace korvi::drive
