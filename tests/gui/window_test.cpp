// korvi_gui_window_test: the real main window under the current display, with the real web host,
// the real command channel and the core behind it. A probe script injected at document start drives
// the page and reports through a test-only message that this program answers itself; everything
// else goes to the core exactly as in the launcher. Exit 0: every check held; 1: a check failed;
// 77: no display (skipped).

#include <gtk/gtk.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "linux/gtk_web_core.hpp"
#include "linux/web_origin.hpp"

namespace {

using namespace korvi;
using Json = nlohmann::json;

int failures = 0;

void check(bool ok, const std::string& what, const Json& seen = nullptr) {
    std::printf("%s %s", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok && !seen.is_null()) std::printf("  (saw %s)", seen.dump().substr(0, 400).c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!ok) ++failures;
}

// A probe script that cannot be opened reads as an empty string; the window then runs without its
// probe, and the run ends with the check that the probe reported failing.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Until the interface's files are compiled in, a minimal page that obeys the same policy stands in.
std::optional<config::Asset> stand_in_page(std::string_view path) {
    // Paths are matched whole, and any other path gets nullopt. Script and style are separate
    // assets rather than inline text, because the policy refuses inline scripts.
    if (path == "/index.html")
        return config::Asset{"text/html; charset=utf-8",
                          "<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvi</title>"
                          "<link rel=\"stylesheet\" href=\"/assets/probe.css\">"
                          "<script type=\"module\" src=\"/assets/probe.js\"></script></head>"
                          "<body><div id=\"app\"></div></body></html>"};
    if (path == "/assets/probe.js")
        return config::Asset{"text/javascript", "document.getElementById('app').textContent = 'Korvi';\n"};
    if (path == "/assets/probe.css") return config::Asset{"text/css", "body { background: #17181a; color: #eee; }\n"};
    return std::nullopt;
}

// Compares the whole error text. An entry without ok is read as a success, and so as not failed,
// and contains() comes first because operator[] on a const object requires the key to exist.
bool failed_with(const Json& r, const std::string& key, const std::string& text) {
    return r.contains(key) && r[key].value("ok", true) == false && r[key]["value"] == text;
}

// Like failed_with, but only the start of the text is fixed. rfind from position 0 can match only
// there, so "invalid IPC message: x" passes for the prefix "invalid IPC message" while "an invalid
// IPC message" does not.
bool failed_starting(const Json& r, const std::string& key, const std::string& prefix) {
    return r.contains(key) && r[key].value("ok", true) == false && r[key]["value"].is_string() &&
           r[key]["value"].get<std::string>().rfind(prefix, 0) == 0;
}

// An answer whose members are in no sorted order, at every depth; it holds no key that reads as an
// array index, since a page orders those first whatever the text says.
constexpr std::string_view ordered_answer =
    R"({"zulu":1,"alpha":{"yankee":true,"bravo":[{"x":1,"c":2,"a":3}],"echo":null},"mike":"\u0161\u0111",)"
    R"("charlie":-2.5,"kilo":"text","delta":[],"golf":{"b":{"z":0,"y":0},"a":"x"},"hotel":false,"india":7,)"
    R"("bravo":"last but not least","oscar":{},"lima":[3,1,2]})";

// Judges the report the main window's probe sent in one message. The checks are independent, so
// one failure does not hide the next. For inShell, windowOpen, stayed and inlineRan the default
// given to value() is the failing one, so a member missing from the report fails its check.
void judge_main(const Json& r) {
    std::printf("main window report: %s\n", r.dump().substr(0, 2000).c_str());
    check(!r.contains("scriptError"), "the probe ran to its end", r.value("scriptError", Json()));
    check(r.value("inShell", false), "the page has a frozen window.__KORVI_IPC__");
    check(r.contains("pageViolations") && r["pageViolations"].empty(), "the interface loads with no policy violation",
          r.value("pageViolations", Json()));
    check(r.contains("appInfo") && r["appInfo"].value("ok", false) &&
              r["appInfo"]["value"].value("version", "") == config::app_version &&
              r["appInfo"]["value"].value("os", "") == "linux",
          "app_info answers through the channel", r.value("appInfo", Json()));
    check(r.value("shownText", "") == "Korvi " + std::string(config::app_version), "the page shows the answer",
          r.value("shownText", Json()));
    // Plain Json keeps its members sorted and would put alpha before zulu, so the expected text
    // has to come from ordered_json.
    const std::string ordered = nlohmann::ordered_json::parse(ordered_answer).dump();  // "š" unescaped, as the page writes it
    // The count is part of the condition because the loop below would pass over an empty list
    // without comparing anything.
    bool same_order = r.contains("ordered") && r["ordered"].size() == 5;
    for (const auto& text : r.value("ordered", Json::array())) same_order = same_order && text == ordered;
    check(same_order, "an answer reaches the page with its members in the order the core wrote them",
          r.value("ordered", Json()));
    // The yardstick here is a text in the same report, not a literal in this file, so its presence
    // is required before the loop indexes it.
    bool prefs_as_written = r.contains("prefs") && r["prefs"].size() == 5 && r.contains("prefsAsWritten");
    for (const auto& text : r.value("prefs", Json::array()))
        prefs_as_written = prefs_as_written && text == r["prefsAsWritten"];
    check(prefs_as_written, "get_prefs asked five times keeps the core's member order every time",
          Json{{"asked", r.value("prefs", Json())}, {"written", r.value("prefsAsWritten", Json())}});
    check(failed_with(r, "notGranted", "Command gravlox_net_send not allowed by ACL"),
          "a command the window is not granted is refused", r.value("notGranted", Json()));
    check(failed_with(r, "capitals", "Command APP_INFO not allowed by ACL"), "a name in capitals is refused",
          r.value("capitals", Json()));
    check(failed_with(r, "unknown", "Command no_such_command not allowed by ACL"), "an unknown name is refused",
          r.value("unknown", Json()));
    check(r.contains("big") && r["big"].value("ok", false), "a 10 MB message is answered", r.value("big", Json()));
    check(failed_starting(r, "notJson", "invalid IPC message"), "a message that is not JSON is refused",
          r.value("notJson", Json()));
    check(failed_starting(r, "wrongShape", "invalid IPC message"), "a message of the wrong shape is refused",
          r.value("wrongShape", Json()));
    check(failed_starting(r, "number", "invalid IPC message"), "a bare number is refused", r.value("number", Json()));
    // Only the type of the value is checked, not its wording, because this rejection arises in the
    // page and not in the core.
    check(r.contains("bigint") && r["bigint"].value("ok", true) == false && r["bigint"]["value"].is_string(),
          "arguments JSON cannot hold reject in the page", r.value("bigint", Json()));
    Json events = r.value("events", Json::array());
    auto has = [&](const std::string& name) {
        for (const auto& e : events)
            if (e.value("name", "") == name) return true;
        return false;
    };
    // The worker thread in main() sends test:gravlox to the other window's label, so finding it in
    // this report would mean that events leak between labels.
    check(has("test:all") && has("test:main") && !has("test:gravlox") && !has("stopped listener ran"),
          "events reach every window and their own label only; a stopped listener stays quiet", events);
    // Runs for each test:all that arrived; that there is one at all is settled by the check above.
    // The payload carries U+2028, double quotes and a closing script tag, which are the characters
    // that get damaged when JSON is pasted into script text without escaping.
    for (const auto& e : events)
        if (e.value("name", "") == "test:all")
            check(e["payload"] == Json{{"n", 1}, {"text", "line\u2028two \"quoted\" </script>"}},
                  "an event's payload arrives unchanged", e);
    // Exactly one violation is expected. The directive is compared by its start, so both
    // script-src and script-src-elem are accepted.
    check(!r.value("inlineRan", true) && r.contains("inlineViolations") && r["inlineViolations"].size() == 1 &&
              r["inlineViolations"][0].value("directive", "").rfind("script-src", 0) == 0,
          "the policy header is enforced (an inline script is refused)", r.value("inlineViolations", Json()));
    check(r.value("windowOpen", false), "window.open opens nothing");
    check(r.value("notification", "") != "granted", "a notification permission request is denied",
          r.value("notification", Json()));
    check(r.value("geolocation", "") != "granted", "a location permission request is denied",
          r.value("geolocation", Json()));
    check(r.value("stayed", false), "navigation away from the app is refused");
}

void judge_foreign(const Json& r, const std::string& origin) {
    std::printf("foreign page report (origin \"%s\"): %s\n", origin.c_str(), r.dump().c_str());
    // The origin is the one the host attached to the caller, not something the page reported. This
    // check comes first because the refusal below only shows what it should if the page has really
    // left the app; an empty origin counts as foreign too.
    check(origin.empty() || origin != config::app_origin, "the foreign page is not of the app's origin", origin);
    check(failed_with(r, "foreign", "Command app_info not allowed by ACL"),
          "a page of another origin is refused even a granted command", r.value("foreign", Json()));
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("skipped: no display\n");
        return 77;
    }
    const std::filesystem::path here = KORVI_GUI_TEST_DIR;
    char tmpl[] = "/tmp/korvi-gui-XXXXXX";
    const char* data_dir = mkdtemp(tmpl);
    if (!data_dir) return 1;

    shell::GtkWebCore core("korvi_gui_window_test", data_dir, 2, 2);
    shell::GtkWebHost& web = core.web();
    app::App& application = core.app();

    // The host's own lookup is replaced only when no assets are compiled in, so a full build is
    // tested with its real interface.
    if (config::asset_count() == 0) {
        std::printf("note: the interface's files are not compiled in yet; a stand-in page is served\n");
        web.asset_lookup = stand_in_page;
    }
    // The foreign-origin probe needs its window to leave the app; the main window keeps the default.
    web.on_navigation = [](std::string_view label, std::string_view uri) {
        // App pages are allowed in both windows and about:blank in gravlox alone; the same address
        // asked for by main gives false.
        return shell::is_app_page(uri) || (label == "gravlox" && uri == "about:blank");
    };

    bool main_done = false, foreign_done = false;
    web.on_message = [&](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        // A message that does not parse, or is not an object, leaves cmd empty. It then matches
        // none of the test commands and falls through to the core, whose "invalid IPC message"
        // answer is what judge_main looks for.
        auto parsed = base::parse_json_strict(message);
        std::string cmd = parsed && parsed->is_object() ? parsed->value("cmd", "") : "";
        if (cmd == "__gui_test_emit") {
            // Emitted from a worker thread, as the core's tasks do.
            std::thread([&application, reply] {
                // The thread is detached and outlives this handler, so reply is captured by copy,
                // while application is a reference into core, which must still exist when the
                // thread runs. The reply follows the three emits, so it is not sent before they
                // have been made.
                application.emit("test:all", Json{{"n", 1}, {"text", "line\u2028two \"quoted\" </script>"}});
                application.emit_to("gravlox", "test:gravlox", Json{{"n", 3}});
                application.emit_to("main", "test:main", Json{{"n", 2}});
                reply(true, "null");
            }).detach();
            return;
        }
        if (cmd == "__gui_test_ordered") {
            reply(true, std::string(ordered_answer));
            return;
        }
        if (cmd == "__gui_test_prefs_text") {
            // The core's own text of get_prefs, handed over as a string the channel cannot reorder.
            bridge::handle_ipc_message(application, caller, R"({"cmd":"get_prefs","args":{}})",
                                       [reply](bool ok, std::string json) {
                                           // Json(json) wraps the text in a JSON string, so
                                           // {"a":1} goes out as "{\"a\":1}" and the page receives
                                           // characters instead of an object whose members could
                                           // be rearranged. An error is passed on as it came.
                                           reply(ok, ok ? Json(json).dump() : json);
                                       });
            return;
        }
        if (cmd == "__gui_test_report") {
            // parsed can be dereferenced here because cmd is non-empty only when an object was
            // parsed.
            Json args = (*parsed)["args"];
            if (caller.label == "main") {
                judge_main(args);
                main_done = true;
            } else {
                judge_foreign(args, caller.origin);
                foreign_done = true;
            }
            reply(true, "null");
            // The two windows report in either order, and the loop ends with the second report.
            // The reply above is sent first, so the last probe's call is answered before the host
            // is told to quit.
            if (main_done && foreign_done) web.quit(0);
            return;
        }
        // The caller is handed on unchanged, so the core decides on the real label and origin.
        bridge::handle_ipc_message(application, caller, message, reply);
    };

    platform::WindowSpec main_spec = config::main_window_spec();
    // Added after the scripts main_window_spec() already lists, so the window keeps its launcher
    // setup.
    main_spec.init_scripts.push_back(read_text(here / "window_probe.js"));
    if (auto st = web.create_window(main_spec); !st) {
        check(false, "the main window is built", st.error().message);
        return 1;
    }
    check(web.has_window("main"), "the main window exists");
    web.bring_to_front("main");

    platform::WindowSpec foreign;
    foreign.label = "gravlox";
    // The window starts on an app page and has to move away before its probe can speak as a
    // foreign one; on_navigation above lets it go to about:blank.
    foreign.url = "index.html";
    foreign.title = "probe";
    foreign.visible = false;
    foreign.init_scripts.push_back(read_text(here / "foreign_probe.js"));
    // Not fatal, unlike the main window: its checks still run. foreign_done then stays false, so
    // nothing calls quit and the 90 s timer ends the loop.
    if (auto st = web.create_window(foreign); !st) check(false, "the probe window is built", st.error().message);

    std::atomic<bool> timed_out{false};
    g_timeout_add_seconds(
        90,
        [](gpointer p) -> gboolean {
            // Set before the loop is told to stop, so that once run() returns the flag tells a
            // timeout from a normal quit.
            static_cast<std::atomic<bool>*>(p)->store(true);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    web.run();
    if (timed_out) check(false, "the probes reported within 90 s");
    // Checked after a timeout as well, where these two lines show which of the probes stayed
    // silent.
    check(main_done, "the main window's probe reported");
    check(foreign_done, "the foreign page's probe reported");
    std::error_code ec;
    std::filesystem::remove_all(data_dir, ec);
    std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
    std::fflush(stdout);
    // _exit runs no destructors and does not flush stdio, which is why the folder is removed and
    // stdout flushed by hand first.
    _exit(failures == 0 ? 0 : 1);
}
