/*
 * Finds the FiveM executable, from a configured path or in the default data folder, and decides
 * whether a path lies on a local fixed drive. locate_fivem checks a configured path by its text
 * first, then by its file system and neighbouring folder; both routes end in the same name and
 * existence tests. The file system test compares the statfs magic number, and for FUSE, where one
 * number covers many file systems, looks up the type in the mount table.
 */
#include "fivem/fivem_paths.hpp"

#include <sys/vfs.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/utf8.hpp"
#include "context/app_context.hpp"
#include "context/data_dir.hpp"
#include "prefs/prefs_store.hpp"
#include "prefs/prefs_validate.hpp"

namespace korvi::fivem {

namespace fs = std::filesystem;

namespace {

// statfs magic numbers of the file systems that do not count as a local fixed drive.
constexpr std::array<std::uint32_t, 13> remote_or_optical{
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x01021997,  // 9p
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
    0x564C,      // NCP
    0x9660,      // ISO 9660
    0x15013346,  // UDF
    0x6E667364,  // nfsd
};
constexpr std::uint32_t fuse_magic = 0x65735546;

// FUSE file systems that reach over the network, by the subtype the mount table names ("fuse.sshfs").
constexpr std::array<std::string_view, 10> network_fuse{
    "sshfs", "rclone", "s3fs", "gcsfuse", "davfs", "curlftpfs", "smbnetfs", "gvfsd-fuse", "glusterfs", "cephfs",
};

/// Undoes the octal escapes of a mount table field ("\040" for a space).
std::string unescape_mount_field(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps three octal digits within one byte: \377 is 255. A
        // backslash with fewer than three characters after it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            // For "\040" this is (0 << 6) | (4 << 3) | 0 = 32, a space.
            out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

/// The type of the mount that holds `path` ("fuse.sshfs"), by the longest matching mount point.
std::string mount_type_of(const fs::path& path) {
    std::ifstream in("/proc/self/mounts");
    std::string line;
    std::string best_type;
    std::size_t best_len = 0;
    const std::string p = path.string();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mount_point, type;
        if (!(fields >> device >> mount_point >> type)) continue;
        mount_point = unescape_mount_field(mount_point);
        // The slash test stops a mount at /mnt/a from claiming /mnt/ab, which merely shares its
        // first characters. The root mount is named separately because its own slash is already
        // the end of the mount point.
        const bool inside = p == mount_point || mount_point == "/" ||
                            (p.size() > mount_point.size() && p.compare(0, mount_point.size(), mount_point) == 0 &&
                             p[mount_point.size()] == '/');
        // With >= a later line wins over an earlier one of equal length, so when two mounts share
        // a mount point the one listed last is taken.
        if (inside && mount_point.size() >= best_len) {
            best_len = mount_point.size();
            best_type = type;
        }
    }
    return best_type;
}

}  // namespace

bool is_local_fixed_file_system(const fs::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    // f_type is a signed type whose width varies by platform; cutting it to 32 unsigned bits lets
    // constants with the top bit set, such as 0xFF534D42, compare equal.
    const auto magic = static_cast<std::uint32_t>(info.f_type);
    for (std::uint32_t m : remote_or_optical)
        if (magic == m) return false;
    if (magic == fuse_magic) {
        std::error_code ec;
        // The mount table holds resolved paths, so symbolic links are followed first; if that
        // fails, the path is matched as given.
        fs::path canonical = fs::canonical(path, ec);
        std::string type = mount_type_of(ec ? path : canonical);
        std::string_view sub = type;
        // "fuse.sshfs" becomes "sshfs" and is refused. A type without that prefix is compared
        // whole, and a name not in the list counts as local.
        if (sub.starts_with("fuse.")) sub.remove_prefix(5);
        for (std::string_view n : network_fuse)
            if (sub == n) return false;
    }
    return true;
}

std::optional<fs::path> fivem_dir() {
    fs::path home = context::local_data_home();
    if (home.empty()) return std::nullopt;
    return home / "FiveM";
}

std::optional<fs::path> fivem_logs_dir() {
    auto dir = fivem_dir();
    if (!dir) return std::nullopt;
    return *dir / "FiveM.app" / "logs";
}

std::optional<fs::path> locate_fivem(std::optional<std::string_view> configured_path) {
    std::error_code ec;
    fs::path exe;
    // A missing path and one of white space only both end up empty here, and so both select the
    // default location.
    std::string_view configured = configured_path ? base::trim_white_space(*configured_path) : std::string_view{};
    if (!configured.empty()) {
        // A refused configured path ends the search without trying the default. These tests read
        // only the text, so a network path is turned away before statfs touches it.
        if (prefs::is_network_path(configured) || configured.size() <= 2 || !prefs::is_full_path(configured))
            return std::nullopt;
        exe = fs::path(std::string(configured));
        // Also fails when the file does not exist, since statfs needs an existing path.
        if (!is_local_fixed_file_system(exe)) return std::nullopt;
        if (!fs::is_directory(exe.parent_path() / "FiveM.app", ec)) return std::nullopt;
    } else {
        auto dir = fivem_dir();
        if (!dir) return std::nullopt;
        exe = *dir / "FiveM.exe";
    }
    if (!prefs::is_fivem_exe_name(exe.filename().string())) return std::nullopt;
    // The overload taking ec reports failure as false instead of throwing; a missing file or a
    // folder gives none.
    if (!fs::is_regular_file(exe, ec)) return std::nullopt;
    return exe;
}

std::optional<fs::path> locate_fivem(context::AppContext& app) {
    const auto p = prefs::prefs_snapshot(app);
    // The view points into p, which lives until the call has returned.
    if (p.fivemPath) return locate_fivem(std::string_view(*p.fivemPath));
    return locate_fivem(std::nullopt);
}

}  // namespace korvi::fivem
