// korvi_gui_webdata_test: the wiki page and the connection check in the real launcher window. The real
// core and web host run as the product runs them, with the HTTPS stand-in for the wiki, the websites
// and the portals, two raw TCP game-server fakes and scripted name lookups behind the test seams. A
// probe script opens a wiki page, searches, follows a moved page and runs the connection check; the
// pictures go to the folder given as the first argument.
// Exit 0: every check held; 1: a check failed; 77: no display (skipped).

#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "window_rig.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "config/assets.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/game_server_fake.hpp"
#include "fakes/https_server.hpp"
#include "links/link_policy.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"
#include "session/session_secrets.hpp"

namespace {

using namespace korvi;
using namespace korvi::gui_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Routes are keyed by method and path without the query: "/api/search" also answers
// "/api/search?q=...". The titles, slugs and texts set here are the ones the checks at the end of
// main compare with, so change both together.
void script_stand_in(testing::HttpsServer& server) {
    using testing::ScriptedAnswer;
    server.route("GET", "/api/tree", ScriptedAnswer::json(R"({"tree":[{"id":1,"slug":"guides","title":"Guides","children":[)"
                                                         R"({"id":2,"slug":"guides/cars","title":"Cars"},)"
                                                         R"({"id":3,"slug":"guides/bikes","title":"Bikes"}]}]})"));
    // Every query gets the same single hit, so this answer says nothing about what was asked. The
    // query is checked at the end from the requests the server recorded.
    server.route("GET", "/api/search", [](const testing::LoggedRequest& r) {
        Json hit = {{"id", 3}, {"slug", "guides/bikes"}, {"title", "Bikes"}, {"snippet", "Two <mark>words</mark>"},
                    {"echo", r.target}};
        return ScriptedAnswer::json(Json({{"results", Json::array({hit})}}).dump());
    });
    // The onclick handler and the script element are bait: the page must show only "Wheels and
    // bikes." and keep neither of them. %T is the place for the title.
    const std::string page =
        R"({"page":{"title":"%T","slug":"guides/x","summary":"About","updatedAt":"2026-05-01T10:00:00Z","author":"Ana"},)"
        R"("breadcrumbs":[{"id":1,"slug":"guides","title":"Guides"}],"toc":[],"children":[],"related":[],)"
        R"("html":"<p onclick=\"alert(1)\">Wheels and <a href=\"/wiki/guides/bikes\">bikes</a>.</p><script>alert(2)</script>"})";
    for (const char* title : {"Cars", "Bikes"}) {
        std::string body = page;
        body.replace(body.find("%T"), 2, title);
        // The comparison needs a std::string, since two plain character pointers would be compared
        // by address. "Cars" is served at /api/pages/guides/cars, "Bikes" at
        // /api/pages/guides/bikes.
        server.route("GET", std::string("/api/pages/guides/") + (title == std::string("Cars") ? "cars" : "bikes"),
                     ScriptedAnswer::json(body));
    }
    // The new slug is in the JSON body of the 301, and no Location header is set here. The walk
    // has to end at #/wiki/guides/cars.
    server.route("GET", "/api/pages/old/cars", ScriptedAnswer::json(R"({"slug":"guides/cars"})", 301));
    server.route("GET", "/legal-versions.json", ScriptedAnswer::json(R"({"tos":{"version":1}})"));
    server.route("GET", "/api/public/server-status", ScriptedAnswer::json(R"({"online":true,"players":3})"));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path here = KORVI_GUI_TEST_DIR;
    auto prepared = prepare("webdata", argc, argv, here / "fixtures" / "flow-data", argc > 1 ? fs::path(argv[1]) : fs::path());
    if (!prepared) return 77;
    // These three are references into `prepared`, which therefore has to live until the end of
    // main.
    const TestHome& home = *prepared;
    const fs::path& data = home.data;
    const fs::path& shots = home.shots;
    if (config::asset_count() == 0) {
        check(false, "the interface is compiled in");
        finish(home);
    }

    testing::HttpsServer server;
    script_stand_in(server);
    testing::GameServerFake game_en(testing::GameServerFake::Mode::answer, testing::GameServerFake::info_answer());
    // This fake accepts the connection but answers with an SSH greeting, so the port is reachable
    // and yet no game server is there. That gives the failed game_vc row and the game_vc_down
    // verdict.
    testing::GameServerFake game_vc(testing::GameServerFake::Mode::answer, "SSH-2.0-OpenSSH_9.2\r\n");

    // Locals are destroyed in reverse order, so the application goes first, then the runtime, then
    // the rig whose platform it was given. Keep this order of declaration.
    Rig rig;
    shell::GtkWebHost& web = rig.web;
    // The session token is stored before the application is built and set up, and for the `en`
    // region only.
    rig.credentials.put(session::credential_service, session::credential_user(base::Region::en),
                        "webdata-test-session-token-0123456789");
    base::Runtime runtime(1, 4);
    app::AppOptions options;
    options.argv = {"dvn-launcher"};
    options.data_dir = data;
    options.test.connect = server.connect_map();
    options.test.connect["play.korvirp.drovanel.net:30120"] = game_en.address();
    options.test.connect["voice.korvirp.drovanel.net:30150"] = game_vc.address();
    options.test.extra_ca_file = server.ca_file().string();
    options.test.resolve = {{"play.korvirp.drovanel.net", "127.0.0.1"}, {"voice.korvirp.drovanel.net", "127.0.0.1"}};
    app::App application(rig.plat, runtime, std::move(options));

    Json report;
    rig.route_links(application);
    // Takes the page's messages and keeps two test commands for itself; the rest go to the real
    // handler. The lambda holds main's locals by reference, so it must not be called after they
    // are gone.
    web.on_message = [&](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        // A message that does not parse or is not an object gets an empty command and empty
        // arguments, so it matches no test command and reaches the real handler with its text
        // unchanged.
        auto parsed = base::parse_json_strict(message);
        const bool object = parsed && parsed->is_object();
        const std::string cmd = object ? parsed->value("cmd", "") : "";
        const Json args = object && (*parsed)["args"].is_object() ? (*parsed)["args"] : Json::object();
        if (cmd == "__gui_test_shot") {
            const std::string name = args.value("name", "unnamed");
            // The reply moves into the callback and is sent only when the picture has been written
            // or has failed, so the page's answer tells it that the attempt is over.
            return picture(shots / (name + ".png"), [name, reply = std::move(reply)](bool written, Json answer) {
                check_picture(name, written, answer);
                reply(written, "null");
            });
        }
        // The page is answered before the loop is told to quit. If this command never comes,
        // `report` stays null and the run ends by its time limit.
        if (cmd == "__gui_test_report") {
            report = args;
            reply(true, "null");
            web.quit(0);
            return;
        }
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    // The probe is registered before setup starts the launcher, because an init script takes
    // effect only on pages loaded after it was added.
    web.add_init_script(read_text(here / "webdata_probe.js"));
    if (auto st = app::setup(application); !st) {
        check(false, "the launcher starts", st.error().message);
        finish(home);
    }
    const bool timed_out = run_for(web, 150);

    std::printf("report: %s\n", report.dump().substr(0, 3000).c_str());
    check(!timed_out, "the walk ended within 150 s");
    check(report.is_object() && !report.contains("scriptError"), "the walk ran to its end", report.value("scriptError", Json()));
    check(report.value("title", "") == "Cars", "the wiki page shows its title from the stand-in");
    check(report.value("richText", "") == "Wheels and bikes.", "the page's html is shown as rich text",
          report.value("richText", Json()));
    // The default of -1 keeps a missing count from passing as zero.
    check(report.value("kept", -1) == 0, "no script or handler survives in the page");
    check(report.value("crumbs", Json()) == Json::array({"Wiki", "Guides"}), "the breadcrumbs", report.value("crumbs", Json()));
    check(report.value("rootOpen", false), "the current page's root is open in the tree");
    check(report.value("hit", "") == "Bikes", "a search shows its hit");
    check(report.value("chosen", "") == "#/wiki/guides/bikes", "choosing the hit opens its page");
    check(report.value("moved", "") == "#/wiki/guides/cars", "a moved page leads to its new slug");
    auto searches = server.requests_to("/api/search");
    // Only the last search counts, so earlier requests are allowed. The space in "two words" must
    // arrive as a plus sign.
    check(!searches.empty() && searches.back().target == "/api/search?q=two+words&limit=25",
          "the search reached the wiki as q=two+words&limit=25", searches.empty() ? Json() : Json(searches.back().target));
    check(report.value("verdict", "") == "game_vc_down", "the connection check's verdict",
          report.value("verdict", Json()));
    check(report.value("icons", Json()) == Json::array({"dns_en:ok", "dns_vc:ok", "web:ok", "ucp:ok", "vucp:ok",
                                                         "game_en:ok", "game_vc:failed"}),
          "seven rows with their outcomes", report.value("icons", Json()));
    // The line is the server's address followed by the greeting without its closing CR LF.
    check(report.value("gameVcLine", "") == "voice.korvirp.drovanel.net:30150, SSH-2.0-OpenSSH_9.2",
          "a server that is not a game server shows its first line", report.value("gameVcLine", Json()));
    // Exactly one request is expected, so a repeated check or a retry would fail here.
    check(game_en.requests().size() == 1, "the main game server got the info request");
    // A missing list counts as empty here and in the next check.
    check(report.value("violations", Json::array()).empty(), "no content security policy violation",
          report.value("violations", Json()));
    check(report.value("pageErrors", Json::array()).empty(), "no uncaught page error", report.value("pageErrors", Json()));
    finish(home);
}
