#pragma once
// The known cheat tools' names: substrings matched against lower-cased process names and window
// titles. Order matters: the first pattern that matches is the one reported.

#include <array>
#include <optional>
#include <string_view>

#include "config/app_config.hpp"

namespace korvi::anticheat {

inline constexpr std::array<std::string_view, 14> process_patterns{
    "redengine", "eulen",    "hydrogen", "tornado", "susano", config::cheat_tool_domain_1, config::cheat_tool_domain_2,
    "lynxmenu",  "lynx.dll", "absolute", "cherax",  "kiddions", "stand", "menyoo",
};

inline constexpr std::array<std::string_view, 6> window_patterns{
    "redengine", "eulen", "hydrogen menu", "tornado menu", "lynx menu", "absolute menu",
};

/// The first process pattern that the lower-cased `name` contains. "stand", "absolute" and "tornado"
/// are common words inside other programs' names ("onedrivestandaloneupdater.exe"), so they count only
/// where no letter or digit touches either end of the match.
std::optional<std::string_view> match_process_pattern(std::string_view lower_name);

/// The first window pattern that the lower-cased `title` contains.
std::optional<std::string_view> match_window_pattern(std::string_view lower_title);

}  // namespace korvi::anticheat
