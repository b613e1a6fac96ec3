/*
 * Takes a preferences record by value, checks it group by group and hands back either a cleaned
 * copy or the error of the first broken rule. The small predicates above validate_prefs hold the
 * path and key rules and keep no state, so the checks can run on any thread. Within a group the
 * order matters: values that mean absent are cleared before they are judged, and paths are trimmed
 * before they are measured.
 */
#include "prefs/prefs_validate.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "prefs/prefs_texts.hpp"

namespace korvi::prefs {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The clip lengths and highlight counts accepted; a value between two entries, such as 50 seconds,
// is refused and not rounded.
constexpr std::array<std::uint16_t, 6> clip_lengths{15, 30, 45, 60, 90, 120};
constexpr std::array<std::uint16_t, 4> highlight_counts{20, 40, 80, 150};

template <std::size_t N>
bool one_of(std::uint16_t v, const std::array<std::uint16_t, N>& list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

bool is_network_path(std::string_view s) { return s.size() >= 2 && is_separator(s[0]) && is_separator(s[1]); }

bool is_full_path(std::string_view s) {
#if defined(_WIN32)
    // "C:\clips" passes, while "C:clips" fails because its third character is no separator. The
    // cast is needed because isalpha is undefined for negative char values.
    return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && is_separator(s[2]);
#else
    return !s.empty() && s[0] == '/' && !is_network_path(s);
#endif
}

bool is_fivem_exe_name(std::string_view s) {
    constexpr std::string_view name = "fivem.exe";
    if (s.size() != name.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Only the input is folded, so the constant it is compared with has to stay lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

std::size_t json_text_len(const nlohmann::json& v) { return base::json_dump(v).size(); }

bool is_clip_key_allowed(const Hotkey& h) {
    const std::uint16_t k = h.key;
    if (k == 123) return false;  // F12 belongs to the system's debugger hook
    // Virtual-key codes 112 to 122 are F1 to F11 and 124 to 135 are F13 to F24. These and the
    // navigation keys below need no modifier.
    const bool function_key = (k >= 112 && k <= 122) || (k >= 124 && k <= 135);
    const bool navigation_key = k == 19 || k == 33 || k == 34 || k == 35 || k == 36 || k == 45 || k == 145;
    if (function_key || navigation_key) return true;
    // The digit row, the letters A to Z and the numeric keypad digits. They are typed in normal
    // use, so they count only together with Ctrl or Alt; Shift alone is not enough.
    const bool plain_key = (k >= 48 && k <= 57) || (k >= 65 && k <= 90) || (k >= 96 && k <= 105);
    return plain_key && (h.ctrl || h.alt);
}

base::Result<Prefs> validate_prefs(Prefs p) {
    using base::Error;

    // Quiet hours: half a range is dropped; a whole one needs two different minutes of the day.
    if (p.notifyQuietFrom.has_value() != p.notifyQuietTo.has_value()) {
        p.notifyQuietFrom.reset();
        p.notifyQuietTo.reset();
    } else if (p.notifyQuietFrom) {
        // Minutes run from 0 to 1439 (23:59). A start later than the end is accepted, so 1320 to
        // 420 means 22:00 to 07:00 across midnight.
        if (*p.notifyQuietFrom > 1439 || *p.notifyQuietTo > 1439 || *p.notifyQuietFrom == *p.notifyQuietTo)
            return Error::invalid(texts::quiet_hours);
    }

    // A JSON null counts as no profile. Without this step the object test below would refuse it as
    // invalid.
    if (p.gravlox && p.gravlox->is_null()) p.gravlox.reset();
    if (p.gravlox) {
        if (!p.gravlox->is_object()) return Error::invalid(texts::profile_invalid);
        if (json_text_len(*p.gravlox) > max_profile_bytes) return Error::invalid(texts::profile_too_large);
    }

    if (!one_of(p.clips.seconds, clip_lengths)) return Error::invalid(texts::clip_length);
    if (!one_of(p.clips.highlightsKeep, highlight_counts)) return Error::invalid(texts::highlights_keep);
    if (!is_clip_key_allowed(p.clips.hotkey)) return Error::invalid(texts::clip_key);

    if (p.clips.folder) {
        std::string_view folder = base::trim_white_space(*p.clips.folder);
        if (folder.empty()) {
            p.clips.folder.reset();
        } else {
            // Asked before the full-path test, which also fails for a share, so that the player
            // gets the more exact sentence.
            if (is_network_path(folder)) return Error::invalid(texts::clips_folder_network);
            if (folder.size() > max_path_bytes || !is_full_path(folder) || base::has_control_char(folder))
                return Error::invalid(texts::clips_folder_path);
            // The view points into the string being assigned to, so the trimmed text is copied out
            // first.
            p.clips.folder = std::string(folder);
        }
    }

    if (p.fivemPath) {
        std::string_view path = base::trim_white_space(*p.fivemPath);
        if (path.empty()) {
            p.fivemPath.reset();
        } else {
            if (path.size() > max_path_bytes || base::has_control_char(path))
                return Error::invalid(texts::fivem_path_invalid);
            if (is_network_path(path)) return Error::invalid(texts::fivem_path_network);
            auto cut = path.find_last_of("/\\");
            // Either slash ends a folder name: "C:\Games\FiveM.exe" leaves "FiveM.exe". A path
            // ending in a separator leaves an empty name and is refused.
            std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
            if (!is_fivem_exe_name(last)) return Error::invalid(texts::fivem_path_not_exe);
            p.fivemPath = std::string(path);
        }
    }
    return p;
}

}  // namespace korvi::prefs
