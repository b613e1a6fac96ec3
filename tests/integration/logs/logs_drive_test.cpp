// FiveM's logs from the outside: korvi-drive over a fixture home with FiveM's tree lists the logs,
// previews exactly the redacted text, keeps answering while a large preview runs, opens the log folder
// and attaches logs to a ticket on the account-portal stand-in, which reads the form part by part.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/drive_runner.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"
#include "integration/account/multipart_parts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using korvi::testing::PortalStandIn;
using korvi::testing::ScriptedAnswer;
using korvi::testing::write_file;

constexpr const char* en_token = "logs_en_token_0123456789";

// korvi-drive in a fixture home, with the user and computer names the test chose.
class LogsDriveProcess : public korvi::testing::DriveProcess {
public:
    LogsDriveProcess(PortalStandIn& portal, const fs::path& home, const fs::path& opener_log)
        : DriveProcess(args_for(portal, home, opener_log),
                       {{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                        {"USERNAME", "Tess"},
                        {"USER", "tess"},
                        {"COMPUTERNAME", "TESS-PC"}}) {}
    int send(const char* cmd, json args) { return send_call(cmd, std::move(args)); }

private:
    static std::vector<std::string> args_for(PortalStandIn& portal, const fs::path& home, const fs::path& opener_log) {
        std::vector<std::string> args = {"--data-dir", (home / "launcher").string(), "--opener-log", opener_log.string()};
        for (auto& f : korvi::testing::connect_flags(portal.server().connect_map(), portal.server().ca_file().string()))
            args.push_back(std::move(f));
        return args;
    }
};

class LogsDrive : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(logs);
        fs::create_directories(crashes);
        fs::create_directories(home / "launcher");
        write_file(logs / "CitizenFX.log", raw_log);
        write_file(logs / "CitizenFX_log_2026-12-16T20-00-00.log", "second log\n");
        write_file(crashes / "crash-1.DMP", "MDMP");
        write_file(crashes / "notes.txt", "x");
    }
    std::string opened() const { return korvi::testing::read_file(opener_log); }

    korvi::testing::TmpDir work;
    fs::path home = work / "tess-profile";
    fs::path logs = home / ".local" / "share" / "FiveM" / "FiveM.app" / "logs";
    fs::path crashes = home / ".local" / "share" / "FiveM" / "FiveM.app" / "crashes";
    fs::path opener_log = work / "opened.txt";
    PortalStandIn portal;

    const std::string raw_log =
        "[  100] \x1b[31mError\x1b[0m in C:\\Users\\Jane Doe\\x\n"
        "[  101] license:1f2e Discord:123 joined from 192.168.1.20\n"
        "[  102] listening on 127.0.0.1:30120, mail a.b@c.com\n"
        "[  103] Tess on TESS-PC in /x/tess-profile/y\n";
    const std::string redacted_log =
        "[  100] Error in C:\\Users\\<user>\\x\n"
        "[  101] license:<id> Discord:<id> joined from <ip>\n"
        "[  102] listening on 127.0.0.1:30120, mail <email>\n"
        "[  103] <user> on <pc> in /x/<user>/y\n";
};

TEST_F(LogsDrive, ListPreviewAndFolder) {
    LogsDriveProcess drive(portal, home, opener_log);
    json listing = drive.call("logs_list", json::object());
    ASSERT_TRUE(listing.contains("ok")) << listing;
    EXPECT_EQ(listing["ok"]["found"], true);
    EXPECT_EQ(listing["ok"]["files"].size(), 2u);
    EXPECT_EQ(listing["ok"]["crashDumps"], 1);
    EXPECT_TRUE(listing["ok"]["newestCrashMs"].is_number());

    json preview = drive.call("logs_preview", {{"names", {"CitizenFX.log"}}});
    EXPECT_EQ(preview["ok"], json::array({{{"name", "CitizenFX.log"},
                                           {"bytes", redacted_log.size()},
                                           {"truncated", false},
                                           {"preview", redacted_log}}}))
        << preview;

    const json four = {"CitizenFX.log", "CitizenFX.log", "CitizenFX.log", "CitizenFX.log"};
    EXPECT_EQ(drive.call("logs_preview", {{"names", four}})["err"],
              json({{"kind", "invalid"}, {"message", "Choose at most 3 log files"}}));
    EXPECT_EQ(drive.call("logs_preview", {{"names", {"../CitizenFX.log"}}})["err"],
              json({{"kind", "invalid"}, {"message", "That is not a FiveM log file"}}));

    EXPECT_EQ(drive.call("open_logs_folder", json::object())["ok"], json(nullptr));
    EXPECT_EQ(opened(), logs.string() + "\n");
    fs::remove_all(logs);
    EXPECT_EQ(drive.call("open_logs_folder", json::object())["err"],
              json({{"kind", "not_found"}, {"message", "FiveM's log folder was not found"}}));
    EXPECT_EQ(drive.call("logs_list", json::object())["ok"]["found"], false);
    EXPECT_EQ(opened(), logs.string() + "\n");
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(LogsDrive, OtherCommandsAnswerWhileALargePreviewRuns) {
    // Three 5 MB logs full of addresses and identifiers: the preview reads and redacts three tails.
    std::string big;
    while (big.size() < 5'000'000) big += "[ 1] steam:1100001 from 10.1.2.3 via C:\\Users\\Tess\\a a.b@c.com\n";
    for (const char* name : {"CitizenFX_a.log", "CitizenFX_b.log", "CitizenFX_c.log"}) write_file(logs / name, big);

    LogsDriveProcess drive(portal, home, opener_log);
    const int preview = drive.send("logs_preview", {{"names", {"CitizenFX_a.log", "CitizenFX_b.log", "CitizenFX_c.log"}}});
    const int info = drive.send("app_info", json::object());
    json first = drive.next_answer();
    json second = drive.next_answer();
    EXPECT_EQ(first["id"], info);
    EXPECT_TRUE(first["ok"].contains("version"));
    ASSERT_EQ(second["id"], preview);
    ASSERT_EQ(second["ok"].size(), 3u) << second.dump().substr(0, 300);
    EXPECT_EQ(second["ok"][2]["truncated"], true);
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(LogsDrive, AttachToATicket) {
    LogsDriveProcess drive(portal, home, opener_log);
    const std::string attach_path = "/api/support/42/attach";
    portal.answer_json("POST", attach_path, {{"ok", true}});
    EXPECT_EQ(drive.call("logs_attach", {{"region", "en"}, {"ticketId", 42}, {"names", {"CitizenFX.log"}}})["err"],
              json({{"kind", "session_expired"}, {"message", "Not signed in"}}));

    portal.answer(korvi::base::Region::en, "POST", "/api/launcher/login",
                  ScriptedAnswer::json(json({{"token", en_token}, {"me", {{"username", "tess"}, {"playerId", 5}}}}).dump()));
    ASSERT_TRUE(drive.call("api_login", {{"region", "en"}, {"identifier", "tess@example.org"}, {"password", "long password"}})
                    .contains("ok"));

    // Refused before anything is read or sent.
    EXPECT_EQ(drive.call("logs_attach", {{"region", "en"}, {"ticketId", 0}, {"names", {"CitizenFX.log"}}})["err"],
              json({{"kind", "invalid"}, {"message", "Pick a ticket"}}));
    EXPECT_EQ(drive.call("logs_attach", {{"region", "en"}, {"ticketId", 42}, {"names", json::array()}})["err"],
              json({{"kind", "invalid"}, {"message", "Choose at least one log file"}}));
    EXPECT_EQ(drive.call("logs_attach", {{"region", "en"}, {"ticketId", 42}, {"names", {"CitizenFX_gone.log"}}})["err"],
              json({{"kind", "not_found"}, {"message", "That log file no longer exists"}}));
    EXPECT_TRUE(portal.requests_to(attach_path).empty());

    const json names = {"CitizenFX.log", "CitizenFX_log_2026-12-16T20-00-00.log"};
    json attached = drive.call("logs_attach", {{"region", "en"}, {"ticketId", 42}, {"names", names}});
    EXPECT_EQ(attached["ok"], json({{"attached", 2}})) << attached;
    std::string message = "Hi\tthere\r\n\x1b";
    message += std::string(1500, 'x');
    attached = drive.call("logs_attach", {{"region", "en"}, {"ticketId", 42}, {"names", {"CitizenFX.log"}}, {"message", message}});
    EXPECT_EQ(attached["ok"], json({{"attached", 1}})) << attached;

    auto sent = portal.requests_to(attach_path);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(PortalStandIn::bearer_of(sent[0]), std::string(en_token));
    EXPECT_EQ(sent[0].headers["accept"], "application/json");
    auto parts = korvi::testing::parse_multipart(sent[0].headers["content-type"], sent[0].body);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "message");
    EXPECT_EQ((*parts)[0].file_name, std::nullopt);
    EXPECT_EQ((*parts)[0].data, "FiveM log files attached from the Korvi launcher");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ((*parts)[i].name, "files");
        EXPECT_EQ((*parts)[i].file_name, names[i - 1].get<std::string>());
        EXPECT_EQ((*parts)[i].content_type, "text/plain");
    }
    EXPECT_EQ((*parts)[1].data, redacted_log);
    EXPECT_EQ((*parts)[2].data, "second log\n");

    parts = korvi::testing::parse_multipart(sent[1].headers["content-type"], sent[1].body);
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[0].data, "Hithere\n" + std::string(992, 'x'));

    // Answers other than 2xx, as the portal words them or not at all.
    struct Case {
        unsigned ticket;
        ScriptedAnswer answer;
        json want;
    } cases[] = {
        {401, ScriptedAnswer::json(R"({"error":"Your session has ended"})", 401),
         {{"kind", "session_expired"}, {"message", "Your session has ended"}, {"status", 401}}},
        {413, ScriptedAnswer::json("", 413), {{"kind", "invalid"}, {"message", "The server answered 413"}, {"status", 413}}},
        {500, ScriptedAnswer{500, {{"Content-Type", "text/html"}}, "<html><b>oops</b></html>"},
         {{"kind", "server"}, {"message", "The server answered 500"}, {"status", 500}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        portal.answer("POST", "/api/support/" + std::to_string(c.ticket) + "/attach", c.answer);
        EXPECT_EQ(drive.call("logs_attach", {{"region", "en"}, {"ticketId", c.ticket}, {"names", {"CitizenFX.log"}}})["err"],
                  c.want);
    }
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
