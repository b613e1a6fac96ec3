// korvi_gui_flow_test: a player's first start in the real launcher window, in English and then in
// Bosnian. The real core, the real web host and the embedded interface run as the product runs them,
// with a data folder and a home folder of the test's own, a session token in an in-memory keyring and
// every connection of the core sent to a closed loopback port (so the backend is "offline"). A probe
// script injected at document start walks the page: splash, legal acceptance, the home frame, the
// command palette, settings, the language switch through the core, then the same screens again in
// Bosnian. At each screen the probe asks this program for a picture of the web view, which is saved
// as a PNG under the folder given as the first argument.
// KORVI_FLOW_TRACE=1 prints every call, answer and served file on the standard error stream.
// Exit 0: every check held; 1: a check failed; 77: no display (skipped).

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "window_rig.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "fakes/fake_credential_store.hpp"
#include "links/link_policy.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"
#include "prefs/prefs.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace {

using namespace korvi;
using namespace korvi::gui_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// A loopback port that refuses every connection: bound, never listening, kept for the whole run.
int refusing_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// Presses one key with modifiers on the web view, as the keyboard would.
void press_key(GtkWidget* view, guint keyval, GdkModifierType mods) {
    GdkWindow* window = gtk_widget_get_window(view);
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* ev = gdk_event_new(type);
        ev->key.window = GDK_WINDOW(g_object_ref(window));
        ev->key.send_event = FALSE;
        ev->key.time = GDK_CURRENT_TIME;
        ev->key.state = mods;
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = code;
        gdk_event_set_device(ev, keyboard);
        gtk_widget_event(view, ev);
        gdk_event_free(ev);
    }
}

struct Held {
    bridge::Caller caller;
    std::string message;
    bridge::Reply reply;
};

struct Flow {
    app::App* app = nullptr;
    shell::GtkWebHost* web = nullptr;
    fs::path shots;
    bool hold_legal = true;  // the start-up's first look at the legal versions waits for the splash picture
    std::vector<Held> held;
    Json accept_answers = Json::array();
    std::vector<Json> reports;
    bool done = false;

    void release_held() {
        hold_legal = false;
        auto waiting = std::move(held);
        held.clear();
        for (auto& h : waiting) bridge::handle_ipc_message(*app, h.caller, h.message, h.reply);
    }
};

// The picture of the visible web view, saved and judged. The splash's picture lets the held start-up go on.
void take_shot(Flow& flow, const std::string& name, bridge::Reply reply) {
    picture(flow.shots / (name + ".png"), [&flow, name, reply = std::move(reply)](bool written, Json answer) {
        check_picture(name, written, answer);
        reply(written, answer.dump());
        if (name.find("splash") != std::string::npos) flow.release_held();
    });
}

void judge(const Json& r) {
    const std::string lang = r.value("lang", "?");
    std::printf("%s walk: %s\n", lang.c_str(), r.dump().substr(0, 3000).c_str());
    std::fflush(stdout);
    auto said = [&](const char* key) { return r.value(key, Json()); };
    check(!r.contains("scriptError"), lang + ": the walk ran to its end", said("scriptError"));
    check(r.value("splashShown", false), lang + ": the splash shows while the start-up loads");
    check(r.value("legalAt", "") == "#/legal", lang + ": the start-up leads to the legal page", said("legalAt"));
    check(r.value("legalTitle", "") == (lang == "en" ? "Before you start" : "Prije nego što počnete"),
          lang + ": the legal page speaks the language", said("legalTitle"));
    check(r.value("acceptDisabledWithTwo", false), lang + ": accepting waits for the third box");
    check(r.value("homeAt", "") == "#/home", lang + ": accepting offline leads on to the home frame", said("homeAt"));
    check(r.value("version", "") == std::string(config::app_version), lang + ": the home frame shows the version",
          said("version"));
    check(r.value("searchText", "") ==
              (lang == "en" ? "Search games, friends, news and the wiki" : "Pretraži igre, prijatelje, novosti i wiki"),
          lang + ": the top bar's search speaks the language", said("searchText"));
    check(r.value("paletteOpened", false), lang + ": Ctrl+K opens the command palette");
    if (lang == "en")
        check(r.value("firstItem", "") == "screen:/settings", "en: typing \"set\" puts Settings first",
              said("firstItem"));
    check(r.value("selected", "") == "screen:/settings", lang + ": the arrow keys reach Settings", said("selected"));
    check(r.value("settingsAt", "") == "#/settings" && !r.value("paletteStillOpen", true),
          lang + ": Enter opens settings and closes the palette", said("settingsAt"));
    check(r.value("settingsTitle", "") == (lang == "en" ? "Settings" : "Postavke"),
          lang + ": the settings page speaks the language", said("settingsTitle"));
    check(r.value("docLang", "") == (lang == "en" ? "en-GB" : "bs"), lang + ": the document's language",
          said("docLang"));
    if (lang == "en") {
        check(r.value("switchedTitle", "") == "Postavke" && r.value("switchedDocLang", "") == "bs",
              "the language switch shows settings in Bosnian at once", r);
        check(r.value("savedLanguage", "") == "bs", "the switch went through the core's set_prefs",
              said("savedLanguage"));
    }
    check(r.contains("violations") && r["violations"].empty(), lang + ": no content security policy violation",
          said("violations"));
    check(r.contains("pageErrors") && r["pageErrors"].empty(), lang + ": no uncaught page error",
          said("pageErrors"));
    check(r.contains("foreignRequests") && r["foreignRequests"].empty(),
          lang + ": the page loads nothing from outside its own origin", said("foreignRequests"));
    if (r.contains("consoleErrors") && !r["consoleErrors"].empty())
        std::printf("note: %s console errors: %s\n", lang.c_str(), r["consoleErrors"].dump().substr(0, 1500).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path here = KORVI_GUI_TEST_DIR;
    auto prepared = prepare("flow", argc, argv, here / "fixtures" / "flow-data", argc > 1 ? fs::path(argv[1]) : fs::path());
    if (!prepared) return 77;
    const TestHome& home = *prepared;
    const fs::path& data = home.data;
    const fs::path& shots = home.shots;
    if (config::asset_count() == 0) {
        check(false, "the interface is compiled in");
        finish(home);
    }
    const int port = refusing_port();
    if (port == 0) {
        check(false, "a refusing loopback port");
        finish(home);
    }

    Rig rig;
    shell::GtkWebHost& web = rig.web;
    rig.credentials.put(session::credential_service, session::credential_user(base::Region::en),
                        "flow-test-session-token-0123456789");
    base::Runtime runtime(1, 4);
    app::AppOptions options;
    options.argv = {"dvn-launcher"};
    options.data_dir = data;
    // Every host and port: a closed loopback port. The backend and the feeds are unreachable.
    options.test.connect[":"] = "127.0.0.1:" + std::to_string(port);
    app::App application(rig.plat, runtime, std::move(options));

    Flow flow;
    flow.app = &application;
    flow.web = &web;
    flow.shots = shots;

    rig.route_links(application);
    web.on_message = [&](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        auto parsed = base::parse_json_strict(message);
        const bool object = parsed && parsed->is_object();
        const std::string cmd = object ? parsed->value("cmd", "") : "";
        const Json args = object && (*parsed)["args"].is_object() ? (*parsed)["args"] : Json::object();
        if (getenv("KORVI_FLOW_TRACE")) {
            std::fprintf(stderr, "%lld call %s %s\n", static_cast<long long>(g_get_monotonic_time() / 1000), cmd.c_str(), args.dump().substr(0, 200).c_str());
            reply = [cmd, inner = std::move(reply)](bool ok, std::string json) {
                std::fprintf(stderr, "%lld answer %s %d %s\n", static_cast<long long>(g_get_monotonic_time() / 1000), cmd.c_str(), ok, json.substr(0, 200).c_str());
                inner(ok, std::move(json));
            };
        }
        if (cmd == "__gui_test_shot") {
            take_shot(flow, args.value("name", "unnamed"), std::move(reply));
            return;
        }
        if (cmd == "__gui_test_key") {
            WebKitWebView* view = main_view();
            if (!view) return reply(false, Json("no visible web view").dump());
            gtk_widget_grab_focus(GTK_WIDGET(view));
            const std::string key = args.value("key", "");
            if (key == "ctrl+k") press_key(GTK_WIDGET(view), GDK_KEY_k, GDK_CONTROL_MASK);
            else if (key == "enter") press_key(GTK_WIDGET(view), GDK_KEY_Return, GdkModifierType(0));
            else if (key == "down") press_key(GTK_WIDGET(view), GDK_KEY_Down, GdkModifierType(0));
            else
                for (char c : key) press_key(GTK_WIDGET(view), gdk_unicode_to_keyval(static_cast<guint32>(c)), GdkModifierType(0));
            return reply(true, "null");
        }
        if (cmd == "__gui_test_phase") return reply(true, Json(flow.reports.empty() ? "en" : "bs").dump());
        if (cmd == "__gui_test_again") {
            // The next start-up's first look at the legal versions waits for its splash picture again.
            flow.hold_legal = true;
            return reply(true, "null");
        }
        if (cmd == "__gui_test_report") {
            flow.reports.push_back(args);
            judge(args);
            reply(true, "null");
            if (args.value("last", false)) {
                flow.done = true;
                web.quit(0);
            }
            return;
        }
        if (cmd == "public_feed" && args.value("feed", "") == "legal_versions" && flow.hold_legal) {
            flow.held.push_back(Held{caller, std::move(message), std::move(reply)});
            return;
        }
        if (cmd == "legal_accept") {
            auto* answers = &flow.accept_answers;
            bridge::Reply inner = std::move(reply);
            bridge::handle_ipc_message(application, caller, message, [answers, inner](bool ok, std::string json) {
                auto body = base::parse_json_strict(json);
                answers->push_back(Json{{"ok", ok}, {"answer", body ? *body : Json(json)}});
                inner(ok, std::move(json));
            });
            return;
        }
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    web.add_init_script(read_text(here / "flow_probe.js"));
    if (getenv("KORVI_FLOW_TRACE"))
        web.asset_lookup = [](std::string_view path) {
            auto a = config::find_asset(path);
            std::fprintf(stderr, "asset %.*s -> %s %zu\n", int(path.size()), path.data(), a ? a->content_type.c_str() : "none", a ? a->bytes.size() : 0);
            return a;
        };

    // The product's own start-up: preferences, the main window (shown), its close rule.
    if (auto st = app::setup(application); !st) {
        check(false, "the launcher starts", st.error().message);
        finish(home);
    }

    const bool timed_out = run_for(web, 150);

    if (timed_out) check(false, "the walk ended within 150 s");
    check(flow.reports.size() == 2, "both walks reported", static_cast<int>(flow.reports.size()));
    // The player accepted twice (once per language); the core could reach no backend either time.
    bool all_offline = flow.accept_answers.size() == 2;
    for (const auto& a : flow.accept_answers)
        all_offline = all_offline && !a.value("ok", true) && a["answer"].is_object() &&
                      a["answer"].value("kind", "") == "offline";
    check(all_offline, "each acceptance reached the core, which reported the backend offline", flow.accept_answers);
    check(prefs::prefs_snapshot(application).language == prefs::Language::bs, "the core holds Bosnian");
    auto saved = base::parse_json_strict(read_text(data / prefs::prefs_file));
    check(saved && saved->is_object() && (*saved)["prefs"].is_object() &&
              (*saved)["prefs"].value("language", "") == "bs",
          "prefs.json in the data folder holds Bosnian", saved ? *saved : Json());
    finish(home);
}
