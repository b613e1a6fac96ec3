#pragma once
// Player-facing sentences of the wiki reader.

#include <string_view>

namespace korvi::wiki::texts {

// Refused input (kind invalid), before any request is made.
inline constexpr std::string_view bad_search = "Search for 1 to 100 characters";
inline constexpr std::string_view bad_slug = "That is not a wiki page";

}  // namespace korvi::wiki::texts
