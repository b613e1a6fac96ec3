/*
 * Names the launcher's packs, finds the folder they live in and deletes them there, with
 * delete_pack_files passing each name through is_pack_file_name before it touches the disk.
 */
#include "mods/pack_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "fivem/fivem_paths.hpp"
#include "mods/mods_ledger.hpp"

namespace korvi::mods {

std::string pack_file_name(std::string_view mod_id, std::string_view file_name) {
    std::string out = "korvi-";
    out += mod_id;
    out += '-';
    out += file_name;
    return out;
}

bool is_pack_file_name(std::string_view name) {
    // Without separators or "..", joining the name to mods_dir stays directly inside that folder;
    // "korvi-a/b.rpf" is refused.
    return name.size() >= 6 && name.starts_with("korvi-") && name.ends_with(".rpf") &&
           name.find_first_of("/\\") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> fivem_mods_dir(context::AppContext& app) {
    auto exe = fivem::locate_fivem(app);
    if (!exe) return std::nullopt;
    const auto app_dir = exe->parent_path() / "FiveM.app";
    std::error_code ec;
    if (!std::filesystem::is_directory(app_dir, ec)) return std::nullopt;
    return app_dir / "mods";
}

std::vector<InstalledFile> delete_pack_files(const std::filesystem::path& mods_dir,
                                             const std::vector<InstalledFile>& files) {
    std::vector<InstalledFile> kept;
    for (const auto& f : files) {
        if (!is_pack_file_name(f.name)) continue;
        // unlink never removes a folder, and removes a link itself rather than what it points to.
        const auto path = mods_dir / f.name;
        // If a folder has this name, unlink fails and the entry is returned as still there.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) kept.push_back(f);
    }
    return kept;
}

}  // namespace korvi::mods
