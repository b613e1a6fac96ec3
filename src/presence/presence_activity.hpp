#pragma once
// What the player's Discord profile shows, computed from what the launcher knows: the screen that is
// open, whether the game runs, the last launch, the backend's report of the character and the servers'
// status. Pure computation on a record that the presence thread owns; nothing here touches Discord.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "channels/presence_msg.hpp"
#include "prefs/prefs.hpp"

namespace korvi::presence {

using channels::PresenceCharacter;
using channels::PresenceScreen;
using channels::PresenceScreenKind;
using channels::ServerStatus;
using MonoTime = std::chrono::steady_clock::time_point;

enum class PresencePhase : std::uint8_t { in_launcher, joining, in_game };

/// How long after the game started the phase stays Joining while the backend has not answered.
inline constexpr std::chrono::seconds joining_without_answer{90};
/// How long after a launch a report "not in the game yet" keeps the phase Joining.
inline constexpr std::chrono::seconds joining_after_launch{1200};

/// The record the activity is made from. Owned and changed by the presence thread only.
struct PresenceState {
    std::optional<PresenceCharacter> character;  // the backend's last report since the last launch
    PresenceScreen screen{PresenceScreenKind::home, 0};
    std::optional<MonoTime> launch_time;  // the last game launch
    std::optional<MonoTime> game_start;   // when the game-running flag last turned on
    std::array<ServerStatus, 3> statuses{};  // by region
    std::int64_t phase_since = 0;   // Unix seconds: when the phase last changed
    std::int64_t arcade_since = 0;  // Unix seconds: when the current arcade run began
    bool show_character = false;
    bool game_running = false;
    base::Region region = base::Region::en;  // the server the presence speaks of
    PresencePhase phase = PresencePhase::in_launcher;
};

/// A new state: home screen, no game, both times stamped now.
PresenceState initial_presence_state(bool show_character, base::Region region);

struct PresenceButton {
    std::string label;
    std::string url;
    bool operator==(const PresenceButton&) const = default;
};

/// The activity to show. Every activity also carries the launcher's large picture and its text, which
/// never change and are not compared.
struct PresenceActivity {
    std::string details;      // first line
    std::string state;        // second line
    std::string small_image;  // "launcher", "server_en", "server_bs" or "server_vc"
    std::string small_text;
    std::int64_t start = 0;   // Unix seconds; Discord shows the time elapsed since
    std::optional<std::pair<std::int32_t, std::int32_t>> party;  // players, capacity
    std::array<PresenceButton, 2> buttons;
};

/// Recomputes the phase from the state and the monotonic clock; a change stamps phase_since with the
/// current Unix time.
void update_phase(PresenceState& state);

/// The activity for `state` in `language`. Reads only the state and the launcher's configuration.
PresenceActivity build_presence_activity(const PresenceState& state, prefs::Language language);

/// Whether `next` shows the same as `previous`; no previous activity differs from every activity.
bool activity_equal(const std::optional<PresenceActivity>& previous, const PresenceActivity& next);
/// Whether both buttons of `a` and `b` have the same labels and addresses, in order.
bool buttons_equal(const PresenceActivity& a, const PresenceActivity& b);

/// The arcade menu line.
std::string_view arcade_menu_text(prefs::Language language);

/// The current Unix time in whole seconds on the core's clock; 0 before 1970.
std::int64_t unix_now_secs();

/// The activity as Discord's activity object: "state", "details", "timestamps", "party" (only with a
/// party), "assets" and "buttons", in that order; nothing is written as null.
nlohmann::ordered_json activity_json(const PresenceActivity& activity);

}  // namespace korvi::presence
