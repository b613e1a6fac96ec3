// korvi_gui_coop_test: the arcade window with the real core and web host, the chat stand-in issuing the
// co-op ticket and the co-op server stand-in with a bot, all on loopback behind the test seams. The
// launcher window opens the arcade in classic mode; in the arcade window the player makes a lobby, the
// bot joins ready and the player starts the match. The match runs the real simulation for a few
// seconds on the server's frames, with the player's keys and shots going round through the server;
// then the server puts a bad checksum into a frame and the heads-up display must show the out-of-step
// line for the rest of the match, with no content security policy violation on the way. Last the
// arcade window is closed. The server sends only the frames the probe asks for ("__gui_test_frames"),
// each batch once the page has stepped the one before: the match advances with what the page shows,
// never faster, however few pictures a second this machine draws.
// Exit 0: every check held; 1: a check failed; 77: no display (skipped).

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/coop_server.hpp"
#include "fakes/test_support.hpp"
#include "session/session_secrets.hpp"
#include "window_rig.hpp"

int main(int argc, char** argv) {
    using namespace korvi;
    using namespace korvi::gui_test;
    namespace fs = std::filesystem;
    const fs::path here = KORVI_GUI_TEST_DIR;
    auto prepared = prepare("coop", argc, argv, here / "fixtures" / "flow-data", argc > 1 ? fs::path(argv[1]) : fs::path());
    if (!prepared) return 77;
    const TestHome& home = *prepared;
    if (config::asset_count() == 0) {
        check(false, "the interface is compiled in");
        finish(home);
    }

    const std::string ticket = "gui-coop-ticket-0123";
    testing::ChatStandIn chat;
    chat.answer_ticket(ticket);
    testing::CoopServer::Options options;
    options.bot_joins = true;
    options.bot_ready = true;
    options.tickets = {{ticket, "Ana"}};
    options.frame_allowance = 0;
    testing::CoopServer coop(options);
    const fs::path cas = home.work / "cas.pem";
    testing::write_file(cas, testing::read_file(chat.server().ca_file()) + testing::read_file(coop.ca_file()));

    Rig rig;
    shell::GtkWebHost& web = rig.web;
    rig.credentials.put(session::credential_service, session::credential_user(base::Region::en),
                        "coop-test-backend-token-0123456789");
    rig.credentials.put(session::credential_service, "session.chat", "coop-test-chat-token-0123456789");
    base::Runtime runtime(2, 4);
    app::AppOptions app_options;
    app_options.argv = {"dvn-launcher"};
    app_options.data_dir = home.data;
    app_options.test.connect = chat.server().connect_map();
    for (const auto& [from, to] : coop.connect_map()) app_options.test.connect[from] = to;
    app_options.test.extra_ca_file = cas.string();
    app_options.test.loopback_only = true;
    app::App application(rig.plat, runtime, std::move(app_options));

    std::mutex events_mutex;
    std::vector<std::string> closed_events;
    web.on_emit = [&](std::string_view target, std::string_view event, const std::string& payload) {
        if (event != "gravlox:net-closed") return;
        std::lock_guard lock(events_mutex);
        closed_events.push_back(std::string(target) + " " + payload);
    };

    Json main_report;
    Json report;
    bool window_gone = false;
    // A checksum no local copy of the match can have by chance.
    constexpr std::uint32_t bad_checksum = 0xDEADBEEFu;
    std::uint64_t frames_before_injection = 0;
    std::vector<Json> server_frames;
    rig.route_links(application);
    web.on_message = [&](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        auto parsed = base::parse_json_strict(message);
        const bool object = parsed && parsed->is_object();
        const std::string cmd = object ? parsed->value("cmd", "") : "";
        const Json args = object && (*parsed)["args"].is_object() ? (*parsed)["args"] : Json::object();
        if (cmd == "__gui_test_main") {
            main_report = args;
            reply(true, "null");
            return;
        }
        if (cmd == "__gui_test_shot") {
            const std::string name = args.value("name", "unnamed");
            WebKitWebView* arcade = titled_view("Gravlox");
            check(arcade != nullptr, "the arcade window is shown for picture " + name);
            return picture(home.shots / (name + ".png"), [name, reply = std::move(reply)](bool written, Json answer) {
                check_picture(name, written, answer);
                reply(written, "null");
            }, arcade);
        }
        if (cmd == "__gui_test_frames") {
            coop.allow_frames(args.value("upTo", std::uint64_t{0}));
            reply(true, "null");
            return;
        }
        if (cmd == "__gui_test_inject") {
            const auto codes = coop.lobby_codes();
            frames_before_injection = codes.empty() ? 0 : coop.frames_sent(codes[0]);
            coop.inject_checksum(bad_checksum);
            reply(true, Json(frames_before_injection).dump());
            return;
        }
        if (cmd == "__gui_test_report") {
            report = args;
            report["label"] = caller.label;
            // The server's frames as they stand when the walk ends, before the window and its connection go.
            if (const auto codes = coop.lobby_codes(); !codes.empty()) server_frames = coop.match_frames(codes[0]);
            reply(true, "null");
            // Closing the arcade window ends the co-op connection without an event. The run ends once the
            // server has seen the connection end (however long that takes here) and no sooner than a
            // second and a half after the close, the time an event would have to show up.
            web.post([&] {
                (void)web.window_op("gravlox", platform::WindowOp::close, nullptr);
                window_gone = !web.has_window("gravlox");
                struct Ending {
                    shell::GtkWebHost* web;
                    const testing::CoopServer* coop;
                    std::chrono::steady_clock::time_point since;
                };
                g_timeout_add(50, [](gpointer data) -> gboolean {
                    auto* e = static_cast<Ending*>(data);
                    const auto waited = std::chrono::steady_clock::now() - e->since;
                    bool closed = false;
                    for (const auto& r : e->coop->received()) closed = closed || r.closed;
                    if (waited < std::chrono::milliseconds(1500) || (!closed && waited < std::chrono::seconds(60)))
                        return G_SOURCE_CONTINUE;
                    e->web->quit(0);
                    delete e;
                    return G_SOURCE_REMOVE;
                }, new Ending{&web, &coop, std::chrono::steady_clock::now()});
            });
            return;
        }
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    web.add_init_script(read_text(here / "coop_probe.js"));
    if (auto st = app::setup(application); !st) {
        check(false, "the launcher starts", st.error().message);
        finish(home);
    }
    const bool timed_out = run_for(web, 900);

    std::printf("report: %s\nmain: %s\n", report.dump().substr(0, 4000).c_str(), main_report.dump().c_str());
    if (!report.is_object()) report = Json::object();
    check(!timed_out, "the walk ended within 900 s (the arcade may draw one picture a second)");
    check(main_report.value("first", Json(1)).is_null() && main_report.value("again", Json(1)).is_null(),
          "the launcher window opens the arcade, and opening it again answers null", main_report);
    check(report.value("label", "") == "gravlox", "the report came from the arcade window", report.value("label", Json()));
    check(report.is_object() && !report.contains("scriptError"), "the walk ran to its end", report.value("scriptError", Json()));
    check(report.value("hash", "") == "#/gravlox?mode=classic", "the window's mode script reaches the page: the arcade route opens with it",
          report.value("hash", Json()));
    check(report.value("microphone", "").rfind("refused", 0) == 0, "the arcade window's microphone request is refused",
          report.value("microphone", Json()));
    const auto codes = coop.lobby_codes();
    check(codes.size() == 1 && report.value("code", "") == codes[0], "the lobby code on screen is the server's", report.value("code", Json()));
    const Json members = report.value("members", Json::array());
    check(members.size() == 2 && members[0].get<std::string>().find("Ana") == 0 && members[1].get<std::string>().find("Bot") == 0,
          "the player and the bot are in the lobby", members);
    check(coop.hellos().size() == 1 &&
              coop.hellos()[0] == testing::CoopServer::expected_hello({{"items", Json::object()}, {"prestige", 0}, {"upgrades", Json::object()}}, ticket),
          "the hello carries the ticket and the profile's setup", coop.hellos());
    check(!coop.frames_of("start").empty(), "the start reached the server");

    // The match on the server's frames: the page stepped every frame the core relayed, and those are
    // the server's own frames in order.
    const auto count = [&](const char* key) {
        const Json v = report.value(key, Json());
        return v.is_number() ? v.get<long long>() : -1LL;
    };
    const auto words = [&](const char* key) {
        const Json v = report.value(key, Json());
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const long long start_tick = count("startTick"), stepped = count("stepped"), relayed = count("relayed");
    check(start_tick >= 0 && stepped - start_tick >= 180, "the match ran for seconds on the server's frames",
          Json{{"startTick", start_tick}, {"stepped", stepped}});
    check(relayed > 0 && stepped >= relayed && static_cast<long long>(server_frames.size()) >= relayed,
          "the page stepped every frame relayed to it, and the server sent them all",
          Json{{"stepped", stepped}, {"relayed", relayed}, {"server", server_frames.size()}});
    {
        std::uint32_t h = 0x811c9dc5u;
        for (long long i = 0; i < relayed && i < static_cast<long long>(server_frames.size()); ++i) {
            for (unsigned char c : server_frames[static_cast<std::size_t>(i)].dump() + "\n") {
                h ^= c;
                h *= 0x01000193u;
            }
        }
        check(report.value("gaps", -1) == 0 && report.value("digest", Json()) == Json(h),
              "the frames the page received are the server's, in order and without a gap",
              Json{{"page", report.value("digest", Json())}, {"server", h}, {"gaps", report.value("gaps", Json())}});
    }
    check(report.value("entries", Json()) == Json{{"2", relayed}}, "every frame holds an entry for the player and the bot",
          report.value("entries", Json()));
    check(report.value("ownMoves", 0) > 0 && report.value("ownShots", 0) > 0 && report.value("botInputs", -1) == 0,
          "the player's keys and shots came back in the frames; the bot stood idle",
          Json{{"moves", report.value("ownMoves", Json())}, {"shots", report.value("ownShots", Json())},
               {"bot", report.value("botInputs", Json())}});
    bool clean_before = true;
    for (const auto& sample : report.value("samples", Json::array()))
        clean_before = clean_before && sample.dump().find("out of step") == std::string::npos;
    check(clean_before, "no out-of-step line before any checksum", report.value("samples", Json()));

    // The bad checksum: one frame carried it, the page found it on that very frame and said so once,
    // and the line stays while the match runs on.
    const auto injected = coop.injected();
    check(injected.size() == 1 && injected[0].checksum == bad_checksum && injected[0].frame >= frames_before_injection,
          "the server put the bad checksum into one frame", injected.size());
    const auto drifts = coop.frames_of("drift");
    if (!injected.empty()) {
        const Json d = drifts.empty() ? Json() : drifts[0].frame;
        check(drifts.size() == 1 && d.value("k", Json()) == Json(injected[0].frame) && d.value("server", Json()) == Json(bad_checksum) &&
                  d.value("mine", Json()).is_number_unsigned() && d["mine"] != Json(bad_checksum),
              "the page reports the mismatch once, on the frame that carried it", d);
        check(count("driftTick") > static_cast<long long>(injected[0].frame),
              "the line shows once the page has stepped that frame", report.value("driftTick", Json()));
    }
    const std::string out_of_step = "Your game is out of step with the server. Leave and rejoin the lobby if things look wrong.";
    check(words("driftLine") == out_of_step, "the heads-up display shows the out-of-step line", report.value("driftLine", Json()));
    check(words("laterLine") == out_of_step && report.value("laterBad", Json(false)) == Json(true) &&
              count("driftTick") > 0 && count("laterTick") >= count("driftTick") + 180,
          "three seconds of frames on, the line is still shown",
          Json{{"line", report.value("laterLine", Json())}, {"driftTick", report.value("driftTick", Json())},
               {"laterTick", report.value("laterTick", Json())}});
    check(report.value("violations", Json(1)) == Json::array(), "no content security policy violation in the arcade window",
          report.value("violations", Json()));
    bool closed = false;
    for (const auto& r : coop.received()) closed = closed || r.closed;
    check(window_gone && closed, "closing the arcade window ends the connection");
    {
        std::lock_guard lock(events_mutex);
        check(closed_events.empty(), "no gravlox:net-closed for a connection the launcher ended", closed_events);
    }
    check(report.value("pageErrors", Json::array()).empty(), "no uncaught page error", report.value("pageErrors", Json()));
    runtime.stop();
    finish(home);
}
