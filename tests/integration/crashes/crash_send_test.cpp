// "crashes_send" in an application with a published chat session and the chat service stand-in on
// loopback: the report goes out, and only the sent flag of the ledger's record changes; a refused
// report leaves the ledger as it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "chat/chat_session.hpp"
#include "crashes/crash_ledger.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace korvi::crashes;

// Points $XDG_DATA_HOME (FiveM's default home) at a folder of the test's own.
class DataHome {
public:
    explicit DataHome(const fs::path& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~DataHome() {
        if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> saved_;
};

TEST(CrashSend, MarksTheRecordSentAndKeepsItsAttempts) {
    korvi::testing::TmpDir home;
    DataHome data_home(home.path());
    const fs::path crashes = home / "FiveM" / "FiveM.app" / "crashes";
    fs::create_directories(crashes);
    korvi::testing::write_file(home / "FiveM" / "FiveM.exe", "MZ");
    const std::string cmd = "python3 '" + (fs::path(KORVI_TEST_FIXTURES) / "crashes" / "make_minidumps.py").string() +
                            "' --one '" + (crashes / "retired-dump-01.dmp").string() + "' FiveM_GTAProcess.exe 42";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    korvi::testing::ChatStandIn chat;
    chat.answer_json("POST", "/v1/crashes", {{"ok", true}});
    korvi::testing::TestAppOptions options;
    options.test.connect = chat.server().connect_map();
    options.test.extra_ca_file = chat.server().ca_file().string();
    options.test.loopback_only = true;
    korvi::testing::TestApp t(std::move(options));

    CrashLedger ledger;
    ledger.started = true;
    Seen retired;
    retired.guid = "retired-dump-01";
    retired.at_ms = 5;
    retired.signature = "GTA5.exe+42";
    retired.attempts = 4;
    retired.last_try_ms = 9;
    ledger.seen = {only_recorded("other-dump-0001"), retired};
    save_crash_ledger(*t.app, ledger);

    // Without a chat session nothing is sent and the ledger stays.
    auto [ok, answer] = t.call("crashes_send", {{"guid", "retired-dump-01"}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer["kind"], "offline");
    EXPECT_TRUE(chat.requests().empty());
    EXPECT_EQ(load_crash_ledger(*t.app), ledger);

    korvi::chat::publish_chat_session(std::make_shared<const korvi::chat::ChatSession>("crash_send_token_0123456789"),
                                      korvi::chat::ChatSessionStatus::signed_in);
    std::tie(ok, answer) = t.call("crashes_send", {{"guid", "retired-dump-01"}});
    EXPECT_TRUE(ok) << answer << chat.printable_log();
    EXPECT_EQ(answer, true);
    ASSERT_EQ(chat.requests_to("/v1/crashes").size(), 1u);
    EXPECT_EQ(json::parse(chat.requests_to("/v1/crashes")[0].body)["signature"], "GTA5.exe+42");
    retired.sent = true;
    ledger.seen[1] = retired;
    EXPECT_EQ(load_crash_ledger(*t.app), ledger);

    // A refused report: the offline sentence, and the ledger as it was.
    chat.answer_json("POST", "/v1/crashes", {{"error", "nope"}}, 500);
    std::tie(ok, answer) = t.call("crashes_send", {{"guid", "retired-dump-01"}});
    EXPECT_EQ(answer["message"], "The crash report could not be sent. Check that Korvi Chat is connected and try again.");
    EXPECT_EQ(load_crash_ledger(*t.app), ledger);
    korvi::chat::publish_chat_session(nullptr, korvi::chat::ChatSessionStatus::signed_out);
}

}  // namespace
