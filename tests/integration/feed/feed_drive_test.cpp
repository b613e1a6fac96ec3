// The public feeds and the server status from the outside: korvi-drive against the loopback HTTPS
// stand-in of the portals and websites. Every feed reaches its exact address; each kind of broken answer
// gets its sentence and kind; refused input never leaves the machine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_runner.hpp"
#include "fakes/https_server.hpp"

namespace korvi::testing {
namespace {

using nlohmann::json;

// Builds one driver call from the main window. Feed and region go in as given, so the same helper
// also sends names the launcher has to refuse; `id` is what a test later passes to `answer_of` to
// find the answer.
json feed_call(int id, const std::string& feed, const std::string& region) {
    return {{"id", id}, {"window", "main"}, {"cmd", "public_feed"}, {"args", {{"feed", feed}, {"region", region}}}};
}

// What the feeds asked for: the updater's own check, which a slow run can reach on its timer, is not one.
std::vector<LoggedRequest> feed_requests(const HttpsServer& server) {
    // Filters on `path`, which leaves out the query that `target` keeps, and a broken or failed
    // answer still counts because the filter looks at nothing else. Tests compare the size of the
    // result to prove how many requests the calls caused.
    std::vector<LoggedRequest> out;
    for (auto& r : server.requests())
        if (r.path != "/client/update.json") out.push_back(std::move(r));
    return out;
}

// Sends back the host and target the server saw. Feeds that hand their document through unchanged
// then carry the address they reached inside their own answer, where the test can compare it.
ScriptedAnswer echo(const LoggedRequest& r) {
    return ScriptedAnswer::json(json({{"host", r.host}, {"target", r.target}}).dump());
}

TEST(FeedDrive, EachFeedReachesItsExactAddress) {
    HttpsServer server;
    // Routes are found by path alone: the events feed arrives as `/api/events/upcoming?limit=30`
    // and is still served here, with the query showing up in the echoed target.
    for (const char* path : {"/api/public/server-status", "/api/public/network-status", "/api/events/upcoming",
                             "/api/blog/published", "/api/news", "/legal-versions.json", "/rules.json",
                             "/voice/rules.json", "/cdn/vehicles/manifest.json", "/data/online.json", "/data/events.json"})
        server.route("GET", path, echo);
    // The changelog is the one feed here whose document is reshaped, so a plain echo would be
    // lost. Host and target travel in `title` and `url` instead; `toc` is extra and must be
    // dropped, and the absent `updatedAt` must come out as null.
    server.route("GET", "/api/pages/reference/changelog", [](const LoggedRequest& r) {
        return ScriptedAnswer::json(json({{"page", {{"title", r.host}, {"url", r.target}}}, {"html", "<p>"}, {"toc", 1}}).dump());
    });

    struct Case {
        const char* feed;
        const char* region;
        const char* host;
        const char* target;
    };
    // The region changes the address for some feeds only: `news` in `bs` goes to the `ucp-bs`
    // host, while `network_status` in `vc` stays on the plain `ucp` host. `rules` has all three
    // regions because `en` and `bs` share one document and `vc` has another host and path.
    const Case cases[] = {
        {"server_status", "bs", "ucp-bs.korvi.drovanel.net", "/api/public/server-status"},
        {"network_status", "vc", "ucp.korvi.drovanel.net", "/api/public/network-status"},
        {"events", "vc", "ucp-vc.korvi.drovanel.net", "/api/events/upcoming?limit=30"},
        {"blog", "en", "ucp.korvi.drovanel.net", "/api/blog/published"},
        {"news", "bs", "ucp-bs.korvi.drovanel.net", "/api/news"},
        {"legal_versions", "vc", "drovanel.net", "/legal-versions.json"},
        {"rules", "en", "drovanel.net", "/rules.json"},
        {"rules", "bs", "drovanel.net", "/rules.json"},
        {"rules", "vc", "korvirp.drovanel.net", "/voice/rules.json"},
        {"vehicle_media", "en", "drovanel.net", "/cdn/vehicles/manifest.json"},
        {"minecraft_online", "bs", "korvi.drovanel.net", "/data/online.json"},
        {"minecraft_events", "vc", "korvi.drovanel.net", "/data/events.json"},
    };
    DriveRun run{connect_flags(server.connect_map(), server.ca_file().string()), {}};
    int id = 0;
    // Ids follow the table order: the 12 cases get 1 to 12 and `patch_notes` gets 13. The checking
    // loop below counts the same way, so both loops must walk `cases` alike.
    for (const auto& c : cases) run.requests.push_back(feed_call(++id, c.feed, c.region));
    run.requests.push_back(feed_call(++id, "patch_notes", "bs"));
    const auto out = run_drive(run);

    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.feed) + " " + c.region);
        EXPECT_EQ(answer_of(out, ++id)["ok"], json({{"host", c.host}, {"target", c.target}}));
    }
    EXPECT_EQ(answer_of(out, ++id)["ok"],
              json({{"html", "<p>"}, {"title", "wiki.korvirp.drovanel.net"}, {"updatedAt", nullptr},
                    {"url", "/api/pages/reference/changelog"}}));
    const auto requests = feed_requests(server);
    // Holds for every feed at once: a plain GET that asks for JSON and carries no credentials.
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers.at("accept"), "application/json");
        EXPECT_EQ(r.headers.count("authorization"), 0u);
        EXPECT_EQ(r.method, "GET");
    }
    // 12 cases and the changelog make 13 requests. An equal count means no call was repeated, and
    // that `rules` for `en` and `bs` each made a request although the address is the same.
    EXPECT_EQ(requests.size(), std::size(cases) + 1);
}

TEST(FeedDrive, BrokenAnswersGetTheirSentencesAndRefusedNamesNeverLeave) {
    HttpsServer server;
    // One byte over 4 MiB (4,194,304). Blanks alone are not JSON either, so the expected sentence
    // about too much data also shows that the size is judged before the content.
    server.route("GET", "/api/news", ScriptedAnswer::json(std::string(4'194'305, ' ')));
    // 4,194,302 letters and two quotes make exactly 4,194,304 bytes, the largest body still
    // accepted.
    server.route("GET", "/api/blog/published", ScriptedAnswer::json("\"" + std::string(4'194'302, 'a') + "\""));
    server.route("GET", "/api/events/upcoming", ScriptedAnswer::json(""));
    // An HTML body holds no error sentence to show, so the message is made from the status number.
    // The 404 below has a JSON `error` text, and that text becomes the message.
    server.route("GET", "/data/online.json", [](const LoggedRequest&) {
        ScriptedAnswer a;
        a.status = 503;
        a.headers.emplace_back("Content-Type", "text/html");
        a.body = "<html><body>Service Unavailable</body></html>";
        return a;
    });
    server.route("GET", "/data/events.json", ScriptedAnswer::json(R"({"error":"Gone fishing"})", 404));
    server.route("GET", "/legal-versions.json", [](const LoggedRequest&) {
        ScriptedAnswer a;
        a.status = 301;
        a.headers.emplace_back("Location", "https://drovanel.net/elsewhere.json");
        return a;
    });
    // A body of `null` is valid JSON and has to pass as a successful answer, unlike the empty body
    // above.
    server.route("GET", "/cdn/vehicles/manifest.json", ScriptedAnswer::json("null"));

    DriveRun run{connect_flags(server.connect_map(), server.ca_file().string()), {}};
    // Ids 1 to 7 reach the server; 9 has an unknown feed and 10 an unknown region. No call uses id
    // 8, which does no harm because answers are looked up by id.
    run.requests = {feed_call(1, "news", "en"),           feed_call(2, "blog", "en"),
                    feed_call(3, "events", "en"),         feed_call(4, "minecraft_online", "en"),
                    feed_call(5, "minecraft_events", "en"), feed_call(6, "legal_versions", "en"),
                    feed_call(7, "vehicle_media", "en"),  feed_call(9, "weather", "en"),
                    feed_call(10, "news", "eu")};
    const auto out = run_drive(run);

    EXPECT_EQ(answer_of(out, 1)["err"], json({{"kind", "server"}, {"message", "The server sent too much data"}}));
    // Stops the test here on another type, since `get<std::string>()` below would throw.
    ASSERT_TRUE(answer_of(out, 2)["ok"].is_string()) << answer_of(out, 2);
    EXPECT_EQ(answer_of(out, 2)["ok"].get<std::string>().size(), 4'194'302u) << "exactly 4 MiB is read";
    EXPECT_EQ(answer_of(out, 3)["err"], json({{"kind", "server"}, {"message", "The server sent an unreadable answer"}}));
    EXPECT_EQ(answer_of(out, 4)["err"],
              json({{"kind", "server"}, {"message", "The server answered 503"}, {"status", 503}}));
    EXPECT_EQ(answer_of(out, 5)["err"], json({{"kind", "not_found"}, {"message", "Gone fishing"}, {"status", 404}}));
    EXPECT_EQ(answer_of(out, 6)["err"],
              json({{"kind", "server"}, {"message", "The server answered 301"}, {"status", 301}}));
    // The key is checked first because a null value alone could not tell `"ok": null` from an
    // answer without `ok`.
    EXPECT_TRUE(answer_of(out, 7).contains("ok"));
    EXPECT_TRUE(answer_of(out, 7)["ok"].is_null());
    // A refusal is a bare string, while a failed fetch gives an object with `kind` and `message`.
    EXPECT_TRUE(answer_of(out, 9)["err"].is_string()) << "an unknown feed is the channel's refusal";
    EXPECT_TRUE(answer_of(out, 10)["err"].is_string());
    EXPECT_EQ(server.requests_to("/elsewhere.json").size(), 0u) << "a redirect is never followed";
    // Seven requests for ids 1 to 7 also means that none of the failures was tried again.
    EXPECT_EQ(feed_requests(server).size(), 7u) << "refused arguments make no request";
}

TEST(FeedDrive, ASilentServerTakesTooLong) {
    HttpsServer server;
    server.route("GET", "/voice/rules.json", [](const LoggedRequest&) {
        ScriptedAnswer a;
        a.never_answer = true;
        return a;
    });
    DriveRun run{connect_flags(server.connect_map(), server.ca_file().string()), {}};
    run.flags.insert(run.flags.end(), {"--time-scale", "5"});  // the client's 20 s limit in 4 s
    run.requests = {feed_call(1, "rules", "vc")};
    const auto out = run_drive(run);
    // A timeout has the kind `offline`, not `server` as for an answer that arrived broken.
    EXPECT_EQ(answer_of(out, 1)["err"], json({{"kind", "offline"}, {"message", "The server took too long to answer"}}));
}

TEST(FeedDrive, ServerStatusAllFillsFailedRegionsWithThePlaceholder) {
    HttpsServer server;
    // All three regions ask for the same path, so the handler tells them apart by host; what is
    // left after the two failing hosts is `en`.
    server.route("GET", "/api/public/server-status", [](const LoggedRequest& r) {
        if (r.host == "ucp-bs.korvi.drovanel.net") {
            ScriptedAnswer silent;
            silent.never_answer = true;
            return silent;
        }
        if (r.host == "ucp-vc.korvi.drovanel.net") return ScriptedAnswer::json(R"({"error":"down"})", 500);
        return ScriptedAnswer::json(R"({"online":true,"players":12,"maxPlayers":128,"queue":0,"hostname":"KorviRP"})");
    });
    DriveRun run{connect_flags(server.connect_map(), server.ca_file().string()), {}};
    // The silent region's 20 s limit in 10 s: room enough for the other two to connect and answer on a
    // slow machine (at a quarter, under the sanitizers beside other tests, none had connected in time).
    run.flags.insert(run.flags.end(), {"--time-scale", "2"});
    run.requests = {{{"id", 1}, {"window", "main"}, {"cmd", "server_status_all"}, {"args", json::object()}}};
    const auto out = run_drive(run);

    // Both kinds of failure, the timeout and the 500 with its own error text, must give this same
    // document; the text "down" is not passed on.
    const json placeholder = {{"hostname", ""}, {"maxPlayers", 0}, {"online", false}, {"players", 0}, {"queue", 0}};
    EXPECT_EQ(answer_of(out, 1)["ok"],
              json({{"bs", placeholder},
                    {"en", {{"online", true}, {"players", 12}, {"maxPlayers", 128}, {"queue", 0}, {"hostname", "KorviRP"}}},
                    {"vc", placeholder}}));
    // One request for each region: a failed one is not asked again.
    EXPECT_EQ(server.requests_to("/api/public/server-status").size(), 3u);
}

}  // namespace
}  // namespace korvi::testing
