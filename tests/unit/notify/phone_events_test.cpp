/*
 * Checks the path of a phone event from raw stream JSON to what the user sees. read_phone_event
 * turns the "phone" object into a PhoneEvent or refuses it, and the later steps work on that
 * struct: a caller name, a notification for message-like types, or a ring toast. Tests of those
 * later steps build the struct directly through event(), so they do not depend on the reader.
 * Numbers standing in for a missing name come out masked, which mask_number is tested for on its
 * own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_strict.hpp"
#include "notify/phone_events.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

// The id keeps its default, which the notification test later sees as 0. The region is bs whatever
// the test's language, so a test that depends on the region has to overwrite it.
PhoneEvent event(std::string type, json data, bool toast = true, bool previews = true) {
    PhoneEvent e;
    e.type = std::move(type);
    e.data = std::move(data);
    e.toast = toast;
    e.previews = previews;
    e.region = Region::bs;
    e.character_id = 12;
    e.at = 1'700'000'000'000;
    return e;
}

TEST(PhoneEvents, ReadFromStreamData) {
    // The character id here is 2147483647, the largest accepted value; one more is refused further
    // down.
    auto e = read_phone_event(json::parse(R"({"phone":{"t":"sms","c":2147483647,"id":9,"at":5,"toast":true,
        "previews":"yes","name":"Ana\u0007","row":{"body":"hi"},"weird key":1}})"),
                              Region::vc);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "sms");
    EXPECT_EQ(e->character_id, 2147483647u);
    EXPECT_EQ(e->id, 9u);
    EXPECT_EQ(e->at, 5u);
    EXPECT_TRUE(e->toast);
    EXPECT_FALSE(e->previews) << "a non-boolean previews counts as false";
    // "t" and "c" move into fields of their own and leave the data, while id, at, toast and
    // previews are copied and stay. The control character in the name becomes a space, and the key
    // containing a space is dropped.
    EXPECT_EQ(e->data,
              json::parse(R"({"id":9,"at":5,"toast":true,"previews":"yes","name":"Ana ","row":{"body":"hi"}})"));
    // Compared as text, so the order of the outer keys is part of the expectation, not just their
    // values.
    EXPECT_EQ(base::json_dump(phone_event_json(*e)),
              R"({"id":9,"region":"vc","at":5,"type":"sms","characterId":2147483647,"data":)" + e->data.dump() + "}");

    // An unknown type, a character id that is out of range, negative, fractional or missing, and a
    // wrong shape at either level each refuse the whole event.
    for (const char* bad : {R"({"phone":{"t":"fax","c":1}})", R"({"phone":{"t":"sms","c":2147483648}})",
                            R"({"phone":{"t":"sms","c":-1}})", R"({"phone":{"t":"sms","c":1.5}})",
                            R"({"phone":{"t":"sms"}})", R"({"phone":"sms"})", R"([1])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_phone_event(json::parse(bad), Region::en));
    }
    // An unusable id or time is milder than a bad character id: it reads as 0 and the event
    // survives. Character id 0 is accepted.
    auto odd = read_phone_event(json::parse(R"({"phone":{"t":"ring","c":0,"id":-3,"at":"5"}})"), Region::en);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->id, 0u);
    EXPECT_EQ(odd->at, 0u);
}

// The last two digits are hidden, wherever they stand; other characters keep their place, so
// "1-2-" gives "x-x-". With fewer than two digits, whatever is there is masked.
TEST(PhoneEvents, MaskedNumbers) {
    EXPECT_EQ(mask_number("555-1234"), "555-12xx");
    EXPECT_EQ(mask_number("12"), "xx");
    EXPECT_EQ(mask_number("7"), "x");
    EXPECT_EQ(mask_number("1-2-"), "x-x-");
    EXPECT_EQ(mask_number("none"), "none");
    // The number is cut to 48 characters before masking: 46 digits plus "xx". Masking first would
    // lose the hidden pair in the cut and show 48 real digits.
    EXPECT_EQ(mask_number(std::string(50, '5')), std::string(46, '5') + "xx");
}

// The type decides where the name is looked for: "name" for sms, "display" for ring, "groupName"
// for group, and the nested log or voicemail object for the other two. A usable name wins over a
// number, and a blank one falls through to it.
TEST(PhoneEvents, CallerNames) {
    struct Case {
        const char* type;
        json data;
        std::optional<std::string> want;
    } cases[] = {
        {"sms", {{"name", "  Ana   Marić "}}, "Ana Marić"},
        {"sms", {{"row", {{"otherDigits", "555-1234"}}}}, "555-12xx"},
        {"sms", {{"name", "   "}, {"row", {{"otherDigits", "12"}}}}, "xx"},
        {"sms", {{"name", 5}}, std::nullopt},
        {"ring", {{"display", "Mama"}}, "Mama"},
        {"ring", {{"name", "Mama"}}, std::nullopt},
        {"group", {{"groupName", "Ekipa"}}, "Ekipa"},
        {"missed", {{"log", {{"otherNumber", "061 123 456"}}}}, "061 123 4xx"},
        {"missed", {{"log", {{"name", "Šef"}, {"otherNumber", "1"}}}}, "Šef"},
        {"voicemail", {{"voicemail", {{"fromNumber", "7"}}}}, "x"},
        {"voicemail", {{"voicemail", "Ana"}}, std::nullopt},
        {"state", {{"name", "Ana"}}, std::nullopt},
        {"sms", {{"name", std::string(60, 'a')}}, std::string(48, 'a')},
        {"sms", {{"name", std::string(47, 'a') + "  b"}}, std::string(47, 'a')},
    };
    // The last case shows the order of cleaning: 47 letters, two spaces and "b" collapse to 49
    // characters, the cut at 48 leaves a trailing space, and that is trimmed to 47.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data.dump());
        EXPECT_EQ(phone_caller_name(event(c.type, c.data)), c.want);
    }
}

TEST(PhoneEvents, NotificationsOfMessageLikeEvents) {
    auto sms = phone_event_notification(event("sms", {{"name", "Ana"}, {"row", {{"body", "Hello  there"}}}}));
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->kind, "sms");
    EXPECT_EQ(sms->source, NotifySource::phone);
    EXPECT_EQ(sms->region, Region::bs);
    EXPECT_EQ(sms->id, 0u);
    EXPECT_EQ(sms->from, std::string("Ana"));
    EXPECT_EQ(sms->preview, std::string("Hello there"));
    EXPECT_EQ(sms->at, 1'700'000'000'000u);

    // Turning previews off removes the message text but keeps the sender.
    auto private_sms = phone_event_notification(event("sms", {{"name", "Ana"}, {"row", {{"body", "x"}}}}, true, false));
    ASSERT_TRUE(private_sms);
    EXPECT_EQ(private_sms->from, std::string("Ana"));
    EXPECT_FALSE(private_sms->preview);

    const json message = {{"message", {{"senderName", "Ana"}, {"message", "Hi  and there"}}}, {"groupName", "G"}};
    auto group = phone_event_notification(event("group", message));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->kind, "phone_group");
    EXPECT_EQ(group->preview, std::string("Ana: Hi and there"));
    auto anonymous = phone_event_notification(event("group", {{"message", {{"message", "Hi  there"}}}}));
    EXPECT_EQ(anonymous->preview, std::string("Hi there"));
    // A sender without message text gives no preview, rather than a bare "Ana: ".
    auto empty = phone_event_notification(event("group", {{"message", {{"senderName", "Ana"}}}}));
    EXPECT_FALSE(empty->preview);

    // The empty braces make the data JSON null, so a missed call must yield a notification without
    // any field to read.
    EXPECT_EQ(phone_event_notification(event("missed", {}))->kind, "phone_missed");
    auto voicemail = phone_event_notification(event("voicemail", {{"voicemail", {{"name", "Ana"}}}}));
    EXPECT_EQ(voicemail->kind, "phone_voicemail");
    EXPECT_FALSE(voicemail->preview);

    // Only a real boolean true silences the event; the string "true" does not.
    EXPECT_FALSE(phone_event_notification(event("sms", {{"silent", true}})));
    EXPECT_TRUE(phone_event_notification(event("sms", {{"silent", "true"}})));
    EXPECT_FALSE(phone_event_notification(event("sms", {}, false)));
    for (const char* quiet : {"sms_read", "line", "emergency", "ads", "ring", "state"})
        EXPECT_FALSE(phone_event_notification(event(quiet, {}))) << quiet;
}

// The region picks the service name and the language picks the word before it, except that region
// bs keeps "Telefon" even for English.
TEST(PhoneEvents, RingToastTextsByRegionAndLanguage) {
    auto ring = event("ring", {{"display", "Mama"}});
    struct Case {
        Region region;
        prefs::Language language;
        const char* attribution;
    } cases[] = {
        {Region::en, prefs::Language::en, "Phone, KorviRP"},
        {Region::en, prefs::Language::bs, "Telefon, KorviRP"},
        {Region::bs, prefs::Language::en, "Telefon, KorviRP Vardel"},
        {Region::bs, prefs::Language::bs, "Telefon, KorviRP Vardel"},
        {Region::vc, prefs::Language::en, "Phone, Vardel Voice"},
        {Region::vc, prefs::Language::bs, "Telefon, Vardel Voice"},
    };
    for (const auto& c : cases) {
        ring.region = c.region;
        EXPECT_EQ(phone_ring_toast(ring, c.language, false).attribution, c.attribution);
    }
    // The loop has left ring.region at vc; title, body and button labels follow the language.
    auto en = phone_ring_toast(ring, prefs::Language::en, true);
    EXPECT_EQ(en.tag, "dvnring");
    EXPECT_EQ(en.title, "Incoming call");
    EXPECT_EQ(en.body, "Mama");
    EXPECT_EQ(en.answer_label, "Answer");
    EXPECT_EQ(en.decline_label, "Decline");
    EXPECT_TRUE(en.ring);
    auto bs = phone_ring_toast(event("ring", {}), prefs::Language::bs, false);
    EXPECT_EQ(bs.title, "Dolazni poziv");
    EXPECT_EQ(bs.body, "Nepoznat broj");
    EXPECT_EQ(bs.answer_label, "Javi se");
    EXPECT_EQ(bs.decline_label, "Odbij");
    EXPECT_FALSE(bs.ring);
    // The region is bs here and the language English, so the fallback for a missing caller follows
    // the language.
    EXPECT_EQ(phone_ring_toast(event("ring", {}), prefs::Language::en, false).body, "Unknown number");
}

}  // namespace
}  // namespace korvi::notify
