#pragma once
// Installing a staged launcher update: the player's "apply_update" and the check loop's automatic
// install. Nothing is installed while the game runs.

#include <functional>
#include <optional>
#include <string>

#include "base/async.hpp"
#include "base/error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

/// Run once right before the installer starts: stops the presence thread (at most 400 ms), then sends
/// "update:installing" with a null payload to every window.
std::function<void()> before_exit_hook(context::AppContext& app);

/// Installs the staged installer: does not return when it starts (the launcher ends); otherwise the
/// failure's text: "Close FiveM first. The update installs once the game has closed.", "No update is
/// ready yet" or "The installer could not be started". Runs on: a runtime task.
base::Task<std::string> install_staged_update(context::AppContext& app);

/// The body of "apply_update": installs the staged update, first checking and downloading one when
/// nothing is staged. Never answers success; every failure is kind server without a status. A failure
/// puts the phase back ("ready" while an installer is staged, else the phase before the attempt) and
/// sends "update:state". Runs on: a runtime task.
base::Task<base::Error> apply_update(context::AppContext& app);

}  // namespace korvi::updater
