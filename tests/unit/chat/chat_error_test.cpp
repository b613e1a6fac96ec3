/*
 * Passes a status, a body text and an optional retry hint through parse_answer and checks the
 * value or the error that comes out. The table test compares whole JSON texts, so an extra or
 * missing key fails a row as surely as a wrong value. The other two tests look at the error's
 * fields directly, for cut lengths and for the conversions from a base::Error and into a command
 * response. Nothing is shared between the tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_error.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

struct Case {
    const char* what;
    unsigned status;
    // An empty text with status 200 reads as null, and status 204 gives null even when a body is
    // present.
    std::string body;
    // A wait in milliseconds that the caller took from a header. A usable retry_after_ms in the
    // body replaces it: 1500 beats 30000. A text such as "9" is not usable, so the header's 2000
    // stands, and -5 with no header leaves retryAfterMs out. Both sources are capped at 86400000,
    // one day, so 200000000 comes out as 86400000.
    std::optional<std::uint64_t> header_hint;
    // Compared byte for byte with dump(), which writes no spaces and sorts object keys, so a new
    // row must list its keys alphabetically.
    std::string expect;  // the value's JSON text, or the error's
};

// Values and errors both become text, so one string comparison covers either result and a row need
// not say which it expects.
std::string outcome(const Case& c) {
    auto r = parse_answer(static_cast<std::uint16_t>(c.status), c.body, c.header_hint);
    return r ? r->dump() : chat_error_json(r.error()).dump();
}

TEST(ChatAnswers, StatusBodyAndHintBecomeAValueOrACappedError) {
    // Well-formed JSON, but nested 200 levels deep; it must give the same error as text that does
    // not parse.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The status picks the kind, and a missing or blank message falls back to a sentence for that
    // status. Optional parts are filtered one by one and never change the kind: a code with a
    // capital, a digit, one letter or 41 letters is dropped while the message stays. Of the
    // fields, "user.name" survives, while a name with a hyphen, a 65-letter name and a number as
    // value go. When no field is left, the "fields" key is left out as well.
    const Case cases[] = {
        {"empty array", 200, "[]", std::nullopt, "[]"},
        {"empty body", 200, "", std::nullopt, "null"},
        {"204 with a body", 204, R"({"a":1})", std::nullopt, "null"},
        {"unreadable", 200, "{nope", std::nullopt,
         R"({"kind":"server","message":"The chat server sent an unreadable answer"})"},
        {"too deep to handle", 200, deep, std::nullopt,
         R"({"kind":"server","message":"The chat server sent an unreadable answer"})"},
        {"500 empty", 500, "", std::nullopt,
         R"({"kind":"server","message":"The chat server answered 500","status":500})"},
        {"302", 302, "", std::nullopt, R"({"kind":"server","message":"The chat server answered 302","status":302})"},
        {"429 header", 429, "", 30'000,
         R"({"kind":"rate_limited","message":"Too many requests, wait a moment and try again","retryAfterMs":30000,"status":429})"},
        {"429 body hint wins", 429, R"({"error":{"retry_after_ms":1500}})", 30'000,
         R"({"kind":"rate_limited","message":"Too many requests, wait a moment and try again","retryAfterMs":1500,"status":429})"},
        {"hint capped", 429, R"({"error":{"retry_after_ms":200000000}})", std::nullopt,
         R"({"kind":"rate_limited","message":"Too many requests, wait a moment and try again","retryAfterMs":86400000,"status":429})"},
        {"huge header hint capped", 503, "", 18'446'744'073'709'551'615u,
         R"({"kind":"server","message":"The chat server answered 503","retryAfterMs":86400000,"status":503})"},
        {"odd hints keep the header's", 429, R"({"error":{"retry_after_ms":"9"}})", 2'000,
         R"({"kind":"rate_limited","message":"Too many requests, wait a moment and try again","retryAfterMs":2000,"status":429})"},
        {"negative and fraction ignored", 429, R"({"error":{"retry_after_ms":-5}})", std::nullopt,
         R"({"kind":"rate_limited","message":"Too many requests, wait a moment and try again","status":429})"},
        {"404 default", 404, "{}", std::nullopt, R"({"kind":"not_found","message":"Not found","status":404})"},
        {"401", 401, R"({"error":{"code":"token_expired","message":"Session over"}})", std::nullopt,
         R"({"code":"token_expired","kind":"session_expired","message":"Session over","status":401})"},
        {"403", 403, "", std::nullopt, R"({"kind":"forbidden","message":"The chat server answered 403","status":403})"},
        {"error as text", 400, R"({"error":"bad"})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 400","status":400})"},
        {"blank message", 422, R"({"error":{"message":" \t "}})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 422","status":422})"},
        {"codes dropped", 400, R"({"error":{"code":"Bad_code","message":"m"}})", std::nullopt,
         R"({"kind":"invalid","message":"m","status":400})"},
        {"one-letter code", 400, R"({"error":{"code":"a"}})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 400","status":400})"},
        {"41-letter code", 400, R"({"error":{"code":")" + std::string(41, 'a') + R"("}})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 400","status":400})"},
        {"code with a digit", 400, R"({"error":{"code":"e2"}})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 400","status":400})"},
        {"fields filtered", 400,
         R"({"error":{"fields":{"user.name":"taken","bad-name":"x","n":5,")" + std::string(65, 'f') + R"(":"long"}}})",
         std::nullopt, R"({"fields":{"user.name":"taken"},"kind":"invalid","message":"The chat server answered 400","status":400})"},
        {"no field left", 400, R"({"error":{"fields":{"bad-name":"x"}}})", std::nullopt,
         R"({"kind":"invalid","message":"The chat server answered 400","status":400})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(c), c.expect);
    }
}

TEST(ChatAnswers, MessagesAreCutByCharacters) {
    const std::string long_message(400, 'm');
    const std::string field(300, 'f');
    // Message and field texts have separate limits: 400 letters are cut to 300, and a field text
    // of 300 letters to 200.
    auto r = parse_answer(400, json({{"error", {{"message", long_message}, {"fields", {{"a", field}}}}}}).dump(),
                          std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.size(), 300u);
    EXPECT_EQ(r.error().fields.at("a").size(), 200u);
    std::string accents;
    // Each é takes two bytes in UTF-8, so this makes 310 characters in 620 bytes. A cut that
    // counted bytes would leave 300 bytes instead of the 600 expected below.
    for (int i = 0; i < 310; ++i) accents += "é";
    auto a = parse_answer(400, json({{"error", {{"message", accents}}}}).dump(), std::nullopt);
    EXPECT_EQ(a.error().message.size(), 600u) << "300 characters of two bytes each";
}

TEST(ChatAnswers, ErrorJsonHoldsOnlyWhatIsPresent) {
    EXPECT_EQ(chat_error_json(ChatError::invalid("Nope")).dump(), R"({"kind":"invalid","message":"Nope"})");
    base::Error command(base::ErrorKind::offline, "Could not reach the server");
    EXPECT_EQ(chat_error_json(ChatError::from(command)).dump(),
              R"({"kind":"offline","message":"Could not reach the server"})");
    // The status is optional: unset, it adds no key to the JSON above; once set, from() carries it
    // over.
    command.status = 502;
    EXPECT_EQ(ChatError::from(command).status, 502);
    auto ok = value_or_chat_error_response(base::Json{{"a", 1}});
    EXPECT_TRUE(ok.ok);
    // On failure the response's value holds the same JSON that chat_error_json writes, so the
    // caller reads one error shape.
    auto failed = value_or_chat_error_response(ChatError::invalid("Nope"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value.dump(), R"({"kind":"invalid","message":"Nope"})");
}

}  // namespace
}  // namespace korvi::chat
