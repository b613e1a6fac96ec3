// korvi_gui_update_bar_test: the update bar in the real launcher window (korvi-drive --windows) against
// loopback update endpoints, signed in against the loopback portal. The first check finds nothing; "Check now" in the settings then finds a
// release, which downloads, verifies and stages, and the bar counts down to the restart. The run ends
// before the countdown does, so the fake installer never runs. Pictures go to the folder given as the
// first argument. Exit 0: every check held; 1: a check failed; 77: no display (skipped).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/https_server.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only check() raises this count, and main turns it into the exit code at the end, so one failed
// check does not hide the results of those after it.
int failures = 0;

// A null `seen` (the default) prints no "saw" part, and a longer value is cut at 800 characters.
// The flush after each line keeps the results already printed if the process dies later.
void check(bool ok, const std::string& what, const json& seen = nullptr) {
    std::printf("%s %s", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok && !seen.is_null()) std::printf("  (saw %s)", seen.dump().substr(0, 800).c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Reads the seconds out of the bar's sentence: "... to install it in 57 s." gives 57. The whole
// text has to match, so a missing value, a non-string or any other wording gives -1, which the
// range checks in main reject.
int seconds_left(const json& text) {
    static const std::regex ready(R"(^Update 0\.22\.0 is ready\. The launcher restarts to install it in (\d+) s\.$)");
    std::smatch m;
    const std::string s = text.is_string() ? text.get<std::string>() : "";
    return std::regex_match(s, m, ready) ? std::stoi(m[1]) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("skipped: no display\n");
        return 77;
    }
    korvi::testing::TmpDir work;
    // The fake installer creates `marker` when it runs, so the file's absence at the end shows
    // that it was not started.
    const fs::path home = work / "home", data = work / "data", marker = work / "installer-ran";
    for (const char* sub : {".config", ".local/share", ".cache"}) fs::create_directories(home / sub);
    fs::create_directories(data);
    const fs::path shots = argc > 1 ? fs::path(argv[1]) : work / "shots";
    fs::create_directories(shots);

    korvi::testing::MinisignKey key;
    const fs::path key_file = work / "update.pub";
    korvi::testing::write_file(key_file, key.public_key_text() + "\n");
    // A shell script whose last line is a comment of 20,000 letters, which adds size without
    // changing what it does. The signature covers exactly these bytes, so the download route has
    // to serve this same string.
    const std::string installer = "#!/bin/sh\ntouch '" + marker.string() + "'\n# " + std::string(20000, 'k') + "\n";
    const std::string signature = key.sign(installer);

    // The first check finds nothing (204); every later one finds 0.22.0.
    korvi::testing::HttpsServer server;
    std::atomic<int> checks{0};
    server.route("GET", "/client/update.json", [&](const korvi::testing::LoggedRequest&) {
        // fetch_add returns the count before the increase: the first request reads 0 and gets the
        // 204, the second reads 1 and gets the release. Being atomic, it gives the 204 to one
        // request even if two arrive together.
        if (checks.fetch_add(1) == 0) {
            korvi::testing::ScriptedAnswer none;
            none.status = 204;
            return none;
        }
        return korvi::testing::ScriptedAnswer::json(
            json({{"version", "0.22.0"}, {"notes", "Faster start."}, {"pub_date", nullptr},
                  {"url", "https://updates.korvi.drovanel.net/client/korvi-0.22.0.bin"}, {"signature", signature}})
                .dump());
    });
    server.route("POST", "/api/launcher/login",
                 korvi::testing::ScriptedAnswer::json(
                     json({{"token", "update-bar-session-0123456789"}, {"me", {{"username", "ana"}, {"playerId", 5}}}}).dump()));
    korvi::testing::ScriptedAnswer bytes;
    bytes.headers.emplace_back("Content-Type", "application/octet-stream");
    bytes.body = installer;
    server.route("GET", "/client/korvi-0.22.0.bin", bytes);

    std::vector<std::string> args{"--windows", "--data-dir", data.string(), "--ca", server.ca_file().string(),
                                  "--update-pubkey", key_file.string(), "--probe",
                                  (fs::path(KORVI_GUI_TEST_DIR) / "update_bar_probe.js").string(), "--shots",
                                  shots.string()};
    // Each pair becomes "--connect from=to", which leads the public host names, such as the one in
    // the release's url, to the loopback server.
    for (const auto& [from, to] : server.connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    korvi::testing::DriveProcess drive(args, {{"HOME", home.string()},
                                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"XDG_CACHE_HOME", (home / ".cache").string()},
                                              {"NO_AT_BRIDGE", "1"}});
    json report;
    std::vector<std::string> phases;
    const auto until = std::chrono::steady_clock::now() + 120s;
    // The 120 s limit is tested only between lines, and one wait may take 30 s, so the loop can
    // last about 150 s. When no line comes, it stops and `report` stays null.
    while (std::chrono::steady_clock::now() < until) {
        auto line = drive.next_line(30s);
        if (!line) break;
        // value() throws on anything but an object, hence the type test first. Probe lines without
        // "done" are passed over.
        if (line->contains("probe") && (*line)["probe"].is_object() && (*line)["probe"].value("done", false)) {
            report = (*line)["probe"];
            break;
        }
        if (line->value("event", "") == "update:state") phases.push_back((*line)["payload"].value("phase", ""));
    }
    const int code = drive.finish();

    check(!report.is_null(), "the probe ran to its end");
    check(!report.contains("error"), "every step held", report.value("error", json()));
    // The default is the failing value, so a field the probe left out cannot pass; the role and
    // must checks below do the same.
    check(report.value("barBefore", true) == false, "no bar while the launcher is up to date");
    const int first = seconds_left(report.value("first", json())), second = seconds_left(report.value("second", json()));
    check(first > 0 && first <= 60, "the bar says the update is ready and counts from 60 s", report.value("first", json()));
    // With 58 s and then 56 s this holds. The lower bound is needed because -1, for unreadable
    // text, would also be less than `first`.
    check(second >= 0 && second < first, "the countdown runs", json({first, second}));
    check(report.value("role", "") == "status" && report.value("must", false) == true, "the bar is a status, marked must",
          report);
    check(report.value("errors", json::array()) == json::array(), "no page error", report.value("errors", json()));
    // The phases were gathered while reading the driver's lines; others may lie between these two.
    check(std::find(phases.begin(), phases.end(), "up_to_date") != phases.end() &&
              std::find(phases.begin(), phases.end(), "ready") != phases.end(),
          "the core went from up to date to ready", json(phases));
    check(code == 0, "the driver ended cleanly", code);
    check(!fs::exists(marker), "the installer did not run before the countdown ended");
    check(fs::exists(shots / "window-update-ready.png"), "a picture of the ready bar");
    std::printf("%s\n", failures ? "FAILED" : "PASS");
    return failures ? 1 : 0;
}
