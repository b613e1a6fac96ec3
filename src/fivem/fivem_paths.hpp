#pragma once
// Where FiveM lives on this machine. The layout is FiveM's own: FiveM.exe, with the folder "FiveM.app"
// beside it holding "mods", "logs" and "crashes". Its default home is the per-user local data folder
// ($XDG_DATA_HOME, else ~/.local/share) joined with "FiveM".

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvi::context {
class AppContext;
}

namespace korvi::fivem {

/// FiveM's default folder: the local data folder joined with "FiveM"; none when there is no local data
/// folder. Whether it exists is not tested. Any thread.
std::optional<std::filesystem::path> fivem_dir();

/// FiveM's log folder in its default folder: fivem_dir() / "FiveM.app" / "logs"; none without
/// fivem_dir(). Whether it exists is not tested. Any thread.
std::optional<std::filesystem::path> fivem_logs_dir();

/// FiveM.exe, or none. A configured path that is not blank (after trimming white space) is the only
/// candidate: it must be a full path of more than two characters, not on a network share (two leading
/// slashes or backslashes), on a local file system that is neither a network file system nor an
/// optical disc, with a "FiveM.app" folder beside it. Without one the default is fivem_dir() /
/// "FiveM.exe". Either way the file name must be "FiveM.exe" (ASCII letters in any case) and the path
/// an existing file, not a folder. Reads the disk, creates nothing. Any thread.
std::optional<std::filesystem::path> locate_fivem(std::optional<std::string_view> configured_path);

/// locate_fivem with the "fivemPath" of the application's current preferences.
std::optional<std::filesystem::path> locate_fivem(context::AppContext& app);

/// Whether the file system holding `path` counts as local: not a network file system (NFS, SMB/CIFS,
/// 9p, AFS, Ceph, Coda, NCP, network FUSE file systems such as sshfs) and not an optical disc (ISO 9660,
/// UDF). False when the file system cannot be asked.
bool is_local_fixed_file_system(const std::filesystem::path& path);

}  // namespace korvi::fivem
