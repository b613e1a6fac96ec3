#pragma once
// Player-facing sentences of the link, window and media policy.

#include <string_view>

namespace korvi::links::texts {

// External links (kind invalid), in the order the checks run.
inline constexpr std::string_view link_too_long = "Link is too long";
inline constexpr std::string_view malformed_link = "Malformed link";
inline constexpr std::string_view plain_https_only = "Only plain HTTPS links can be opened";
inline constexpr std::string_view link_not_allowed = "That link is not on the launcher's allow-list";

inline constexpr std::string_view chat_link_refused = "That link cannot be opened";  // invalid
inline constexpr std::string_view browser_failed = "Could not open your browser";     // local
inline constexpr std::string_view media_kinds = "Microphone, camera or both";         // invalid
inline constexpr std::string_view settings_failed = "Could not open Windows settings";  // local

}  // namespace korvi::links::texts
