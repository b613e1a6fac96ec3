/*
 * Holds the fixed sentences shown for crash commands as compile-time constants; because each text
 * doubles as a lookup key, changing even its punctuation separates it from its existing
 * translation entries.
 */
#pragma once
// The crash commands' sentences (also the interface's translation keys).

#include <string_view>

namespace korvi::crashes::texts {

inline constexpr std::string_view not_a_crash = "That is not a crash";
inline constexpr std::string_view no_crash_folder = "FiveM's crash folder was not found";
inline constexpr std::string_view report_gone = "That crash report is no longer on this PC";
inline constexpr std::string_view not_sent =
    "The crash report could not be sent. Check that Korvi Chat is connected and try again.";
inline constexpr std::string_view open_failed = "Could not open the folder";

}  // namespace korvi::crashes::texts
