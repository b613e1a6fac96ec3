// The chat request command from the outside: korvi-drive with the test keyring, pointed at the chat
// service stand-in with --connect and --ca. A chat token seeded in the keyring is the session; allowed
// requests arrive with the launcher's headers and every refused one answers its sentence without ever
// reaching the service.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "chat/chat_sign_in.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::ChatStandIn;
using korvi::testing::keyring_lookup;
using korvi::testing::test_keyring_ready;
using korvi::testing::ScriptedAnswer;

constexpr const char* chat_token = "drive_chat_token_0123456789";

// Puts routeId and params beside whatever the caller passed in extra, such as query or body, so
// args ends up as one flat object. A routeId or params key already in extra would be overwritten.
json call(int id, std::string route, json params, json extra = json::object()) {
    extra["routeId"] = std::move(route);
    extra["params"] = std::move(params);
    return {{"id", id}, {"window", "main"}, {"cmd", "korvichat_request"}, {"args", std::move(extra)}};
}

// The pointer refers into the vector passed in, so it holds while that vector is unchanged; null
// means no line had the id. Lines without an id are skipped first, because operator[] on a const
// json needs the key to exist.
const json* chat_line_of(const std::vector<json>& lines, int id) {
    for (const auto& l : lines)
        if (l.contains("id") && l["id"] == id) return &l;
    return nullptr;
}

// The whole error object of a local refusal. The tests compare with equality, so an answer that
// also carried a status or a code would fail.
json invalid(const char* message) { return {{"kind", "invalid"}, {"message", message}}; }

TEST(ChatDrive, RequestsCarryTheHeadersAndRefusalsNeverLeave) {
    if (!test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    // printf '%s' adds no newline, so the stored secret is exactly the token and the bearer
    // comparison further down can be exact.
    const std::string seed = std::string("printf '%s' '") + chat_token +
                             "' | secret-tool store --label=chat service net.drovanel.launcher user session.chat";
    ASSERT_EQ(std::system(seed.c_str()), 0);
    // A backend session keeps the saved chat session: without one the session keeper signs out of the
    // chat. The portal is not reachable here, so the keeper's attestation finds nothing to send.
    ASSERT_EQ(std::system("printf '%s' 'en_backend_token_0123456789' | secret-tool store --label=en service "
                          "net.drovanel.launcher user session.en"),
              0);

    ChatStandIn chat;
    // The pin_code field is there to be removed: the answer expected for request 1 holds the id
    // alone.
    chat.answer_json("GET", "/v1/channels/42/messages", json::array({{{"id", "7"}, {"pin_code", "1"}}}));
    chat.answer_json("GET", "/v1/health", {{"ok", true}});
    // The error has a code but no message, so the sentence in the answer has to come from the
    // launcher. Retry-After counts seconds, and 12 of them come back as retryAfterMs 12000.
    ScriptedAnswer limited = ScriptedAnswer::json(R"({"error":{"code":"slow_down"}})", 429);
    limited.headers.emplace_back("Retry-After", "12");
    chat.answer("POST", "/v1/channels/42/read", limited);

    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);
    const std::string long_value(201, 'x');
    json nine = json::object();
    // Nine keys, two of which request 1 also uses. Request 14 expects the sentence about the
    // number of parameters, not the one about an unknown name that request 15 gets.
    for (const char* k : {"after", "around", "before", "limit", "a", "b", "c", "d", "e"}) nine[k] = "1";
    // Ids 1 to 3 are the allowed requests and those from 10 on are refused. Some pairs differ in
    // one detail: 21 is request 3 with the id as the number 9 instead of the string "9", and 19 is
    // request 2 with an empty object as body, which still counts as a body.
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
    // dump() without an indent writes no line breaks and escapes those inside strings, so each
    // request takes exactly one line of the input.
    std::string lines;
    for (const auto& r : requests) lines += r.dump() + "\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it as input.
    std::ofstream(work / "in.jsonl") << lines;

    std::string cmd = std::string("'") + KORVI_BIN_DIR + "/korvi-drive' --keyring --data-dir '" + data.string() +
                      "' --ca '" + chat.server().ca_file().string() + "'";
    for (const auto& [from, to] : chat.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
    cmd += " < '" + (work / "in.jsonl").string() + "' > '" + (work / "out.jsonl").string() + "' 2>/dev/null";
    // The result is kept and checked after the two clear commands: a failing ASSERT returns from
    // the test at once and would leave the seeded sessions in the keyring. std::system waits for
    // the shell, so out.jsonl is complete when it is read.
    const int rc = std::system(cmd.c_str());
    (void)std::system("secret-tool clear service net.drovanel.launcher user session.chat >/dev/null 2>&1");
    (void)std::system("secret-tool clear service net.drovanel.launcher user session.en >/dev/null 2>&1");
    ASSERT_EQ(rc, 0) << cmd;

    std::vector<json> out;
    std::istringstream text(korvi::testing::read_file(work / "out.jsonl"));
    // json::parse throws on a line that is not JSON, so stray text on standard output fails the
    // test.
    for (std::string line; std::getline(text, line);) out.push_back(json::parse(line));

    ASSERT_TRUE(chat_line_of(out, 1));
    EXPECT_EQ((*chat_line_of(out, 1))["ok"], json::parse(R"([{"id":"7"}])"));
    EXPECT_EQ((*chat_line_of(out, 2))["ok"], json({{"ok", true}}));
    EXPECT_EQ((*chat_line_of(out, 3))["err"],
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
        const json* l = chat_line_of(out, id);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_TRUE(l) << id;
        EXPECT_EQ((*l)["err"], expected) << id;
    }

    // Only the three allowed requests reached the service; they may arrive in any order. (The chat
    // gateway's websocket upgrades go to the same host and are not requests of this command.)
    std::size_t relayed = 0;
    // The comparison adds 1 for a request to another path and 0 for a gateway upgrade.
    for (const auto& r : chat.requests()) relayed += r.path != "/v1/gateway";
    ASSERT_EQ(relayed, 3u) << chat.printable_log();
    const std::string client = "launcher/" + std::string(korvi::config::app_version);
    auto list = chat.requests_to("/v1/channels/42/messages");
    ASSERT_EQ(list.size(), 1u);
    // The request named limit first, but json objects keep their keys sorted, so before=1234 comes
    // ahead of limit=50.
    EXPECT_EQ(list[0].target, "/v1/channels/42/messages?before=1234&limit=50");
    EXPECT_EQ(list[0].headers["accept"], "application/json");
    EXPECT_EQ(list[0].headers["x-korvi-client"], client);
    EXPECT_EQ(ChatStandIn::bearer_of(list[0]), std::string(chat_token));
    auto health = chat.requests_to("/v1/health");
    ASSERT_EQ(health.size(), 1u);
    // A chat token was available during this run, so its absence here shows that the route decides
    // whether the token is sent.
    EXPECT_EQ(health[0].headers.count("authorization"), 0u);
    EXPECT_EQ(health[0].headers["x-korvi-client"], client);
    auto read = chat.requests_to("/v1/channels/42/read");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].body, R"({"message_id":"9"})");
    EXPECT_EQ(read[0].headers["content-type"], "application/json");
}

bool eventually(const std::function<bool()>& done) { return korvi::testing::wait_for(done); }

// With exceptions turned off, a missing or half-written file gives a discarded value instead of
// throwing. contains() is false on such a value, so a wait for a key simply tries again.
json read_json(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in, nullptr, false);
}

// Sign-in at start, a refused token repaired once, an upload, a link round trip, a dropped region and
// the last sign-out, all from the outside: korvi-drive with the test keyring between the portal and
// chat stand-ins.
TEST(ChatDrive, SignInKeeperUploadAndLinkStoryBlackBox) {
    using korvi::base::Region;
    using korvi::testing::PortalStandIn;
    if (!test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    // The proofs differ by region and the tokens by sign-in, so a request body or bearer shows
    // which region or which sign-in it came from.
    const std::string en_proof = "enenenen.payload_en.signature-en", bs_proof = "bsbsbsbs.payload_bs.signature-bs";
    const std::string first = "drive_chat_first_0123456789", second = "drive_chat_second_0123456789";
    for (const char* region : {"en", "bs"}) {
        const std::string seed = std::string("printf '%s' '") + region +
                                 "_backend_token_0123456789' | secret-tool store --label=b service "
                                 "net.drovanel.launcher user session." + region;
        ASSERT_EQ(std::system(seed.c_str()), 0);
    }

    PortalStandIn portal;
    portal.answer(Region::en, "POST", "/api/launcher/chat-assertion", ScriptedAnswer::json(json({{"assertion", en_proof}}).dump()));
    portal.answer(Region::bs, "POST", "/api/launcher/chat-assertion", ScriptedAnswer::json(json({{"assertion", bs_proof}}).dump()));
    portal.answer_json("POST", "/api/launcher/logout", {{"ok", true}});

    ChatStandIn chat;
    // Atomic because the route handler counts while the test thread is waiting on the drive, and
    // the test thread reads the count later.
    std::atomic<int> creates{0};
    chat.server().route("POST", "/v1/session", [&](const korvi::testing::LoggedRequest&) {
        // The increment returns the old value: the first sign-in sees 0 and gets the first token,
        // while later ones see 1 or more and get the second.
        const bool again = creates++ > 0;
        return ScriptedAnswer::json(json({{"token", again ? second : first},
                                          {"expires_at", "2030-01-02T03:04:05Z"},
                                          {"links", {{{"region", "en"}, {"username", "ana"}}}},
                                          {"user", {{"id", "77"}}}})
                                        .dump());
    });
    chat.answer_json("POST", "/v1/session/attest", {{"links", {{{"region", "en"}, {"username", "ana"}}}}});
    chat.answer("POST", "/v1/session/logout", ScriptedAnswer{204, {}, "", {}, false, false});
    // Refuses the first token and accepts other bearers, so users.me.get can succeed only after
    // the token has been replaced.
    chat.server().route("GET", "/v1/users/@me", [&](const korvi::testing::LoggedRequest& r) {
        if (ChatStandIn::bearer_of(r) == first) return ScriptedAnswer::json(R"({"error":{"code":"expired"}})", 401);
        return ScriptedAnswer::json(R"({"id":"77"})");
    });
    chat.answer_json("POST", "/v1/uploads", {{"file", {{"id", "5"}}}}, 201);
    chat.answer_json("POST", "/v1/links/challenge", {{"challenge_id", "challenge_0123456789"}});
    chat.answer_json("POST", "/v1/links/complete", {{"preview", {{"region", "bs"}}}});
    chat.answer_json("POST", "/v1/links/confirm",
                     {{"links", {{{"region", "en"}, {"username", "ana"}}, {{"region", "bs"}, {"username", "ana"}}}}});

    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);
    {
        std::ofstream bundle(work / "ca.pem");
        for (const auto* f : {&portal.server().ca_file(), &chat.server().ca_file()}) bundle << std::ifstream(*f).rdbuf() << "\n";
    }
    std::vector<std::string> args = {"--keyring", "--data-dir", data.string(), "--ca", (work / "ca.pem").string()};
    for (auto* server : {&portal.server(), &chat.server()})
        for (const auto& [from, to] : server->connect_map()) {
            args.push_back("--connect");
            args.push_back(from + "=" + to);
        }
    korvi::testing::DriveProcess drive(args);

    // The keeper signs in at start: en then bs, the proofs in that order and the hash of the install id.
    // The token reaches the keyring before its expiry reaches the chat file, so both are waited for.
    ASSERT_TRUE(eventually([&] { return keyring_lookup("session.chat") == first; })) << chat.printable_log();
    ASSERT_TRUE(eventually([&] { return read_json(data / "korvichat.json").contains("expiresAt"); }));
    auto asked = portal.requests_to("/api/launcher/chat-assertion");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(PortalStandIn::region_of(asked[0]), Region::en);
    EXPECT_EQ(PortalStandIn::region_of(asked[1]), Region::bs);
    // The data directory was empty at the start, so this install_id was made during the run. The
    // sign-in body must hold its SHA-256 hex and, by exact comparison, nothing that reveals the id
    // itself.
    const json prefs = read_json(data / "prefs.json");
    ASSERT_TRUE(prefs["install_id"].is_string()) << prefs;
    auto sign_ins = chat.requests_to("/v1/session");
    ASSERT_EQ(sign_ins.size(), 1u);
    EXPECT_EQ(json::parse(sign_ins[0].body),
              json({{"assertions", {en_proof, bs_proof}},
                    {"install_hash", korvi::chat::sha256_hex(prefs["install_id"].get<std::string>())}}));
    // 2030-01-02T03:04:05Z in milliseconds: 1,893,456,000 s for the start of 2030, plus 86,400 for
    // one day and 11,045 for 03:04:05, times 1000.
    EXPECT_EQ(read_json(data / "korvichat.json")["expiresAt"], 1'893'553'445'000u);

    // A refused token is repaired once: dropped, a new sign-in, the request sent again (the chat service
    // already refused the old token, so it is not logged out).
    json me = drive.call("korvichat_request", {{"routeId", "users.me.get"}, {"params", json::array()}});
    EXPECT_EQ(me["ok"], json({{"id", "77"}})) << me;
    // One sign-in at start and one for the repair. A third would mean the repair ran more than
    // once.
    EXPECT_EQ(creates.load(), 2);
    EXPECT_EQ(keyring_lookup("session.chat"), second);

    // An upload under a cleaned name.
    json uploaded = drive.call("korvichat_upload", {{"name", "C:\\Users\\ana\\raid: notes?.log"},
                                                    {"data", "aGVsbG8gcmFpZAo="}, {"purpose", "attachment"}});
    EXPECT_EQ(uploaded["ok"], json({{"file", {{"id", "5"}}}})) << uploaded;
    // at(0) throws when no upload arrived, which fails the test here. The file is the second part
    // of the form, hence index 1 below.
    auto form = ChatStandIn::multipart_parts(chat.requests_to("/v1/uploads").at(0));
    ASSERT_TRUE(form);
    ASSERT_EQ(form->size(), 2u);
    EXPECT_EQ((*form)[1].file_name, std::string("raid notes.log"));

    // A link round trip.
    json started = drive.call("korvichat_link_start", {{"region", "bs"}});
    // One command joins two service answers: the challenge_id from /v1/links/challenge and the
    // preview from /v1/links/complete.
    EXPECT_EQ(started["ok"], json({{"challenge_id", "challenge_0123456789"}, {"preview", {{"region", "bs"}}}})) << started;
    json confirmed = drive.call("korvichat_link_confirm", {{"challengeId", "challenge_0123456789"}});
    EXPECT_EQ(confirmed["ok"]["links"].size(), 2u) << confirmed;

    // bs signs out: the next attestation reports it refused.
    EXPECT_TRUE(drive.call("api_logout", {{"region", "bs"}}).contains("ok"));
    // Looks through all attestations so far on each try, because one sent before the sign-out has
    // no refused list.
    auto refused_sent = [&] {
        for (const auto& r : chat.requests_to("/v1/session/attest"))
            if (json::parse(r.body).contains("refused")) return true;
        return false;
    };
    ASSERT_TRUE(eventually(refused_sent)) << chat.printable_log();
    for (const auto& r : chat.requests_to("/v1/session/attest")) {
        const json body = json::parse(r.body);
        if (body.contains("refused")) {
            EXPECT_EQ(body, json({{"assertions", {en_proof}}, {"refused", {{{"region", "bs"}, {"status", 401}}}}}));
        }
    }

    // The last region signs out: session.logout with the saved token and nothing left behind.
    EXPECT_TRUE(drive.call("api_logout", {{"region", "en"}}).contains("ok"));
    ASSERT_TRUE(eventually([&] { return chat.requests_to("/v1/session/logout").size() == 1; })) << chat.printable_log();
    // The logout must carry the token from the repair. The first one was already refused by the
    // service.
    EXPECT_EQ(ChatStandIn::bearer_of(chat.requests_to("/v1/session/logout")[0]), second);
    ASSERT_TRUE(eventually([&] { return !read_json(data / "korvichat.json").contains("expiresAt"); }));
    // Read once without waiting, so the check relies on the keyring entry being gone by the time
    // the expiry has left the chat file.
    EXPECT_EQ(keyring_lookup("session.chat"), "");
    EXPECT_EQ(drive.finish(), 0);

    const std::string log = chat.printable_log();
    // Covers both proofs and both tokens, since this log is printed whenever one of the waits
    // above fails.
    for (const std::string& secret : {en_proof, bs_proof, first, second})
        EXPECT_EQ(log.find(secret), std::string::npos) << "the stand-in's log masks every secret";
}

}  // namespace
