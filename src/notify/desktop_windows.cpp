/*
 * Works out which program the player is looking at: the active window's process is compared with
 * this one, then its names with the game's. The process list is consulted only when the window
 * finder gave no image name. The functions that raise windows hand the work on, one to the links
 * module and the other to the web platform's queue.
 */
#include "notify/desktop_windows.hpp"

#include <unistd.h>

#include "base/utf8.hpp"
#include "context/app_context.hpp"
#include "links/game_window.hpp"
#include "platform/process_list.hpp"
#include "platform/window_finder.hpp"

namespace korvi::notify {

namespace {

constexpr std::string_view main_label = "main";

bool names_game(const std::string& name) {
    return base::lower_case(name).find("fivem") != std::string::npos;
}

}  // namespace

std::optional<std::string> process_image_name(std::uint32_t pid) {
    auto* list = platform::process_list();
    if (!list)
        return std::nullopt;
    auto name = list->image_name_of(pid);
    if (!name)
        return std::nullopt;
    return base::lower_case(*name);
}

Foreground foreground_app() {
    auto* finder = platform::window_finder();
    if (!finder)
        return Foreground::other;
    auto active = finder->active_window();
    if (!active)
        return Foreground::other;
    if (active->pid > 0 && active->pid == static_cast<std::int64_t>(::getpid()))
        return Foreground::launcher;
    std::string image = active->image_name;
    // When this lookup fails too, command_name alone decides between game and other.
    if (image.empty() && active->pid > 0)
        image = process_image_name(static_cast<std::uint32_t>(active->pid)).value_or("");
    if (names_game(image) || names_game(active->command_name))
        return Foreground::game;
    return Foreground::other;
}

bool bring_window_to_front() {
    return links::bring_game_window_to_front(platform::window_finder());
}

// The posted work keeps a reference to the web platform rather than to app, so that object must
// outlive the queued call.
void show_main_window(context::AppContext& app) {
    auto& web = app.platform().web;
    // A missing window refuses each request, which is ignored like any other refusal.
    web.post([&web] {
        (void)web.window_op(main_label, platform::WindowOp::unminimise);
        (void)web.window_op(main_label, platform::WindowOp::show);
        (void)web.window_op(main_label, platform::WindowOp::focus);
    });
}

}  // namespace korvi::notify
