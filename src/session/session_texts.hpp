#pragma once
// Player-facing sentences of the session commands and operations.

#include <string_view>

namespace korvi::session::texts {

inline constexpr std::string_view unexpected_token = "The server sent an unexpected session token";
inline constexpr std::string_view settings_file_open = "Could not open the launcher's settings file";
inline constexpr std::string_view bad_username = "Bad username";

}  // namespace korvi::session::texts
