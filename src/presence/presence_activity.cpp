/*
 * Turns what the launcher knows about the game, the character and the server into the activity
 * shown on Discord. The caller keeps one PresenceState: initial_presence_state starts it, and
 * update_phase has to run after its inputs change and before build_presence_activity, which reads
 * the stored phase without working it out again. The built activity can then be compared with the
 * previous one through activity_equal, and activity_json gives it the form that goes into the
 * SET_ACTIVITY payload.
 */
#include "presence/presence_activity.hpp"

#include <algorithm>
#include <limits>

#include "base/clock.hpp"
#include "config/app_config.hpp"
#include "presence/presence_lines.hpp"

namespace korvi::presence {

namespace {

using prefs::Language;

// Player counts are unsigned but the activity stores them signed. Capping first turns 3000000000
// into 2147483647, where a plain cast would give a negative number.
constexpr std::uint32_t party_cap = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::uint32_t round_cap = 9999;

// Every language other than bs gets the English text.
std::string_view pick(const texts::Line& line, Language language) { return language == Language::bs ? line.bs : line.en; }

/// `pattern` with its "{}" placeholders replaced by `values` in order, in one pass.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Inserted values are not scanned again, so a character name containing "{}" stays as it
        // is and cannot shift later values. Placeholders left over once the values run out are
        // copied literally.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The region's numeric value is the index, so the label table has to keep the order of the enum.
// The statuses in build_presence_activity are indexed the same way.
std::string_view label_of(base::Region region) { return texts::server_labels[static_cast<std::size_t>(region)]; }

// Round 0 stands for the arcade menu, so only round 1 and later count as playing.
bool arcade_round(const PresenceScreen& screen) { return screen.kind == PresenceScreenKind::gravlox && screen.round >= 1; }

std::string screen_text(const PresenceState& s, Language language) {
    switch (s.screen.kind) {
        case PresenceScreenKind::settings:
        case PresenceScreenKind::other:
            return std::string(pick(s.region == base::Region::vc ? texts::voice_server_screen : texts::text_server_screen, language));
        case PresenceScreenKind::gravlox:
            if (s.screen.round == 0) return std::string(arcade_menu_text(language));
            return fill(pick(texts::arcade_round, language), {std::to_string(std::min(s.screen.round, round_cap))});
        default:
            // Indexed by the kind's numeric value, so a new screen kind needs its table entry at
            // the same position or a case of its own above.
            return std::string(pick(texts::screens[static_cast<std::size_t>(s.screen.kind)], language));
    }
}

std::string character_text(const PresenceState& s, Language language) {
    // The name appears only when the player allows it and the character has one; otherwise the
    // line falls back to a general text for the server. An empty job is treated like a missing
    // one, so the pattern with a job is never filled with a blank.
    if (s.character && s.show_character && s.character->name) {
        const std::string& name = *s.character->name;
        if (s.character->job && !s.character->job->empty())
            return fill(pick(texts::as_character_job, language), {name, *s.character->job});
        return fill(pick(texts::as_character, language), {name});
    }
    return std::string(pick(s.region == base::Region::vc ? texts::voice_server_game : texts::text_server_game, language));
}

}  // namespace

std::int64_t unix_now_secs() { return base::now_unix_ms() / 1000; }

PresenceState initial_presence_state(bool show_character, base::Region region) {
    PresenceState s;
    s.show_character = show_character;
    s.region = region;
    s.phase_since = unix_now_secs();
    // Both timers start from the same reading; update_phase later moves only phase_since.
    s.arcade_since = s.phase_since;
    return s;
}

void update_phase(PresenceState& s) {
    // Waiting times are measured on the monotonic clock, so changing the system time cannot end or
    // extend the joining phase. Only phase_since uses Unix time, because it is sent as a
    // timestamp.
    const auto now = base::clock().monotonic_now();
    PresencePhase phase;
    // The first matching branch wins: a stopped game overrides everything, then a character known
    // to be in game. After that, joining lasts only for a limited time after the launch, and a
    // missing launch time counts as that limit having passed.
    if (!s.game_running) {
        phase = PresencePhase::in_launcher;
    } else if (s.character && s.character->in_game) {
        phase = PresencePhase::in_game;
    } else if (!s.launch_time || now - *s.launch_time >= joining_after_launch) {
        phase = PresencePhase::in_game;
    } else if (s.character) {
        phase = PresencePhase::joining;
    } else {
        // No character data yet: joining holds up to and including joining_without_answer after
        // the game started, then the game is assumed to be running. An unknown start time keeps it
        // at joining.
        phase = !s.game_start || now - *s.game_start <= joining_without_answer ? PresencePhase::joining
                                                                                : PresencePhase::in_game;
    }
    // The start time moves only when the phase changes, so repeated calls do not restart the
    // elapsed time that is shown.
    if (phase != s.phase) {
        s.phase = phase;
        s.phase_since = unix_now_secs();
    }
}

PresenceActivity build_presence_activity(const PresenceState& s, Language language) {
    const std::string_view label = label_of(s.region);
    const ServerStatus& status = s.statuses[static_cast<std::size_t>(s.region)];
    PresenceActivity a;
    if (s.phase == PresencePhase::in_launcher) {
        a.details = pick(texts::in_launcher, language);
        a.state = screen_text(s, language);
        a.small_image = "launcher";
        a.small_text = fill(texts::launcher_version, {config::app_version});
        // During an arcade round the timer counts from arcade_since; on other screens it counts
        // from when the launcher phase began.
        a.start = arcade_round(s.screen) ? s.arcade_since : s.phase_since;
    } else {
        if (s.phase == PresencePhase::joining) {
            a.details = fill(pick(texts::joining, language), {label});
            a.state = status.queue > 0 ? fill(pick(texts::in_queue, language), {std::to_string(status.queue)})
                                       : std::string(pick(texts::connecting, language));
        } else {
            a.details = fill(pick(texts::playing_on, language), {label});
            a.state = character_text(s, language);
        }
        a.small_image = "server_" + std::string(base::region_code(s.region));
        a.small_text = label;
        a.start = s.phase_since;
        // An offline server or a maximum of 0 leaves the party out altogether. An empty server
        // that is online still gives one, for example 0 of 64.
        if (status.online && status.maxPlayers != 0)
            a.party.emplace(static_cast<std::int32_t>(std::min(status.players, party_cap)),
                            static_cast<std::int32_t>(std::min(status.maxPlayers, party_cap)));
    }
    // The buttons depend on the region and language but not on the phase, so they are filled in
    // for the launcher too.
    const bool voice = s.region == base::Region::vc;
    a.buttons[0] = {std::string(pick(voice ? texts::play_voice_button : texts::play_text_button, language)),
                    std::string(config::discord::download_url)};
    a.buttons[1] = {std::string(pick(texts::discord_button, language)),
                    std::string(voice ? config::discord::invite_voice : config::discord::invite_text_servers)};
    return a;
}

bool buttons_equal(const PresenceActivity& a, const PresenceActivity& b) { return a.buttons == b.buttons; }

bool activity_equal(const std::optional<PresenceActivity>& previous, const PresenceActivity& next) {
    // With nothing to compare against, the next activity counts as different.
    if (!previous) return false;
    const PresenceActivity& p = *previous;
    // The start time is compared as well, so a new phase differs even when its texts happen to
    // match. The large image and its text are left out because activity_json writes the same ones
    // for each activity.
    return p.start == next.start && p.details == next.details && p.state == next.state &&
           p.small_image == next.small_image && p.small_text == next.small_text && p.party == next.party &&
           buttons_equal(p, next);
}

std::string_view arcade_menu_text(Language language) { return pick(texts::arcade_menu, language); }

nlohmann::ordered_json activity_json(const PresenceActivity& a) {
    nlohmann::ordered_json j;
    j["state"] = a.state;
    j["details"] = a.details;
    j["timestamps"] = {{"start", a.start}};
    // The nested braces matter: a list of pairs led by a string becomes an object and a list of
    // numbers an array, giving {"size": [12, 64]} for 12 of 64 players.
    if (a.party) j["party"] = {{"size", {a.party->first, a.party->second}}};
    nlohmann::ordered_json assets;
    assets["large_image"] = "dvn_logo";
    assets["large_text"] = std::string(texts::large_text_prefix) + std::string(config::discord::site_domain);
    assets["small_image"] = a.small_image;
    assets["small_text"] = a.small_text;
    j["assets"] = std::move(assets);
    j["buttons"] = nlohmann::ordered_json::array();
    for (const auto& b : a.buttons) {
        nlohmann::ordered_json button;
        button["label"] = b.label;
        button["url"] = b.url;
        j["buttons"].push_back(std::move(button));
    }
    return j;
}

}  // namespace korvi::presence
