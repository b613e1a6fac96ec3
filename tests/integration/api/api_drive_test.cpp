// The backend gateway from the outside: korvi-drive, pointed at the account-portal stand-in with
// --connect and --ca, relays the interface's requests. An allowed request arrives with the session's
// bearer token and its answer comes back filtered; every refused request is refused before the network.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::PortalStandIn;

constexpr const char* token = "drive_token_0123456789";

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

json call(int id, json args) { return {{"id", id}, {"window", "main"}, {"cmd", "api_request"}, {"args", std::move(args)}}; }

const json* line_of(const std::vector<json>& lines, int id) {
    for (const auto& l : lines)
        if (l.contains("id") && l["id"] == id) return &l;
    return nullptr;
}

TEST(ApiDrive, AllowedRequestsCarryTheTokenAndRefusedOnesNeverLeave) {
    PortalStandIn portal;
    portal.answer_json("GET", "/api/characters/12",
                       {{"character", {{"id", 12}, {"first_name", "Ana"}, {"staff_flag", true}}},
                        {"password", "never shown"}});
    portal.answer_json("GET", "/api/help/how-to", {{"title", "How to"}});

    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);
    // An old store's token becomes region en's session at start-up.
    std::ofstream(data / "store.json") << json({{"auth.token", token}}).dump();

    const std::vector<json> requests = {
        call(1, {{"region", "en"}, {"method", "GET"}, {"path", "/api/characters/12"}, {"query", {{"tab", "bio"}}}}),
        call(2, {{"region", "en"}, {"method", "GET"}, {"path", "/api/help/how-to"}}),
        call(3, {{"region", "en"}, {"method", "GET"}, {"path", "/api/characters/../launcher/me"}}),
        call(4, {{"region", "en"}, {"method", "GET"}, {"path", "/api/characters/1%2F2"}}),
        call(5, {{"region", "en"}, {"method", "GET"}, {"path", "/api/characters//12"}}),
        call(6, {{"region", "en"}, {"method", "DELETE"}, {"path", "/api/characters/12"}}),
        call(7, {{"region", "en"}, {"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", {{"name", "a"}, {"x", 1}}}}),
        call(8, {{"region", "en"}, {"method", "POST"}, {"path", "/api/launcher/chat-assertion"}}),
        call(9, {{"region", "bs"}, {"method", "GET"}, {"path", "/api/characters/12"}}),
        call(10, {{"region", "en"}, {"method", "get"}, {"path", "/api/characters/12"}}),
    };
    std::string lines;
    for (const auto& r : requests) lines += r.dump() + "\n";
    std::ofstream(work / "in.jsonl") << lines;

    std::string cmd = std::string("'") + KORVI_BIN_DIR + "/korvi-drive' --data-dir '" + data.string() + "' --ca '" +
                      portal.server().ca_file().string() + "'";
    for (const auto& [from, to] : portal.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
    cmd += " < '" + (work / "in.jsonl").string() + "' > '" + (work / "out.jsonl").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::vector<json> out;
    std::istringstream text(read_text(work / "out.jsonl"));
    for (std::string line; std::getline(text, line);) out.push_back(json::parse(line));

    const json* character = line_of(out, 1);
    ASSERT_TRUE(character);
    EXPECT_EQ((*character)["ok"], json::parse(R"({"character":{"first_name":"Ana","id":12}})")) << *character;
    const json* help = line_of(out, 2);
    ASSERT_TRUE(help);
    EXPECT_EQ((*help)["ok"], json({{"title", "How to"}})) << *help;

    const json not_available = {{"kind", "invalid"}, {"message", "That request is not available in the launcher"}};
    for (int id : {3, 4, 5, 6, 8}) {
        const json* l = line_of(out, id);
        ASSERT_TRUE(l) << id;
        EXPECT_EQ((*l)["err"], not_available) << id;
    }
    EXPECT_EQ((*line_of(out, 7))["err"],
              json({{"kind", "invalid"}, {"message", "That request has a field the launcher does not send"}}));
    EXPECT_EQ((*line_of(out, 9))["err"], json({{"kind", "session_expired"}, {"message", "Not signed in"}}));
    EXPECT_TRUE((*line_of(out, 10))["err"].is_string()) << "an unreadable method is the channel's plain refusal";

    // The calls run concurrently, so the two requests may arrive in either order.
    // The chat session keeper asks region en for its chat assertion by itself (at most once here); the
    // interface's own try at that route (call 8) was refused above. Region en's notification stream
    // opens by itself too.
    EXPECT_LE(portal.requests_to("/api/launcher/chat-assertion").size(), 1u);
    const auto own = portal.requests_to("/api/launcher/chat-assertion").size() +
                     portal.requests_to("/api/launcher/notifications/stream").size();
    ASSERT_EQ(portal.requests().size() - own, 2u) << "only the two allowed requests reached the portal";
    auto characters = portal.requests_to("/api/characters/12");
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ(characters[0].target, "/api/characters/12?tab=bio");
    EXPECT_EQ(characters[0].host, korvi::config::hosts::portal_en);
    EXPECT_EQ(PortalStandIn::bearer_of(characters[0]), std::string(token));
    auto public_help = portal.requests_to("/api/help/how-to");
    ASSERT_EQ(public_help.size(), 1u);
    EXPECT_EQ(public_help[0].headers.count("authorization"), 0u) << "a public route never gets the token";
}

}  // namespace
