#pragma once
// The launcher's own data folder: $XDG_DATA_HOME/net.drovanel.launcher (default ~/.local/share/...).

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace korvi::context {

inline constexpr std::string_view no_data_folder_text = "No data folder for the launcher";
inline constexpr std::string_view data_folder_failed_text = "Could not make the launcher's data folder";

/// The per-user local data folder of this platform ($XDG_DATA_HOME, else $HOME/.local/share); none
/// when neither is set.
std::filesystem::path local_data_home();

/// The launcher data folder, created with its parents when missing. Fails with kind local and
/// "No data folder for the launcher" or "Could not make the launcher's data folder". Remembers nothing
/// between calls. `override_dir` (tests, korvi-drive --data-dir) replaces the platform's folder.
base::Result<std::filesystem::path> launcher_data_dir(const std::filesystem::path& override_dir = {});

}  // namespace korvi::context
