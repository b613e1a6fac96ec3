#pragma once
// FiveM's mods folder and the launcher's pack files in it: where the folder is, under which name an
// installed pack lives there, which names the launcher may ever delete, and the flag of a running
// mods engine.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

struct InstalledFile;

/// True exactly while a run of the mods engine holds its single flight. Only the engine sets it (an
/// exchange) and clears it (a release store); everyone else loads it without a lock.
inline std::atomic<bool> mods_busy_flag{false};
inline bool mods_busy() noexcept { return mods_busy_flag.load(std::memory_order_seq_cst); }

/// "korvi-{modId}-{fileName}": the pack's name in FiveM's mods folder and in the ledger.
std::string pack_file_name(std::string_view mod_id, std::string_view file_name);

/// Whether `name` may name one of the launcher's packs in FiveM's mods folder: at least 6 bytes,
/// "korvi-" first and ".rpf" last, no "/" or "\", no "..". Every deletion in that folder asks first.
bool is_pack_file_name(std::string_view name);

/// FiveM's mods folder: the folder of the located FiveM.exe (with the preferences' "fivemPath"), then
/// "FiveM.app" (which must be an existing folder), then "mods" (which need not exist yet). None when
/// FiveM is not found. Creates nothing. Any thread.
std::optional<std::filesystem::path> fivem_mods_dir(context::AppContext& app);

/// Deletes from `mods_dir` each file of `files` whose name passes is_pack_file_name; other entries
/// are skipped. A file that is already gone counts as deleted. Returns the entries whose file is still
/// there because it could not be deleted (never a skipped one). Only regular files and links are
/// removed, never a folder. Runs on: the calling thread (blocks on the disk).
std::vector<InstalledFile> delete_pack_files(const std::filesystem::path& mods_dir,
                                             const std::vector<InstalledFile>& files);

}  // namespace korvi::mods
