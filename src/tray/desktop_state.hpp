#pragma once
// What the chat client of the interface reports about itself for the taskbar and the tray: its unread
// mentions, its unread count and the call the player is in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvi::tray {

/// The call section of the tray menu.
struct CallMenu {
    std::string name;
    bool muted = false;
    bool deafened = false;

    bool operator==(const CallMenu&) const = default;
};

struct DesktopState {
    std::uint32_t mentions = 0;
    std::uint32_t unread = 0;
    std::optional<CallMenu> call;  // none: not in a call
};

/// Reads a DesktopState from an object {"mentions", "unread", "call"} (others ignored; "call" may be
/// absent or null) or from an array of exactly three elements in that order; a CallMenu likewise from
/// {"name", "muted", "deafened"} or a three-element array. Answers the reader's failure text.
base::Result<DesktopState> read_desktop_state(const nlohmann::json& value);

/// A call name is valid when it is not blank once White_Space is trimmed, has at most 80 characters
/// counted untrimmed, and holds no control character.
bool is_valid_call_name(std::string_view name);

/// The tray tooltip: "Korvi" with nothing unread, else "Korvi: {n} unread" / "Korvi: {n} nepročitano"
/// with n = mentions + unread (saturating), at most 999.
std::string desktop_tooltip(std::uint32_t mentions, std::uint32_t unread, bool bosnian);

/// The 16 x 16 RGBA badge shown over the taskbar button while there are unread mentions: a red disc of
/// radius 6 with a white ring to radius 7.5, transparent beyond, measured from the centre (7.5, 7.5).
std::array<std::uint8_t, 16 * 16 * 4> mention_badge_rgba();

}  // namespace korvi::tray
