#pragma once
// The background check: 4 s after start, then every 30 minutes, sooner after failures (60, 120, 300,
// 600, then 1800 s), and at once when "check_for_update" wakes it. After its first completed check it
// installs a staged update by itself, once, while the game does not run.

#include <chrono>
#include <cstdint>

#include "base/async.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

/// The wait after `failures` consecutive failed checks (0: the regular 30 minutes).
std::chrono::seconds update_retry_wait(std::uint32_t failures);

/// Starts the loop as a task of the runtime and returns at once. Called once by the start-up hook.
void spawn_update_check_loop(context::AppContext& app);

/// The loop itself; never returns. Runs on: a runtime task.
base::Task<void> update_check_loop(context::AppContext& app);

}  // namespace korvi::updater
