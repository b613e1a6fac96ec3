#pragma once
// The rules a preferences record must pass before it is used or saved. The first rule that fails
// decides the sentence; a record that passes comes back cleaned (texts trimmed, half-set quiet hours
// and a null arcade profile made absent).

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "prefs/prefs.hpp"

namespace korvi::prefs {

/// The largest arcade profile, in bytes of compact JSON.
inline constexpr std::size_t max_profile_bytes = 65'536;
/// The longest clips folder or FiveM path, in bytes of UTF-8.
inline constexpr std::size_t max_path_bytes = 400;

/// Checks and cleans `p`. Fails with kind invalid and one sentence of prefs_texts.hpp.
base::Result<Prefs> validate_prefs(Prefs p);

/// Whether the first two characters are each a slash or a backslash (a network share).
bool is_network_path(std::string_view s);
/// Whether `s` is a full path on this platform: an absolute POSIX path here (a drive letter, a colon
/// and a separator on Windows). Network paths are told apart before this is asked.
bool is_full_path(std::string_view s);
/// Whether `s` is "FiveM.exe", ASCII letters compared without regard to case.
bool is_fivem_exe_name(std::string_view s);
/// Length in bytes of `v` written as compact JSON.
std::size_t json_text_len(const nlohmann::json& v);
/// Whether virtual-key `key` with these modifiers may save clips.
bool is_clip_key_allowed(const Hotkey& h);

}  // namespace korvi::prefs
