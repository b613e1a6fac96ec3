/*
 * Messages held as compile-time views of string literals, so using one allocates nothing and does
 * not depend on initialization order. Being inline, each constant is a single object shared by all
 * the source files that include it.
 */
#pragma once
// Fixed texts of the Linux desktop shell.

#include <string_view>

namespace korvi::shell::texts {

inline constexpr std::string_view fatal_prefix = "error while running the DVN Launcher";
inline constexpr std::string_view context_thread_failed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view no_display = "cannot open the display";
inline constexpr std::string_view window_exists = "a window with this label already exists";
inline constexpr std::string_view window_not_found = "window not found";
inline constexpr std::string_view answer_dropped = "the command ended without an answer";
inline constexpr std::string_view open_failed = "Could not open that with the desktop's default program";
inline constexpr std::string_view autostart_failed = "Windows did not accept the start-up setting";

}  // namespace korvi::shell::texts
