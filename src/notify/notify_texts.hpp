/*
 * Holds the error sentences of notify_local and the sample previews of notify_test, where any
 * language but en gets the bs one.
 */
#pragma once
// Fixed sentences of the notification commands.

#include <string_view>

namespace korvi::notify::texts {

inline constexpr std::string_view unknown_kind = "Unknown notification kind";
inline constexpr std::string_view bad_count = "Bad count";

inline constexpr std::string_view test_preview_en = "This is what a notification looks like.";
inline constexpr std::string_view test_preview_bs = "Ovako izgleda obavijest.";

}  // namespace korvi::notify::texts
