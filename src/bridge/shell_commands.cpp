/*
 * Translates a shell command name into a window operation and runs it on the window that called.
 * Event commands succeed at once; others are matched against a fixed table, have their argument
 * checked, and then reach the platform layer, whose error text becomes the answer.
 */
#include "bridge/shell_commands.hpp"

#include "context/app_context.hpp"
#include "bridge/ipc.hpp"

namespace korvi::bridge {

using platform::WindowOp;

bridge::Outcome run_shell_command(context::AppContext& app, std::string_view label, std::string_view name, const nlohmann::json& args) {
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        // Events reach every window; the page keeps its own listeners. The grant check already ran.
        return bridge::Outcome::success();
    }
    struct Row {
        std::string_view name;
        WindowOp op;
    };
    static constexpr Row rows[] = {
        {"plugin:window|close", WindowOp::close},
        {"plugin:window|minimize", WindowOp::minimise},
        {"plugin:window|toggle_maximize", WindowOp::toggle_maximise},
        {"plugin:window|internal_toggle_maximize", WindowOp::toggle_maximise},
        {"plugin:window|start_dragging", WindowOp::start_dragging},
        {"plugin:window|is_maximized", WindowOp::is_maximized},
        {"plugin:window|is_fullscreen", WindowOp::is_fullscreen},
        {"plugin:window|set_fullscreen", WindowOp::set_fullscreen},
    };
    for (const auto& r : rows) {
        if (r.name != name) continue;
        nlohmann::json arg = nullptr;
        if (r.op == WindowOp::set_fullscreen) {
            // The order matters: args is null when the message had none, and indexing a const
            // object by a key it lacks is undefined, so contains must come before the read.
            if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean())
                return bridge::Outcome::plain("command set_fullscreen missing required key value");
            arg = args["value"];
        }
        // The hook is asked only when the main window closes. If it returns true the close counts
        // as handled and the window operation is skipped; false or no hook lets the normal close
        // go ahead.
        if (r.op == WindowOp::close && label == "main" && app.on_main_close_request && app.on_main_close_request())
            return bridge::Outcome::success();
        auto res = app.platform().web.window_op(label, r.op, arg);
        if (!res) return bridge::Outcome::plain(res.error().message);
        return bridge::Outcome::success(*res);
    }
    return bridge::Outcome::plain(bridge::not_found_text(name));
}

}  // namespace korvi::bridge
