/*
 * Runs tables of JSON request bodies through the body validators and compares each answer with the
 * expected message. The shared run helper parses a row's text, calls the row's validator and
 * expects std::nullopt when the expected text is empty; an empty body text is passed on as JSON
 * null. Rows keep no state between them, so their order carries no meaning, and a mismatch does
 * not stop the rows after it. Many rows hold two faults at once or sit one step past a limit,
 * which pins the order of the checks and the exact bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_texts.hpp"
#include "api/body_validators.hpp"
#include "unit/api/validator_rows.hpp"

using namespace korvi::api;
using korvi::testing::repeat;
using korvi::testing::Row;
using korvi::testing::run;

namespace {

// A JSON string literal of `s` (s holds no quote or backslash).
std::string q(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// These rules are shared by many validators, so each is shown here on whichever body has a
// suitable field. Unknown members are looked for before field values: in {"bio":5,"zzz":1} the bad
// bio comes first in the text and in key order, yet the answer is unknown_field. Names are
// case-sensitive, so Bio is unknown. Null counts as absent for an optional text or number but is
// refused for an optional yes/no.
TEST(BodyValidators, FrameAndFieldRules) {
    run({
        {"no body", validate_profile_edit, "", texts::body_not_object},
        {"array body", validate_device_name, "[]", texts::body_not_object},
        {"all optional, empty object", validate_profile_edit, "{}", {}},
        {"unknown member before a wrong type", validate_profile_edit, R"({"bio":5,"zzz":1})", texts::unknown_field},
        {"unknown member sorts first", validate_profile_edit, R"({"Bio":"x"})", texts::unknown_field},
        {"wrong type", validate_profile_edit, R"({"bio":5})", texts::text_field},
        {"required text of spaces", validate_device_name, R"({"name":"   "})", texts::text_field},
        {"required text of no-break spaces", validate_device_name, R"({"name":"\u00a0\u00a0"})", texts::text_field},
        {"optional text of spaces", validate_profile_edit, R"({"pronouns":"   "})", {}},
        {"accented at the limit", validate_profile_edit, "{\"pronouns\":" + q(repeat("\xc3\xa9", 32)) + "}", {}},
        {"accented over the limit", validate_profile_edit, "{\"pronouns\":" + q(repeat("\xc3\xa9", 33)) + "}",
         texts::text_field},
        {"tab where newlines are allowed", validate_group_message, R"({"body":"a\tb\r\nc"})", {}},
        {"NEL even where newlines are allowed", validate_group_message, R"({"body":"a\u0085b"})", texts::text_field},
        {"tab in a single-line text", validate_device_name, R"({"name":"a\tb"})", texts::text_field},
        {"C1 control", validate_device_name, R"({"name":"a\u009fb"})", texts::text_field},
        {"format characters pass", validate_device_name, R"({"name":"a\u200bb\u202e"})", {}},
        {"null optional text", validate_profile_edit, R"({"bio":null})", {}},
        {"null optional number", validate_profile_edit, R"({"backgroundDim":null})", {}},
        {"null optional yes/no", validate_profile_edit, R"({"musicLoop":null})", texts::yes_no},
        {"fraction", validate_profile_edit, R"({"backgroundDim":50.0})", texts::number},
        {"exponent", validate_profile_edit, R"({"backgroundDim":5e1})", texts::number},
        {"number as text", validate_profile_edit, R"({"backgroundDim":"50"})", texts::number},
        {"number in range", validate_profile_edit, R"({"backgroundDim":90})", {}},
        {"number above range", validate_profile_edit, R"({"backgroundDim":91})", texts::number},
        {"id above 2^63-1", validate_group_member, R"({"playerId":9223372036854775808})", texts::number},
        {"id at the top", validate_group_member, R"({"playerId":2147483647})", {}},
        {"id above the top", validate_group_member, R"({"playerId":2147483648})", texts::number},
        {"id zero", validate_group_member, R"({"playerId":0})", texts::number},
        {"id missing", validate_group_member, R"({})", texts::number},
        {"id null", validate_group_member, R"({"playerId":null})", texts::number},
    });
}

// Covers the rules that belong to single fields. What an empty string means differs by field: it
// is accepted for profileSongUrl, accent and url but refused for ambient, so a shared pattern
// helper cannot treat empty the same way everywhere. Several fields answer with their own message
// even when the member is missing, as slug does with unknown_badge and action with
// accept_or_decline.
TEST(BodyValidators, AccountAndProfile) {
    // Sizes are built one past the limit: 20 entries with commas plus a last one make 21 traits,
    // and "a", 31 underscores and "b" make a 33-character url. The padded escalation has 60
    // characters but only 45 after trimming, so it fails the minimum of 50; an all-blank one gets
    // text_field because that check runs first. The long song link starts correctly and still gets
    // text_field, so length is judged before the pattern. The lookalike host shows that a matching
    // host prefix is not enough. Codes take ASCII digits only.
    run({
        {"heartbeat", validate_phone_heartbeat, R"({"attach":false})", {}},
        {"heartbeat missing", validate_phone_heartbeat, R"({})", texts::yes_no},
        {"heartbeat as number", validate_phone_heartbeat, R"({"attach":1})", texts::yes_no},
        {"character edit", validate_character_edit,
         R"({"character_story":"a\nb","character_description":"c","traits":["brave",""]})", {}},
        {"traits null", validate_character_edit, R"({"traits":null})", {}},
        {"21 traits", validate_character_edit, "{\"traits\":[" + repeat("\"a\",", 20) + "\"a\"]}", texts::traits},
        {"long trait", validate_character_edit, "{\"traits\":[" + q(repeat("a", 41)) + "]}", texts::traits},
        {"trait with line feed", validate_character_edit, R"({"traits":["a\nb"]})", texts::traits},
        {"traits as text", validate_character_edit, R"({"traits":"brave"})", texts::traits},
        {"story too long", validate_character_edit, "{\"character_story\":" + q(repeat("a", 10'001)) + "}",
         texts::text_field},
        {"accept", validate_invitation_answer, R"({"action":"accept"})", {}},
        {"Accept", validate_invitation_answer, R"({"action":"Accept"})", texts::accept_or_decline},
        {"no action", validate_invitation_answer, R"({})", texts::accept_or_decline},
        {"escalation of 50", validate_appeal_escalation, "{\"message\":" + q(repeat("a", 50)) + "}", {}},
        {"escalation padded", validate_appeal_escalation,
         "{\"message\":" + q(repeat(" ", 15) + repeat("a", 45)) + "}", texts::write_fifty},
        {"escalation blank", validate_appeal_escalation, R"({"message":"  "})", texts::text_field},
        {"device", validate_device_name, R"({"name":"Laptop"})", {}},
        {"device too long", validate_device_name, "{\"name\":" + q(repeat("a", 51)) + "}", texts::text_field},
        {"profile song", validate_profile_edit,
         R"({"profileSongUrl":"https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=ab_c"})", {}},
        {"profile song empty", validate_profile_edit, R"({"profileSongUrl":""})", {}},
        {"profile song other host", validate_profile_edit,
         R"({"profileSongUrl":"https://open.spotify.com.evil.net/track/abc"})", texts::pattern},
        {"profile song too long", validate_profile_edit,
         "{\"profileSongUrl\":" + q("https://open.spotify.com/track/" + repeat("a", 230)) + "}", texts::text_field},
        {"accent", validate_profile_edit, R"({"accent":"#A0b1C2"})", {}},
        {"accent empty", validate_profile_edit, R"({"accent":""})", {}},
        {"accent short", validate_profile_edit, R"({"accent":"#abc"})", texts::pattern},
        {"ambient empty", validate_profile_edit, R"({"ambient":""})", texts::pattern},
        {"ambient", validate_profile_edit, R"({"ambient":"rain_soft"})", {}},
        {"visibility", validate_character_visibility, R"({"characterId":3,"show":true})", {}},
        {"visibility without show", validate_character_visibility, R"({"characterId":3})", texts::yes_no},
        {"badge", validate_badge_pin, R"({"slug":"early-bird_1","pinned":true})", {}},
        {"badge missing", validate_badge_pin, R"({"pinned":true})", texts::unknown_badge},
        {"badge upper case", validate_badge_pin, R"({"slug":"Early","pinned":true})", texts::unknown_badge},
        {"custom url empty", validate_custom_url, R"({"url":""})", {}},
        {"custom url two", validate_custom_url, R"({"url":"ab"})", texts::custom_url},
        {"custom url 32", validate_custom_url, "{\"url\":" + q("a" + repeat("_", 30) + "b") + "}", {}},
        {"custom url 33", validate_custom_url, "{\"url\":" + q("a" + repeat("_", 31) + "b") + "}", texts::custom_url},
        {"custom url leading hyphen", validate_custom_url, R"({"url":"-abc"})", texts::custom_url},
        {"custom url null", validate_custom_url, R"({"url":null})", texts::custom_url},
        {"image", validate_image_removal, R"({"kind":"banner"})", {}},
        {"image other", validate_image_removal, R"({"kind":"cover"})", texts::unknown_image},
        {"auto login", validate_auto_login, R"({"enabled":false})", {}},
        {"approvals no code", validate_approvals_enable, R"({})", {}},
        {"approvals null code", validate_approvals_enable, R"({"code":null})", {}},
        {"approvals code", validate_approvals_enable, R"({"code":"012345"})", {}},
        {"approvals five digits", validate_approvals_enable, R"({"code":"12345"})", texts::six_digits},
        {"approvals Arabic-Indic digits", validate_approvals_enable,
         R"({"code":"\u0661\u0662\u0663\u0664\u0665\u0666"})", texts::six_digits},
        {"approvals number", validate_approvals_enable, R"({"code":123456})", texts::six_digits},
    });
}

// Event drafts mix required texts, a required start and optional extras. A missing, null or
// malformed start gives the same pick_start_time message, whereas a malformed end gives the
// general pattern message and an empty end is accepted.
TEST(BodyValidators, EventDraft) {
    // Holds the four required members without the outer braces, so a row can append further
    // members before closing the object. The \n is a JSON escape inside a raw literal, so the
    // parsed description contains a real line feed, which that field allows.
    const std::string ok = R"("title":"Race","summary":"Fast","description":"Long\ntext","startsAt":"2025-06-01T18:00")";
    run({
        {"minimal", validate_event_draft, "{" + ok + "}", {}},
        {"full", validate_event_draft,
         "{" + ok +
             R"(,"category":"racing","location":"Docks","bannerUrl":"https://img.example.net/a/b.png?x=1",)"
             R"("endsAt":"2025-06-01T20:00:00.5+02:00","capacity":10000})",
         {}},
        {"capacity 10001", validate_event_draft, "{" + ok + R"(,"capacity":10001})", texts::number},
        {"capacity 0", validate_event_draft, "{" + ok + R"(,"capacity":0})", texts::number},
        {"capacity 50.0", validate_event_draft, "{" + ok + R"(,"capacity":50.0})", texts::number},
        {"capacity null", validate_event_draft, "{" + ok + R"(,"capacity":null})", {}},
        {"tab in title", validate_event_draft,
         R"({"title":"a\tb","summary":"Fast","description":"x","startsAt":"2025-06-01T18:00"})", texts::text_field},
        {"no start", validate_event_draft, R"({"title":"Race","summary":"Fast","description":"x"})",
         texts::pick_start_time},
        {"start null", validate_event_draft,
         R"({"title":"Race","summary":"Fast","description":"x","startsAt":null})", texts::pick_start_time},
        {"start with Arabic-Indic digits", validate_event_draft,
         R"({"title":"Race","summary":"Fast","description":"x","startsAt":"\u0662025-06-01T18:00"})",
         texts::pick_start_time},
        {"empty end", validate_event_draft, "{" + ok + R"(,"endsAt":""})", {}},
        {"bad end", validate_event_draft, "{" + ok + R"(,"endsAt":"tomorrow"})", texts::pattern},
        {"empty category", validate_event_draft, "{" + ok + R"(,"category":""})", texts::pattern},
        {"http banner", validate_event_draft, "{" + ok + R"(,"bannerUrl":"http://img.example.net/a"})",
         texts::pattern},
        {"banner with space", validate_event_draft, "{" + ok + R"(,"bannerUrl":"https://a.net/a b"})",
         texts::pattern},
        {"banner with angle", validate_event_draft, "{" + ok + R"(,"bannerUrl":"https://a.net/<x>"})",
         texts::pattern},
        {"summary over 300", validate_event_draft,
         "{" + ok.substr(0, ok.find("\"summary\"")) + "\"summary\":" + q(repeat("a", 301)) +
             R"(,"description":"x","startsAt":"2025-06-01T18:00"})",
         texts::text_field},
    });
}

// Settings follow stricter rules than a profile edit: an empty object is refused with
// nothing_to_save, and null is not a way to leave out a range setting. Each kind of setting,
// whether switch, range, colour or choice, has its own message.
TEST(BodyValidators, GameSettings) {
    // The last two rows fix the order of checking. Members are judged one by one in key order, so
    // "aaa" is reported before the bad chatFontSize, but chatFontSize 99 is reported before "zzz".
    // A separate first pass for unknown names, as profile edits have, would break the second case.
    // The limits are inclusive: font size 20 passes and 21 fails, and a unit name of 20 characters
    // passes while 21 fail.
    run({
        {"no body", validate_game_settings, "", texts::body_not_object},
        {"empty", validate_game_settings, "{}", texts::nothing_to_save},
        {"switch", validate_game_settings, R"({"reduceMotion":true,"radioLocalMute":false})", {}},
        {"switch as number", validate_game_settings, R"({"reduceMotion":1})", texts::setting_yes_no},
        {"range at bounds", validate_game_settings, R"({"chatFontSize":20,"uiScale":50,"phoneScale":350})", {}},
        {"range over", validate_game_settings, R"({"chatFontSize":21})", texts::setting_range},
        {"range fraction", validate_game_settings, R"({"chatOpacity":50.5})", texts::setting_range},
        {"range null", validate_game_settings, R"({"hudOpacity":null})", texts::setting_range},
        {"colour mixed case", validate_game_settings, R"({"chatColorIc":"#aBcDeF"})", {}},
        {"colour short", validate_game_settings, R"({"chatColorOoc":"#abc"})", texts::setting_colour},
        {"pm mode", validate_game_settings, R"({"pmMode":"friends"})", {}},
        {"pm mode other", validate_game_settings, R"({"pmMode":"all"})", texts::setting_choice},
        {"font", validate_game_settings, R"({"chatFont":"Open Sans_2-b"})", {}},
        {"font dot", validate_game_settings, R"({"chatFont":"a.b"})", texts::setting_choice},
        {"speed units 20", validate_game_settings, "{\"speedUnits\":" + q(repeat("k", 20)) + "}", {}},
        {"speed units 21", validate_game_settings, "{\"speedUnits\":" + q(repeat("k", 21)) + "}",
         texts::setting_choice},
        {"unknown sorts first", validate_game_settings, R"({"aaa":true,"chatFontSize":99})", texts::unknown_field},
        {"range sorts first", validate_game_settings, R"({"chatFontSize":99,"zzz":true})", texts::setting_range},
    });
}

// Both members are required, but kinds may be an empty object, so a client can change previews
// alone.
TEST(BodyValidators, NotificationPrefs) {
    // Null and an array both count as missing kinds, because only an object can map names to
    // switches. A known kind with a value that is not a boolean gets the same unknown_kind answer
    // as an unknown name, so the message alone does not tell the two apart.
    run({
        {"empty kinds", validate_notification_prefs, R"({"kinds":{},"previews":true})", {}},
        {"kinds", validate_notification_prefs, R"({"kinds":{"pm":true,"chat_reply":false},"previews":false})", {}},
        {"no previews", validate_notification_prefs, R"({"kinds":{}})", texts::yes_no},
        {"kinds null", validate_notification_prefs, R"({"kinds":null,"previews":true})", texts::kinds_missing},
        {"kinds array", validate_notification_prefs, R"({"kinds":[],"previews":true})", texts::kinds_missing},
        {"unknown kind", validate_notification_prefs, R"({"kinds":{"email":true},"previews":true})",
         texts::unknown_kind},
        {"kind not boolean", validate_notification_prefs, R"({"kinds":{"pm":1},"previews":true})",
         texts::unknown_kind},
    });
}

// Phone bodies range from one field to a nested advert. Optional members may be left out but are
// checked once present: handle and clientKey may be absent yet not empty, and a call line may omit
// kind but not send null for it.
TEST(BodyValidators, Phone) {
    // A complete, valid draft without its "draft" wrapper, used as the base for the advert rows.
    // The edits below search this text byte for byte, so changing its spacing, member order or
    // values means changing their search strings too.
    const std::string advert =
        R"({"category":"services","packageKey":"basic","advertiserKind":"character","hours":1,"days":7,)"
        R"("content":{"headline":"Cars","body":"Line\nline"},"placement":{"contactMode":"call",)"
        R"("contactNumber":"(555) 123-45","locationSource":"none"}})";
    // Builds a body from the valid advert with one piece of text swapped, so a refused row has a
    // single cause. An empty replacement removes the piece; the search text must then include a
    // neighbouring comma, as ",\"days\":7" does, or the JSON would not parse.
    auto with = [&](std::string_view from, std::string_view to) {
        // Works on a copy, so one row's edit never reaches the next.
        std::string s = advert;
        // Only the first match is replaced. If the text is not found, find gives npos and replace
        // throws std::out_of_range, so a stale search string fails the test instead of sending the
        // unchanged advert.
        s.replace(s.find(from), from.size(), to);
        return "{\"draft\":" + s + "}";
    };
    // The number with a trailing line feed shows that a pattern must match the whole text; a regex
    // whose end anchor tolerates a final newline would let it through. Checklist items must have
    // exactly text and done, though text may be empty, and 50 items plus one exceed the allowed
    // count. Nested advert objects refuse unknown members just as the top level does. The short
    // requestKey row also lacks a draft, yet gets pattern_required, so the key is checked before
    // the draft. A key of 8 characters passes and one of 41 fails.
    run({
        {"open", validate_phone_open, R"({"handle":"0123456789abcdef"})", {}},
        {"open upper hex", validate_phone_open, R"({"handle":"0123456789ABCDEF"})", texts::pattern},
        {"open empty", validate_phone_open, R"({"handle":""})", texts::pattern},
        {"open no handle", validate_phone_open, R"({})", {}},
        {"unlock", validate_phone_unlock, R"({"passcode":"1234"})", {}},
        {"unlock missing", validate_phone_unlock, R"({})", texts::pattern_required},
        {"unlock as number", validate_phone_unlock, R"({"passcode":1234})", texts::pattern_required},
        {"unlock full-width digits", validate_phone_unlock, R"({"passcode":"\uff11\uff12"})",
         texts::pattern_required},
        {"sms", validate_phone_sms, R"({"to":"5551234","body":"hi\nthere","clientKey":"k-1_a"})", {}},
        {"sms short number", validate_phone_sms, R"({"to":"55","body":"hi"})", texts::pattern_required},
        {"sms number with trailing line feed", validate_phone_sms, R"({"to":"5551234\n","body":"hi"})",
         texts::pattern_required},
        {"sms blank body", validate_phone_sms, R"({"to":"5551234","body":" "})", texts::text_field},
        {"sms 501", validate_phone_sms, "{\"to\":\"5551234\",\"body\":" + q(repeat("a", 501)) + "}",
         texts::text_field},
        {"sms empty client key", validate_phone_sms, R"({"to":"5551234","body":"hi","clientKey":""})",
         texts::pattern},
        {"contact", validate_phone_contact, R"({"name":"Mum","number":"+387 61-123.456"})", {}},
        {"contact letters", validate_phone_contact, R"({"name":"Mum","number":"call me"})", texts::pattern_required},
        {"favourite", validate_contact_favourite, R"({"favourite":true})", {}},
        {"calls seen", validate_calls_seen, R"({"lastId":7})", {}},
        {"calls seen text", validate_calls_seen, R"({"lastId":"7"})", texts::number},
        {"note list", validate_phone_note,
         R"({"kind":"list","title":"Shop","items":[{"text":"milk","done":false},{"text":"","done":true}]})", {}},
        {"note kind missing", validate_phone_note, R"({"title":"x"})", texts::choice},
        {"note kind case", validate_phone_note, R"({"kind":"Text"})", texts::choice},
        {"note item without done", validate_phone_note, R"({"kind":"list","items":[{"text":"milk"}]})",
         texts::checklist},
        {"note item extra member", validate_phone_note,
         R"({"kind":"list","items":[{"text":"milk","done":true,"qty":2}]})", texts::checklist},
        {"note 51 items", validate_phone_note,
         "{\"kind\":\"list\",\"items\":[" + repeat(R"({"text":"a","done":true},)", 50) +
             R"({"text":"a","done":true}]})",
         texts::checklist},
        {"note items null", validate_phone_note, R"({"kind":"text","items":null})", {}},
        {"dial", validate_phone_dial, R"({"number":"911"})", {}},
        {"dial 16", validate_phone_dial, "{\"number\":" + q(repeat("1", 16)) + "}", texts::pattern_required},
        {"say", validate_call_say, R"({"kind":"me","text":"waves"})", {}},
        {"say kind null", validate_call_say, R"({"kind":null,"text":"x"})", texts::choice},
        {"say no kind", validate_call_say, R"({"text":"x"})", {}},
        {"voicemail 257", validate_voicemail, "{\"text\":" + q(repeat("a", 257)) + "}", texts::text_field},
        {"advert quote", validate_advert_quote, "{\"draft\":" + advert + "}", {}},
        {"advert missing", validate_advert_quote, R"({})", texts::advert_missing},
        {"advert array", validate_advert_quote, R"({"draft":[]})", texts::advert_missing},
        {"advert 49 hours", validate_advert_quote, with("\"hours\":1", "\"hours\":49"), texts::number},
        {"advert no days", validate_advert_quote, with(",\"days\":7", ""), texts::number},
        {"advert content array", validate_advert_quote,
         with(R"("content":{"headline":"Cars","body":"Line\nline"})", R"("content":[])"), texts::advert_text_missing},
        {"advert content extra", validate_advert_quote, with(R"("headline":"Cars")", R"("headline":"Cars","x":1)"),
         texts::unknown_field},
        {"advert no placement", validate_advert_quote,
         with(R"(,"placement":{"contactMode":"call","contactNumber":"(555) 123-45","locationSource":"none"})", ""),
         texts::advert_contact_missing},
        {"advert blip null", validate_advert_quote, with(R"("locationSource":"none")", R"("locationSource":"none","blip":null)"),
         texts::yes_no},
        {"advert blip", validate_advert_quote,
         with(R"("locationSource":"none")", R"("locationSource":"none","blip":true,"blipSprite":2000)"), {}},
        {"advert empty number", validate_advert_quote, with(R"("(555) 123-45")", R"("")"), {}},
        {"advert unknown category", validate_advert_quote, with("\"services\"", "\"cars\""), texts::choice},
        {"advert draft extra", validate_advert_quote, with("\"hours\":1", "\"hours\":1,\"zz\":1"),
         texts::unknown_field},
        {"advert post", validate_advert_post, "{\"draft\":" + advert + ",\"requestKey\":\"abcdefgh\"}", {}},
        {"advert post key checked first", validate_advert_post, R"({"requestKey":"short"})",
         texts::pattern_required},
        {"advert post 41-char key", validate_advert_post,
         "{\"draft\":" + advert + ",\"requestKey\":" + q(repeat("a", 41)) + "}", texts::pattern_required},
    });
}

// Repeats the character count at the voicemail limit: 256 two-byte letters are 512 bytes and pass,
// 257 fail. A byte count would refuse the first row, and plain ASCII text cannot show the
// difference.
TEST(BodyValidators, LongTextsCountCharacters) {
    run({
        {"256 accented", validate_voicemail, "{\"text\":" + q(repeat("\xc3\xa9", 256)) + "}", {}},
        {"257 accented", validate_voicemail, "{\"text\":" + q(repeat("\xc3\xa9", 257)) + "}", texts::text_field},
    });
}
