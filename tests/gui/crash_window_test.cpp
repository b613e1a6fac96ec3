// korvi_gui_crash_window_test: a crash in the real launcher window (korvi-drive --windows) with the test
// keyring's chat session, the chat service stand-in on loopback and a fixture FiveM tree. The stand-in
// refuses the watcher's own report, so the "FiveM crashed" dialog offers "Send report"; pressed in the
// window, the report reaches the stand-in and the dialog says so. Pictures go to the folder given as
// the first argument. Exit 0: every check held; 1: a check failed; 77: no display or keyring (skipped).

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_validators.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/drive_runner.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts failed checks; main turns it into the exit code at the end, so check itself never stops
// the run.
int failures = 0;

// The value in `seen` is printed only for a failed check, cut to 800 characters so that a large
// report does not flood the log. Each result is flushed, so lines already printed survive if the
// process dies later.
void check(bool ok, const std::string& what, const json& seen = nullptr) {
    std::printf("%s %s", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok && !seen.is_null()) std::printf("  (saw %s)", seen.dump().substr(0, 800).c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!ok) ++failures;
}

// The launcher may be writing the ledger while this reads it. Parsing runs without exceptions, so
// incomplete text gives a discarded value, which is not an object, and the answer is false until a
// later poll.
bool ledger_started(const fs::path& file) {
    json v = json::parse(korvi::testing::read_file(file), nullptr, false);
    return v.is_object() && v.value("started", false);
}

// Holds the two session tokens in the keyring for as long as it lives. main declares it before the
// driver process, so it is destroyed after it and the launcher never outlives its session entries.
struct Keyring {
    Keyring() {
        // The second token is stored only if the first store succeeded; `ok` needs both.
        ok = std::system("printf '%s' 'window_crash_chat_token_0123456789' | secret-tool store --label=chat service "
                         "net.drovanel.launcher user session.chat") == 0 &&
             std::system("printf '%s' 'window_crash_en_token_0123456789' | secret-tool store --label=en service "
                         "net.drovanel.launcher user session.en") == 0;
    }
    // Clears both entries whatever `ok` says, since a half-finished store may have left one
    // behind.
    ~Keyring() {
        (void)std::system("secret-tool clear service net.drovanel.launcher user session.chat >/dev/null 2>&1");
        (void)std::system("secret-tool clear service net.drovanel.launcher user session.en >/dev/null 2>&1");
    }
    bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Decided before Keyring is built, so a skipped run stores nothing.
    if (!std::getenv("DISPLAY") || !korvi::testing::test_keyring_ready()) {
        std::printf("skipped: needs a display and the test runner's keyring (tools/test.sh)\n");
        return 77;
    }
    Keyring keyring;
    check(keyring.ok, "the chat session is in the keyring");

    korvi::testing::TmpDir work;
    const fs::path home = work / "home", data = work / "data";
    for (const char* sub : {".config", ".local/share", ".cache"}) fs::create_directories(home / sub);
    fs::create_directories(data);
    const fs::path fivem = home / ".local/share/FiveM";
    const fs::path crashes = fivem / "FiveM.app/crashes", logs = fivem / "FiveM.app/logs";
    fs::create_directories(crashes);
    fs::create_directories(logs);
    korvi::testing::write_file(fivem / "FiveM.exe", "MZ");
    const fs::path shots = argc > 1 ? fs::path(argv[1]) : work / "shots";
    fs::create_directories(shots);
    // The folder given as an argument may still hold this picture from an earlier run. The loop
    // below takes it as the sign that the window has started, so a stale copy would set off the
    // crash too early.
    fs::remove(shots / "window-ready.png");

    // The watcher's own send is refused; the one from the dialog is accepted.
    korvi::testing::ChatStandIn chat;
    std::atomic<int> reports{0};
    chat.server().route("POST", "/v1/crashes", [&](const korvi::testing::LoggedRequest&) {
        // fetch_add returns the count before the increment: the first request sees 0 and gets 503,
        // the second sees 1 and gets 201, as does any later one.
        return reports.fetch_add(1) == 0 ? korvi::testing::ScriptedAnswer::json(R"({"error":"busy"})", 503)
                                         : korvi::testing::ScriptedAnswer::json(R"({"ok":true})", 201);
    });

    std::vector<std::string> args{"--windows", "--keyring", "--data-dir", data.string(), "--time-scale", "10",
                                  "--probe", (fs::path(KORVI_GUI_TEST_DIR) / "crash_probe.js").string(),
                                  "--shots", shots.string()};
    for (auto& f : korvi::testing::connect_flags(chat.server().connect_map(), chat.server().ca_file().string()))
        args.push_back(std::move(f));
    // The XDG folders are set along with HOME because a value inherited from the runner's
    // environment would take precedence over the HOME defaults, and the launcher would miss the
    // fixture tree under .local/share.
    korvi::testing::DriveProcess drive(args, {{"HOME", home.string()},
                                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"XDG_CACHE_HOME", (home / ".cache").string()},
                                              {"NO_AT_BRIDGE", "1"}});
    json report, found;
    bool crashed = false;
    // The loop ends when the probe reports done, when the driver has stopped, or at this deadline.
    // Only the first fills `report`.
    const auto until = std::chrono::steady_clock::now() + 150s;
    while (std::chrono::steady_clock::now() < until) {
        // FiveM crashes once the first scan has recorded the empty folder and the window has started (its
        // probe took the first picture).
        if (!crashed && ledger_started(data / "korvi-crashes.json") && fs::exists(shots / "window-ready.png")) {
            // The log is written before the dump, so it is complete by the time the dump can be
            // noticed.
            korvi::testing::write_file(logs / "CitizenFX.log",
                                       "[    20] [    net] MainThrd/ Connecting to 198.51.100.7:30150\n"
                                       "[    30] [ script:foo] MainThrd/ Script error in foo\n");
            // The process name and offset given here come back in the checks below: build 2944 and
            // 1A2B3C become the signature GTA5_b2944.exe+1A2B3C, and the sent body has game_build
            // 2944.
            const std::string cmd = "python3 '" +
                                    (fs::path(KORVI_TEST_FIXTURES) / "crashes" / "make_minidumps.py").string() +
                                    "' --one '" + (crashes / "5d1e0c2a-window-crash.dmp").string() +
                                    "' FiveM_b2944_GTAProcess.exe 1A2B3C";
            // Once true, later turns no longer write the log and dump.
            crashed = std::system(cmd.c_str()) == 0;
            check(crashed, "a crafted dump is written");
        }
        // The timeout keeps the loop turning while the driver is quiet, so the ledger and the
        // first picture are still polled.
        auto line = drive.next_line(500ms);
        if (!line) {
            // Asked only after a turn without a line, so output that is still arriving is handled
            // before the loop gives up.
            if (!drive.running()) break;
            continue;
        }
        // Probe lines without a true `done` are passed over; only the final one is the report.
        if (line->contains("probe") && (*line)["probe"].is_object() && (*line)["probe"].value("done", false)) {
            report = (*line)["probe"];
            break;
        }
        // A later announcement replaces an earlier one, so the checks see the last payload.
        if (line->value("event", "") == "crash:found") found = (*line)["payload"];
    }
    const int code = drive.finish();

    check(!report.is_null(), "the probe ran to its end");
    check(!report.contains("error"), "every step held", report.value("error", json()));
    // The defaults are the opposite of what is expected: a payload without `sent` reads as true
    // and one without `reporting` as false, so a missing key fails the check.
    check(found.value("signature", "") == "GTA5_b2944.exe+1A2B3C" && found.value("sent", true) == false &&
              found.value("reporting", false) == true,
          "the watcher announced the crash, not sent", found);
    check(report.value("leadBefore", "") ==
              "The crash report could not be sent yet. The launcher tries again in a few minutes.",
          "the dialog says the report is not sent yet", report);
    check(report.value("signature", "") == "GTA5_b2944.exe+1A2B3C" && report.value("hadSend", false),
          "the dialog shows the signature and offers Send report", report);
    check(report.value("server", "").find("Vardel Voice") != std::string::npos, "the dialog names the server", report);
    check(report.value("leadAfter", "") ==
              "We sent a short crash report to Korvi, so the team can see what went wrong and fix it.",
          "after Send report the dialog says it was sent", report);
    const auto sent = chat.requests_to("/v1/crashes");
    // Exactly two: the refused report and the accepted one. A further retry by the watcher would
    // make three and fail here.
    check(sent.size() == 2, "the watcher's report and the dialog's reached the chat service", json(sent.size()));
    if (sent.size() == 2) {
        // Index 1 is the request answered with 201, the one sent from the dialog. The validator
        // returns an empty optional when it has no objection, and only then is the build compared.
        const json body = json::parse(sent[1].body, nullptr, false);
        check(korvi::chat::validate_crashes_report(body) == std::nullopt && body.value("game_build", "") == "2944",
              "the sent body passes the route's check", body);
    }
    check(report.value("errors", json::array()) == json::array(), "no page error", report.value("errors", json()));
    check(report.value("violations", json::array()) == json::array(), "no policy violation",
          report.value("violations", json()));
    check(code == 0, "the driver ended cleanly", code);
    check(fs::exists(shots / "window-crash-dialog.png") && fs::exists(shots / "window-crash-sent.png"),
          "pictures of the dialog before and after");
    std::printf("%s\n", failures ? "FAILED" : "PASS");
    // The count itself is not returned: 77 failures would read as a skip, and 256 would wrap to 0
    // and read as a pass.
    return failures ? 1 : 0;
}
