/*
 * Holds the body rules of the chat routes, one function per route, each returning the sentence of
 * the first broken rule or none when the body passes. Apart from the two position lists, a
 * function starts with frame or frame_non_empty, which settle that the body is an object with
 * known members only; the field checks after that look up single members by key. The order of the
 * checks decides which sentence is reported when several rules are broken. Rules that span several
 * members come after the checks of the members they read, or make a member required depending on
 * another. Nothing here changes the body or keeps state between calls.
 */
#include "chat/chat_validators.hpp"

#include <string>
#include <string_view>

#include <re2/re2.h>

#include "api/body_validators.hpp"
#include "base/field_checks.hpp"
#include "chat/chat_body_structures.hpp"
#include "chat/chat_patterns.hpp"
#include "chat/chat_texts.hpp"

namespace korvi::chat {

using base::CheckResult;
using base::check_bitfield;
using base::check_choice;
using base::check_confirmed;
using base::check_duration;
using base::check_id;
using base::check_id_list;
using base::check_name;
using base::check_nullable_name;
using base::check_number;
using base::check_optional_id;
using base::check_pattern;
using base::check_text;
using base::check_text_no_null;
using base::check_time;
using base::check_yes_no;
using base::find_member;
using base::string_of;
using base::Json;
using base::TextList;

// Leaves the enclosing function with the sentence when a check fails. It expands to a bare if, so
// an else written after it would attach to that if. Commas in braced lists are no problem, as they
// stand inside the parentheses of the check's own call. The last check of a function can be
// returned directly instead.
#define CHECK(expr) \
    if (auto r_ = (expr)) return r_

namespace {

// Names for the bool arguments of the field checks, so that a call shows which rule it asks for.
constexpr bool required = true;
constexpr bool optional = false;
constexpr bool newlines = true;
constexpr bool one_line = false;

// Regions, not languages: the locale members below take only "en" and "bs".
const TextList chat_regions{"en", "bs", "vo"};
const TextList games{"korvirp", "vardel", "voice", "gravlox", "other"};
const TextList notify_levels{"all", "mentions", "none"};

// The body is an object with no member outside `allowed`.
CheckResult frame(const Json& body, TextList allowed) {
    // The type is tested first, so reject_unknown_keys is given an object and a list or a plain
    // value gets its own sentence.
    if (!body.is_object()) return texts::body_not_object;
    return api::reject_unknown_keys(body, allowed);
}

// The same, and the object holds at least one member.
CheckResult frame_non_empty(const Json& body, TextList allowed) {
    // frame runs first, so body.empty() can only mean {} here. A member sent as null still counts
    // as a member: {"bio": null} is not empty.
    CHECK(frame(body, allowed));
    if (body.empty()) return texts::nothing_to_change;
    return std::nullopt;
}

// Whether member `key` is the text `value`.
bool member_is(const Json& body, std::string_view key, std::string_view value) {
    // A missing member or one that is not text gives false and no error. That makes it fit for
    // conditions; a wrong type has to be reported by the member's own check.
    const Json* v = find_member(body, key);
    return v && v->is_string() && string_of(*v) == value;
}

// Whether member `key` is a non-empty list.
bool non_empty_list(const Json& body, std::string_view key) {
    // Missing, null and any other type count the same as an empty list.
    const Json* v = find_member(body, key);
    return v && v->is_array() && !v->empty();
}

// The members a channel update may carry. The type is left out, so it can be given on creation
// only and an update that sends it is refused as having an unknown member. A new channel member
// belongs in both lists.
const TextList channel_members{"name",       "parent_id", "topic",         "position",  "slowmode_s",
                                   "user_limit", "audio_kbps", "video_allowed", "overwrites"};
const TextList channel_members_with_type{"type",       "name",       "parent_id",     "topic",     "position",
                                             "slowmode_s", "user_limit", "audio_kbps",    "video_allowed",
                                             "overwrites"};
// Shared by creating and updating a role; which members are required is settled in the two
// functions.
const TextList role_members{"name", "color", "permissions", "hoist", "mentionable"};

}  // namespace

// ---- Account, settings, push, interviews, cosmetics, links.

CheckResult validate_me_onboarding(const Json& body) {
    // All four members are required. The limits of display_name and handle are repeated in
    // validate_users_me_update and have to change together, or a name accepted here could not be
    // saved there.
    CHECK(frame(body, {"age_confirmed", "rules_version", "display_name", "handle"}));
    CHECK(check_confirmed(body, "age_confirmed"));
    CHECK(check_number(body, "rules_version", 1, 65'535, required));
    CHECK(check_name(body, "display_name", 32, required));
    CHECK(check_pattern(body, "handle", patterns::handle(), 33, required));
    return std::nullopt;
}

CheckResult validate_users_me_update(const Json& body) {
    // Every member is optional by itself, but at least one must be sent.
    CHECK(frame_non_empty(body, {"display_name", "handle", "bio", "pronouns", "avatar_file_id", "locale"}));
    CHECK(check_name(body, "display_name", 32, optional));
    CHECK(check_pattern(body, "handle", patterns::handle(), 33, optional));
    CHECK(check_text(body, "bio", 190, optional, newlines));
    CHECK(check_text(body, "pronouns", 24, optional, one_line));
    CHECK(check_optional_id(body, "avatar_file_id"));
    CHECK(check_choice(body, "locale", {"en", "bs"}, optional));
    return std::nullopt;
}

CheckResult validate_users_me_settings_update(const Json& body) {
    CHECK(frame_non_empty(body, {"dm_policy", "call_policy", "video_policy", "image_dm_policy",
                                 "friend_request_policy", "show_activity", "notify"}));
    CHECK(check_choice(body, "dm_policy", {"friends", "friends_and_spaces", "everyone_requests"}, optional));
    CHECK(check_choice(body, "call_policy", {"friends", "friends_and_groups"}, optional));
    CHECK(check_choice(body, "video_policy", {"friends", "everyone_in_call"}, optional));
    CHECK(check_choice(body, "image_dm_policy", {"friends", "everyone"}, optional));
    CHECK(check_choice(body, "friend_request_policy", {"everyone", "space_members", "friends_of_friends", "nobody"},
                       optional));
    CHECK(check_yes_no(body, "show_activity", optional));
    // notify is the only allowed member not checked above. Its check is given the whole body, not
    // the block alone.
    return check_notify_block(body);
}

CheckResult validate_push_register(const Json& body) {
    CHECK(frame(body, {"token", "platform", "locale"}));
    // The same pattern and length as in validate_push_unregister, so that a token which could be
    // registered can also be taken back.
    CHECK(check_pattern(body, "token", patterns::push_token(), 255, required));
    CHECK(check_choice(body, "platform", {"ios", "android"}, required));
    CHECK(check_choice(body, "locale", {"en", "bs"}, optional));
    return std::nullopt;
}

CheckResult validate_push_unregister(const Json& body) {
    CHECK(frame(body, {"token"}));
    return check_pattern(body, "token", patterns::push_token(), 255, required);
}

CheckResult validate_interviews_book(const Json& body) {
    CHECK(frame(body, {"ref", "slot_id"}));
    CHECK(check_pattern(body, "ref", patterns::interview_reference(), 16, required));
    return check_id(body, "slot_id", required);
}

CheckResult validate_cosmetics_purchase(const Json& body) {
    CHECK(frame(body, {"item_id", "region", "price_kp"}));
    // The same pattern and the same 48 characters are applied again in validate_cosmetics_equip;
    // an item that can be bought must also pass there.
    CHECK(check_pattern(body, "item_id", patterns::cosmetic_item(), 48, required));
    CHECK(check_choice(body, "region", chat_regions, required));
    return check_number(body, "price_kp", 0, 1'000'000, required);
}

CheckResult validate_cosmetics_equip(const Json& body) {
    CHECK(frame_non_empty(body, {"name", "frame", "banner", "badge", "effect"}));
    // Each key is a slot and each value the item to wear in it. frame_non_empty has limited the
    // keys to the five slots, so the key itself can serve as the expected prefix of the item.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it->is_null()) continue;  // the slot is emptied
        if (!it->is_string()) return texts::wrong_slot;
        const std::string& item = string_of(*it);
        // The item must start with its slot's name and a dot: under "frame", "frame.x" has the
        // right start, while "banner.x" and "frames.x" have not. Reading the character after the
        // prefix stays in bounds, because starts_with has passed and a std::string yields a null
        // character at its own length. The length is tested before the regex runs.
        if (item.size() > 48 || !RE2::FullMatch(item, patterns::cosmetic_item()) || !item.starts_with(it.key()) ||
            item[it.key().size()] != '.')
            return texts::wrong_slot;
    }
    return std::nullopt;
}

CheckResult validate_links_confirm(const Json& body) {
    // The challenge_id rule matches the one in validate_links_complete, which takes the same
    // member.
    CHECK(frame(body, {"challenge_id"}));
    return check_pattern(body, "challenge_id", patterns::challenge_id(), 64, required);
}

CheckResult validate_me_delete(const Json& body) {
    CHECK(frame(body, {"confirm"}));
    // The word must match exactly, in capitals. A missing member, "delete" and a value that is not
    // text all get the same sentence.
    if (!member_is(body, "confirm", "DELETE")) return texts::type_delete;
    return std::nullopt;
}

// ---- Relationships, direct messages and groups.

CheckResult validate_relationships_create(const Json& body) {
    CHECK(frame(body, {"handle", "friend_code", "user_id"}));
    // frame has refused unknown members, so a size of one means exactly one of the three ways to
    // name a person. An empty body is refused here as well. The checks below are optional because
    // two of the members are then absent.
    if (body.size() != 1) return texts::one_at_a_time;
    CHECK(check_pattern(body, "handle", patterns::handle(), 33, optional));
    CHECK(check_pattern(body, "friend_code", patterns::friend_code(), 13, optional));
    return check_id(body, "user_id", optional);
}

CheckResult validate_relationships_put(const Json& body) {
    CHECK(frame(body, {"type"}));
    return check_choice(body, "type", {"friend", "blocked"}, required);
}

CheckResult validate_relationships_update(const Json& body) {
    CHECK(frame(body, {"nickname"}));
    // Tests presence, not value: an explicit null gets past this line and is left to
    // check_nullable_name, while {} is refused.
    if (!find_member(body, "nickname")) return texts::nickname_missing;
    return check_nullable_name(body, "nickname", 32);
}

CheckResult validate_dms_open(const Json& body) {
    CHECK(frame(body, {"user_id"}));
    return check_id(body, "user_id", required);
}

CheckResult validate_dms_update(const Json& body) {
    CHECK(frame(body, {"hidden"}));
    return check_confirmed(body, "hidden");
}

CheckResult validate_groups_create(const Json& body) {
    CHECK(frame(body, {"name", "user_ids"}));
    CHECK(check_nullable_name(body, "name", 64));
    // Asks for 1 to 9 ids, the same range as in validate_calls_ring.
    return check_id_list(body, "user_ids", 1, 9, required);
}

CheckResult validate_groups_update(const Json& body) {
    CHECK(frame_non_empty(body, {"name", "icon_file_id"}));
    CHECK(check_nullable_name(body, "name", 64));
    return check_optional_id(body, "icon_file_id");
}

// ---- Messages, channels and spaces.

CheckResult validate_messages_create(const Json& body) {
    CHECK(frame(body, {"content", "nonce", "reply_to", "mention_reply", "attachment_ids", "silent"}));
    // Optional, because a message may consist of attachments alone; the rule that something must
    // be sent follows at the end. A longer content limit here should be matched in
    // validate_messages_update, or a long message could not be edited.
    CHECK(check_text_no_null(body, "content", 2'000, optional, newlines));
    CHECK(check_pattern(body, "nonce", patterns::nonce(), 32, required));
    CHECK(check_id(body, "reply_to", optional));
    CHECK(check_yes_no(body, "mention_reply", optional));
    CHECK(check_id_list(body, "attachment_ids", 0, 10, optional));
    CHECK(check_yes_no(body, "silent", optional));
    // Reads both members after their own checks, so a wrong type has been reported by then. Blank
    // text counts as no content: it passes together with one attachment and fails with an empty
    // attachment list.
    const Json* content = find_member(body, "content");
    const bool has_content = content && content->is_string() && !base::is_blank(string_of(*content));
    if (!has_content && !non_empty_list(body, "attachment_ids")) return texts::empty_message;
    return std::nullopt;
}

CheckResult validate_messages_update(const Json& body) {
    CHECK(frame(body, {"content"}));
    // The content is required here, unlike on creation, since it is the only member an edit can
    // carry.
    return check_text_no_null(body, "content", 2'000, required, newlines);
}

CheckResult validate_channels_read(const Json& body) {
    CHECK(frame(body, {"message_id"}));
    return check_id(body, "message_id", required);
}

CheckResult validate_spaces_create(const Json& body) {
    CHECK(frame(body, {"name", "slug", "kind"}));
    CHECK(check_name(body, "name", 64, required));
    CHECK(check_pattern(body, "slug", patterns::space_slug(), 32, required));
    // The list has a single entry, so the member must be sent and must say "staff".
    return check_choice(body, "kind", {"staff"}, required);
}

CheckResult validate_spaces_update(const Json& body) {
    // The name follows the same 64 characters as on creation. The slug and the kind are not in the
    // list, so an update that sends either is refused.
    CHECK(frame_non_empty(body, {"name", "description", "icon_file_id", "rules_text", "default_notify"}));
    CHECK(check_name(body, "name", 64, optional));
    CHECK(check_text(body, "description", 255, optional, newlines));
    CHECK(check_optional_id(body, "icon_file_id"));
    CHECK(check_text(body, "rules_text", 20'000, optional, newlines));
    return check_choice(body, "default_notify", notify_levels, optional);
}

CheckResult validate_members_update(const Json& body) {
    CHECK(frame_non_empty(body, {"nick", "role_ids", "timeout_until", "reason"}));
    CHECK(check_nullable_name(body, "nick", 32));
    // The lower bound is 0, so an empty list is within the count, unlike the lists of people in
    // groups and calls.
    CHECK(check_id_list(body, "role_ids", 0, 250, optional));
    CHECK(check_time(body, "timeout_until", true));
    return check_text_no_null(body, "reason", 500, optional, newlines);
}

CheckResult validate_bans_put(const Json& body) {
    CHECK(frame(body, {"reason", "delete_message_days", "duration_s"}));
    // A reason is required both for setting a ban and for lifting one.
    CHECK(check_text_no_null(body, "reason", 500, required, newlines));
    CHECK(check_number(body, "delete_message_days", 0, 7, required));
    return check_duration(body, "duration_s");
}

CheckResult validate_bans_delete(const Json& body) {
    CHECK(frame(body, {"reason"}));
    return check_text_no_null(body, "reason", 500, required, newlines);
}

CheckResult validate_channels_create(const Json& body) {
    CHECK(frame(body, channel_members_with_type));
    // Only the type and the required name are checked here; the rest is shared with
    // validate_channels_update through check_channel_fields. A new channel member needs its rule
    // there as well as its key in the lists above.
    CHECK(check_choice(body, "type", {"category", "text", "announcement", "voice"}, required));
    CHECK(check_name(body, "name", 64, required));
    return check_channel_fields(body);
}

// The body goes to check_positions without frame, so its whole shape is judged there.
CheckResult validate_channels_positions(const Json& body) { return check_positions(body, 500, true); }

CheckResult validate_channels_update(const Json& body) {
    CHECK(frame_non_empty(body, channel_members));
    return check_channel_fields(body);
}

CheckResult validate_overwrites_put(const Json& body) {
    CHECK(frame(body, {"allow", "deny"}));
    // Both sides are required, so a body that sets only one of them is refused.
    CHECK(check_bitfield(body, "allow", required));
    return check_bitfield(body, "deny", required);
}

CheckResult validate_roles_create(const Json& body) {
    CHECK(frame(body, role_members));
    // The name and the permissions are required only on creation. An update goes through
    // check_role_fields alone, so a rule meant for both belongs there.
    CHECK(check_name(body, "name", 48, required));
    CHECK(check_bitfield(body, "permissions", required));
    return check_role_fields(body);
}

CheckResult validate_roles_positions(const Json& body) { return check_positions(body, 250, false); }

CheckResult validate_roles_update(const Json& body) {
    CHECK(frame_non_empty(body, role_members));
    return check_role_fields(body);
}

CheckResult validate_invites_create(const Json& body) {
    CHECK(frame(body, {"channel_id", "max_uses", "max_age_s"}));
    CHECK(check_id(body, "channel_id", optional));
    // Zero lies in the range of both numbers. The upper bound of max_age_s, 31,536,000 seconds, is
    // 365 days.
    CHECK(check_number(body, "max_uses", 0, 10'000, optional));
    return check_number(body, "max_age_s", 0, 31'536'000, optional);
}

// ---- Voice, calls and media.

CheckResult validate_voice_join(const Json& body) {
    // An empty object is accepted, so one can join without stating either flag. validate_rtc_state
    // takes the same two members but needs at least one of them.
    CHECK(frame(body, {"self_mute", "self_deaf"}));
    CHECK(check_yes_no(body, "self_mute", optional));
    return check_yes_no(body, "self_deaf", optional);
}

CheckResult validate_rtc_state(const Json& body) {
    CHECK(frame_non_empty(body, {"self_mute", "self_deaf"}));
    CHECK(check_yes_no(body, "self_mute", optional));
    return check_yes_no(body, "self_deaf", optional);
}

CheckResult validate_calls_start(const Json& body) {
    CHECK(frame(body, {"video", "resume"}));
    CHECK(check_yes_no(body, "video", optional));
    return check_yes_no(body, "resume", optional);
}

CheckResult validate_calls_ring(const Json& body) {
    CHECK(frame(body, {"user_ids"}));
    return check_id_list(body, "user_ids", 1, 9, required);
}

CheckResult validate_rtc_publish(const Json& body) {
    CHECK(frame(body, {"sdp", "tracks"}));
    // The sdp is checked before the tracks, so its sentence wins when both are wrong.
    CHECK(check_sdp(body));
    return check_publish_tracks(body);
}

CheckResult validate_rtc_unpublish(const Json& body) {
    CHECK(frame(body, {"mids", "sdp"}));
    // Differs from validate_rtc_unsubscribe only in the number handed to check_track_mids, 4 here
    // and 100 there.
    CHECK(check_track_mids(body, 4));
    return check_sdp(body);
}

CheckResult validate_rtc_subscribe(const Json& body) {
    // Takes tracks only: an sdp is refused here as an unknown member and has its own body in
    // validate_rtc_answer.
    CHECK(frame(body, {"tracks"}));
    return check_subscribe_tracks(body);
}

CheckResult validate_rtc_answer(const Json& body) {
    CHECK(frame(body, {"sdp"}));
    return check_sdp(body);
}

CheckResult validate_rtc_unsubscribe(const Json& body) {
    CHECK(frame(body, {"mids", "sdp"}));
    CHECK(check_track_mids(body, 100));
    return check_sdp(body);
}

CheckResult validate_rtc_layer(const Json& body) {
    CHECK(frame(body, {"mid", "rid"}));
    CHECK(check_pattern(body, "mid", patterns::track_id(), 16, required));
    return check_choice(body, "rid", {"q", "h", "f"}, required);
}

CheckResult validate_voice_moderate(const Json& body) {
    CHECK(frame(body, {"room", "user_id", "action", "channel_id", "reason"}));
    CHECK(check_pattern(body, "room", patterns::voice_room(), 64, required));
    CHECK(check_id(body, "user_id", required));
    CHECK(check_choice(body, "action", {"mute", "unmute", "stop_video", "stop_screen", "disconnect", "move"},
                       required));
    // The id is required only when the action is "move". With "mute" it may be left out, but one
    // that is sent is still checked. The action has been checked by then, so member_is compares a
    // known value.
    CHECK(check_id(body, "channel_id", member_is(body, "action", "move")));
    return check_text_no_null(body, "reason", 500, optional, newlines);
}

// ---- Reports and moderation.

CheckResult validate_reports_create(const Json& body) {
    CHECK(frame(body, {"target", "reason", "details"}));
    const Json* target = find_member(body, "target");
    // A target that is missing, null or not an object gets one sentence. The test must come before
    // the lines below, which read through the pointer.
    if (!target || !target->is_object()) return texts::report_target;
    // frame looks at the outer object only, so the members of the nested one need a call of their
    // own.
    CHECK(api::reject_unknown_keys(*target, {"type", "id"}));
    CHECK(check_choice(*target, "type", {"message", "user", "space", "call"}, required));
    CHECK(check_id(*target, "id", required));
    CHECK(check_choice(body, "reason",
                       {"harassment", "hate", "sexual", "minor_safety", "self_harm", "violence", "spam", "scam",
                        "doxxing", "cheating", "impersonation", "other"},
                       required));
    return check_text(body, "details", 1'000, optional, newlines);
}

CheckResult validate_sanctions_appeal(const Json& body) {
    CHECK(frame(body, {"text"}));
    return check_text_no_null(body, "text", 1'000, required, newlines);
}

CheckResult validate_mod_reports_resolve(const Json& body) {
    CHECK(frame(body, {"outcome", "actions", "note"}));
    CHECK(check_choice(body, "outcome", {"dismissed", "actioned"}, required));
    const Json* actions = find_member(body, "actions");
    // The list must be sent even for "dismissed", but it may be empty, as only the upper bound of
    // 10 is tested. The type is tested before the size, because an object has a size too.
    if (!actions || !actions->is_array() || actions->size() > 10) return texts::actions_count;
    CHECK(check_mod_actions(*actions));
    return check_text_no_null(body, "note", 1'000, optional, newlines);
}

CheckResult validate_mod_sanctions_create(const Json& body) {
    CHECK(frame(body, {"user_id", "scope", "space_id", "type", "duration_s", "reason", "report_id"}));
    CHECK(check_id(body, "user_id", required));
    CHECK(check_choice(body, "scope", {"global", "space"}, required));
    // Required for the scope "space" and optional for "global", where an id that is sent is still
    // checked. The scope is checked first so that a wrong one is reported before a missing
    // space_id.
    CHECK(check_id(body, "space_id", member_is(body, "scope", "space")));
    CHECK(check_choice(body, "type", {"warning", "timeout", "voice_mute", "ban", "upload_ban", "dm_restriction"},
                       required));
    CHECK(check_duration(body, "duration_s"));
    CHECK(check_text_no_null(body, "reason", 500, required, newlines));
    return check_id(body, "report_id", optional);
}

CheckResult validate_mod_appeals_decide(const Json& body) {
    CHECK(frame(body, {"decision", "note"}));
    // The decision is required and the note is not, as in validate_mod_reports_resolve, which has
    // the same limit for its note.
    CHECK(check_choice(body, "decision", {"upheld", "overturned"}, required));
    return check_text_no_null(body, "note", 1'000, optional, newlines);
}

CheckResult validate_mod_breakglass_open(const Json& body) {
    CHECK(frame(body, {"channel_id", "legal_basis", "reason", "second_approver_id"}));
    CHECK(check_id(body, "channel_id", required));
    // The basis and the written reason are both required, so neither can stand in for the other;
    // the second approver may be left out.
    CHECK(check_choice(body, "legal_basis", {"legal_request", "child_safety", "imminent_harm"}, required));
    CHECK(check_text_no_null(body, "reason", 500, required, newlines));
    return check_id(body, "second_approver_id", optional);
}

CheckResult validate_mod_words_add(const Json& body) {
    CHECK(frame(body, {"space_id", "word", "mode"}));
    CHECK(check_id(body, "space_id", optional));
    // The word has the same limit as in validate_mod_words_remove, so a word that could be added
    // can also be removed. Removal takes no mode.
    CHECK(check_name(body, "word", 64, required));
    return check_choice(body, "mode", {"block", "flag"}, required);
}

CheckResult validate_mod_words_remove(const Json& body) {
    CHECK(frame(body, {"space_id", "word"}));
    CHECK(check_id(body, "space_id", optional));
    return check_name(body, "word", 64, required);
}

// ---- Live broadcasts and announcements.

CheckResult validate_live_create(const Json& body) {
    CHECK(frame(body, {"kind", "title", "description", "game", "public", "starts_at"}));
    // The kind and the start time can be given only here: validate_live_update does not list them
    // and refuses them as unknown.
    CHECK(check_choice(body, "kind", {"stream", "stage"}, required));
    CHECK(check_name(body, "title", 100, required));
    CHECK(check_text_no_null(body, "description", 500, optional, newlines));
    CHECK(check_choice(body, "game", games, optional));
    CHECK(check_yes_no(body, "public", optional));
    return check_time(body, "starts_at", false);
}

CheckResult validate_live_update(const Json& body) {
    CHECK(frame_non_empty(body, {"title", "description", "game", "public"}));
    CHECK(check_name(body, "title", 100, optional));
    CHECK(check_text(body, "description", 500, optional, newlines));
    const Json* game = find_member(body, "game");
    // A null game skips the choice check and passes, whereas on creation it is handed to
    // check_choice like any other value. The macro is itself an if, so an else added to this line
    // would belong to the macro.
    if (game && !game->is_null()) CHECK(check_choice(body, "game", games, optional));
    return check_yes_no(body, "public", optional);
}

CheckResult validate_live_chat_send(const Json& body) {
    CHECK(frame(body, {"content"}));
    // One line of at most 300 characters, while the messages of channels may have line breaks.
    return check_text_no_null(body, "content", 300, required, one_line);
}

CheckResult validate_live_ban(const Json& body) {
    CHECK(frame(body, {"user_id", "minutes"}));
    CHECK(check_id(body, "user_id", required));
    // The upper bound of 10,080 minutes is seven days (7 × 24 × 60).
    return check_number(body, "minutes", 1, 10'080, required);
}

CheckResult validate_live_donate(const Json& body) {
    CHECK(frame(body, {"region", "amount", "message"}));
    CHECK(check_choice(body, "region", chat_regions, required));
    // The amount has a lower bound of 10, so zero and negative amounts are refused.
    CHECK(check_number(body, "amount", 10, 10'000, required));
    return check_text_no_null(body, "message", 120, optional, one_line);
}

CheckResult validate_live_hand(const Json& body) {
    CHECK(frame(body, {"up"}));
    return check_yes_no(body, "up", required);
}

CheckResult validate_live_speaker(const Json& body) {
    CHECK(frame(body, {"user_id", "action"}));
    CHECK(check_id(body, "user_id", required));
    return check_choice(body, "action", {"invite", "remove", "mute", "accept", "decline"}, required);
}

CheckResult validate_announcements_post(const Json& body) {
    CHECK(frame(body, {"content", "everyone", "spaces"}));
    CHECK(check_text_no_null(body, "content", 4'000, required, newlines));
    CHECK(check_yes_no(body, "everyone", optional));
    const Json* spaces = find_member(body, "spaces");
    // Without the member the body is complete. Once sent, it must be a list of 1 to 10 entries;
    // null is not a list and gets the same sentence as an empty one. check_space_slugs therefore
    // sees only a list of that size.
    if (!spaces) return std::nullopt;
    if (!spaces->is_array() || spaces->empty() || spaces->size() > 10) return texts::spaces_count;
    return check_space_slugs(*spaces);
}

// ---- Routes of the launcher's own code.

CheckResult validate_session_create(const Json& body) {
    CHECK(frame(body, {"assertions", "install_hash"}));
    // Passes 1 where validate_session_attest passes 0; that function tests by itself whether there
    // is anything to attest.
    CHECK(check_assertions(body, 1));
    return check_pattern(body, "install_hash", patterns::install_hash(), 64, optional);
}

CheckResult validate_session_attest(const Json& body) {
    CHECK(frame(body, {"assertions", "refused"}));
    CHECK(check_assertions(body, 0));
    CHECK(check_refusals(body));
    // Either list may be empty or missing, but not both: a body with refusals alone passes, and
    // one with two empty lists does not. The test comes last, so malformed entries are reported
    // first.
    if (!non_empty_list(body, "assertions") && !non_empty_list(body, "refused")) return texts::nothing_to_attest;
    return std::nullopt;
}

CheckResult validate_links_challenge(const Json& body) {
    CHECK(frame(body, {"assertion"}));
    return check_pattern(body, "assertion", patterns::sign_in_proof(), 4'096, required);
}

CheckResult validate_links_complete(const Json& body) {
    CHECK(frame(body, {"challenge_id", "assertion"}));
    // Needs the challenge's id and the proof together, whereas validate_links_challenge takes the
    // proof alone under the same rule.
    CHECK(check_pattern(body, "challenge_id", patterns::challenge_id(), 64, required));
    return check_pattern(body, "assertion", patterns::sign_in_proof(), 4'096, required);
}

CheckResult validate_relationships_import(const Json& body) {
    CHECK(frame(body, {"region", "friends", "pending_in", "pending_out", "blocked"}));
    // One region covers the whole body; the four lists are then checked together by
    // check_player_id_lists.
    CHECK(check_choice(body, "region", chat_regions, required));
    return check_player_id_lists(body);
}

CheckResult validate_crashes_report(const Json& body) {
    CHECK(frame(body, {"guid", "signature", "region", "game_build", "launcher_version", "hints", "log_excerpt",
                       "crashed_at"}));
    CHECK(check_pattern(body, "guid", patterns::crash_id(), 64, required));
    CHECK(check_pattern(body, "signature", patterns::crash_signature(), 100, required));
    // A region or a game_build sent as null is treated like one left out; any other value has to
    // pass its check.
    const Json* region = find_member(body, "region");
    if (region && !region->is_null()) CHECK(check_choice(body, "region", chat_regions, optional));
    const Json* build = find_member(body, "game_build");
    if (build && !build->is_null()) CHECK(check_pattern(body, "game_build", patterns::game_build(), 5, optional));
    CHECK(check_pattern(body, "launcher_version", patterns::launcher_version(), 16, required));
    CHECK(check_crash_hints(body));
    CHECK(check_text(body, "log_excerpt", 24'000, optional, newlines));
    CHECK(check_time(body, "crashed_at", false));
    // A missing crash time has a sentence of its own, given only when everything else in the
    // report has passed.
    if (!find_member(body, "crashed_at")) return texts::crash_time_missing;
    return std::nullopt;
}

#undef CHECK

}  // namespace korvi::chat
