/*
 * Checks how command arguments are read from a JSON payload into typed values, and pins the
 * failure texts word for word. A reader is built from a command name and a payload; a typed read
 * returns true and fills its output, or returns false and leaves a failure in the reader. One text
 * is for a required key that is missing, the other for a value of the wrong type, name or range,
 * and both name the command and the key.
 */
#include <gtest/gtest.h>

#include "api/http_method.hpp"
#include "base/json_strict.hpp"
#include "bridge/args.hpp"

using namespace korvi::bridge;
using nlohmann::json;

namespace {
// The failure text of the call, or "" when the read succeeded.
std::string failure_of(const Args& a) { return a.failed() ? a.failure().value.get<std::string>() : ""; }

// Three cases end with this list. Its order is part of the compared text, so adding or moving a
// feed name means changing it here too.
const std::string all_feeds =
    "expected one of `server_status`, `network_status`, `events`, `blog`, `news`, `patch_notes`, `legal_versions`, "
    "`rules`, `vehicle_media`, `minecraft_online`, `minecraft_events`";
}  // namespace

TEST(ArgsVocab, FeedKindCases) {
    struct Case {
        const char* name;
        // A name may come as a string or as an object with that name as its one key and null as
        // its value. So {"blog": null} reads as blog, {"blog": 1} fails on its payload, and two
        // keys are refused although both names are known.
        json value;
        std::string failure;  // empty: reads as blog
    } cases[] = {
        {"plain name", "blog", ""},
        {"unit member with null payload", {{"blog", nullptr}}, ""},
        {"capitals", "BLOG", "unknown variant `BLOG`, " + all_feeds},
        {"space after", "blog ", "unknown variant `blog `, " + all_feeds},
        {"space before", " blog", "unknown variant ` blog`, " + all_feeds},
        {"payload", {{"blog", 1}}, "invalid type: integer `1`, expected unit variant"},
        {"two keys", {{"blog", nullptr}, {"news", nullptr}}, "invalid value: map, expected map with a single key"},
        {"number", 3, "invalid type: integer `3`, expected string or map"},
        {"null", nullptr, "invalid type: null, expected string or map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a("public_feed", {{"feed", c.value}});
        // Starts at a value other than the expected one, so a read that returned true without
        // writing its output would be caught.
        FeedKind f = FeedKind::server_status;
        bool ok = a.vocab("feed", feed_kind_names, f);
        if (c.failure.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(f, FeedKind::blog);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(failure_of(a), "invalid args `feed` for command `public_feed`: " + c.failure);
        }
    }
}

TEST(ArgsVocab, MethodsAreCaseSensitiveAndRegionsListThree) {
    // Names match by exact case: "get" is not GET, and "EN" below is not en.
    Args a("api_request", {{"method", "get"}, {"region", "EN"}});
    korvi::api::HttpMethod m{};
    EXPECT_FALSE(a.vocab("method", korvi::api::http_method_names, m));
    EXPECT_EQ(failure_of(a),
              "invalid args `method` for command `api_request`: unknown variant `get`, expected one of `GET`, `POST`, "
              "`PUT`, `PATCH`, `DELETE`");
    korvi::base::Region r{};
    Args b("launch_game", {{"region", "EN"}});
    EXPECT_FALSE(b.region("region", r));
    EXPECT_EQ(failure_of(b),
              "invalid args `region` for command `launch_game`: unknown variant `EN`, expected one of `en`, `bs`, `vc`");
    // With two possible names the text says "expected `a` or `b`"; the longer lists above use
    // "expected one of".
    Args c("media_privacy_settings", {{"page", "mic"}});
    PrivacyPage p{};
    EXPECT_FALSE(c.vocab("page", privacy_page_names, p));
    EXPECT_EQ(failure_of(c), "invalid args `page` for command `media_privacy_settings`: unknown variant `mic`, "
                             "expected `microphone` or `camera`");
}

TEST(ArgsVocab, PresenceScreen) {
    struct Case {
        const char* name;
        // Screens without data follow the same string-or-null-object rule as feeds. The gravlox
        // screen carries data, so it needs {"gravlox": {"round": n}}, with n from 0 to 4294967295;
        // the bare name, a null payload and a missing round are each refused with their own text.
        json value;
        // Compared as a prefix, so the "unknown" case can leave out the list of names that may
        // follow. When this is set, the wanted screen is not compared.
        std::string failure;
        PresenceScreen want;
    } cases[] = {
        {"unit", "wiki", "", {PresenceScreen::Kind::wiki, 0}},
        {"unit as an object with null", {{"wiki", nullptr}}, "", {PresenceScreen::Kind::wiki, 0}},
        {"unit with content", {{"wiki", json::object()}}, "invalid type: map, expected unit variant", {}},
        {"gravlox round", {{"gravlox", {{"round", 4}}}}, "", {PresenceScreen::Kind::gravlox, 4}},
        {"gravlox menu", {{"gravlox", {{"round", 0}}}}, "", {PresenceScreen::Kind::gravlox, 0}},
        {"gravlox round at the u32 limit", {{"gravlox", {{"round", 4294967295u}}}}, "",
         {PresenceScreen::Kind::gravlox, 4294967295u}},
        {"gravlox with null", {{"gravlox", nullptr}}, "invalid type: null, expected struct variant", {}},
        {"two screens", {{"wiki", nullptr}, {"home", nullptr}}, "invalid value: map, expected map with a single key",
         {}},
        {"negative round", {{"gravlox", {{"round", -1}}}}, "invalid value: integer `-1`, expected u32", {}},
        {"gravlox without round", {{"gravlox", json::object()}}, "missing field `round`", {}},
        {"gravlox as a name", "gravlox", "invalid type: string \"gravlox\", expected struct variant", {}},
        {"round too large", {{"gravlox", {{"round", 4294967296}}}}, "invalid value: integer `4294967296`, expected u32",
         {}},
        {"unknown", "lobby", "unknown variant `lobby`", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a("presence_screen", {{"screen", c.value}});
        PresenceScreen s{};
        bool ok = a.presence_screen("screen", s);
        if (c.failure.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(s, c.want);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(failure_of(a).starts_with("invalid args `screen` for command `presence_screen`: " + c.failure))
                << failure_of(a);
        }
    }
}

TEST(ArgsVocab, PresenceScreenWithARepeatedRoundIsRefusedAsItArrives) {
    // Arguments arrive as text through the strict reader, which refuses a repeated member before any
    // screen is read.
    auto parsed = korvi::base::parse_json_strict(R"({"screen":{"gravlox":{"round":1,"round":2}}})");
    ASSERT_FALSE(parsed);
    // The message has to name the repeated member, not just report bad JSON.
    EXPECT_NE(parsed.error().message.find("duplicate field `round`"), std::string::npos) << parsed.error().message;
}

TEST(ArgsNumbers, WidthsAndKinds) {
    {
        // A negative integer has the right type but is out of range, so the text says "invalid
        // value". The fraction in the next block is "invalid type" instead.
        Args a("session_touch", {{"playerId", -1}});
        std::uint64_t id = 0;
        EXPECT_FALSE(a.u64("playerId", id));
        EXPECT_EQ(failure_of(a), "invalid args `playerId` for command `session_touch`: invalid value: integer `-1`, "
                                 "expected u64");
    }
    {
        Args a("session_touch", {{"playerId", 1.5}});
        std::uint64_t id = 0;
        EXPECT_FALSE(a.u64("playerId", id));
        EXPECT_EQ(failure_of(a), "invalid args `playerId` for command `session_touch`: invalid type: floating point "
                                 "`1.5`, expected u64");
    }
    {
        Args a("session_touch", {{"playerId", 0}});
        // Starts at 9 so that a zero in the payload is seen to be written, not taken for an absent
        // value.
        std::uint64_t id = 9;
        EXPECT_TRUE(a.u64("playerId", id));
        EXPECT_EQ(id, 0u);
    }
    {
        // The two values sit on either side of the 32-bit limit: 4294967295 fits, and one more is
        // refused rather than wrapped to 0.
        Args a("notify_local", {{"count", 4294967296}, {"ok", 4294967295u}});
        std::uint32_t n = 0;
        EXPECT_TRUE(a.u32("ok", n));
        EXPECT_EQ(n, 4294967295u);
        EXPECT_FALSE(a.u32("count", n));
        EXPECT_EQ(failure_of(a), "invalid args `count` for command `notify_local`: invalid value: integer "
                                 "`4294967296`, expected u32");
    }
    {
        Args a("korvichat_send", {{"op", 256}, {"small", "1"}});
        std::uint8_t op = 0;
        EXPECT_FALSE(a.u8("op", op));
        // Text is not converted to a number, even when it holds one that would fit.
        Args b("korvichat_send", {{"op", "1"}});
        EXPECT_FALSE(b.u8("op", op));
        EXPECT_EQ(failure_of(b), "invalid args `op` for command `korvichat_send`: invalid type: string \"1\", expected u8");
    }
    {
        // A whole number is accepted where a floating point value is wanted, so 3 reads as 3.0,
        // but the text "3" is not.
        Args a("clips_trim", {{"start", 3}, {"end", 4.5}, {"bad", "3"}});
        double s = 0, e = 0, x = 0;
        EXPECT_TRUE(a.f64("start", s));
        EXPECT_TRUE(a.f64("end", e));
        EXPECT_EQ(s, 3.0);
        EXPECT_EQ(e, 4.5);
        EXPECT_FALSE(a.f64("bad", x));
    }
}

TEST(ArgsPresence, MissingKeysOptionalsAndOrder) {
    {
        Args a("launch_game", json::object());
        korvi::base::Region r{};
        EXPECT_FALSE(a.region("region", r));
        EXPECT_EQ(failure_of(a), "command launch_game missing required key region");
    }
    {
        // A payload that is not an object reads every required key as missing and optionals as none.
        Args a("launch_game", json::array({"en"}));
        // Filled beforehand to show that an absent optional clears the output instead of leaving
        // the old value in place.
        std::optional<std::string> o = "x";
        EXPECT_TRUE(a.opt_text("mode", o));
        EXPECT_FALSE(o);
        korvi::base::Region r{};
        EXPECT_FALSE(a.region("region", r));
        EXPECT_EQ(failure_of(a), "command launch_game missing required key region");
    }
    {
        // For an optional, an explicit null and a missing key mean the same: the read succeeds and
        // the output is empty.
        Args a("wiki_get", {{"kind", "tree"}, {"arg", nullptr}});
        std::optional<std::string> arg = "x", lang = "y";
        EXPECT_TRUE(a.opt_text("arg", arg));
        EXPECT_TRUE(a.opt_text("lang", lang));
        EXPECT_FALSE(arg);
        EXPECT_FALSE(lang);
        EXPECT_FALSE(a.failed());
    }
    {
        Args a("chat_open_link", {{"url", nullptr}});
        std::string url;
        EXPECT_FALSE(a.text("url", url));  // null is the wrong type for a required text
        EXPECT_EQ(failure_of(a), "invalid args `url` for command `chat_open_link`: invalid type: null, expected a string");
    }
    {
        // One element of the wrong type fails the whole list; the number is not skipped.
        Args a("logs_preview", {{"names", json::array({"a.log", 3})}, {"flag", "yes"}});
        std::vector<std::string> names;
        EXPECT_FALSE(a.text_list("names", names));
        std::optional<bool> flag;
        Args b("approval_decide", {{"notMe", nullptr}});
        EXPECT_TRUE(b.opt_boolean("notMe", flag));
        EXPECT_FALSE(flag);
    }
    {
        // The same holds for a text map: "page" is fine, but the number under "q" fails the read.
        Args a("api_request", {{"query", {{"page", "2"}, {"q", 3}}}});
        std::optional<std::map<std::string, std::string>> q;
        EXPECT_FALSE(a.opt_text_map("query", q));
        Args b("api_request", {{"body", nullptr}});
        json body = 1;
        EXPECT_TRUE(b.json("body", body));  // free JSON: null is a value
        EXPECT_TRUE(body.is_null());
        // A missing key still fails a free JSON read, which is how it differs from a key holding
        // null.
        json missing = 1;
        EXPECT_FALSE(b.json("other", missing));
    }
}
