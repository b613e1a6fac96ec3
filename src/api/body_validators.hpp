#pragma once
// Body validators of the backend routes that accept a body from the interface (account, profile,
// settings, notifications, approvals, appeals, events and the in-game phone), and the common frame
// that the vehicle validators share.
//
// Every validator takes the parsed body (JSON null when the request has none) and answers nothing
// (accepted) or one fixed sentence from api_texts.hpp; its caller refuses the request with kind invalid
// and exactly that sentence. The frame, in order: the body must be an object; no member outside the
// validator's list (visited in ascending name order); then the validator's field rules in their written
// order. The first failure answers. Validators are pure and may run on any thread.

#include <string_view>

#include "base/field_checks.hpp"

namespace re2 {
class RE2;
}

namespace korvi::api {

using base::CheckResult;
using base::Json;
using base::TextList;

/// The web-player host of the music service whose links a profile may carry.
inline constexpr std::string_view song_link_host = "open.spotify.com";

/// The first member of `obj`, in ascending name order, that is not in `allowed` (exact, case-sensitive)
/// gives "That request has a field the launcher does not send".
CheckResult reject_unknown_keys(const Json& obj, TextList allowed) noexcept;
/// The first two steps of the frame: an object body, then `reject_unknown_keys`.
CheckResult check_frame(const Json& body, TextList allowed) noexcept;
/// Optional pattern member: absent or null passes; otherwise a text matching `pattern`, or the empty text
/// when `empty_allowed`. Failure: "A field is not in the expected format".
CheckResult check_pattern(const Json& obj, std::string_view key, const re2::RE2& pattern,
                          bool empty_allowed) noexcept;
/// Required pattern member: a text matching `pattern`. Failure: "A field is missing or not in the expected
/// format".
CheckResult check_pattern_required(const Json& obj, std::string_view key, const re2::RE2& pattern) noexcept;

/// Patterns used by more than one validator, compiled once on first use.
const re2::RE2& phone_number_re();
const re2::RE2& hex_colour_re();
const re2::RE2& short_key_re();

CheckResult validate_phone_heartbeat(const Json& body);
CheckResult validate_character_edit(const Json& body);
CheckResult validate_invitation_answer(const Json& body);
CheckResult validate_group_member(const Json& body);
CheckResult validate_appeal_escalation(const Json& body);
CheckResult validate_event_draft(const Json& body);
CheckResult validate_device_name(const Json& body);
CheckResult validate_profile_edit(const Json& body);
CheckResult validate_character_visibility(const Json& body);
CheckResult validate_badge_pin(const Json& body);
CheckResult validate_custom_url(const Json& body);
CheckResult validate_image_removal(const Json& body);
/// The player's in-game settings: a non-empty object whose every member is a known setting with a valid
/// value; its own member walk replaces the unknown-member step.
CheckResult validate_game_settings(const Json& body);
CheckResult validate_auto_login(const Json& body);
CheckResult validate_notification_prefs(const Json& body);
CheckResult validate_approvals_enable(const Json& body);
CheckResult validate_phone_open(const Json& body);
CheckResult validate_phone_unlock(const Json& body);
CheckResult validate_phone_sms(const Json& body);
CheckResult validate_group_message(const Json& body);
CheckResult validate_phone_contact(const Json& body);
CheckResult validate_contact_favourite(const Json& body);
CheckResult validate_calls_seen(const Json& body);
CheckResult validate_phone_note(const Json& body);
CheckResult validate_phone_dial(const Json& body);
CheckResult validate_call_say(const Json& body);
CheckResult validate_voicemail(const Json& body);
CheckResult validate_advert_quote(const Json& body);
CheckResult validate_advert_post(const Json& body);

}  // namespace korvi::api
