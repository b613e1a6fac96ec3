#pragma once
// The shell's own commands that pages may call (granted per window): event listening and the window
// controls of the calling window.

#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/answer.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::bridge {

/// Runs one "plugin:<area>|<command>" call for the window `label`. Runs on: ui thread.
bridge::Outcome run_shell_command(context::AppContext& app, std::string_view label, std::string_view name, const nlohmann::json& args);

}  // namespace korvi::bridge
