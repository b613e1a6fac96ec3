#pragma once
// Checks of the nested structures inside chat request bodies: notification settings, position lists,
// channel and role members with permission overwrites, moderation actions, space slugs, media track
// lists, session descriptions, sign-in proofs, refusals, player id lists and crash hints. Each answers
// no error or one fixed sentence (chat_texts.hpp or the field checkers'); lists are walked in order and
// objects in ascending key order, and the first failing step decides. Pure; any thread.

#include <cstddef>

#include "base/field_checks.hpp"

namespace korvi::chat {

using base::CheckResult;
using base::Json;

/// The member "notify" of the settings body: absent passes; otherwise an object of "previews",
/// "suppress_everyone", "spaces" (at most 200 overrides) and "channels" (at most 1000).
CheckResult check_notify_block(const Json& body);
/// An object mapping space or channel ids to {"level", "muted_until"}, at most `max_members` members.
CheckResult check_notify_overrides(const Json& value, std::size_t max_members);
/// The body is a list of 1 to `max_entries` {"id", "position"[, "parent_id"]} entries with distinct ids.
CheckResult check_positions(const Json& body, std::size_t max_entries, bool parent_allowed);
/// The nine channel members, in their order, with the permission overwrites.
CheckResult check_channel_fields(const Json& body);
/// The entries of a permission overwrite list.
CheckResult check_overwrites(const Json& entries);
/// The role members "name", "color", "permissions", "hoist", "mentionable".
CheckResult check_role_fields(const Json& body);
/// The entries of a moderation action list.
CheckResult check_mod_actions(const Json& entries);
/// The entries of a list of space slugs.
CheckResult check_space_slugs(const Json& entries);
/// The member "tracks" of a publish body: 1 to 4 {"mid", "kind"}.
CheckResult check_publish_tracks(const Json& body);
/// The member "tracks" of a subscribe body: 1 to 100 {"user_id", "kind", "rid"}.
CheckResult check_subscribe_tracks(const Json& body);
/// The member "mids": 1 to `max_entries` track ids.
CheckResult check_track_mids(const Json& body, std::size_t max_entries);
/// The member "sdp": 3 to 60,000 bytes beginning "v=0", control characters only as line ends and tabs.
CheckResult check_sdp(const Json& body);
/// The member "assertions": `min_entries` to 3 sign-in proofs of at most 4096 bytes each.
CheckResult check_assertions(const Json& body, std::size_t min_entries);
/// The member "refused": absent, or up to 3 {"region", "status" 401 or 403, "state"}.
CheckResult check_refusals(const Json& body);
/// The members "friends", "pending_in", "pending_out" and "blocked", each completely before the next:
/// lists of at most 2,000 player ids (JSON integers 1 to 4,294,967,295).
CheckResult check_player_id_lists(const Json& body);
/// The member "hints": a list of at most 12 texts of at most 300 characters.
CheckResult check_crash_hints(const Json& body);

}  // namespace korvi::chat
