/*
 * Checks the JSON body of a request before it goes to the backend. A validator first refuses a
 * body that is not an object or has a field outside its list, then tests the fields in a fixed
 * order and returns the sentence of the first failure, or nullopt when the body passes. The
 * `check_` helpers here and in base do the single-field work, and `check_advert` serves both
 * advert validators. The patterns are compiled once in function-local statics and the tables are
 * constant, so no call changes shared data once these exist.
 */
#include "api/body_validators.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <re2/re2.h>

#include "api/api_texts.hpp"
#include "base/utf8.hpp"

namespace korvi::api {

namespace {

using base::check_choice;
using base::check_number;
using base::check_text;
using base::check_yes_no;
using base::find_member;
using base::full_match;
using base::max_id;
using base::string_of;


// An advert request key needs 8 to 40 characters, while the client key of a text message may be as
// short as one.
const RE2& advert_request_key_re() {
    static const RE2 re("^[A-Za-z0-9_-]{8,40}$");
    return re;
}
// Digits only, for numbers that are dialled or texted. "(555) 0100" is refused here but accepted
// by `phone_number_re`, which allows punctuation.
const RE2& dial_number_re() {
    static const RE2 re("^[0-9]{3,15}$");
    return re;
}
const RE2& client_key_re() {
    static const RE2 re("^[A-Za-z0-9_-]{1,40}$");
    return re;
}
const RE2& passcode_re() {
    static const RE2 re("^[0-9]{1,12}$");
    return re;
}
// Exactly 16 hexadecimal digits, and only in lower case.
const RE2& phone_handle_re() {
    static const RE2 re("^[0-9a-f]{16}$");
    return re;
}
const RE2& six_digit_code_re() {
    static const RE2 re("^[0-9]{6}$");
    return re;
}
// Allows spaces and capitals, which `short_key_re` does not, because a font name is a display
// name.
const RE2& font_name_re() {
    static const RE2 re("^[A-Za-z0-9 _-]{1,100}$");
    return re;
}
// The first and last character are matched apart from the 1 to 30 between them, which gives a
// length of 3 to 32. "a-b" passes; "-ab" and "ab" do not.
const RE2& custom_url_re() {
    static const RE2 re("^[A-Za-z0-9][A-Za-z0-9_-]{1,30}[A-Za-z0-9]$");
    return re;
}
const RE2& badge_slug_re() {
    static const RE2 re("^[a-z0-9_-]{1,64}$");
    return re;
}
const RE2& ambient_re() {
    static const RE2 re("^[a-z_-]{1,20}$");
    return re;
}
// Seconds, fraction and zone are optional, but a fraction needs seconds before it.
// "2030-01-31T18:30" and "2030-01-31T18:30:05.250Z" both pass. The pattern judges the shape, not
// the calendar.
const RE2& iso_time_re() {
    // RE2's \d is ASCII only.
    static const RE2 re(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})?$)");
    return re;
}
// The parts bound the length: 8 for the scheme, 120 for the host, 1 for the slash and 370 for the
// rest make at most 499 characters. White space and angle brackets are refused, and so is a port,
// since the host part has no colon.
const RE2& https_link_re() {
    static const RE2 re(R"(^https://[A-Za-z0-9.-]{1,120}(/[^\s<>]{0,370})?$)");
    return re;
}
// The host is quoted so that its dots match only dots. The identifier has no upper length in the
// pattern, so the caller limits the whole text separately.
const RE2& song_link_re() {
    static const RE2 re("^https://" + RE2::QuoteMeta(song_link_host) +
                        "/(track|album|playlist)/[A-Za-z0-9]+([?#][A-Za-z0-9=&_.-]{0,120})?$");
    return re;
}

// An element text of a short list (traits, checklist lines): a text of at most `max` characters without
// control characters; the empty text passes.
bool short_line(const Json& v, std::size_t max) {
    // The type is tested first because `string_of` is meant for a value already known to be a
    // string.
    return v.is_string() && base::char_count(string_of(v)) <= max && !base::has_control_char(string_of(v));
}

// Any fault gives the same sentence. An empty list passes, and so do 50 lines; 51 do not.
CheckResult check_checklist(const Json& items) {
    if (!items.is_array() || items.size() > 50) return texts::checklist;
    for (const Json& item : items) {
        if (!item.is_object()) return texts::checklist;
        // Unknown names are refused here and missing ones below, so an item has exactly the
        // members "text" and "done".
        for (const auto& [name, value] : item.items()) {
            (void)value;
            if (name != "text" && name != "done") return texts::checklist;
        }
        const Json* text = find_member(item, "text");
        const Json* done = find_member(item, "done");
        if (!text || !short_line(*text, 200)) return texts::checklist;
        if (!done || !done->is_boolean()) return texts::checklist;
    }
    return std::nullopt;
}

// Expects a body whose top-level fields the caller has already checked, and looks only at "draft".
// The nested objects get their own field lists, because an unknown-field check covers one level
// only.
CheckResult check_advert(const Json& body) {
    const Json* draft = find_member(body, "draft");
    if (!draft || !draft->is_object()) return texts::advert_missing;
    const Json& d = *draft;
    if (auto r = reject_unknown_keys(
            d, {"category", "packageKey", "advertiserKind", "companyId", "hours", "days", "content", "placement"}))
        return r;
    if (auto r = check_choice(d, "category",
                              {"services", "vehicles", "events", "hiring", "venues", "property", "other"}, true))
        return r;
    if (auto r = check_choice(d, "packageKey", {"basic", "standard", "premium", "elite"}, true)) return r;
    if (auto r = check_choice(d, "advertiserKind", {"character", "company", "brand"}, true)) return r;
    if (auto r = check_number(d, "companyId", 1, max_id, false)) return r;
    if (auto r = check_number(d, "hours", 1, 48, true)) return r;
    if (auto r = check_number(d, "days", 1, 7, true)) return r;

    // The object itself must be there, and its members are judged only after that.
    const Json* content = find_member(d, "content");
    if (!content || !content->is_object()) return texts::advert_text_missing;
    if (auto r = reject_unknown_keys(*content, {"displayName", "headline", "body"})) return r;
    if (auto r = check_text(*content, "displayName", 60, false, false)) return r;
    if (auto r = check_text(*content, "headline", 80, false, false)) return r;
    if (auto r = check_text(*content, "body", 320, false, true)) return r;

    // Like "content", this part has to be an object even when the choice inside it is "none".
    const Json* placement = find_member(d, "placement");
    if (!placement || !placement->is_object()) return texts::advert_contact_missing;
    const Json& p = *placement;
    if (auto r = reject_unknown_keys(p, {"contactMode", "contactNumber", "locationSource", "propertyId",
                                         "locationLabel", "blip", "blipSprite"}))
        return r;
    if (auto r = check_choice(p, "contactMode", {"none", "call", "text", "both"}, true)) return r;
    // Absent, null and empty all pass; other text must match the pattern.
    if (auto r = check_pattern(p, "contactNumber", phone_number_re(), true)) return r;
    if (auto r = check_choice(p, "locationSource", {"none", "property"}, true)) return r;
    if (auto r = check_number(p, "propertyId", 1, max_id, false)) return r;
    if (auto r = check_text(p, "locationLabel", 60, false, false)) return r;
    if (auto r = check_yes_no(p, "blip", false)) return r;
    return check_number(p, "blipSprite", 0, 2000, false);
}

// In-game settings.

constexpr std::array<std::string_view, 31> setting_switches{
    "speedoEnabled",       "hideInsuranceWarning",   "promoDismissed",   "nametagColorEnabled",
    "nametagEffectEnabled", "nametagBadgeEnabled",   "nametagEnabled",   "selfNametagEnabled",
    "chatAutoGrammar",     "chatFadeDisabled",       "chatBackgroundEnabled", "chatBoldText",
    "chatShowPlayerId",    "highContrastChat",       "reduceMotion",     "dyslexiaFriendly",
    "chatTimestamps",      "chatTextOutline",        "pmDesktopNotifications", "chatEmoticons",
    "uiSoundsEnabled",     "hotbarEnabled",          "hideProfileInfo",  "hideStaffRank",
    "interiorExitFreeze",  "disableSavedLogin",      "ambientSoundOff",  "farmingSurgeChat",
    "lockOnTargeting",     "preserveEditorSettings", "radioLocalMute",
};

// Both ends are inclusive.
struct SettingRange {
    std::string_view name;
    std::int64_t min;
    std::int64_t max;
};

// The array size must equal the number of rows. A spare slot would hold an empty name with the
// range 0 to 0, and an empty key would then match it.
constexpr std::array<SettingRange, 15> setting_ranges{{
    {"chatFontSize", 8, 20},
    {"chatBoxWidth", 400, 1200},
    {"chatBoxHeight", 10, 80},
    {"chatOpacity", 20, 100},
    {"nametagDistance", 5, 40},
    {"notificationDuration", 3, 15},
    {"nametagSize", 50, 150},
    {"ameTextSize", 50, 150},
    {"chatBackgroundDarkness", 0, 100},
    {"chatTextShadowStrength", 0, 100},
    {"uiScale", 50, 400},
    {"notificationScale", 75, 400},
    {"phoneScale", 75, 350},
    {"hudOpacity", 0, 100},
    {"radioLocalVolume", 0, 100},
}};

constexpr std::array<std::string_view, 4> setting_colours{"chatColorIc", "chatColorAction", "chatColorOoc",
                                                          "chatColorWhisper"};

// A linear scan with exact, case-sensitive comparison, used for the short name tables.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// The name picks the rule: switches, then ranges, then colours, then the few settings with their
// own test. A name found nowhere is refused as an unknown field, so a new setting must be added to
// a table or a branch before it can be saved. Null fails for each setting.
CheckResult check_setting(std::string_view name, const Json& v) {
    // One arm is wrapped in CheckResult because nullopt and a string view have no common type for
    // the conditional expression.
    if (listed(setting_switches, name)) return v.is_boolean() ? std::nullopt : CheckResult(texts::setting_yes_no);
    for (const SettingRange& r : setting_ranges) {
        if (r.name != name) continue;
        std::int64_t n = 0;
        // The conversion to an integer comes first, because `n` is compared only if that succeeds.
        // "chatFontSize" passes at 8 and at 20 and fails at 21.
        if (!base::json_int64(v, n) || n < r.min || n > r.max) return texts::setting_range;
        return std::nullopt;
    }
    if (listed(setting_colours, name))
        return full_match(v, hex_colour_re()) ? std::nullopt : CheckResult(texts::setting_colour);
    bool ok = true;
    if (name == "pmMode") {
        ok = v.is_string() && (string_of(v) == "everyone" || string_of(v) == "friends" || string_of(v) == "nobody");
    } else if (name == "chatFont") {
        ok = full_match(v, font_name_re());
    } else if (name == "speedUnits" || name == "speedoStyle") {
        // The shared pattern allows 50 characters, so the size test is what narrows these names to
        // 20.
        ok = v.is_string() && string_of(v).size() <= 20 && full_match(v, short_key_re());
    } else {
        return texts::unknown_field;
    }
    return ok ? std::nullopt : CheckResult(texts::setting_choice);
}

// The size must match the number of names, since an unfilled slot would be an empty view that
// `listed` finds for an empty key.
constexpr std::array<std::string_view, 17> notification_kinds{
    "pm",         "admin_pm",   "sms",        "call",       "phone_group",  "report_reply",
    "staff_mention", "other_dm", "ucp_dm",    "ucp_ticket", "ucp_inbox",    "ucp_friend",
    "ucp_security", "phone_missed", "phone_voicemail", "chat_mention", "chat_reply",
};

}  // namespace

// For numbers kept as people write them, with brackets, spaces, dots, hyphens and plus signs, 3 to
// 20 characters in all. It does not require a digit.
const RE2& phone_number_re() {
    static const RE2 re("^[0-9()+ .-]{3,20}$");
    return re;
}
// Six digits in either case; the three-digit short form is refused.
const RE2& hex_colour_re() {
    static const RE2 re("^#[0-9A-Fa-f]{6}$");
    return re;
}
const RE2& short_key_re() {
    static const RE2 re("^[a-z0-9_-]{1,50}$");
    return re;
}

// Returns the same sentence whichever field is unknown. Names must match exactly, including case.
CheckResult reject_unknown_keys(const Json& obj, TextList allowed) noexcept {
    // A value that is not an object passes here, so callers have to establish the type themselves,
    // as `check_frame` and the advert checks do.
    if (!obj.is_object()) return std::nullopt;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (std::string_view a : allowed)
            if (it.key() == a) known = true;
        if (!known) return texts::unknown_field;
    }
    return std::nullopt;
}

// The type is tested first because the field check lets other types through. It does not require
// any listed field to be present; that is left to the field checks after it.
CheckResult check_frame(const Json& body, TextList allowed) noexcept {
    if (!body.is_object()) return texts::body_not_object;
    return reject_unknown_keys(body, allowed);
}

// Treats an absent field and a null one alike: both pass. `empty_allowed` decides about the empty
// text, so a form can send a blank field.
CheckResult check_pattern(const Json& obj, std::string_view key, const RE2& pattern, bool empty_allowed) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return texts::pattern;
    const std::string& s = string_of(*v);
    // When blanks are not allowed, the empty text goes on to the pattern, which refuses it if it
    // needs at least one character.
    if (s.empty() && empty_allowed) return std::nullopt;
    return RE2::FullMatch(s, pattern) ? std::nullopt : CheckResult(texts::pattern);
}

// Absence and a wrong shape give one sentence. There is no exception for blanks, so an empty text
// passes only if the pattern itself allows it.
CheckResult check_pattern_required(const Json& obj, std::string_view key, const RE2& pattern) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || !full_match(*v, pattern)) return texts::pattern_required;
    return std::nullopt;
}

CheckResult validate_phone_heartbeat(const Json& body) {
    if (auto r = check_frame(body, {"attach"})) return r;
    return check_yes_no(body, "attach", true);
}

CheckResult validate_character_edit(const Json& body) {
    if (auto r = check_frame(body, {"character_story", "character_description", "traits"})) return r;
    if (auto r = check_text(body, "character_story", 10'000, false, true)) return r;
    if (auto r = check_text(body, "character_description", 5'000, false, true)) return r;
    const Json* traits = find_member(body, "traits");
    // Without "traits", or with null, there is nothing more to check. An empty array goes on and
    // passes too.
    if (!traits || traits->is_null()) return std::nullopt;
    // The count is tested before the elements, so a long array is refused without a walk through
    // it. 20 entries pass, 21 do not.
    if (!traits->is_array() || traits->size() > 20) return texts::traits;
    for (const Json& t : *traits)
        if (!short_line(t, 40)) return texts::traits;
    return std::nullopt;
}

CheckResult validate_invitation_answer(const Json& body) {
    if (auto r = check_frame(body, {"action"})) return r;
    const Json* action = find_member(body, "action");
    // The type test must stand before the comparisons, which read the value as a string. The two
    // words must match exactly, so "Accept" is refused.
    if (!action || !action->is_string() || (string_of(*action) != "accept" && string_of(*action) != "decline"))
        return texts::accept_or_decline;
    return std::nullopt;
}

CheckResult validate_group_member(const Json& body) {
    if (auto r = check_frame(body, {"playerId"})) return r;
    return check_number(body, "playerId", 1, max_id, true);
}

// Applies two lengths to one text: the upper limit to the message as sent, the lower one to the
// trimmed message.
CheckResult validate_appeal_escalation(const Json& body) {
    if (auto r = check_frame(body, {"message"})) return r;
    if (auto r = check_text(body, "message", 4'000, true, true)) return r;
    // Dereferenced without a test, which relies on the `check_text` call above having refused a
    // missing or non-string message. Keep that order.
    const std::string& message = string_of(*find_member(body, "message"));
    // 30 letters followed by 40 spaces are 70 characters as sent but 30 after trimming, so they
    // are refused.
    if (base::char_count(base::trim_white_space(message)) < 50) return texts::write_fifty;
    return std::nullopt;
}

CheckResult validate_event_draft(const Json& body) {
    if (auto r = check_frame(body, {"title", "summary", "description", "category", "location", "bannerUrl",
                                    "startsAt", "endsAt", "capacity"}))
        return r;
    if (auto r = check_text(body, "title", 140, true, false)) return r;
    if (auto r = check_text(body, "summary", 300, true, false)) return r;
    if (auto r = check_text(body, "description", 20'000, true, true)) return r;
    // Missing or null passes, but the empty text fails because the pattern needs a character.
    if (auto r = check_pattern(body, "category", short_key_re(), false)) return r;
    if (auto r = check_text(body, "location", 160, false, false)) return r;
    if (auto r = check_pattern(body, "bannerUrl", https_link_re(), true)) return r;
    const Json* starts = find_member(body, "startsAt");
    // The start time is tested by hand so that a missing or malformed one gives its own sentence
    // rather than the general format one.
    if (!starts || !full_match(*starts, iso_time_re())) return texts::pick_start_time;
    // Unlike the start, the end may be absent, null or blank.
    if (auto r = check_pattern(body, "endsAt", iso_time_re(), true)) return r;
    return check_number(body, "capacity", 1, 10'000, false);
}

CheckResult validate_device_name(const Json& body) {
    if (auto r = check_frame(body, {"name"})) return r;
    return check_text(body, "name", 50, true, false);
}

CheckResult validate_profile_edit(const Json& body) {
    if (auto r = check_frame(body, {"bio", "pronouns", "tagline", "location", "country", "signature",
                                    "profileSongUrl", "allowComments", "showDiscordAvatar", "pmDiscordRelay",
                                    "accent", "ambient", "musicTitle", "musicLoop", "backgroundDim",
                                    "backgroundBlur"}))
        return r;
    if (auto r = check_text(body, "bio", 2'000, false, true)) return r;
    if (auto r = check_text(body, "pronouns", 32, false, false)) return r;
    if (auto r = check_text(body, "tagline", 64, false, false)) return r;
    if (auto r = check_text(body, "location", 100, false, false)) return r;
    if (auto r = check_text(body, "country", 50, false, false)) return r;
    if (auto r = check_text(body, "signature", 300, false, true)) return r;
    if (auto r = check_text(body, "musicTitle", 64, false, false)) return r;
    // Limits the length before the pattern runs, since the song pattern sets no upper limit for
    // the identifier.
    if (auto r = check_text(body, "profileSongUrl", 255, false, false)) return r;
    // A blank link passes; any other must be a track, album or playlist address on the expected
    // host.
    if (auto r = check_pattern(body, "profileSongUrl", song_link_re(), true)) return r;
    if (auto r = check_pattern(body, "accent", hex_colour_re(), true)) return r;
    // Blank is not allowed here, in contrast to the colour above; leaving the field out or sending
    // null still passes.
    if (auto r = check_pattern(body, "ambient", ambient_re(), false)) return r;
    for (std::string_view key : {"allowComments", "showDiscordAvatar", "pmDiscordRelay", "musicLoop", "backgroundBlur"})
        if (auto r = check_yes_no(body, key, false)) return r;
    return check_number(body, "backgroundDim", 30, 90, false);
}

CheckResult validate_character_visibility(const Json& body) {
    if (auto r = check_frame(body, {"characterId", "show"})) return r;
    if (auto r = check_number(body, "characterId", 1, max_id, true)) return r;
    return check_yes_no(body, "show", true);
}

CheckResult validate_badge_pin(const Json& body) {
    if (auto r = check_frame(body, {"slug", "pinned"})) return r;
    const Json* slug = find_member(body, "slug");
    // Tests only the form of the slug. A well-formed name that belongs to no badge passes here.
    if (!slug || !full_match(*slug, badge_slug_re())) return texts::unknown_badge;
    return check_yes_no(body, "pinned", true);
}

CheckResult validate_custom_url(const Json& body) {
    if (auto r = check_frame(body, {"url"})) return r;
    const Json* url = find_member(body, "url");
    if (!url || !url->is_string()) return texts::custom_url;
    // Let through ahead of the pattern, which would refuse it for being shorter than three
    // characters. A missing "url" has already failed above.
    if (string_of(*url).empty()) return std::nullopt;
    return full_match(*url, custom_url_re()) ? std::nullopt : CheckResult(texts::custom_url);
}

CheckResult validate_image_removal(const Json& body) {
    if (auto r = check_frame(body, {"kind"})) return r;
    const Json* kind = find_member(body, "kind");
    if (!kind || !kind->is_string()) return texts::unknown_image;
    const std::string& k = string_of(*kind);
    // The comparison is exact, so only these three lower-case names pass.
    if (k != "background" && k != "avatar" && k != "banner") return texts::unknown_image;
    return std::nullopt;
}

// Does not use `check_frame`, because the permitted names are spread over the settings tables.
// `check_setting` refuses unknown names itself, and the first failing member decides the sentence.
CheckResult validate_game_settings(const Json& body) {
    if (!body.is_object()) return texts::body_not_object;
    // Tested on its own, since the loop below would accept an object without members.
    if (body.empty()) return texts::nothing_to_save;
    for (auto it = body.begin(); it != body.end(); ++it)
        if (auto r = check_setting(it.key(), it.value())) return r;
    return std::nullopt;
}

CheckResult validate_auto_login(const Json& body) {
    if (auto r = check_frame(body, {"enabled"})) return r;
    return check_yes_no(body, "enabled", true);
}

// "kinds" may name some of the kinds or none; only what is sent is checked.
CheckResult validate_notification_prefs(const Json& body) {
    if (auto r = check_frame(body, {"kinds", "previews"})) return r;
    if (auto r = check_yes_no(body, "previews", true)) return r;
    const Json* kinds = find_member(body, "kinds");
    if (!kinds || !kinds->is_object()) return texts::kinds_missing;
    // The name is tested before the value, and both failures give the same sentence.
    for (auto it = kinds->begin(); it != kinds->end(); ++it)
        if (!listed(notification_kinds, it.key()) || !it.value().is_boolean()) return texts::unknown_kind;
    return std::nullopt;
}

CheckResult validate_approvals_enable(const Json& body) {
    if (auto r = check_frame(body, {"code"})) return r;
    const Json* code = find_member(body, "code");
    // The code is optional here, so absent and null pass. An empty text is not treated as absent
    // and fails the six-digit pattern.
    if (!code || code->is_null()) return std::nullopt;
    return full_match(*code, six_digit_code_re()) ? std::nullopt : CheckResult(texts::six_digits);
}

CheckResult validate_phone_open(const Json& body) {
    if (auto r = check_frame(body, {"handle"})) return r;
    // The handle may be left out or null, but a blank one fails, since 16 digits are needed.
    return check_pattern(body, "handle", phone_handle_re(), false);
}

CheckResult validate_phone_unlock(const Json& body) {
    if (auto r = check_frame(body, {"passcode"})) return r;
    // Required, in contrast to the handle above: a missing passcode is refused with the sentence
    // that names both causes.
    return check_pattern_required(body, "passcode", passcode_re());
}

CheckResult validate_phone_sms(const Json& body) {
    if (auto r = check_frame(body, {"to", "body", "clientKey"})) return r;
    // The recipient has to be plain digits, so a number stored with punctuation must be reduced to
    // digits before it is sent here.
    if (auto r = check_pattern_required(body, "to", dial_number_re())) return r;
    if (auto r = check_text(body, "body", 500, true, true)) return r;
    // Optional, but not blank when present, because the pattern needs at least one character.
    return check_pattern(body, "clientKey", client_key_re(), false);
}

CheckResult validate_group_message(const Json& body) {
    if (auto r = check_frame(body, {"body"})) return r;
    return check_text(body, "body", 500, true, true);
}

CheckResult validate_phone_contact(const Json& body) {
    if (auto r = check_frame(body, {"name", "number", "notes"})) return r;
    if (auto r = check_text(body, "name", 50, true, false)) return r;
    // Uses the looser pattern, so a contact can hold a number in written form that the dial check
    // would refuse.
    if (auto r = check_pattern_required(body, "number", phone_number_re())) return r;
    return check_text(body, "notes", 500, false, true);
}

CheckResult validate_contact_favourite(const Json& body) {
    if (auto r = check_frame(body, {"favourite"})) return r;
    return check_yes_no(body, "favourite", true);
}

CheckResult validate_calls_seen(const Json& body) {
    if (auto r = check_frame(body, {"lastId"})) return r;
    return check_number(body, "lastId", 1, max_id, true);
}

// "kind" does not decide which parts are examined: "content" and "items" are both checked whenever
// they are sent.
CheckResult validate_phone_note(const Json& body) {
    if (auto r = check_frame(body, {"id", "title", "kind", "content", "items"})) return r;
    if (auto r = check_number(body, "id", 1, max_id, false)) return r;
    if (auto r = check_text(body, "title", 80, false, false)) return r;
    if (auto r = check_choice(body, "kind", {"text", "list"}, true)) return r;
    if (auto r = check_text(body, "content", 4'000, false, true)) return r;
    const Json* items = find_member(body, "items");
    // A list without items is accepted; when items are present, each line must carry both its text
    // and its done mark.
    if (!items || items->is_null()) return std::nullopt;
    return check_checklist(*items);
}

CheckResult validate_phone_dial(const Json& body) {
    if (auto r = check_frame(body, {"number"})) return r;
    // The same digits-only rule as for the recipient of a text message, 3 to 15 digits, so both
    // accept the same numbers.
    return check_pattern_required(body, "number", dial_number_re());
}

CheckResult validate_call_say(const Json& body) {
    if (auto r = check_frame(body, {"kind", "text"})) return r;
    if (auto r = check_choice(body, "kind", {"say", "me", "do", "my"}, false)) return r;
    return check_text(body, "text", 256, true, false);
}

CheckResult validate_voicemail(const Json& body) {
    if (auto r = check_frame(body, {"text"})) return r;
    return check_text(body, "text", 256, true, false);
}

// Takes the draft alone. A body that also carries "requestKey" is refused as having an unknown
// field, so a body built for posting cannot be reused for a quote unchanged.
CheckResult validate_advert_quote(const Json& body) {
    if (auto r = check_frame(body, {"draft"})) return r;
    return check_advert(body);
}

CheckResult validate_advert_post(const Json& body) {
    if (auto r = check_frame(body, {"draft", "requestKey"})) return r;
    // Tested before the draft, so a bad key is reported even when the draft has faults as well.
    if (auto r = check_pattern_required(body, "requestKey", advert_request_key_re())) return r;
    // The same draft check as for a quote, so a draft that passed there passes here too.
    return check_advert(body);
}

}  // namespace korvi::api
