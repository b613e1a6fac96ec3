// The connection check from the outside: korvi-drive against the loopback HTTPS stand-in, two raw TCP
// game-server fakes reached through the connect map, and scripted name lookups (--resolve). Each setup
// reaches its verdict, always with the seven checks in their order.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_runner.hpp"
#include "fakes/game_server_fake.hpp"
#include "fakes/https_server.hpp"

namespace korvi::testing {
namespace {

using nlohmann::json;

// Starts the driver program with a single connection_check request, then checks the verdict and
// the rows it prints. A scenario takes the rules from standard(), where every probe succeeds,
// changes some of them, and check() turns the result into command-line flags. Failures of the
// second control panel are made differently, through a static flag that the HTTPS route reads, so
// it has to be set before the run and cleared afterwards.
const std::string host_en = "play.korvirp.drovanel.net";
const std::string host_vc = "voice.korvirp.drovanel.net";
// Compared as a whole list in check(), so a missing, extra or moved row fails every test that runs
// the check.
const std::vector<std::string> ids = {"dns_en", "dns_vc", "web", "ucp", "vucp", "game_en", "game_vc"};

// `connect` maps "host:port" to the address really used. `resolve` maps a host to an address, to
// "none" for a failed lookup, or to "address@ms" for a late answer.
struct Probes {
    std::map<std::string, std::string> connect;
    std::map<std::string, std::string> resolve;
};

class NetcheckDrive : public ::testing::Test {
protected:
    NetcheckDrive() {
        server_.route("GET", "/legal-versions.json", ScriptedAnswer::json(R"({"tos":1})"));
        // Both control panels ask for the same path on the same server, so only the Host header
        // tells them apart and lets one fail alone.
        server_.route("GET", "/api/public/server-status", [](const LoggedRequest& r) {
            if (r.host == "ucp-vc.korvi.drovanel.net" && vucp_fails) return ScriptedAnswer::json("<html>", 500);
            return ScriptedAnswer::json(R"({"online":true})");
        });
    }

    // Begins with the HTTPS server's own map and adds the two game servers. They use different
    // ports, 30120 and 30150, and each leads to its own fake.
    Probes standard() const {
        Probes s;
        s.connect = server_.connect_map();
        s.connect[host_en + ":30120"] = game_en_.address();
        s.connect[host_vc + ":30150"] = game_vc_.address();
        s.resolve = {{host_en, "127.0.0.1"}, {host_vc, "127.0.0.1"}};
        return s;
    }

    /// Runs the check. The driver's clock runs at a tenth of real time by default, so a busy machine's
    /// slow handshakes stay far below the "slow" limits; the scripted delays are on that clock too.
    json check(const Probes& s, std::string* raw = nullptr, const char* time_scale = "0.1") {
        DriveRun run;
        run.flags = {"--ca", server_.ca_file().string(), "--time-scale", time_scale};
        // Each rule becomes two arguments, the flag and then "from=to".
        for (const auto& [from, to] : s.connect) run.flags.insert(run.flags.end(), {"--connect", from + "=" + to});
        for (const auto& [host, rule] : s.resolve) run.flags.insert(run.flags.end(), {"--resolve", host + "=" + rule});
        run.requests = {{{"id", 1}, {"window", "main"}, {"cmd", "connection_check"}, {"args", json::object()}}};
        std::vector<json> lines;
        for (const auto& line : run_drive_lines(run)) {
            // With exceptions off, a line that is not JSON becomes a discarded value instead of
            // ending the test with a throw.
            lines.push_back(json::parse(line, nullptr, false));
            // The raw line is kept because the parsed object sorts its members by name, which
            // loses the order they were sent in.
            if (raw && line.starts_with(R"({"id":1,)")) *raw = line;
        }
        json answer = answer_of(lines, 1);
        EXPECT_TRUE(answer.contains("ok")) << answer;
        // Missing parts fall back to empty values, so a failed command shows up as a wrong list of
        // ids below.
        json result = answer.value("ok", json::object());
        std::vector<std::string> got;
        for (const auto& c : result.value("checks", json::array())) got.push_back(c.value("id", ""));
        EXPECT_EQ(got, ids) << "always seven checks, in order";
        return result;
    }

    static json row(const json& result, const std::string& id) {
        for (const auto& c : result["checks"])
            if (c["id"] == id) return c;
        return nullptr;
    }

    // Static so that the route's lambda can read it without a capture. It therefore outlives a
    // single test, and each test sets it before its first run.
    static inline bool vucp_fails = false;
    HttpsServer server_;
    GameServerFake game_en_{GameServerFake::Mode::answer, GameServerFake::info_answer()};
    GameServerFake game_vc_{GameServerFake::Mode::answer, GameServerFake::info_answer()};
    // A loopback port with no listener, so connecting is refused at once rather than timing out.
    std::string closed_ = "127.0.0.1:" + std::to_string(closed_loopback_port());
};

TEST_F(NetcheckDrive, AllReachableWithTargetsAndTheGameRequest) {
    vucp_fails = false;
    std::string raw;
    json r = check(standard(), &raw);
    EXPECT_EQ(r["verdict"], "all_ok");
    // The bound tells the unit: Unix time in seconds would be about a thousand times smaller.
    EXPECT_GT(r["atMs"].get<std::uint64_t>(), 1'700'000'000'000u);
    // Lookup and web rows show only the host, while the game rows include the port.
    const std::map<std::string, std::string> targets = {
        {"dns_en", host_en}, {"dns_vc", host_vc}, {"web", "korvirp.drovanel.net"}, {"ucp", "ucp.korvirp.drovanel.net"},
        {"vucp", "ucp-vc.korvi.drovanel.net"}, {"game_en", host_en + ":30120"}, {"game_vc", host_vc + ":30150"}};
    for (const auto& [id, target] : targets) {
        SCOPED_TRACE(id);
        json c = row(r, id);
        EXPECT_EQ(c["target"], target);
        EXPECT_EQ(c["outcome"], "ok");
        EXPECT_TRUE(c["ms"].is_number());
        EXPECT_EQ(c["detail"], "");
    }
    EXPECT_TRUE(raw.starts_with(R"({"id":1,"ok":{"checks":[{"id":"dns_en","target":"play.korvirp.drovanel.net","outcome":"ok","ms":)"))
        << "members in declared order: " << raw;
    EXPECT_NE(raw.find(R"(,"detail":""}],"verdict":"all_ok","atMs":)"), std::string::npos) << raw;
    // A single request means the probe neither retries nor connects twice. The text is compared in
    // full, so a change to a header or their order fails here.
    ASSERT_EQ(game_en_.requests().size(), 1u);
    EXPECT_EQ(game_en_.requests()[0],
              "GET /info.json HTTP/1.0\r\nHost: " + host_en + ":30120\r\nUser-Agent: DVN-Launcher/0.21.2\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(server_.requests_to("/legal-versions.json").at(0).host, "korvirp.drovanel.net");
    EXPECT_EQ(server_.requests_to("/api/public/server-status").size(), 2u);
}

TEST_F(NetcheckDrive, EachFailureReachesItsVerdict) {
    struct Case {
        const char* verdict;
        // Gets a fresh copy of the standard rules, so changes do not pile up from case to case.
        std::function<void(Probes&)> change;
    };
    const std::string closed = closed_;
    // A failed lookup does not always give the same verdict: for the first game host it is "dns",
    // for the second "game_vc_down". In the same way, two refused game ports mean "game_blocked",
    // but one alone means that server is down.
    const Case cases[] = {
        {"offline",
         [&](Probes& s) {
             for (const char* h : {"korvirp.drovanel.net", "ucp.korvirp.drovanel.net", "ucp-vc.korvi.drovanel.net"})
                 s.connect[std::string(h) + ":443"] = closed;
             s.resolve = {{host_en, "none"}, {host_vc, "none"}};
         }},
        {"dns", [&](Probes& s) { s.resolve[host_en] = "none"; }},
        {"game_blocked",
         [&](Probes& s) {
             s.connect[host_en + ":30120"] = closed;
             s.connect[host_vc + ":30150"] = closed;
         }},
        {"game_en_down", [&](Probes& s) { s.connect[host_en + ":30120"] = closed; }},
        {"game_vc_down", [&](Probes& s) { s.resolve[host_vc] = "none"; }},
        {"web_only_down", [&](Probes&) { vucp_fails = true; }},
        {"slow", [&](Probes& s) { s.resolve[host_vc] = "127.0.0.1@1600"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        // Needed inside the loop, because "web_only_down" sets the flag and the "slow" case after
        // it expects both panels to answer.
        vucp_fails = false;
        Probes s = standard();
        c.change(s);
        // The slow lookup's 1.6 s are on the driver's clock; at a tenth of real time it would take 16 s, and
        // a check made slow by the machine only confirms that verdict.
        const bool slow = std::string(c.verdict) == "slow";
        json r = check(s, nullptr, slow ? "1" : "0.1");
        EXPECT_EQ(r["verdict"], c.verdict);
        if (std::string(c.verdict) == "offline") {
            EXPECT_EQ(row(r, "web")["detail"], "Could not reach the server");
            EXPECT_EQ(row(r, "dns_en")["detail"], "name not found");
            // A check that got no answer has null here and not 0, which would read as a very fast
            // one.
            EXPECT_TRUE(row(r, "dns_en")["ms"].is_null());
        }
        if (std::string(c.verdict) == "game_blocked") {
            EXPECT_EQ(row(r, "game_en")["detail"], "connect: connection refused");
            EXPECT_TRUE(row(r, "game_en")["ms"].is_null());
        }
        if (std::string(c.verdict) == "web_only_down") {
            EXPECT_EQ(row(r, "vucp")["detail"], "The server answered 500");
        }
        if (slow) {
            EXPECT_EQ(row(r, "dns_vc")["outcome"], "slow");
            // Only a lower bound, since the scripted delay is 1,600 ms and the machine can add to
            // it.
            EXPECT_GE(row(r, "dns_vc")["ms"].get<int>(), 1600);
        }
    }
    vucp_fails = false;
}

}  // namespace
}  // namespace korvi::testing
