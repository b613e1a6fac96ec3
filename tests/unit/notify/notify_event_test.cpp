/*
 * Checks how untrusted JSON becomes a notification event, how an event is written back as JSON,
 * and how free-form JSON is cut down to limits. Reading refuses an input whose kind is unusable,
 * but replaces or drops other bad members and keeps the event. The second test installs a fake
 * clock in global state, because a missing time is filled from it, and must clear it again.
 */
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "notify/notify_event.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

TEST(ReadNotifyEvent, KindsFromTheStream) {
    struct Case {
        const char* kind;
        std::optional<NotifySource> source;  // none: refused
    } cases[] = {{"pm", NotifySource::game},     {"staff_mention", NotifySource::game},
                 {"ucp_dm", NotifySource::ucp},  {"ucp_security", NotifySource::ucp},
                 {"phone_missed", std::nullopt}, {"phone_group", std::nullopt},
                 {"chat_reply", std::nullopt},   {"chat_dm", std::nullopt},
                 {"PM", std::nullopt},           {"unknown", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto e = read_notify_event(json{{"kind", c.kind}}, Region::bs);
        // Has to be an ASSERT: once both sides agree, a present event guarantees that c.source may
        // be dereferenced below.
        ASSERT_EQ(e.has_value(), c.source.has_value());
        if (!e)
            continue;
        EXPECT_EQ(e->source, *c.source);
        EXPECT_EQ(e->region, Region::bs);
    }
    // Input that is not an object, or whose kind is not a string, is refused without throwing.
    EXPECT_FALSE(read_notify_event(json::array({"pm"}), Region::en));
    EXPECT_FALSE(read_notify_event(json{{"kind", 3}}, Region::en));
}

TEST(ReadNotifyEvent, MembersAreReadLeniently) {
    base::FakeClock clock(1'760'000'000'123);
    base::set_clock(&clock);
    struct RefCase {
        json ref;
        std::optional<std::string> want;
    } refs[] = {{12345, "12345"},
                {"  ab#1:x-y._z  ", "ab#1:x-y._z"},
                {std::string(32, 'a'), std::string(32, 'a')},
                {std::string(33, 'a'), std::nullopt},
                {"a b", std::nullopt},
                {"a/b", std::nullopt},
                {"", std::nullopt},
                {-5, std::nullopt},
                {1.5, std::nullopt}};
    // An integer ref becomes its decimal text, and a text ref is trimmed before it is checked. 32
    // characters still fit and 33 do not; a bad ref is dropped whole, not shortened.
    for (const auto& r : refs) {
        SCOPED_TRACE(r.ref.dump());
        EXPECT_EQ(read_notify_event(json{{"kind", "pm"}, {"ref", r.ref}}, Region::en)->ref, r.want);
    }
    for (const json& bad_id : {json(-1), json(1.5), json("7"), json(nullptr)})
        EXPECT_EQ(read_notify_event(json{{"kind", "pm"}, {"id", bad_id}}, Region::en)->id, 0u) << bad_id.dump();
    EXPECT_EQ(read_notify_event(json{{"kind", "pm"}, {"id", 42}}, Region::en)->id, 42u);

    EXPECT_EQ(read_notify_event(json{{"kind", "pm"}}, Region::en)->at, 1'760'000'000'123u);
    // A fractional time counts as missing, so the fake clock's value is used, while 99 is taken as
    // it stands.
    EXPECT_EQ(read_notify_event(json{{"kind", "pm"}, {"at", 2.5}}, Region::en)->at, 1'760'000'000'123u);
    EXPECT_EQ(read_notify_event(json{{"kind", "pm"}, {"at", 99}}, Region::en)->at, 99u);
    // The clock is a local of this test, so the global pointer would dangle if it stayed set.
    base::set_clock(nullptr);

    // Senders and previews are cleaned (invisible and bidirectional marks become spaces, runs collapse)
    // and cut; markup stays text here and is escaped where it is shown.
    auto e = read_notify_event(
        json{{"kind", "pm"}, {"from", "  <b>&x\u202e\u200b  Ann  "}, {"preview", std::string(200, 'p')}}, Region::en);
    // The two marks become spaces, the four spaces then in a row collapse to one, and the ends are
    // trimmed.
    EXPECT_EQ(e->from, "<b>&x Ann");
    EXPECT_EQ(e->preview->size(), 160u);
    auto call = read_notify_event(json{{"kind", "call"}, {"preview", "hello"}, {"from", "   "}}, Region::en);
    // A call carries no preview even when one is sent, and a sender that is blank after trimming
    // becomes absent.
    EXPECT_FALSE(call->preview);
    EXPECT_FALSE(call->from);
}

TEST(NotifyEventJson, MembersInDeclaredOrder) {
    NotifyEvent e{7, Region::vc, "ucp_dm", NotifySource::ucp, "Ann", std::nullopt, "hi", 5};
    EXPECT_EQ(notify_event_json(e).dump(),
              R"({"id":7,"region":"vc","kind":"ucp_dm","source":"ucp","from":"Ann","ref":null,"preview":"hi","at":5})");
}

TEST(SanitizeJson, DepthItemsKeysAndTexts) {
    json deep = {{"a", {{"b", {{"c", {{"d", json::array({1})}}}}}}}};
    // The outer object is depth 0, so the array under "d" sits at depth 4 and becomes null; its
    // key stays.
    EXPECT_EQ(sanitize_json(deep, 0), (json{{"a", {{"b", {{"c", {{"d", nullptr}}}}}}}}));

    json many = json::array();
    for (int i = 0; i < 100; ++i)
        many.push_back(i);
    auto kept = sanitize_json(many, 0);
    ASSERT_EQ(kept.size(), 60u);
    EXPECT_EQ(kept.back(), 59);

    json keys = {{"_x", 1},   {"a-b", 2}, {std::string(33, 'k'), 3}, {std::string(32, 'k'), 4}, {"9a", 5},
                 {"ok_1", 6}, {"", 7}};
    // Keys that start with a digit or underscore, contain a hyphen, are empty or exceed 32
    // characters are dropped with their values.
    EXPECT_EQ(sanitize_json(keys, 0), (json{{std::string(32, 'k'), 4}, {"ok_1", 6}}));

    EXPECT_EQ(sanitize_json(std::string(700, 'x'), 0).get<std::string>().size(), 600u);
    EXPECT_EQ(sanitize_json("a\u200bb\u202ec\td\ne\x01", 0), "a b c\td\ne ");
    EXPECT_EQ(sanitize_json(json{{"n", 1.5}, {"b", true}, {"z", nullptr}}, 0),
              (json{{"n", 1.5}, {"b", true}, {"z", nullptr}}));
    EXPECT_EQ(sanitize_text("  x  ", 10), "  x  ");
}

}  // namespace
}  // namespace korvi::notify
