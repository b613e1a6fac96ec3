#pragma once
// The embedded interface: every file of the built interface compiled into the program, compressed,
// with one lookup by path. Generated at build time from ui/dist.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::config {

struct Asset {
    std::string content_type;
    std::string bytes;  // decompressed
};

/// The file at `path` (with its leading "/"; "/" means "/index.html"), or none. Paths are compared
/// byte for byte.
std::optional<Asset> find_asset(std::string_view path);

/// The script hashes of a page: the global ones ("'sha256-...'", ascending) then the page's own.
std::vector<std::string_view> script_hashes(std::string_view page);

/// Number of files in the table.
std::size_t asset_count();

/// Every path in the table, in ascending byte order.
std::vector<std::string_view> asset_paths();

}  // namespace korvi::config
