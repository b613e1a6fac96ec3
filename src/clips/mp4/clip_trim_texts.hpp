#pragma once
// Sentences of clip trimming, as the player reads them.

#include <string_view>

namespace korvi::clips::texts {

inline constexpr std::string_view trim_not_valid = "That trim is not valid";
/// Followed by the reader's or the writer's text, or by `trim_too_short`.
inline constexpr std::string_view could_not_trim = "Could not trim the clip: ";
inline constexpr std::string_view trim_too_short = "a clip has to be at least half a second long";
inline constexpr std::string_view could_not_replace = "Could not replace the clip (is it open in another program?)";
/// Followed by the reader's text.
inline constexpr std::string_view read_back_failed = "The trimmed clip could not be read back: ";
/// The trim job ended without a result.
inline constexpr std::string_view trim_failed = "Could not trim the clip";

}  // namespace korvi::clips::texts
