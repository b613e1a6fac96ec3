// The chat body validators and the structure checks under them, as one table of named cases: a route,
// a body, and the sentence it answers (empty: accepted).

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_routes.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

struct ValidatorCase {
    const char* route;
    std::string body;  // JSON text
    std::string expect;
};

// Looks the route up in the public table first and in the internal one only when that fails, so
// one set of cases covers both. A misspelt route or one without a validator answers a marker text
// that no row expects; returning an empty string there would pass for an accepted body. A
// validator returns no value when it accepts, which becomes the empty string here. Malformed JSON
// makes parse throw, which fails the test.
std::string verdict(const char* name, const std::string& body) {
    const RouteSpec* r = find_route(name);
    if (!r) r = find_internal_route(name);
    if (!r || !r->validator) return "<no validator>";
    auto result = r->validator(json::parse(body));
    return result ? std::string(*result) : std::string();
}

// n entries of `entry(i)` joined by commas.
template <class F>
std::string list(int n, F entry) {
    std::string out;
    // The comma goes before each entry but the first, so there is no trailing comma for the parser
    // to reject, and n = 0 gives an empty list.
    for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + entry(i);
    return out;
}

// The quotes belong to the value, so it can be joined straight into a body after a field name. In
// the raw string the \r\n are JSON escapes, turned into real line breaks only by the parser.
const std::string sdp = R"("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n")";
// Three parts of eight characters, the shortest form a sign-in proof can have; "a.b.c" in the
// table has the three parts but is too short.
const std::string proof = R"("abcdefgh.ijklmnop.qrstuvwx")";
// The same sentence answers a stray field at any depth tested here: in the body itself, in the
// notify object, in a position, in a track and in a report target.
const char* unknown = "That request has a field the launcher does not send";

// Missing and null are different answers. Null clears a field where that makes sense, such as bio,
// nick, timeout_until or a live game, but is refused for a reason, message content, a level or a
// start time. A crash report shows both: without crashed_at it answers that the time of the crash
// is missing, with null that the time is not in the expected format. Likewise a relationship
// update refuses an empty object but takes a null nickname, which is how the nickname is removed.
TEST(ChatValidators, AnswerTheFirstFailingCheckInTheirOrder) {
    // Many rows come in pairs around a limit. A media description of "v=0" plus 59,997 characters
    // is exactly 60,000 and passes; one more is refused. 100 overwrites pass and 101 fail, color
    // 16777215 passes and 16777216 fails. Limits can differ between neighbours: 201 space settings
    // are too many, yet 1000 channel settings are fine. Ids are compared as text, so "7" and "07"
    // or "5" and "05" do not count as repeats. The interview reference with Arabic-Indic digits
    // shows that only ASCII digits match.
    const ValidatorCase cases[] = {
        // The frame.
        {"users.me.update", "{}", "Nothing to change"},
        {"users.me.update", R"({"x":1})", unknown},
        {"users.me.update", "[]", "Request body must be an object"},
        {"users.me.update", R"({"bio":null})", ""},
        {"users.me.update", R"({"pronouns":"he\nhim"})", "A text field is missing, too long or has odd characters"},
        {"members.update", R"({"reason":null})", "A text field cannot be empty here"},
        {"members.update", R"({"nick":null,"timeout_until":null})", ""},
        // Onboarding and account.
        {"me.onboarding", R"({"age_confirmed":false,"rules_version":1,"display_name":"A","handle":"ab"})",
         "That needs to be confirmed"},
        {"me.onboarding", R"({"age_confirmed":"true","rules_version":1,"display_name":"A","handle":"ab"})",
         "That needs to be confirmed"},
        {"me.onboarding", R"({"rules_version":1,"display_name":"A","handle":"ab"})", "That needs to be confirmed"},
        {"me.onboarding", R"({"age_confirmed":true,"rules_version":1,"display_name":"Ana","handle":"@ana_b.c"})", ""},
        {"me.onboarding", R"({"age_confirmed":true,"rules_version":1,"display_name":"Ana","handle":"a"})",
         "A field is missing or not in the expected format"},
        {"me.onboarding", R"({"age_confirmed":true,"rules_version":65536,"display_name":"A","handle":"ab"})",
         "A number is missing or out of range"},
        {"push.register", R"({"token":"ExponentPushToken[abcdefghij]","platform":"ios"})", ""},
        {"push.register", R"({"token":"ExpoPushToken[abcdefghij_-]","platform":"android","locale":"bs"})", ""},
        {"push.register", R"({"token":"PushToken[abcdefghij]","platform":"ios"})",
         "A field is missing or not in the expected format"},
        {"push.unregister", R"({"token":"ExpoPushToken[abc]"})", "A field is missing or not in the expected format"},
        {"interviews.book", R"({"ref":"SA-2024-12345","slot_id":"9"})", ""},
        {"interviews.book", "{\"ref\":\"SA-\u0662\u0660\u0662\u0664-12345\",\"slot_id\":\"9\"}",
         "A field is missing or not in the expected format"},
        {"cosmetics.purchase", R"({"item_id":"frame.gold_1","region":"vo","price_kp":0})", ""},
        {"cosmetics.purchase", R"({"item_id":"frame.gold_1","region":"vc","price_kp":0})",
         "A choice is missing or not one the launcher offers"},
        {"cosmetics.equip", R"({"frame":"banner.sky"})", "That is not an item for that slot"},
        {"cosmetics.equip", R"({"frame":null,"badge":"badge.x"})", ""},
        {"cosmetics.equip", R"({"frame":"framed.sky"})", "That is not an item for that slot"},
        {"me.delete", R"({"confirm":"DELETE"})", ""},
        {"me.delete", R"({"confirm":"delete"})", "Type DELETE to confirm"},
        {"me.delete", "{}", "Type DELETE to confirm"},
        {"me.delete", "null", "Request body must be an object"},
        // Relationships, messages.
        {"relationships.create", R"({"handle":"ana","user_id":"5"})",
         "Send a friend request by handle, friend code or user, one at a time"},
        {"relationships.create", R"({"friend_code":"AB12-CD34"})", ""},
        {"relationships.update", "{}", "The nickname is missing"},
        {"relationships.update", R"({"nickname":null})", ""},
        {"dms.update", R"({"hidden":false})", "That needs to be confirmed"},
        {"groups.create", R"({"user_ids":["1","2","1"]})", "A list of ids repeats an id"},
        {"groups.create", R"({"user_ids":["7","07"],"name":null})", ""},
        {"messages.create", R"({"nonce":"n"})", "Write a message or attach a file"},
        {"messages.create", R"({"nonce":"n","content":"   ","attachment_ids":[]})", "Write a message or attach a file"},
        {"messages.create", R"({"nonce":"n","attachment_ids":["3"]})", ""},
        {"messages.create", R"({"nonce":"n","content":null})", "A text field cannot be empty here"},
        {"messages.create", R"({"content":"hi"})", "A field is missing or not in the expected format"},
        {"messages.update", R"({"content":" "})", "A text field is missing, too long or has odd characters"},
        // Notification settings.
        {"users.me.settings.update", R"({"notify":{"channels":{"general":{"level":"all"}}}})",
         "A notification setting is not keyed by an id"},
        {"users.me.settings.update", R"({"notify":{"spaces":{"1":{"level":null}}}})",
         "A choice is missing or not one the launcher offers"},
        {"users.me.settings.update", R"({"notify":{"spaces":{"1":{"muted_until":null,"level":"none"}}}})", ""},
        {"users.me.settings.update", R"({"notify":{"spaces":{)" + list(201, [](int i) { return "\"" + std::to_string(i + 1) + "\":{}"; }) + "}}}",
         "Too many notification settings"},
        {"users.me.settings.update", R"({"notify":{"channels":{)" + list(1000, [](int i) { return "\"" + std::to_string(i + 1) + "\":{}"; }) + "}}}", ""},
        {"users.me.settings.update", R"({"notify":[]})", "Notification settings must be an object"},
        {"users.me.settings.update", R"({"notify":{"sound":true}})", unknown},
        {"users.me.settings.update", R"({"notify":{"spaces":{"1":5}}})", "A notification setting is not an object"},
        // Positions.
        {"channels.positions", "[]", "Too few or too many positions"},
        {"channels.positions", "{}", "Positions must be a list"},
        {"channels.positions", R"([{"id":"5","position":1},{"id":"05","position":2,"parent_id":null}])", ""},
        {"channels.positions", R"([{"id":"5","position":1},{"id":"5","position":2}])", "A position list repeats an id"},
        {"roles.positions", R"([{"id":"5","position":1,"parent_id":"2"}])", unknown},
        {"roles.positions", "[" + list(251, [](int i) { return R"({"id":")" + std::to_string(i) + R"(","position":1})"; }) + "]",
         "Too few or too many positions"},
        {"roles.positions", R"([{"id":"5","position":10001}])", "A number is missing or out of range"},
        {"roles.positions", R"([5])", "A position is not an object"},
        // Channels and roles.
        {"channels.create", R"({"type":"text","name":"general","overwrites":null})", "Up to 100 permission overwrites"},
        {"channels.create", R"({"type":"text","name":"general","overwrites":[)" +
                                list(100, [](int) { return R"({"target_type":"role","target_id":"1","allow":"0","deny":"8"})"; }) + "]}", ""},
        {"channels.create", R"({"type":"text","name":"general","overwrites":[)" +
                                list(101, [](int) { return R"({"target_type":"role","target_id":"1","allow":"0","deny":"8"})"; }) + "]}",
         "Up to 100 permission overwrites"},
        {"channels.create", R"({"type":"text","name":"g","overwrites":[{"target_type":"role","target_id":"1","allow":"0"}]})",
         "Permissions are missing or not a bitfield"},
        {"channels.create", R"({"type":"forum","name":"g"})", "A choice is missing or not one the launcher offers"},
        {"channels.update", R"({"user_limit":0})", "A number is missing or out of range"},
        {"channels.update", R"({"audio_kbps":96})", "A number is missing or out of range"},
        {"channels.update", "{}", "Nothing to change"},
        {"roles.update", R"({"color":16777215})", ""},
        {"roles.update", R"({"color":16777216})", "A number is missing or out of range"},
        {"roles.create", R"({"name":"Mods"})", "Permissions are missing or not a bitfield"},
        // Media.
        {"rtc.publish", R"({"sdp":)" + sdp + R"(,"tracks":[{"mid":"0","kind":"audio"}]})", ""},
        {"rtc.publish", R"({"sdp":)" + sdp + R"(,"tracks":[{"mid":"0","kind":"audio","rid":"q"}]})", unknown},
        {"rtc.publish", R"({"sdp":)" + sdp + R"(})", "The track list is missing"},
        {"rtc.publish", R"({"tracks":[]})", "The media description is missing or not valid"},
        {"live.rtc.publish", R"({"sdp":)" + sdp + R"(,"tracks":[)" + list(5, [](int) { return R"({"mid":"0","kind":"audio"})"; }) + "]}",
         "Too few or too many tracks"},
        {"rtc.subscribe", R"({"tracks":[{"user_id":"1","kind":"camera"}]})", ""},
        {"rtc.subscribe", R"({"tracks":[{"user_id":"1","kind":"camera","rid":"x"}]})",
         "A choice is missing or not one the launcher offers"},
        {"rtc.unpublish", R"({"mids":["a b"],"sdp":)" + sdp + "}", "A track id is not valid"},
        {"rtc.unsubscribe", R"({"mids":[)" + list(100, [](int) { return std::string("\"m\""); }) + R"(],"sdp":)" + sdp + "}", ""},
        {"rtc.answer", R"({"sdp":"v=0)" + std::string(59'997, 'x') + R"("})", ""},
        {"rtc.answer", R"({"sdp":"v=0)" + std::string(59'998, 'x') + R"("})", "The media description is missing or not valid"},
        {"rtc.ice_restart", R"({"sdp":" v=0"})", "The media description is missing or not valid"},
        {"live.rtc.answer", R"({"sdp":"v=0\u0000"})", "The media description is missing or not valid"},
        {"rtc.layer", R"({"mid":"0","rid":"h"})", ""},
        {"voice.moderate", R"({"room":"r:1","user_id":"1","action":"move"})", "An id is missing or not an id"},
        {"voice.moderate", R"({"room":"r:1","user_id":"1","action":"mute"})", ""},
        // Moderation.
        {"mod.sanctions.create", R"({"user_id":"1","scope":"space","type":"ban","reason":"r"})",
         "An id is missing or not an id"},
        {"mod.sanctions.create", R"({"user_id":"1","scope":"global","type":"ban","reason":"r","duration_s":315360001})",
         "A number is missing or out of range"},
        {"mod.reports.resolve", R"({"outcome":"dismissed"})", "Up to 10 actions"},
        {"mod.reports.resolve", R"({"outcome":"actioned","actions":[{"type":"warn","reason":null}]})",
         "A text field cannot be empty here"},
        {"mod.reports.resolve", R"({"outcome":"actioned","actions":[{"type":"warn","duration_s":60}],"note":"ok"})", ""},
        {"reports.create", R"({"reason":"spam"})", "What is being reported is missing"},
        {"reports.create", R"({"target":{"type":"user","id":"1","extra":1},"reason":"spam"})", unknown},
        {"reports.create", R"({"target":{"type":"user","id":"1"},"reason":"spam"})", ""},
        {"bans.delete", "{}", "A text field is missing, too long or has odd characters"},
        {"mod.sanctions.revoke", R"({"reason":"done"})", ""},
        // Live and announcements.
        {"live.chat.send", R"({"content":"a\nb"})", "A text field is missing, too long or has odd characters"},
        {"announcements.post", R"({"content":"a\nb"})", ""},
        {"announcements.post", R"({"content":"a","spaces":[]})", "The list of spaces is empty or too long"},
        {"announcements.post", R"({"content":"a","spaces":["Korvi"]})", "A space is not one the launcher knows"},
        {"announcements.post", R"({"content":"a","spaces":["korvi-rp"]})", ""},
        {"live.update", R"({"game":null})", ""},
        {"live.create", R"({"kind":"stream","title":"t","starts_at":null})", "A time is not in the expected format"},
        {"live.hand", "{}", "A yes/no field is missing or not yes/no"},
        // The launcher's own routes.
        {"session.create", R"({"assertions":[)" + list(4, [](int) { return proof; }) + "]}", "One to three sign-in proofs"},
        {"session.create", R"({"assertions":[]})", "One to three sign-in proofs"},
        {"session.create", "{}", "Sign-in proofs are missing"},
        {"session.create", R"({"assertions":["a.b.c"]})", "A sign-in proof is not valid"},
        {"session.attest", R"({"assertions":[],"refused":[{"region":"en","status":401}]})", ""},
        {"session.attest", R"({"assertions":[]})", "Nothing to attest"},
        {"session.attest", R"({"assertions":[],"refused":[{"region":"en","status":401.0}]})", "A refusal is 401 or 403"},
        {"session.attest", R"({"assertions":[],"refused":[{"region":"en","status":"401"}]})", "A refusal is 401 or 403"},
        {"relationships.import", R"({"region":"en","friends":[1],"pending_in":[],"pending_out":[]})",
         "A friends list is missing"},
        {"relationships.import", R"({"region":"en","friends":[0],"pending_in":[],"pending_out":[],"blocked":[]})",
         "A friends list holds something that is not a player id"},
        {"relationships.import", R"({"region":"en","friends":[4294967295],"pending_in":[],"pending_out":[],"blocked":[-1]})",
         "A friends list holds something that is not a player id"},
        {"crashes.report", R"({"guid":"abcdefgh","signature":"a+1","launcher_version":"0.21.2","hints":[],"crashed_at":null})",
         "A time is not in the expected format"},
        {"crashes.report", R"({"guid":"abcdefgh","signature":"a+1","launcher_version":"0.21.2","hints":[]})",
         "When the crash happened is missing"},
        {"crashes.report", R"({"guid":"abcdefgh","signature":"a+1","launcher_version":"0.21.2","hints":[)" +
                               list(13, [](int) { return std::string("\"h\""); }) + R"(],"crashed_at":"2024-01-01T00:00:00Z"})",
         "Crash hints are missing or too many"},
        {"crashes.report", R"({"guid":"abcdefgh","signature":"a+1","launcher_version":"0.21.2","hints":[")" +
                               std::string(301, 'h') + R"("],"crashed_at":"2024-01-01T00:00:00Z"})",
         "A crash hint is too long"},
        {"crashes.report", R"({"guid":"abcdefgh","signature":"a+1","region":null,"game_build":"3095","launcher_version":"0.21.2","hints":[],"crashed_at":"2024-01-01T00:00:00Z"})",
         ""},
    };
    // Where a body breaks more than one rule, the expected sentence fixes which check runs first,
    // so reordering checks in a validator can fail rows here even though the same bodies are still
    // refused. A publish with an empty track list and no sdp answers about the sdp; a message with
    // null content answers that the text cannot be empty, not that there is nothing to send; and a
    // friends import without its blocked list answers that a list is missing.
    for (const ValidatorCase& c : cases) {
        // Rows have no name of their own, so the trace carries the route and the start of the
        // body. It is cut to 160 characters because some bodies run to about 60,000.
        SCOPED_TRACE(std::string(c.route) + " " + c.body.substr(0, 160));
        EXPECT_EQ(verdict(c.route, c.body), c.expect);
    }
}

// Walks the route tables themselves instead of a written list, so a newly added route with a
// validator is checked without touching this test. It covers what the validators have in common;
// the table above covers what differs.
TEST(ChatValidators, EveryValidatedRouteRefusesAMissingBodyAndUpdatesRefuseAnEmptyOne) {
    // Both functions must return the same type, since the braced list cannot mix types.
    for (auto table : {chat_routes(), chat_internal_routes()}) {
        for (const RouteSpec& r : table) {
            if (!r.validator) continue;
            SCOPED_TRACE(std::string(r.name));
            // These routes take a list as their body where the others take an object, so they
            // answer a missing body with a different sentence. A new list route under another
            // ending would need its own case here.
            const bool positions = r.name.ends_with(".positions");
            // nullptr converts to JSON null, which stands for a missing body. The result is
            // dereferenced without a check, so each validator has to refuse null; one that
            // accepted it would leave nothing to read.
            EXPECT_EQ(std::string(*r.validator(nullptr)),
                      positions ? "Positions must be a list" : "Request body must be an object");
            // Only a refusal is required, not its wording: a position route objects to getting an
            // object at all, and another validator may report a missing required field before it
            // gets to the unknown one.
            EXPECT_TRUE(r.validator(json::object({{"zz_unknown", 1}})).has_value());
        }
    }
    // A partial update with no fields would be a request without effect, so it is refused before
    // sending. The list is written out because names do not settle it: rtc.state and
    // cosmetics.equip belong here, while relationships.update does not, as it answers an empty
    // object with its own sentence about the nickname.
    for (const char* update : {"users.me.update", "users.me.settings.update", "groups.update", "spaces.update",
                               "members.update", "channels.update", "roles.update", "rtc.state", "live.update",
                               "cosmetics.equip"})
        EXPECT_EQ(verdict(update, "{}"), "Nothing to change") << update;
}

}  // namespace
}  // namespace korvi::chat
