/*
 * Sends command messages through the bridge as raw text with a window label and page origin,
 * drives a dispatcher built in the test, and compares the command table with its configuration
 * file. A message is parsed, checked against the grants for its window and origin, and then handed
 * to a body that reads its arguments and replies. Replies may come from a runtime thread, so the
 * tests give out numbered callbacks, wait for a number and count its answers. The application must
 * stop before the collector of those answers is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "app/app.hpp"
#include "base/json_strict.hpp"
#include "bridge/command_table.hpp"
#include "bridge/ipc.hpp"
#include "fakes/test_app.hpp"

using namespace korvi;
using nlohmann::json;

namespace {

// Collects the answers of calls; each call must be answered exactly once.
class Answers {
public:
    // The callback keeps a pointer to this object, so the object must outlive any call still
    // running. It counts answers as well as storing the last one, so a second reply cannot go
    // unnoticed.
    bridge::Reply reply_for(int id) {
        return [this, id](bool ok, std::string text) {
            std::lock_guard<std::mutex> g(mutex_);
            ++count_[id];
            last_[id] = {ok, std::move(text)};
            cv_.notify_all();
        };
    }
    /// Waits for the answer of `id` (asynchronous bodies answer from the runtime).
    std::pair<bool, json> wait(int id) {
        std::unique_lock<std::mutex> g(mutex_);
        // The condition is checked under the lock first, so an answer that arrived before the wait
        // is found at once. After ten seconds the caller gets false and "no answer", which turns a
        // lost reply into a failed check instead of a stuck run.
        cv_.wait_for(g, std::chrono::seconds(10), [&] { return count_[id] > 0; });
        if (count_[id] == 0) return {false, "no answer"};
        // Replies are JSON text, so a plain refusal arrives as a quoted string and is unwrapped
        // here.
        return {last_[id].first, json::parse(last_[id].second)};
    }
    int count(int id) {
        std::lock_guard<std::mutex> g(mutex_);
        return count_[id];
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<int, int> count_;
    std::map<int, std::pair<bool, std::string>> last_;
};

class IpcTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, which would end the answers while the application's
    // threads could still reply to them. This body runs before any member is destroyed, so
    // stopping here closes that gap.
    ~IpcTest() override { t_.stop(); }  // before the answers go

    std::pair<bool, json> call(const std::string& label, const std::string& origin, std::string_view message) {
        // A fresh number for each call keeps a late answer to an earlier call from being taken for
        // this one.
        int id = next_++;
        bridge::handle_ipc_message(*t_.app, bridge::Caller{label, origin}, message, answers_.reply_for(id));
        auto r = answers_.wait(id);
        EXPECT_EQ(answers_.count(id), 1) << message.substr(0, 200);
        return r;
    }
    std::pair<bool, json> call_main(const json& msg) { return call("main", "korvi://localhost", msg.dump()); }

    korvi::testing::BasicTestApp<korvi::testing::NoKeyring> t_{{.argv = {}, .workers = 2, .blocking = 2}};
    Answers answers_;
    int next_ = 1;
};

}  // namespace

TEST_F(IpcTest, GrantsAreCheckedBeforeAnythingElse) {
    struct Case {
        const char* name;
        // The grant depends on both the window and the page's origin. A granted command is refused
        // from a foreign origin, and the application's own origin does not help a window that
        // lacks the grant.
        std::string label, origin;
        json msg;
        // "launch_game" from the foreign page has no region, yet the answer is the grant refusal
        // and not a missing key. An unknown command gets the same wording as a forbidden one.
        std::string want;
    } cases[] = {
        {"arcade may not launch", "gravlox", "korvi://localhost", {{"cmd", "launch_game"}, {"args", {{"region", "en"}}}},
         "Command launch_game not allowed by ACL"},
        {"main may not use the co-op relay", "main", "korvi://localhost", {{"cmd", "gravlox_net_send"}},
         "Command gravlox_net_send not allowed by ACL"},
        {"arcade may not quit", "gravlox", "korvi://localhost", {{"cmd", "quit_app"}}, "Command quit_app not allowed by ACL"},
        {"foreign page, arguments unread", "main", "https://evil.example", {{"cmd", "launch_game"}},
         "Command launch_game not allowed by ACL"},
        {"foreign page, granted command", "main", "http://localhost:5173", {{"cmd", "app_info"}},
         "Command app_info not allowed by ACL"},
        {"look-alike host", "main", "http://korvi.localhost.evil.example", {{"cmd", "app_info"}},
         "Command app_info not allowed by ACL"},
        {"capitals", "main", "korvi://localhost", {{"cmd", "APP_INFO"}}, "Command APP_INFO not allowed by ACL"},
        {"space after", "main", "korvi://localhost", {{"cmd", "app_info "}}, "Command app_info  not allowed by ACL"},
        {"unknown window", "popup", "korvi://localhost", {{"cmd", "app_info"}}, "Command app_info not allowed by ACL"},
        {"unknown name", "main", "korvi://localhost", {{"cmd", "drop_tables"}}, "Command drop_tables not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, answer] = call(c.label, c.origin, c.msg.dump());
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, json(c.want));
    }
}

TEST_F(IpcTest, UnreadableMessagesAreRefusedWithAPlainString) {
    // The list covers wrong shapes, a missing or non-text command, a repeated command, a byte that
    // is not UTF-8, and 200000 open brackets, which must come back as a refusal and not exhaust
    // the stack.
    for (std::string msg : {std::string("not json"), std::string(""), std::string("[]"), std::string("\"app_info\""),
                            std::string(R"({"args": {}})"), std::string(R"({"cmd": 5})"),
                            std::string(R"({"cmd": "app_info", "cmd": "quit_app"})"), std::string("{\"cmd\": \"app_\xFF\"}"),
                            std::string(200000, '[')}) {
        SCOPED_TRACE(msg.substr(0, 40));
        auto [ok, answer] = call("main", "korvi://localhost", msg);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(answer.is_string());
    }
}

TEST_F(IpcTest, ARepeatedMemberFailsTheArgumentItLiesIn) {
    struct Case {
        const char* name;
        // A repeat is reported when the argument holding it is read. In the third case "username"
        // is repeated, but "region" is read first and is missing, so that is the answer; a repeat
        // under a key the command never reads does no harm. Outside the arguments a repeat fails
        // the whole message.
        std::string label, msg, want;  // want empty: answered ok
    } cases[] = {
        {"repeated argument", "main",
         R"({"cmd": "session_touch", "args": {"region": "en", "region": "bs", "username": "a", "playerId": 1}})",
         "invalid args `region` for command `session_touch`: duplicate field `region`"},
        {"repeat inside an argument", "main",
         R"({"cmd": "presence_screen", "args": {"screen": {"gravlox": {"round": 1, "round": 2}}}})",
         "invalid args `screen` for command `presence_screen`: duplicate field `round`"},
        {"arguments are read in order", "main",
         R"({"args": {"username": "a", "username": "b"}, "cmd": "session_touch"})",
         "command session_touch missing required key region"},
        {"a repeat the command never reads", "main", R"({"cmd": "app_info", "args": {"x": 1, "x": 2}})", ""},
        {"grants first", "gravlox", R"({"cmd": "launch_game", "args": {"region": "en", "region": "vc"}})",
         "Command launch_game not allowed by ACL"},
        {"a repeat outside the arguments", "main", R"({"cmd": "app_info", "meta": {"a": 1, "a": 2}})",
         "invalid IPC message: duplicate field `a`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, answer] = call(c.label, "korvi://localhost", c.msg);
        EXPECT_EQ(ok, c.want.empty()) << answer;
        if (!c.want.empty()) {
            EXPECT_EQ(answer, json(c.want));
        }
    }
}

TEST_F(IpcTest, AnswersAppInfoOnceEvenWithAHugePayload) {
    // Ten mebibytes in an argument the command does not read: size alone must neither fail the
    // call nor cause a second answer.
    json msg = {{"cmd", "app_info"}, {"args", {{"junk", std::string(10 * 1024 * 1024, 'x')}}}};
    auto [ok, answer] = call_main(msg);
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer["os"], "linux");
    // From the arcade window too, and with arguments that are not an object.
    auto [ok2, answer2] = call("gravlox", "korvi://localhost", R"({"cmd": "app_info", "args": [1, 2]})");
    EXPECT_TRUE(ok2) << answer2;
}

TEST_F(IpcTest, GrantedButUnregisteredNameIsNotFound) {
    // Once every area registers its commands no granted name is left without a body; then the
    // not-found answer is unreachable, which the command table test pins.
    for (const auto& c : bridge::all_commands()) {
        // Looks for a command that is granted to the main window but has no body, and tests the
        // first one found; if there is none, the test is skipped.
        if (t_.app->dispatcher().has(c.name)) continue;
        if (!bridge::is_granted(c.name, "main")) continue;
        auto [ok, answer] = call_main({{"cmd", std::string(c.name)}, {"args", json::object()}});
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, json("Command " + std::string(c.name) + " not found"));
        return;
    }
    GTEST_SKIP() << "every command has a body";
}

TEST_F(IpcTest, DispatcherReadsArgumentsAndAnswersEveryCallOnce) {
    bridge::Dispatcher d;
    std::atomic<int> bodies{0};
    // This dispatcher is separate from the application's and is called directly, so no grants are
    // checked. Its four bodies cover success, a returned error, and exceptions in both the
    // synchronous and the asynchronous form.
    d.add_sync("launch_game", [&](context::AppContext&, bridge::Args& a) {
        base::Region r{};
        if (!a.region("region", r)) return a.failure();
        // Counted after the argument has been read, so calls with a missing or wrong region do not
        // add to the total.
        ++bodies;
        return bridge::Outcome::success(json(std::string(base::region_code(r))));
    });
    d.add_sync("focus_game", [](context::AppContext&, bridge::Args&) -> bridge::Outcome { throw std::runtime_error("boom"); });
    d.add_async("clips_save", [&](context::AppContext&, bridge::Args) -> base::Task<bridge::Outcome> {
        // Suspends once through the executor, so the body finishes in a later step and the answer
        // does not come straight from the first run.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        ++bodies;
        co_return bridge::Outcome::error(base::Error::rate_limited("A clip is already being saved"));
    });
    d.add_async("mods_ensure", [&](context::AppContext&, bridge::Args a) -> base::Task<bridge::Outcome> {
        base::Region r{};
        if (!a.region("region", r)) co_return a.failure();
        // Neither this text nor "boom" may reach the page: an exception is answered with the
        // general "Something went wrong" error of kind local.
        throw std::runtime_error("async boom");
    });
    // For an unregistered name the dispatcher returns false and leaves the callback uncalled;
    // answering is then up to its caller.
    EXPECT_FALSE(d.invoke(*t_.app, "quit_app", json::object(), answers_.reply_for(100)));  // not registered here
    EXPECT_EQ(answers_.count(100), 0);

    struct Case {
        const char* name;
        const char* cmd;
        json payload;
        bool ok;
        json answer;
    } cases[] = {
        {"reads the region", "launch_game", {{"region", "vc"}, {"extra", 1}}, true, "vc"},
        {"missing region", "launch_game", json::object(), false, "command launch_game missing required key region"},
        {"wrong region", "launch_game", {{"region", 2}}, false,
         "invalid args `region` for command `launch_game`: invalid type: integer `2`, expected string or map"},
        {"stray exception", "focus_game", nullptr, false, {{"kind", "local"}, {"message", "Something went wrong"}}},
        {"async error", "clips_save", nullptr, false,
         {{"kind", "rate_limited"}, {"message", "A clip is already being saved"}}},
        {"async missing key", "mods_ensure", json::object(), false, "command mods_ensure missing required key region"},
        {"async stray exception", "mods_ensure", {{"region", "en"}}, false,
         {{"kind", "local"}, {"message", "Something went wrong"}}},
    };
    // The seven cases use numbers 201 to 207, apart from 100 above and 1000 to 1049 below, so the
    // counts do not mix.
    int id = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        EXPECT_TRUE(d.invoke(*t_.app, c.cmd, c.payload, answers_.reply_for(id)));
        auto [ok, answer] = answers_.wait(id);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer, c.answer);
    }
    // Many asynchronous calls at once: each answered exactly once.
    for (int i = 0; i < 50; ++i) d.invoke(*t_.app, "clips_save", nullptr, answers_.reply_for(1000 + i));
    for (int i = 0; i < 50; ++i) answers_.wait(1000 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a stray second answer
    for (int i = 0; i < 50; ++i) EXPECT_EQ(answers_.count(1000 + i), 1);
    for (int i = 201; i <= id; ++i) EXPECT_EQ(answers_.count(i), 1);
    // One successful "launch_game", one "clips_save" from the cases and fifty from the loop make
    // 52.
    EXPECT_EQ(bodies.load(), 52);
}

TEST(CommandTable, MatchesTheConfigurationAndEveryBodyIsInIt) {
    // The configuration is found from the fixtures path, two levels up and then into "config", so
    // moving either directory breaks this test.
    std::ifstream in(std::filesystem::path(KORVI_TEST_FIXTURES).parent_path().parent_path() / "config" /
                     "commands.json");
    ASSERT_TRUE(in);
    json cfg = json::parse(in);
    auto commands = bridge::all_commands();
    // The totals are fixed on purpose: adding or removing a command means changing the table, the
    // configuration and these numbers together.
    ASSERT_EQ(commands.size(), 73u);
    ASSERT_EQ(cfg["commands"].size(), 73u);
    int sync = 0;
    for (const auto& c : cfg["commands"]) {
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        const auto* info = bridge::find_command(name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mode == bridge::CommandMode::sync_, c["mode"] == "sync");
        sync += c["mode"] == "sync";
        ASSERT_EQ(info->args.size(), c["args"].size());
        // Arguments are compared by position as well as by key, so the table must list them in the
        // configuration's order.
        for (std::size_t i = 0; i < info->args.size(); ++i) {
            EXPECT_EQ(info->args[i].key, c["args"][i]["key"].get<std::string>());
            EXPECT_EQ(info->args[i].optional, c["args"][i]["optional"].get<bool>());
        }
        std::set<std::string> windows = c["windows"];
        EXPECT_EQ(bridge::is_granted(name, "main"), windows.count("main") == 1);
        EXPECT_EQ(bridge::is_granted(name, "gravlox"), windows.count("gravlox") == 1);
    }
    // Of the 73 commands 41 are synchronous, which leaves 32 asynchronous.
    EXPECT_EQ(sync, 41);

    // Every body the application registers is a command of the table (registering any other name ends
    // the process), and no name is matched loosely.
    korvi::testing::BasicTestApp<korvi::testing::NoKeyring> t({.argv = {}});
    app::App& application = *t.app;
    int registered = 0;
    for (const auto& c : commands) registered += application.dispatcher().has(c.name);
    // Asks for at least one registered body, not for all 73, so commands still without a body do
    // not fail this test.
    EXPECT_GT(registered, 0);
    EXPECT_FALSE(application.dispatcher().has("APP_INFO"));
    EXPECT_EQ(bridge::find_command("app_info "), nullptr);
    EXPECT_TRUE(bridge::is_granted("app_info", "gravlox"));
    EXPECT_FALSE(bridge::is_granted("gravlox_net_open", "main"));
    t.stop();
}
