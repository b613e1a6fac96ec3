#pragma once
// The tray's icon as a file. The indicator takes an icon name and a folder to look it up in, not
// image bytes, so at start-up the embedded icon is written once into a private folder of the
// user's runtime folder: <base>/icons/<name>.png, both folders mode 0700, the file replaced
// atomically.

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace korvi::shell {

/// The icon name the tray asks for when the file is in place.
inline constexpr std::string_view tray_icon_name = "dvn-launcher";
/// A stock icon name for when the file cannot be written.
inline constexpr std::string_view tray_fallback_icon_name = "applications-games";

/// Writes `png` as <base>/icons/<name>.png and returns <base>/icons. Refuses a folder on the way
/// that is a symbolic link, not a folder or not the user's own.
base::Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& base, std::string_view name,
                                                    std::span<const unsigned char> png);

}  // namespace korvi::shell
