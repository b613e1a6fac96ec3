#include "chat/chat_body_structures.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "api/body_validators.hpp"
#include "base/field_checks.hpp"
#include "base/text_helpers.hpp"
#include "base/utf8.hpp"
#include "chat/chat_patterns.hpp"
#include "chat/chat_texts.hpp"

namespace korvi::chat {

using api::reject_unknown_keys;
using base::find_member;
using base::string_of;

#define CHECK(expr) \
    if (auto r_ = (expr)) return r_

namespace {

const base::TextList track_kinds{"audio", "camera", "screen", "screen_audio"};
const base::TextList layers{"q", "h", "f"};

// A JSON integer >= 0 (never a fraction or a text) in `out`.
bool body_non_negative_integer(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0) return false;
        out = static_cast<std::uint64_t>(n);
        return true;
    }
    return false;
}

// The count of a list member: absent or not a list gives `missing`; no entry or more than `max` gives
// `count`.
CheckResult list_of(const Json* list, std::size_t max, std::string_view missing, std::string_view count) {
    if (!list || !list->is_array()) return missing;
    if (list->empty() || list->size() > max) return count;
    return std::nullopt;
}

}  // namespace

CheckResult check_notify_block(const Json& body) {
    const Json* notify = find_member(body, "notify");
    if (!notify) return std::nullopt;
    if (!notify->is_object()) return texts::notify_not_object;
    CHECK(reject_unknown_keys(*notify, {"previews", "suppress_everyone", "spaces", "channels"}));
    CHECK(base::check_yes_no(*notify, "previews", false));
    CHECK(base::check_id_list(*notify, "suppress_everyone", 0, 200, false));
    if (const Json* spaces = find_member(*notify, "spaces")) CHECK(check_notify_overrides(*spaces, 200));
    if (const Json* channels = find_member(*notify, "channels")) CHECK(check_notify_overrides(*channels, 1000));
    return std::nullopt;
}

CheckResult check_notify_overrides(const Json& value, std::size_t max_members) {
    if (!value.is_object()) return texts::notify_not_object;
    if (value.size() > max_members) return texts::notify_too_many;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!base::parse_snowflake(it.key())) return texts::notify_key;
        if (!it->is_object()) return texts::notify_entry;
        CHECK(reject_unknown_keys(*it, {"level", "muted_until"}));
        CHECK(base::check_choice(*it, "level", {"all", "mentions", "none"}, false));
        CHECK(base::check_time(*it, "muted_until", true));
    }
    return std::nullopt;
}

CheckResult check_positions(const Json& body, std::size_t max_entries, bool parent_allowed) {
    if (!body.is_array()) return texts::positions_not_list;
    if (body.empty() || body.size() > max_entries) return texts::positions_count;
    std::set<std::string_view> seen;
    for (const Json& e : body) {
        if (!e.is_object()) return texts::position_entry;
        CHECK(parent_allowed ? reject_unknown_keys(e, {"id", "position", "parent_id"})
                             : reject_unknown_keys(e, {"id", "position"}));
        CHECK(base::check_id(e, "id", true));
        CHECK(base::check_number(e, "position", 0, 10'000, true));
        if (parent_allowed) CHECK(base::check_optional_id(e, "parent_id"));
        if (!seen.insert(string_of(e["id"])).second) return texts::positions_repeat;
    }
    return std::nullopt;
}

CheckResult check_channel_fields(const Json& body) {
    CHECK(base::check_name(body, "name", 64, false));
    CHECK(base::check_optional_id(body, "parent_id"));
    CHECK(base::check_text(body, "topic", 512, false, true));
    CHECK(base::check_number(body, "position", 0, 10'000, false));
    CHECK(base::check_number(body, "slowmode_s", 0, 21'600, false));
    CHECK(base::check_number(body, "user_limit", 1, 50, false));
    CHECK(base::check_number(body, "audio_kbps", 24, 64, false));
    CHECK(base::check_yes_no(body, "video_allowed", false));
    const Json* overwrites = find_member(body, "overwrites");
    if (!overwrites) return std::nullopt;
    if (!overwrites->is_array() || overwrites->size() > 100) return texts::overwrites_count;
    return check_overwrites(*overwrites);
}

CheckResult check_overwrites(const Json& entries) {
    for (const Json& e : entries) {
        if (!e.is_object()) return texts::overwrite_entry;
        CHECK(reject_unknown_keys(e, {"target_type", "target_id", "allow", "deny"}));
        CHECK(base::check_choice(e, "target_type", {"role", "user"}, true));
        CHECK(base::check_id(e, "target_id", true));
        CHECK(base::check_bitfield(e, "allow", true));
        CHECK(base::check_bitfield(e, "deny", true));
    }
    return std::nullopt;
}

CheckResult check_role_fields(const Json& body) {
    CHECK(base::check_name(body, "name", 48, false));
    CHECK(base::check_number(body, "color", 0, 16'777'215, false));
    CHECK(base::check_bitfield(body, "permissions", false));
    CHECK(base::check_yes_no(body, "hoist", false));
    CHECK(base::check_yes_no(body, "mentionable", false));
    return std::nullopt;
}

CheckResult check_mod_actions(const Json& entries) {
    for (const Json& e : entries) {
        if (!e.is_object()) return texts::action_entry;
        CHECK(reject_unknown_keys(e, {"type", "message_id", "space_id", "duration_s", "reason"}));
        CHECK(base::check_choice(e, "type",
                                 {"delete_message", "warn", "timeout", "voice_mute", "space_ban", "global_ban",
                                  "upload_ban", "escalate"},
                                 true));
        CHECK(base::check_id(e, "message_id", false));
        CHECK(base::check_id(e, "space_id", false));
        CHECK(base::check_duration(e, "duration_s"));
        CHECK(base::check_text_no_null(e, "reason", 500, false, true));
    }
    return std::nullopt;
}

CheckResult check_space_slugs(const Json& entries) {
    for (const Json& e : entries)
        if (!e.is_string() || !RE2::FullMatch(string_of(e), patterns::space_slug())) return texts::unknown_space;
    return std::nullopt;
}

CheckResult check_publish_tracks(const Json& body) {
    const Json* tracks = find_member(body, "tracks");
    CHECK(list_of(tracks, 4, texts::tracks_missing, texts::tracks_count));
    for (const Json& e : *tracks) {
        if (!e.is_object()) return texts::track_entry;
        CHECK(reject_unknown_keys(e, {"mid", "kind"}));
        CHECK(base::check_pattern(e, "mid", patterns::track_id(), 16, true));
        CHECK(base::check_choice(e, "kind", track_kinds, true));
    }
    return std::nullopt;
}

CheckResult check_subscribe_tracks(const Json& body) {
    const Json* tracks = find_member(body, "tracks");
    CHECK(list_of(tracks, 100, texts::tracks_missing, texts::tracks_count));
    for (const Json& e : *tracks) {
        if (!e.is_object()) return texts::track_entry;
        CHECK(reject_unknown_keys(e, {"user_id", "kind", "rid"}));
        CHECK(base::check_id(e, "user_id", true));
        CHECK(base::check_choice(e, "kind", track_kinds, true));
        CHECK(base::check_choice(e, "rid", layers, false));
    }
    return std::nullopt;
}

CheckResult check_track_mids(const Json& body, std::size_t max_entries) {
    const Json* mids = find_member(body, "mids");
    CHECK(list_of(mids, max_entries, texts::tracks_missing, texts::tracks_count));
    for (const Json& e : *mids)
        if (!e.is_string() || !RE2::FullMatch(string_of(e), patterns::track_id())) return texts::track_id;
    return std::nullopt;
}

CheckResult check_sdp(const Json& body) {
    const Json* sdp = find_member(body, "sdp");
    if (!sdp || !sdp->is_string()) return texts::bad_sdp;
    const std::string& s = string_of(*sdp);
    if (s.size() < 3 || s.size() > 60'000 || !s.starts_with("v=0") || !base::is_clean_text(s, true))
        return texts::bad_sdp;
    return std::nullopt;
}

CheckResult check_assertions(const Json& body, std::size_t min_entries) {
    const Json* list = find_member(body, "assertions");
    if (!list || !list->is_array()) return texts::proofs_missing;
    if (list->size() > 3 || list->size() < min_entries) return texts::proofs_count;
    for (const Json& e : *list)
        if (!e.is_string() || string_of(e).size() > 4096 || !RE2::FullMatch(string_of(e), patterns::sign_in_proof()))
            return texts::bad_proof;
    return std::nullopt;
}

CheckResult check_refusals(const Json& body) {
    const Json* list = find_member(body, "refused");
    if (!list) return std::nullopt;
    if (!list->is_array() || list->size() > 3) return texts::refusals_count;
    for (const Json& e : *list) {
        if (!e.is_object()) return texts::refusal_entry;
        CHECK(reject_unknown_keys(e, {"region", "status", "state"}));
        CHECK(base::check_choice(e, "region", {"en", "bs", "vo"}, true));
        const Json* status = find_member(e, "status");
        std::uint64_t code = 0;
        if (!status || !body_non_negative_integer(*status, code) || (code != 401 && code != 403))
            return texts::refusal_status;
        CHECK(base::check_choice(e, "state", {"banned", "locked"}, false));
    }
    return std::nullopt;
}

CheckResult check_player_id_lists(const Json& body) {
    for (std::string_view key : {"friends", "pending_in", "pending_out", "blocked"}) {
        const Json* list = find_member(body, key);
        if (!list || !list->is_array()) return texts::friends_missing;
        if (list->size() > 2'000) return texts::friends_too_long;
        for (const Json& e : *list) {
            std::uint64_t id = 0;
            if (!body_non_negative_integer(e, id) || id < 1 || id > 4'294'967'295u) return texts::friends_not_id;
        }
    }
    return std::nullopt;
}

CheckResult check_crash_hints(const Json& body) {
    const Json* hints = find_member(body, "hints");
    if (!hints || !hints->is_array() || hints->size() > 12) return texts::hints_count;
    for (const Json& e : *hints)
        if (!e.is_string() || base::char_count(string_of(e)) > 300) return texts::hint_too_long;
    return std::nullopt;
}

#undef CHECK

}  // namespace korvi::chat
