// The chat request command from the outside: korvi-drive with the test keyring, pointed at the chat
// service stand-in with --connect and --ca. A chat token seeded in the keyring is the session; allowed
// requests arrive with the launcher's headers and every refused one answers its sentence without ever
// reaching the service.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::ChatStandIn;
using korvi::testing::ScriptedAnswer;

constexpr const char* chat_token = "drive_chat_token_0123456789";

// Only the test runner's private session bus with a keyring that takes entries: never a developer's own.
bool test_keyring_ready() {
    if (!std::getenv("KORVI_TEST_SESSION")) return false;
    for (int i = 0; i < 30; ++i) {
        if (std::system("printf x | secret-tool store --label=probe service net.drovanel.launcher.probe user p "
                        ">/dev/null 2>&1") == 0) {
            (void)std::system("secret-tool clear service net.drovanel.launcher.probe user p >/dev/null 2>&1");
            return true;
        }
        ::usleep(100'000);
    }
    return false;
}

json call(int id, std::string route, json params, json extra = json::object()) {
    extra["routeId"] = std::move(route);
    extra["params"] = std::move(params);
    return {{"id", id}, {"window", "main"}, {"cmd", "korvichat_request"}, {"args", std::move(extra)}};
}

const json* line_of(const std::vector<json>& lines, int id) {
    for (const auto& l : lines)
        if (l.contains("id") && l["id"] == id) return &l;
    return nullptr;
}

json invalid(const char* message) { return {{"kind", "invalid"}, {"message", message}}; }

TEST(ChatDrive, RequestsCarryTheHeadersAndRefusalsNeverLeave) {
    if (!test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    const std::string seed = std::string("printf '%s' '") + chat_token +
                             "' | secret-tool store --label=chat service net.drovanel.launcher user session.chat";
    ASSERT_EQ(std::system(seed.c_str()), 0);

    ChatStandIn chat;
    chat.answer_json("GET", "/v1/channels/42/messages", json::array({{{"id", "7"}, {"pin_code", "1"}}}));
    chat.answer_json("GET", "/v1/health", {{"ok", true}});
    ScriptedAnswer limited = ScriptedAnswer::json(R"({"error":{"code":"slow_down"}})", 429);
    limited.headers.emplace_back("Retry-After", "12");
    chat.answer("POST", "/v1/channels/42/read", limited);

    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);
    const std::string long_value(201, 'x');
    json nine = json::object();
    for (const char* k : {"after", "around", "before", "limit", "a", "b", "c", "d", "e"}) nine[k] = "1";
    const std::vector<json> requests = {
        call(1, "messages.list", {"42"}, {{"query", {{"limit", "50"}, {"before", "1234"}}}}),
        call(2, "health.get", json::array()),
        call(3, "channels.read", {"42"}, {{"body", {{"message_id", "9"}}}}),
        call(10, "session.create", json::array(), {{"body", {{"assertions", json::array()}}}}),
        call(11, "uploads.create", json::array()),
        call(12, "users.get", {"123456789012345678901"}),
        call(13, "groups.members.remove", {"1", "@you"}),
        call(14, "messages.list", {"42"}, {{"query", nine}}),
        call(15, "messages.list", {"42"}, {{"query", {{"cursor", "1"}}}}),
        call(16, "messages.list", {"42"}, {{"query", {{"limit", long_value}}}}),
        call(17, "dms.open", json::array(), {{"body", {{"user_id", "1"}, {"x", 1}}}}),
        call(18, "live.hand", {"1"}, {{"body", {{"up", true}, {"pad", std::string(60, 'p')}}}}),
        call(19, "health.get", json::array(), {{"body", json::object()}}),
        call(20, "users.get", {"1", "2"}),
        call(21, "channels.read", {"42"}, {{"body", {{"message_id", 9}}}}),
    };
    std::string lines;
    for (const auto& r : requests) lines += r.dump() + "\n";
    std::ofstream(work / "in.jsonl") << lines;

    std::string cmd = std::string("'") + KORVI_BIN_DIR + "/korvi-drive' --keyring --data-dir '" + data.string() +
                      "' --ca '" + chat.server().ca_file().string() + "'";
    for (const auto& [from, to] : chat.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
    cmd += " < '" + (work / "in.jsonl").string() + "' > '" + (work / "out.jsonl").string() + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    (void)std::system("secret-tool clear service net.drovanel.launcher user session.chat >/dev/null 2>&1");
    ASSERT_EQ(rc, 0) << cmd;

    std::vector<json> out;
    std::istringstream text(korvi::testing::read_file(work / "out.jsonl"));
    for (std::string line; std::getline(text, line);) out.push_back(json::parse(line));

    ASSERT_TRUE(line_of(out, 1));
    EXPECT_EQ((*line_of(out, 1))["ok"], json::parse(R"([{"id":"7"}])"));
    EXPECT_EQ((*line_of(out, 2))["ok"], json({{"ok", true}}));
    EXPECT_EQ((*line_of(out, 3))["err"],
              json::parse(R"({"code":"slow_down","kind":"rate_limited","message":"Too many requests, wait a moment and try again","retryAfterMs":12000,"status":429})"));

    const std::pair<int, json> refusals[] = {
        {10, invalid("That request is not available in the launcher")},
        {11, invalid("That request is not available in the launcher")},
        {12, invalid("A path parameter is not valid")},
        {13, invalid("A path parameter is not valid")},
        {14, invalid("Too many query parameters")},
        {15, invalid("That request does not take that query parameter")},
        {16, invalid("Bad query parameter")},
        {17, invalid("That request has a field the launcher does not send")},
        {18, invalid("Request body is too large")},
        {19, invalid("That request takes no body")},
        {20, invalid("That request has the wrong number of path parameters")},
        {21, invalid("An id is missing or not an id")},
    };
    for (const auto& [id, expected] : refusals) {
        const json* l = line_of(out, id);
        ASSERT_TRUE(l) << id;
        EXPECT_EQ((*l)["err"], expected) << id;
    }

    // Only the three allowed requests reached the service; they may arrive in any order.
    ASSERT_EQ(chat.requests().size(), 3u) << chat.printable_log();
    const std::string client = "launcher/" + std::string(korvi::config::app_version);
    auto list = chat.requests_to("/v1/channels/42/messages");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].target, "/v1/channels/42/messages?before=1234&limit=50");
    EXPECT_EQ(list[0].headers["accept"], "application/json");
    EXPECT_EQ(list[0].headers["x-korvi-client"], client);
    EXPECT_EQ(ChatStandIn::bearer_of(list[0]), std::string(chat_token));
    auto health = chat.requests_to("/v1/health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].headers.count("authorization"), 0u);
    EXPECT_EQ(health[0].headers["x-korvi-client"], client);
    auto read = chat.requests_to("/v1/channels/42/read");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].body, R"({"message_id":"9"})");
    EXPECT_EQ(read[0].headers["content-type"], "application/json");
}

}  // namespace
