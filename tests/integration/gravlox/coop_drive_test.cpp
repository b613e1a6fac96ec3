// The arcade window and the co-op relay from the outside: korvi-drive with the test keyring (a saved
// chat session) and a faster clock, the chat stand-in answering the co-op ticket and the co-op server
// stand-in, both reached through --connect and --ca.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/coop_server.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::ChatStandIn;
using korvi::testing::CoopServer;
using korvi::testing::DriveProcess;
using korvi::testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr const char* coop_chat_token = "coop_chat_token_0123456789";
constexpr const char* ticket = "coop-ticket-secret-4242";
constexpr int time_scale = 5;

/// A driver run with its lines kept: calls from either window, and waits for events.
struct DriveRunLog {
    DriveProcess drive;
    std::vector<json> lines;
    int next = 1000;

    explicit DriveRunLog(std::vector<std::string> args) : drive(std::move(args)) {}

    json call(const std::string& window, const std::string& cmd, json args = json::object()) {
        return answer_to(send(window, cmd, std::move(args)));
    }
    /// Sends a call without waiting for its answer; its id.
    int send(const std::string& window, const std::string& cmd, json args = json::object()) {
        const int id = ++next;
        drive.send({{"id", id}, {"window", window}, {"cmd", cmd}, {"args", std::move(args)}});
        return id;
    }
    /// The answer to call `id`, among the lines kept or as it arrives; null when the driver went silent.
    json answer_to(int id) {
        const auto is_answer = [id](const json& l) { return l.contains("id") && l["id"] == id; };
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (is_answer(*it)) return *it;
        while (auto line = drive.next_line(60s)) {
            lines.push_back(*line);
            if (is_answer(*line)) return *line;
        }
        return nullptr;
    }
    json arcade(const std::string& cmd, json args = json::object()) { return call("gravlox", cmd, std::move(args)); }

    bool await(const std::function<bool(const json&)>& match, std::chrono::milliseconds limit = 60s) {
        for (const auto& l : lines)
            if (match(l)) return true;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto line = drive.next_line(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
            if (!line) return false;
            lines.push_back(*line);
            if (match(*line)) return true;
        }
        return false;
    }
    /// Reads what the driver prints during `d` of real time.
    void drain(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) {
            auto line = drive.next_line(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
            if (!line) return;
            lines.push_back(*line);
        }
    }
    int count(const std::function<bool(const json&)>& match) const {
        int n = 0;
        for (const auto& l : lines) n += match(l) ? 1 : 0;
        return n;
    }
};

bool is_closed_event(const json& l) { return l.value("event", "") == "gravlox:net-closed"; }
bool is_net_event(const json& l) { return l.value("event", "") == "gravlox:net"; }

json err(const char* kind, const char* message) { return {{"kind", kind}, {"message", message}}; }

std::vector<std::string> flags(const korvi::testing::TmpDir& work, const std::vector<std::map<std::string, std::string>>& maps,
                               const std::string& ca, bool keyring, double scale = time_scale) {
    std::filesystem::create_directories(work / "data");
    std::vector<std::string> args = {"--data-dir", (work / "data").string(), "--time-scale", std::to_string(scale)};
    if (keyring) args.push_back("--keyring");
    if (!ca.empty()) {
        args.push_back("--ca");
        args.push_back(ca);
    }
    for (const auto& map : maps)
        for (const auto& [from, to] : map) {
            args.push_back("--connect");
            args.push_back(from + "=" + to);
        }
    return args;
}

/// One PEM file trusting both stand-ins' CAs.
std::string both_cas(const korvi::testing::TmpDir& work, ChatStandIn& chat, const CoopServer& coop) {
    const auto path = work / "cas.pem";
    korvi::testing::write_file(path, korvi::testing::read_file(chat.server().ca_file()) + korvi::testing::read_file(coop.ca_file()));
    return path.string();
}

std::size_t hellos_in(const std::vector<CoopServer::Received>& log) {
    std::size_t n = 0;
    for (const auto& r : log) n += r.frame.is_object() && r.frame.value("t", "") == "hello" ? 1 : 0;
    return n;
}

/// Waits until a connection after the first `before` has said hello with `setup`, and gives its number
/// (0 when none did). The launcher answers an open before its connection is up, so a test that acts on
/// the server's newest connection waits for its hello first.
int greeted_after(const CoopServer& coop, int before, const json& setup) {
    int greeted = 0;
    coop.wait_until([&](const auto& log) {
        for (const auto& r : log)
            if (r.connection > before && r.frame.is_object() && r.frame.value("t", "") == "hello" &&
                r.frame.value("setup", json()) == setup) {
                greeted = r.connection;
                return true;
            }
        return false;
    });
    return greeted;
}

bool server_saw_close(const CoopServer& coop, int connection) {
    return coop.wait_until([connection](const auto& log) {
        for (const auto& r : log)
            if (r.connection == connection && r.closed) return true;
        return false;
    });
}

TEST(CoopDrive, WindowOpensOnceKeepsItsModeAndIsGrantedApart) {
    korvi::testing::TmpDir work;
    DriveRunLog run(flags(work, {}, "", false));
    auto is_window = [](const json& l, bool visible) {
        return l.contains("window") && l["window"].value("label", "") == "gravlox" && l["window"].value("visible", !visible) == visible;
    };

    EXPECT_EQ(run.call("main", "gravlox_window", {{"mode", "classic"}}), json({{"id", 1001}, {"ok", nullptr}}));
    EXPECT_EQ(run.count([&](const json& l) { return is_window(l, true); }), 1);
    // An open window is brought back with its first mode; no second window is built.
    EXPECT_EQ(run.call("main", "gravlox_window", {{"mode", "hardcore"}})["ok"], nullptr);
    EXPECT_EQ(run.call("main", "gravlox_window", {{"mode", nullptr}})["ok"], nullptr);
    EXPECT_EQ(run.count([&](const json& l) { return is_window(l, true); }), 1);

    // A mode that is not text is the dispatcher's refusal; the arcade window cannot open itself, the
    // launcher window cannot reach the relay, the arcade window cannot launch the game.
    EXPECT_TRUE(run.call("main", "gravlox_window", {{"mode", 3}}).contains("err"));
    EXPECT_EQ(run.arcade("gravlox_window", {{"mode", "classic"}})["err"], "Command gravlox_window not allowed by ACL");
    EXPECT_EQ(run.call("main", "gravlox_net_send", {{"text", R"({"t":"ping"})"}})["err"],
              "Command gravlox_net_send not allowed by ACL");
    EXPECT_EQ(run.arcade("launch_game", {{"region", "en"}})["err"], "Command launch_game not allowed by ACL");
    EXPECT_TRUE(run.arcade("get_prefs").contains("ok"));

    // Closing it ends it; the next call builds a fresh one.
    EXPECT_EQ(run.arcade("plugin:window|close")["ok"], nullptr);
    EXPECT_TRUE(run.await([&](const json& l) { return is_window(l, false); }));
    EXPECT_EQ(run.arcade("gravlox_net_close")["ok"], nullptr);  // nothing open: still null
    EXPECT_EQ(run.call("main", "gravlox_window", json::object())["ok"], nullptr);
    EXPECT_EQ(run.count([&](const json& l) { return is_window(l, true); }), 2);
    EXPECT_EQ(run.drive.finish(), 0);
}

TEST(CoopDrive, OpensWithTheSortedHelloRelaysBothWaysAndReportsServerEndings) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(coop_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);
    ChatStandIn chat;
    chat.answer_ticket(ticket);
    CoopServer coop;
    korvi::testing::TmpDir work;
    DriveRunLog run(flags(work, {chat.server().connect_map(), coop.connect_map()}, both_cas(work, chat, coop), true));

    // Before any connection, and setups that are refused.
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", R"({"t":"ping","at":1})"}})["err"], err("local", "Not connected to co-op"));
    const json bad_setup = err("invalid", "The arcade setup is not valid");
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", json::array({1})}})["err"], bad_setup);
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", "x"}})["err"], bad_setup);
    json big = {{"p", std::string(4089, 'x')}};
    ASSERT_EQ(big.dump().size(), 4097u);
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", big}})["err"], bad_setup);
    EXPECT_TRUE(chat.requests_to(ChatStandIn::ticket_path).empty()) << "a refused setup asks for no ticket";

    // The first connection: the exact hello, the path and the User-Agent; the ticket request carries
    // the chat session.
    const json setup = json::parse(R"({"b":1,"a":{"d":[1,{"z":0,"y":1}],"c":"é"}})");
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    ASSERT_TRUE(coop.wait_until([](const auto& log) { return hellos_in(log) == 1; }));
    ASSERT_EQ(coop.hellos().size(), 1u);
    EXPECT_EQ(coop.hellos()[0], std::string(R"({"setup":{"a":{"c":"é","d":[1,{"y":1,"z":0}]},"b":1},"t":"hello","ticket":")") +
                                    ticket + R"(","v":1})");
    EXPECT_EQ(coop.upgrades()[0].target, "/v1/play");
    EXPECT_EQ(coop.upgrades()[0].headers.at("user-agent"),
              "Korvi-Launcher/" + std::string(korvi::config::app_version) + " (linux)");
    const auto ticket_requests = chat.requests_to(ChatStandIn::ticket_path);
    ASSERT_EQ(ticket_requests.size(), 1u);
    EXPECT_EQ(ticket_requests[0].method, "POST");
    EXPECT_EQ(ChatStandIn::bearer_of(ticket_requests[0]), std::optional<std::string>(coop_chat_token));

    // Sending: refusals, then a frame queued exactly as written, and the server's answer coming back
    // unchanged to the arcade window only.
    const json not_frame = err("invalid", "not a co-op message");
    for (const std::string text : {R"({"t":"hello"})", R"({"t":1})", "[1]", "not json", R"({"at":1})"})
        EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", text}})["err"], not_frame) << text;
    const std::string filler_head = R"({"t":"x","p":")";
    const std::string exact(filler_head + std::string(16384 - filler_head.size() - 2, 'a') + "\"}");
    ASSERT_EQ(exact.size(), 16384u);
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", exact}})["ok"], nullptr);
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", exact + " "}})["err"], not_frame);
    // A refused setup leaves the connection running.
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", big}})["err"], bad_setup);
    const std::string ping = R"({ "t" : "ping",  "at": 12.5 })";
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", ping}})["ok"], nullptr);
    ASSERT_TRUE(coop.wait_until([&](const auto& log) {
        for (const auto& r : log)
            if (r.text == ping) return true;
        return false;
    }));
    // The server's welcome and its pong come back as the texts it sent, to the arcade window only.
    const auto is_pong = [](const json& l) {
        return is_net_event(l) && json::parse(l["payload"].get<std::string>(), nullptr, false).value("t", "") == "pong";
    };
    ASSERT_TRUE(run.await(is_pong));
    for (const auto& l : run.lines)
        if (is_net_event(l)) {
            EXPECT_EQ(l["target"], "gravlox") << l;
        }
    for (const auto& l : run.lines)
        if (is_pong(l)) {
            EXPECT_EQ(json::parse(l["payload"].get<std::string>()), json({{"t", "pong"}, {"at", 12.5}}));
        }
    EXPECT_EQ(run.count([](const json& l) { return is_net_event(l) && l["payload"] == R"({"name":"Player 1","t":"welcome"})"; }), 1);
    // An empty ping 20 s after the hello (4 s of real time here).
    ASSERT_TRUE(coop.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.ping) return true;
        return false;
    }, 60s));
    ASSERT_TRUE(coop.send_newest(R"({"t":"odd",  "n":[1, 2]})"));
    ASSERT_TRUE(run.await([](const json& l) { return is_net_event(l) && l["payload"] == R"({"t":"odd",  "n":[1, 2]})"; }));

    // The server closes with 4001: the window hears it, the slot is empty.
    ASSERT_TRUE(coop.close_newest(4001));
    ASSERT_TRUE(run.await(is_closed_event));
    EXPECT_EQ(run.count([](const json& l) { return is_closed_event(l) && l["payload"] == 4001 && l["target"] == "gravlox"; }), 1);
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", ping}})["err"], err("local", "Not connected to co-op"));

    // A close frame without a code reads as 1000; a dropped connection as 1006.
    int before = coop.connections();
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    ASSERT_GT(greeted_after(coop, before, setup), 0);
    ASSERT_TRUE(coop.close_newest(std::nullopt));
    ASSERT_TRUE(run.await([](const json& l) { return is_closed_event(l) && l["payload"] == 1000; }));
    before = coop.connections();
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    ASSERT_GT(greeted_after(coop, before, setup), 0);
    ASSERT_TRUE(coop.drop_newest());
    ASSERT_TRUE(run.await([](const json& l) { return is_closed_event(l) && l["payload"] == 1006; }));
    EXPECT_EQ(run.count(is_closed_event), 3);

    // Two opens one after the other: the first ends without an event (whether it had reached the server
    // or not); only the second one's frames reach the window.
    before = coop.connections();
    const json second_setup = {{"second", true}};
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", second_setup}})["ok"], nullptr);
    const int second = greeted_after(coop, before, second_setup);
    ASSERT_GT(second, 0);
    for (int first = before + 1; first < second; ++first) EXPECT_TRUE(server_saw_close(coop, first)) << first;
    ASSERT_TRUE(coop.send_newest(R"({"t":"second"})"));
    ASSERT_TRUE(run.await([](const json& l) { return is_net_event(l) && l["payload"] == R"({"t":"second"})"; }));

    // Closing from the interface, and destroying the window, end the connection silently.
    EXPECT_EQ(run.arcade("gravlox_net_close")["ok"], nullptr);
    EXPECT_TRUE(server_saw_close(coop, coop.connections()));
    ASSERT_EQ(run.call("main", "gravlox_window", {{"mode", "classic"}})["ok"], nullptr);
    before = coop.connections();
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    const int in_window = greeted_after(coop, before, setup);
    ASSERT_GT(in_window, 0);
    EXPECT_EQ(run.arcade("plugin:window|close")["ok"], nullptr);
    EXPECT_TRUE(server_saw_close(coop, in_window));
    // Nothing announces an event that is not sent: a second of real time passes without one.
    run.drain(1s);
    EXPECT_EQ(run.count(is_closed_event), 3) << "no event for connections the launcher ended";

    EXPECT_EQ(run.drive.finish(), 0);
    while (auto line = run.drive.next_line(1s)) run.lines.push_back(*line);
    for (const auto& l : run.lines) EXPECT_EQ(l.dump().find(ticket), std::string::npos) << "the ticket is never shown: " << l;
}

TEST(CoopDrive, ClosingWhileOpeningStalledServersAndFailedOpens) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(coop_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);
    ChatStandIn chat;
    CoopServer::Options options;
    options.receive_buffer = 4096;
    CoopServer coop(options);
    korvi::testing::TmpDir work;
    // A quarter of real time: the queue must fill before the stalled write's 10 s run out, and on a slow
    // machine filling it takes a while (each frame is a line the driver reads).
    constexpr double slowed = 0.25;
    DriveRunLog run(flags(work, {chat.server().connect_map(), coop.connect_map()}, both_cas(work, chat, coop), true, slowed));
    const json setup = {{"upgrades", json::object()}, {"items", json::object()}, {"prestige", 0}};

    // Closing while the ticket is still on its way: the connection that opens afterwards never becomes
    // current, is closed at once and reported to nobody. The ticket's body is held back until the close
    // has been answered.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    ScriptedAnswer slow = ScriptedAnswer::json(json{{"ticket", ticket}}.dump());
    slow.pieces = {{slow.body.size(), 0ms, [closed] { return !closed->load(); }}};
    chat.answer("POST", std::string(ChatStandIn::ticket_path), slow);
    run.drive.send({{"id", 1}, {"window", "gravlox"}, {"cmd", "gravlox_net_open"}, {"args", {{"setup", setup}}}});
    // The close must come while the ticket is on its way, not before the open has begun.
    ASSERT_TRUE(korvi::testing::wait_for([&] { return !chat.requests_to(ChatStandIn::ticket_path).empty(); }));
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", R"({"t":"ping","at":1})"}})["err"], err("local", "Not connected to co-op"));
    EXPECT_EQ(run.arcade("gravlox_net_close")["ok"], nullptr);
    closed->store(true);
    ASSERT_TRUE(run.await([](const json& l) { return l.value("id", 0) == 1; }));
    for (const auto& l : run.lines)
        if (l.value("id", 0) == 1) {
            EXPECT_EQ(l["err"], err("local", "Not connected to co-op")) << l;
        }
    EXPECT_TRUE(server_saw_close(coop, 1));
    EXPECT_EQ(run.arcade("gravlox_net_send", {{"text", R"({"t":"ping","at":1})"}})["err"], err("local", "Not connected to co-op"));

    // A server that stops reading: the queue fills, a send answers busy, and the late write ends the
    // connection as 1006.
    chat.answer_ticket(ticket);
    ASSERT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    // The connection closed while opening never sent a hello.
    ASSERT_TRUE(coop.wait_until([](const auto& log) { return hellos_in(log) == 1; }));
    ASSERT_TRUE(coop.stop_reading_newest());
    const std::string head = R"({"t":"in","p":")";
    const std::string frame = head + std::string(16000, 'z') + "\"}";
    // The frames go in batches, so the queue fills at the driver's own pace rather than at one round trip
    // a frame: on a slow machine the stalled write's 10 s must not run out first.
    json answer;
    for (int batch = 0; batch < 50 && !answer.contains("err"); ++batch) {
        std::vector<int> ids;
        for (int i = 0; i < 64; ++i) ids.push_back(run.send("gravlox", "gravlox_net_send", {{"text", frame}}));
        for (const int id : ids) {
            answer = run.answer_to(id);
            if (!answer.contains("ok")) break;
        }
    }
    EXPECT_EQ(answer["err"], err("local", "The co-op connection is busy"));
    // The stalled write's 10 s on the driver's clock (40 s), with room for a slow machine.
    ASSERT_TRUE(run.await([](const json& l) { return is_closed_event(l) && l["payload"] == 1006; }, 100s));

    // Tickets that are not usable, and a server whose certificate names another host.
    const json unexpected = err("invalid", "Korvi Chat sent an unexpected answer");
    for (const json& body : {json{{"ticket", 5}}, json::array(), json{{"other", "x"}}, json{{"ticket", std::string(1025, 't')}}}) {
        chat.answer_json("POST", std::string(ChatStandIn::ticket_path), body);
        EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["err"], unexpected) << body;
    }
    const int before = coop.connections();
    chat.answer_ticket(std::string(1024, 't'));
    const json largest = {{"p", std::string(4088, 'x')}};
    ASSERT_EQ(largest.dump().size(), 4096u);
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", largest}})["ok"], nullptr);
    chat.answer_ticket("");
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", setup}})["ok"], nullptr);
    ASSERT_TRUE(coop.wait_until([](const auto& log) { return hellos_in(log) == 3; }));
    EXPECT_EQ(coop.hellos()[1], CoopServer::expected_hello(largest, std::string(1024, 't')));
    EXPECT_EQ(coop.hellos()[2], CoopServer::expected_hello(setup, ""));
    EXPECT_EQ(coop.connections(), before + 2);
    chat.answer_json("POST", std::string(ChatStandIn::ticket_path), {{"error", {{"code", "unauthorized"}, {"message", "Sign in"}}}}, 403);
    const json refused = run.arcade("gravlox_net_open", {{"setup", setup}});
    EXPECT_EQ(refused["err"]["kind"], "forbidden") << refused;
    EXPECT_EQ(refused["err"]["code"], "unauthorized") << refused;
    EXPECT_EQ(run.drive.finish(), 0);
}

TEST(CoopDrive, OpenFailsWithoutAChatSessionOrAnHonestServer) {
    ChatStandIn chat;
    chat.answer_ticket(ticket);
    korvi::testing::TmpDir work;
    // The co-op host sent to the chat stand-in: its certificate names the chat host only.
    std::map<std::string, std::string> wrong_host = {
        {std::string(korvi::config::hosts::coop) + ":443", "127.0.0.1:" + std::to_string(chat.server().port())}};
    {
        DriveRunLog run(flags(work, {chat.server().connect_map(), wrong_host}, chat.server().ca_file().string(), false));
        EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", json::object()}})["err"],
                  err("session_expired", "Korvi Chat is not signed in"));
        EXPECT_EQ(run.drive.finish(), 0);
    }
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(coop_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);
    DriveRunLog run(flags(work, {chat.server().connect_map(), wrong_host}, chat.server().ca_file().string(), true));
    EXPECT_EQ(run.arcade("gravlox_net_open", {{"setup", json::object()}})["err"],
              err("offline", "The co-op server cannot be reached"));
    // Nothing listens at all.
    EXPECT_EQ(run.drive.finish(), 0);
}

}  // namespace
