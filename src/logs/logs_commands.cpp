/*
 * Connects the interface's log commands to the functions that do the work. Each handler reads its
 * arguments, looks up FiveM's folders afresh, and turns the result or error into an Outcome. The
 * three handlers that touch the disk directly are registered as serial commands, while attaching
 * is a coroutine because it waits for file reads and the network.
 */
#include "logs/logs_commands.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "context/app_context.hpp"
#include "fivem/fivem_paths.hpp"
#include "logs/logs_attach.hpp"
#include "logs/logs_listing.hpp"
#include "logs/logs_texts.hpp"

namespace korvi::logs {

namespace {

bridge::Outcome list_command(context::AppContext&, bridge::Args&) {
    return bridge::Outcome::success(list_logs(fivem::fivem_logs_dir(), fivem::fivem_dir()));
}

bridge::Outcome preview_command(context::AppContext&, bridge::Args& args) {
    std::vector<std::string> names;
    // A failed read leaves its reason in args, which failure() then returns.
    if (!args.text_list("names", names)) return args.failure();
    auto previews = preview_logs(names, fivem::fivem_logs_dir());
    if (!previews) return bridge::Outcome::error(previews.error());
    return bridge::Outcome::success(std::move(*previews));
}

bridge::Outcome open_folder_command(context::AppContext& app, bridge::Args&) {
    const auto folder = fivem::fivem_logs_dir();
    std::error_code ec;
    // The error_code overload keeps an unreadable path from throwing; it counts as not found.
    if (!folder || !std::filesystem::is_directory(*folder, ec))
        return bridge::Outcome::error(base::Error::not_found(texts::no_log_folder));
    // The player sees a fixed sentence, and the opener's own detail travels along beside it.
    if (auto opened = app.platform().opener.open_path(folder->string()); !opened)
        return bridge::Outcome::error(base::Error::local(texts::open_failed, opened.error().detail));
    return bridge::Outcome::success();
}

// args is taken by value because the coroutine can outlive its caller's arguments; app is only
// borrowed and must outlive the task.
base::Task<bridge::Outcome> attach_command(context::AppContext& app, bridge::Args args) {
    AttachRequest request;
    // The chain stops at the first argument that cannot be read, so failure() speaks of that one.
    if (!args.region("region", request.region) || !args.u32("ticketId", request.ticket_id) ||
        !args.text_list("names", request.names) || !args.opt_text("message", request.message)) {
        co_return args.failure();
    }
    auto attached = co_await attach_logs(app, std::move(request), fivem::fivem_logs_dir());
    if (!attached) co_return bridge::Outcome::error(attached.error());
    co_return bridge::Outcome::success(std::move(*attached));
}

}  // namespace

void register_logs_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_serial("logs_list", list_command);
    d.add_serial("logs_preview", preview_command);
    d.add_serial("open_logs_folder", open_folder_command);
    d.add_async("logs_attach", attach_command);
}

}  // namespace korvi::logs
