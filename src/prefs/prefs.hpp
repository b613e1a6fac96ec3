#pragma once
// The player's settings: one record with its nested clip, hot-key and chat-notification settings,
// its defaults and its JSON form. Members are declared in the order of the JSON writer and of the
// array form the reader accepts; do not reorder them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/region.hpp"

namespace korvi::prefs {

using base::Region;

enum class Language : std::uint8_t { en, bs };
enum class LaunchMode : std::uint8_t { protocol, direct };
enum class NotifyMode : std::uint8_t { tabbed_out, always };
enum class ClipQuality : std::uint8_t { light, balanced, smooth, native };

inline constexpr std::array<std::string_view, 2> language_names{"en", "bs"};
inline constexpr std::array<std::string_view, 2> launch_mode_names{"protocol", "direct"};
inline constexpr std::array<std::string_view, 2> notify_mode_names{"tabbed_out", "always"};
inline constexpr std::array<std::string_view, 4> clip_quality_names{"light", "balanced", "smooth", "native"};

/// The save-clip key: modifiers and a Windows virtual-key code (119 is F8).
struct Hotkey {
    bool ctrl = false;
    bool alt = true;
    bool shift = false;
    std::uint16_t key = 119;

    bool operator==(const Hotkey&) const = default;
};

struct ClipsPrefs {
    bool enabled = false;
    std::uint16_t seconds = 30;
    ClipQuality quality = ClipQuality::smooth;
    bool sound = true;
    bool chime = true;
    Hotkey hotkey;
    std::optional<std::string> folder;  // absent: the default clips folder
    bool highlights = true;
    std::uint16_t highlightsKeep = 40;

    bool operator==(const ClipsPrefs&) const = default;
};

/// Which chat events notify.
struct ChatNotify {
    bool dm = true;
    bool group = true;
    bool mention = true;
    bool reply = true;
    bool friend_ = true;  // JSON "friend"
    bool callMissed = true;
    bool sound = true;
    bool whilePlaying = true;

    bool operator==(const ChatNotify&) const = default;
};

/// The whole preferences record. Copies are deep copies.
struct Prefs {
    Language language = Language::en;
    Region region = Region::en;
    LaunchMode launchMode = LaunchMode::protocol;
    std::optional<std::string> fivemPath;
    bool startWithWindows = false;
    bool startMinimised = true;
    bool closeToTray = true;
    bool minimiseOnPlay = true;
    bool discordPresence = true;
    bool discordShowCharacter = false;
    bool updateOnStart = true;
    bool crashReports = true;
    bool onboarded = false;
    bool notifyEnabled = true;
    NotifyMode notifyMode = NotifyMode::tabbed_out;
    bool notifySound = true;
    bool notifyDnd = false;
    std::optional<std::uint16_t> notifyQuietFrom;  // minutes after local midnight
    std::optional<std::uint16_t> notifyQuietTo;
    /// The arcade profile, kept as the arcade wrote it. Before validation it may hold any JSON value
    /// except null; a validated record holds none or an object.
    std::optional<nlohmann::json> gravlox;
    bool approvalsHello = true;
    bool phoneOn = false;
    std::optional<std::uint32_t> phoneCharacterEn;
    std::optional<std::uint32_t> phoneCharacterBs;
    std::optional<std::uint32_t> phoneCharacterVc;
    bool phoneToasts = true;
    ChatNotify chatNotify;
    ClipsPrefs clips;

    bool operator==(const Prefs&) const = default;
};

/// Every member at its default; optional members absent.
inline Prefs default_prefs() { return Prefs{}; }

/// The record as a JSON object with its 28 members in declared order, nested objects in their own
/// declared order, absent optional members as null.
nlohmann::ordered_json prefs_json(const Prefs& p);

/// The same as compact JSON text with no white space.
std::string prefs_json_text(const Prefs& p);

/// The same as a plain JSON value (keys in ascending order), as stored under "prefs".
nlohmann::json prefs_store_json(const Prefs& p);

std::string_view language_name(Language l);
std::string_view launch_mode_name(LaunchMode m);
std::string_view notify_mode_name(NotifyMode m);
std::string_view clip_quality_name(ClipQuality q);

}  // namespace korvi::prefs
