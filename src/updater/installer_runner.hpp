#pragma once
// Starting a verified installer on Linux: its bytes, held in memory since they were verified, go to a
// fresh private folder and run from there by argument vector, detached from the launcher.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvi::updater {

/// Writes `bytes` as "installer" into a new folder of the temporary folder: the folder 0700, the file
/// 0700, synced to disk. Fails with kind local (the detail says why). Runs on: a blocking-pool thread.
base::Result<std::filesystem::path> write_private_installer(std::string_view bytes);

/// Starts `argv` (program path first) in a session of its own, its standard streams on the null
/// device and no other descriptor inherited. Success means the program was executed. Any thread.
base::Status start_detached(const std::vector<std::string>& argv);

/// Replaces this process by a new run of the running executable with `argv`. Returns only on failure.
void restart_by_reexec(const std::vector<std::string>& argv);

}  // namespace korvi::updater
