// The backend request core without a network: request URLs with their query rules, the reading of 2xx
// answers, the command errors of every other status, and the wake-up signals.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/backend_request.hpp"
#include "config/app_config.hpp"

namespace korvi::api {
namespace {

using base::ErrorKind;

// The base has no trailing slash because backend_url joins it directly to a path that brings its
// own.
TEST(BackendRequest, RegionBaseUrlsAreThePortalHostsWithoutPathOrSlash) {
    EXPECT_EQ(region_base_url(base::Region::en), "https://" + std::string(config::hosts::portal_en));
    EXPECT_EQ(region_base_url(base::Region::bs), "https://" + std::string(config::hosts::portal_bs));
    EXPECT_EQ(region_base_url(base::Region::vc), "https://" + std::string(config::hosts::portal_vc));
}

TEST(BackendRequest, UrlWritesTheQueryInKeyOrderFormEncoded) {
    // The pairs are given out of order on purpose: the result must list a, b, empty, utf. An empty
    // value keeps its key and equals sign, and č and ć are written as their UTF-8 bytes, C4 8D and
    // C4 87.
    QueryMap query{{"b", "two words"}, {"a", "1"}, {"empty", ""}, {"utf", "čć"}};
    auto url = backend_url(base::Region::vc, "/api/events", &query);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->text(), "https://" + std::string(config::hosts::portal_vc) +
                               "/api/events?a=1&b=two+words&empty=&utf=%C4%8D%C4%87");

    EXPECT_TRUE(url->still_checked());

    // Reserved bytes stay encoded, and the client's check before sending passes the same text.
    QueryMap reserved{{"addons", "glass,theft"}, {"q", "c++ Q&A how to join? a=b/c"}};
    // A plus sign in a value has to become %2B, since a bare plus in the query stands for a space.
    // The comma, ampersand, question mark, equals sign and slash are encoded too, so none of them
    // can end a value early.
    auto quote = backend_url(base::Region::en, "/api/launcher/vehicles/3/vehicles/9/insurance", &reserved);
    ASSERT_TRUE(quote) << quote.error().message;
    EXPECT_EQ(quote->text(), "https://" + std::string(config::hosts::portal_en) +
                                 "/api/launcher/vehicles/3/vehicles/9/insurance?addons=glass%2Ctheft&q=c%2B%2B+Q%26A+"
                                 "how+to+join%3F+a%3Db%2Fc");
    EXPECT_TRUE(quote->still_checked());

    // A null query pointer means no query at all, and the address then ends without a question
    // mark.
    auto plain = backend_url(base::Region::en, "/api/help", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(), "https://" + std::string(config::hosts::portal_en) + "/api/help");
}

TEST(BackendRequest, UrlQueryRules) {
    // These 120 characters take 240 bytes, which shows that the value limit counts characters. One
    // more plain letter makes 121 and is refused.
    const std::string accented120 = [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "é";
        return s;
    }();
    struct Case {
        const char* name;
        QueryMap query;
        const char* refusal;  // nullptr: accepted
    };
    // Eight pairs, a to h, are the most allowed; z makes the ninth.
    QueryMap eight, nine;
    for (char c = 'a'; c < 'a' + 8; ++c) eight[std::string(1, c)] = "x";
    nine = eight;
    nine["z"] = "x";
    // Keys may have 1 to 24 letters or underscores, without digits or hyphens. Values may be empty
    // but hold no control characters, which includes DEL and the two-byte U+0085, and must be
    // whole UTF-8: the lone lead byte C3 is refused.
    const Case cases[] = {
        {"eight pairs", eight, nullptr},
        {"nine pairs", nine, "Too many query parameters"},
        {"key of 24 letters and underscores", {{"abcdefghijklmnopqrstuv_X", "1"}}, nullptr},
        {"key of 25 letters", {{"abcdefghijklmnopqrstuvwxy", "1"}}, "Bad query parameter"},
        {"key with a hyphen", {{"page-size", "1"}}, "Bad query parameter"},
        {"key with a digit", {{"page2", "1"}}, "Bad query parameter"},
        {"empty key", {{"", "1"}}, "Bad query parameter"},
        {"120 accented letters", {{"q", accented120}}, nullptr},
        {"121 characters", {{"q", accented120 + "e"}}, "Bad query parameter"},
        {"line feed", {{"q", "a\nb"}}, "Bad query parameter"},
        {"U+0085", {{"q", "a\xC2\x85"}}, "Bad query parameter"},
        {"DEL", {{"q", "a\x7F"}}, "Bad query parameter"},
        {"broken UTF-8", {{"q", "a\xC3"}}, "Bad query parameter"},
        {"the first bad pair wins over later ones", {{"a b", "1"}, {"z", std::string(200, 'x')}}, "Bad query parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = backend_url(base::Region::en, "/api/events", &c.query);
        if (!c.refusal) {
            EXPECT_TRUE(url) << url.error().message;
            // An accepted row has no error to compare, so the loop must move on before url.error()
            // is read.
            continue;
        }
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), base::Error::invalid(c.refusal));
    }
}

TEST(BackendRequest, UrlPolicyRefusalsComeFirstAndUnchanged) {
    // Nine pairs would be refused on their own as too many, so the credentials message proves
    // which check ran first. The joined text puts the portal host before the @ and makes
    // elsewhere.example the real host.
    QueryMap nine;
    for (char c = 'a'; c < 'a' + 9; ++c) nine[std::string(1, c)] = "x";
    // A path that turns the host into user info is refused by the URL policy before the query is looked at.
    auto url = backend_url(base::Region::en, "@elsewhere.example/api/x", &nine);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), base::Error::invalid("Credentials in URLs are not allowed"));
}

TEST(BackendRequest, ErrorFromStatus) {
    // Longer than the 300 characters a message may keep.
    const std::string long_error(400, 'e');
    struct Case {
        unsigned status;
        std::string body;
        ErrorKind kind;
        std::string message;
    };
    // The message is the first of error and message that holds a text: the number 7 is passed over
    // for "Gone". An empty text still counts and gives an empty message, while null, an array or
    // plain text leads to the fallback. That is a fixed sentence for 404 and 429 and the status
    // number otherwise. Unlisted 4xx statuses are invalid; 1xx, 3xx and 5xx are server errors.
    const Case cases[] = {
        {401, R"({"error":"Session ended"})", ErrorKind::session_expired, "Session ended"},
        {401, "", ErrorKind::session_expired, "The server answered 401"},
        {403, R"({"message":"Staff only"})", ErrorKind::forbidden, "Staff only"},
        {404, "", ErrorKind::not_found, "Not found"},
        {404, R"({"message":"No such character"})", ErrorKind::not_found, "No such character"},
        {404, R"({"error":7,"message":"Gone"})", ErrorKind::not_found, "Gone"},
        {428, R"({"error":"Enter the code"})", ErrorKind::needs_two_factor, "Enter the code"},
        {429, "slow down", ErrorKind::rate_limited, "Too many requests, wait a moment and try again"},
        {429, R"(["error"])", ErrorKind::rate_limited, "Too many requests, wait a moment and try again"},
        {418, "", ErrorKind::invalid, "The server answered 418"},
        {400, R"({"error":")" + long_error + R"("})", ErrorKind::invalid, std::string(300, 'e')},
        {400, R"({"error":""})", ErrorKind::invalid, ""},
        {500, "", ErrorKind::server, "The server answered 500"},
        {503, R"({"error":null})", ErrorKind::server, "The server answered 503"},
        {302, "", ErrorKind::server, "The server answered 302"},
        {100, "", ErrorKind::server, "The server answered 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
        auto e = error_from_status(static_cast<std::uint16_t>(c.status), c.body);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.status, c.status);
    }
}

TEST(BackendRequest, ErrorMessageIsCutByCharactersNotBytes) {
    std::string word;
    for (int i = 0; i < 301; ++i) word += "ž";
    auto e = error_from_status(400, R"({"error":")" + word + R"("})");
    // Each ž takes two bytes, so the 300 characters kept are 600 bytes. A cut at 300 bytes would
    // keep only 150 letters.
    EXPECT_EQ(e.message, word.substr(0, 600));
}

// An empty body, a syntax error, text after the value and bytes that are not UTF-8 all give a null
// value instead of an error. A caller therefore can't tell them from a body that says null. A bare
// number or text is a valid answer too.
TEST(BackendRequest, AnswerJson) {
    EXPECT_TRUE(answer_json("").is_null());
    EXPECT_TRUE(answer_json("plain text").is_null());
    EXPECT_TRUE(answer_json(R"({"a":1} trailing)").is_null());
    EXPECT_TRUE(answer_json("\xFF").is_null());
    EXPECT_EQ(answer_json(R"({"a":[1,"x"]})"), base::Json::parse(R"({"a":[1,"x"]})"));
    EXPECT_EQ(answer_json("17"), base::Json(17));
    EXPECT_EQ(answer_json(R"("[[[{{{")"), base::Json("[[[{{{")) << "brackets inside texts do not nest";

    // Nesting at the limit is read; one level deeper is not, so writing the value can never exhaust the stack.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(answer_json(nested(max_answer_depth)).is_array());
    EXPECT_TRUE(answer_json(nested(max_answer_depth + 1)).is_null());
    // Far past the limit, to show that reading such input is itself harmless and not just refused
    // one level beyond.
    EXPECT_TRUE(answer_json(nested(1'000'000)).is_null());
}

TEST(BackendRequest, WakeSignalsHoldOneWakeUpEach) {
    // The signals live as long as the program, so wake-ups left by other tests are drained first;
    // otherwise the stream check below could see an old one.
    for (auto r : base::all_regions) {
        while (phone_wakeup(r).try_take()) {
        }
        while (stream_wakeup(r).try_take()) {
        }
    }
    wake_phone_tasks();
    wake_phone_tasks();
    for (auto r : base::all_regions) {
        EXPECT_TRUE(phone_wakeup(r).try_take());
        EXPECT_FALSE(phone_wakeup(r).try_take()) << "two notifies leave one wake-up";
        EXPECT_FALSE(stream_wakeup(r).try_take()) << "the phone signals are separate";
    }
    // The functions return references to one lasting signal per region. Were a fresh object
    // returned, a notify and a later wait would never meet.
    EXPECT_NE(&stream_wakeup(base::Region::en), &stream_wakeup(base::Region::bs));
    EXPECT_EQ(&stream_wakeup(base::Region::vc), &stream_wakeup(base::Region::vc));
}

// The browser tests' stand-in for the core answers backend failures from a table of its own; it must
// give, for every status, the kind and the fallback sentence the core gives.
TEST(BackendRequest, TheMockBridgeStatusTableIsTheCores) {
    // Climbs two levels from the fixtures directory to the one that holds ui. The configured path
    // must not end in a slash, since parent_path would then spend one step on removing it.
    const auto source = std::filesystem::path(KORVI_TEST_FIXTURES).parent_path().parent_path();
    const auto file = source / "ui" / "e2e" / "portal" / "statuses.json";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const base::Json table = base::Json::parse(text.str());
    const auto& kinds = table.at("kinds");
    // Covers 400 statuses: 500 values less the 2xx range, which holds no errors. Trying them all
    // also catches a status that only one side treats specially.
    for (unsigned status = 100; status <= 599; ++status) {
        if (status >= 200 && status <= 299) continue;
        SCOPED_TRACE(status);
        const std::string key = std::to_string(status);
        // An exact entry for the status comes first, then the common kind for other 4xx statuses,
        // then the kind for the rest.
        std::string kind = kinds.contains(key) ? kinds.at(key).get<std::string>()
                           : status >= 400 && status <= 499 ? table.at("otherClientError").get<std::string>()
                                                            : table.at("otherwise").get<std::string>();
        // Fixed sentences are looked up by kind and not by status. Without one, the number is
        // joined straight to serverAnswered, so that text has to end in its own space, as in "The
        // server answered 500".
        std::string message = table.at("defaultMessages").contains(kind)
                                  ? table.at("defaultMessages").at(kind).get<std::string>()
                                  : table.at("serverAnswered").get<std::string>() + key;
        auto e = error_from_status(static_cast<std::uint16_t>(status), "");
        EXPECT_EQ(base::error_kind_name(e.kind), kind);
        EXPECT_EQ(e.message, message);
        // The answer's own sentence wins, from the first member that is a text, cut to its characters.
        const std::string own = std::string(310, 'x');
        // Each member is sent alone, so this loop shows that both are read but says nothing about
        // which is preferred. The comparison after the loops settles the order.
        for (const auto& member : table.at("messageMembers")) {
            auto with = error_from_status(static_cast<std::uint16_t>(status),
                                          base::Json{{member.get<std::string>(), own}}.dump());
            // 310 letters are enough to see the cut only while messageChars stays below that. One
            // byte per letter makes substr count characters here.
            EXPECT_EQ(with.message, own.substr(0, table.at("messageChars").get<std::size_t>()));
        }
    }
    EXPECT_EQ(table.at("messageMembers"), base::Json::array({"error", "message"})) << "the first member that is a text wins";
}

}  // namespace
}  // namespace korvi::api
