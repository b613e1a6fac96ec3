// The account story from the outside: korvi-drive, pointed at the account-portal stand-in, signs a
// player in through refusals, the throttle and the two-step prompt, opens the other regions, hands a web
// ticket to the opener, uploads a screenshot, and, with the test runner's keyring, still shows the
// session after a restart and forgets it on sign-out.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/upload_file.hpp"
#include "config/app_config.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/drive_runner.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"
#include "integration/account/multipart_parts.hpp"

namespace {

using nlohmann::json;
using korvi::testing::PortalStandIn;
using korvi::testing::keyring_lookup;
using korvi::testing::test_keyring_ready;
using korvi::testing::ScriptedAnswer;

const std::string login = "/api/launcher/login";
constexpr const char* password = "correct horse battery";
// Each region has its own token, so one that is stored or sent for the wrong region shows up in a
// comparison.
constexpr const char* en_token = "drive_en_token_0123456789";
constexpr const char* bs_token = "drive_bs_token_0123456789";

// korvi-drive with a pipe each way, driven one request at a time, against the portal stand-in.
class Drive : public korvi::testing::DriveProcess {
public:
    Drive(PortalStandIn& portal, const std::filesystem::path& data, const std::filesystem::path& opener_log,
          bool keyring)
        : DriveProcess(args_for(portal, data, opener_log, keyring)) {}

private:
    // Static because it runs while the base class is being initialised, before the Drive object
    // can be used.
    static std::vector<std::string> args_for(PortalStandIn& portal, const std::filesystem::path& data,
                                             const std::filesystem::path& opener_log, bool keyring) {
        std::vector<std::string> args = {"--data-dir", data.string(), "--opener-log", opener_log.string()};
        for (auto& f : korvi::testing::connect_flags(portal.server().connect_map(), portal.server().ca_file().string()))
            args.push_back(std::move(f));
        if (keyring) args.push_back("--keyring");
        return args;
    }
};

// Without a code the twofa member is left out altogether rather than sent as null, so the first
// step and the second differ in shape.
json sign_in(const char* region, std::optional<std::string> code = std::nullopt) {
    json args = {{"region", region}, {"identifier", "ana@example.org"}, {"password", password}};
    if (code) args["twofa"] = *code;
    return args;
}

// One long story whose steps build on each other: the refusals on vc fill the throttle, the en
// sign-in supplies the token the upload carries, and the keyring entries it leaves are what the
// restarted process reads. Moving a step means checking the request counts and the prepared portal
// answers after it.
TEST(AccountDrive, TheSignInStoryBlackBox) {
    PortalStandIn portal;
    korvi::testing::TmpDir work;
    const auto data = work / "data";
    const auto opened = work / "opened.txt";
    std::filesystem::create_directories(data);
    // Decides three things: whether the drive gets --keyring, which persisted value the sign-in
    // must report, and whether the restart half of the test runs.
    const bool keyring = test_keyring_ready();

    {
        Drive drive(portal, data, opened, keyring);
        // Five refused sign-ins on vc, then a refusal that never leaves the launcher.
        portal.answer_json("POST", login, {{"error", "Wrong e-mail or password"}}, 401);
        // The answer prepared above stays in force for all five calls, and each call must pass on
        // the portal's own message and status.
        for (int i = 0; i < 5; ++i) {
            json answer = drive.call("api_login", sign_in("vc"));
            EXPECT_EQ(answer["err"], json({{"kind", "bad_credentials"}, {"message", "Wrong e-mail or password"}, {"status", 401}}));
        }
        json throttled = drive.call("api_login", sign_in("vc"));
        ASSERT_EQ(throttled["err"]["kind"], "rate_limited") << throttled;
        std::smatch seconds;
        // Kept in a named string because the smatch holds iterators into it; matching a temporary
        // would leave them dangling.
        const std::string message = throttled["err"]["message"];
        ASSERT_TRUE(std::regex_match(message, seconds, std::regex(R"(Too many attempts\. Try again in (\d+) seconds\.)")))
            << message;
        // The wait counts down while the test runs, so a range is accepted instead of one number:
        // 120 and 110 pass, 109 fails.
        EXPECT_GE(std::stoi(seconds[1]), 110);
        EXPECT_LE(std::stoi(seconds[1]), 120);
        // Still five after the sixth call, which shows that the throttled attempt was not sent to
        // the portal.
        EXPECT_EQ(portal.requests_to(login).size(), 5u);

        // A malformed identifier and a code of the wrong shape are refused before anything is sent.
        EXPECT_EQ(drive.call("api_login", {{"region", "en"}, {"identifier", "x"}, {"password", password}})["err"],
                  json({{"kind", "invalid"}, {"message", "Enter your e-mail address or username"}}));
        // "12 456" is six characters long but holds only five digits, so a check of the length
        // alone would let it through.
        EXPECT_EQ(drive.call("api_login", sign_in("en", "12 456"))["err"],
                  json({{"kind", "invalid"}, {"message", "The two-step code is six digits"}}));
        EXPECT_EQ(portal.requests_to(login).size(), 5u);

        // The two-step prompt, then the code: en and bs open, vc stays refused.
        portal.answer(korvi::base::Region::en, "POST", login, ScriptedAnswer::json(R"({"needs2fa":true})", 401));
        json prompt = drive.call("api_login", sign_in("en"));
        // The portal answered 401, yet the caller sees 428 with a kind of its own, so the
        // interface can tell a request for a code from a wrong password.
        EXPECT_EQ(prompt["err"], json({{"kind", "needs_two_factor"},
                                       {"message", "Enter the six-digit code from your authenticator app"},
                                       {"status", 428}}));
        portal.answer(korvi::base::Region::en, "POST", login,
                      ScriptedAnswer::json(json({{"token", en_token}, {"me", {{"username", "ana"}, {"playerId", 5}}}}).dump()));
        portal.answer(korvi::base::Region::bs, "POST", login,
                      ScriptedAnswer::json(json({{"token", bs_token}, {"me", {{"username", "ana"}, {"playerId", 9}}}}).dump()));
        // Emptied so that the indexes into sent below count from this sign-in and not from the
        // five refusals.
        portal.clear_log();
        json signed_in = drive.call("api_login", sign_in("en", "654321"));
        ASSERT_TRUE(signed_in.contains("ok")) << signed_in;
        // playerId 5 is the answer for en, the region asked for; the 9 prepared for bs must not
        // turn up here.
        EXPECT_EQ(signed_in["ok"], json({{"me", {{"username", "ana"}, {"playerId", 5}}}, {"persisted", keyring}}));
        auto sent = portal.requests_to(login);
        // One call leads to three requests in a fixed order: en with the code, bs with create set,
        // then vc. The last is sent although a direct sign-in to vc was throttled above.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(json::parse(sent[0].body)["twofa"], "654321");
        EXPECT_EQ(json::parse(sent[1].body)["create"], true);
        EXPECT_EQ(PortalStandIn::region_of(sent[2]), korvi::base::Region::vc);
        // Only the session's events count here (the chat gateway, for one, shows its own state at start).
        std::vector<json> session_events;
        for (const auto& e : drive.events)
            if (e["event"].get<std::string>().rfind("session:", 0) == 0) session_events.push_back(e);
        // One event, for bs: en is already reported by the call's own answer, and vc was refused.
        ASSERT_EQ(session_events.size(), 1u) << json(drive.events).dump();
        EXPECT_EQ(session_events[0], json({{"event", "session:signed-in"}, {"payload", {{"region", "bs"}}}, {"target", "*"}}));

        // A web ticket goes to the opener exactly as the portal gave it.
        const std::string ticket =
            "https://" + std::string(korvi::config::hosts::portal_en) + "/api/auth/ticket?t=" + std::string(48, 'k');
        portal.answer_json("POST", "/api/launcher/web-ticket", {{"url", ticket}});
        EXPECT_EQ(drive.call("open_ucp", {{"region", "en"}, {"page", "subscription"}})["ok"], json({{"signedIn", true}}));
        portal.answer_json("POST", "/api/launcher/web-ticket", {{"url", "https://me@" + ticket.substr(8)}});
        EXPECT_EQ(drive.call("open_ucp", {{"region", "en"}, {"page", "subscription"}})["ok"], json({{"signedIn", false}}));

        // A screenshot, read part by part by the stand-in; an oversized one is refused unsent.
        std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
        portal.answer_json("POST", "/api/bugs/upload", {{"id", 3}});
        // The name goes in with a folder and an exclamation mark and must reach the portal as
        // Crash.png.
        json uploaded = drive.call("api_upload", {{"region", "en"}, {"target", "bug_screenshot"}, {"id", 77},
                                                  {"files", {{{"name", "C:/shots/Crash!.png"}, {"data", korvi::account::encode_base64(png)}}}}});
        EXPECT_EQ(uploaded["ok"], json({{"id", 3}})) << uploaded;
        // 7,000,000 base64 characters decode to 7,000,000 / 4 * 3 = 5,250,000 bytes, which is over
        // 5 MB whether that is counted as 5,000,000 or as 5,242,880.
        json too_big = drive.call("api_upload", {{"region", "en"}, {"target", "bug_screenshot"},
                                                 {"files", {{{"name", "big.png"}, {"data", std::string(7'000'000, 'A')}}}}});
        EXPECT_EQ(too_big["err"], json({{"kind", "invalid"}, {"message", "Files must be under 5 MB"}}));
        auto uploads = portal.requests_to("/api/bugs/upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(PortalStandIn::bearer_of(uploads[0]), std::string(en_token));
        // The content-type header carries the boundary that separates the parts, so the body
        // cannot be split without it. The two asserts that follow guard the indexing below.
        auto parts = korvi::testing::parse_multipart(uploads[0].headers["content-type"], uploads[0].body);
        ASSERT_TRUE(parts);
        ASSERT_EQ(parts->size(), 2u);
        EXPECT_EQ((*parts)[0].name, "bugId");
        EXPECT_EQ((*parts)[0].data, "77");
        EXPECT_EQ((*parts)[1].name, "image");
        EXPECT_EQ((*parts)[1].file_name, "Crash.png");
        EXPECT_EQ((*parts)[1].content_type, "image/png");
        EXPECT_EQ((*parts)[1].data, png);
        EXPECT_EQ(drive.finish(), 0);
    }
    // Read only after finish() has returned, when the process that writes the log has ended.
    std::ifstream log(opened);
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "https://" + std::string(korvi::config::hosts::portal_en) + "/api/auth/ticket?t=" +
                               std::string(48, 'k') + "\nhttps://" + std::string(korvi::config::hosts::portal_en) +
                               "/subscription\n");

    // GTEST_SKIP leaves the test at this point, so all that was checked above still counts on a
    // machine without the keyring.
    if (!keyring) GTEST_SKIP() << "the restart and the keyring need the test runner's private keyring";
    EXPECT_EQ(keyring_lookup("session.en"), en_token);
    EXPECT_EQ(keyring_lookup("session.bs"), bs_token);

    // A restart still shows both sessions; signing out forgets the token in the keyring.
    Drive again(portal, data, opened, true);
    json info = again.call("session_info", json::object());
    ASSERT_TRUE(info.contains("ok")) << info;
    // The entries are read by position: en, bs, then vc, which was never signed in.
    EXPECT_EQ(info["ok"][0]["signedIn"], true);
    EXPECT_EQ(info["ok"][0]["username"], "ana");
    EXPECT_EQ(info["ok"][0]["persisted"], true);
    EXPECT_EQ(info["ok"][1]["signedIn"], true);
    EXPECT_EQ(info["ok"][2]["signedIn"], false);

    portal.answer_json("POST", "/api/launcher/logout", {{"ok", true}});
    portal.clear_log();
    EXPECT_EQ(again.call("api_logout", {{"region", "en"}})["ok"], json({{"revoked", true}}));
    EXPECT_EQ(again.call("api_logout", {{"region", "bs"}})["ok"], json({{"revoked", true}}));
    auto logouts = portal.requests_to("/api/launcher/logout");
    ASSERT_EQ(logouts.size(), 2u);
    // This process was never given a password or a token, so the bearer it sends must have come
    // from the keyring.
    EXPECT_EQ(PortalStandIn::bearer_of(logouts[0]), std::string(en_token));
    // Looked up while the process is still running, so the tokens must be gone at sign-out and not
    // merely at exit.
    EXPECT_EQ(keyring_lookup("session.en"), "");
    EXPECT_EQ(keyring_lookup("session.bs"), "");
    json after = again.call("session_info", json::object());
    EXPECT_EQ(after["ok"][0]["signedIn"], false);
    EXPECT_EQ(again.finish(), 0);
}

}  // namespace
