// Feeds arbitrary bytes to the command channel as a page's message, with the headless platform, and
// checks that every message is answered exactly once and nothing crashes. Only commands that stay on
// this machine and answer at once are let through to their bodies; any other named command is sent
// from a window that no grant lists, so it exercises the reading and the refusal alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "bridge/ipc.hpp"
#include "null/null_platform.hpp"

namespace {

// Synchronous commands whose bodies touch only memory and the fixture folders and answer before the
// call returns (the log commands and the file-heavy clip commands answer later, from the serial
// worker, so they are left out).
const std::set<std::string, std::less<>> local_commands{
    "app_info",        "get_prefs",       "set_prefs",       "session_info",      "session_touch",
    "presence_screen", "clips_status",    "ac_status",         "update_state",
    "approval_list",   "notify_status",   "korvichat_status", "korvichat_focus",  "korvichat_desktop",
    "fivem_info",      "crashes_recent",  "gravlox_net_close", "media_window",    "media_share",
};

struct World {
    korvi::shell::NullWebHost web;
    korvi::shell::NullOpener opener;
    korvi::shell::NullAutostart autostart;
    korvi::shell::NullTray tray;
    korvi::shell::NullCredentialStore credentials;
    korvi::platform::Platform platform{web, opener, autostart, tray, credentials};
    korvi::base::Runtime runtime{1, 1};
    std::unique_ptr<korvi::app::App> app;
};

World* world = nullptr;
std::string fixture_root;

void fixture_home() {
    // Everything the core finds through the environment lands in a folder of our own.
    char tmpl[] = "/tmp/korvi-ipc-fuzz.XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) std::abort();
    const std::string r = root;
    fixture_root = r;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(fixture_root, ec);
    });
    ::setenv("HOME", r.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (r + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (r + "/run").c_str(), 1);
    // Should any request still start, it goes to a closed loopback port.
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture_home();
    korvi::base::set_log_enabled(false);
    world = new World();
    korvi::app::AppOptions options;
    options.data_dir = std::string(std::getenv("XDG_DATA_HOME")) + "/net.drovanel.launcher";
    world->app = std::make_unique<korvi::app::App>(world->platform, world->runtime, std::move(options));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    std::string label = "main";
    auto peek = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (peek.is_object()) {
        auto cmd = peek.find("cmd");
        if (cmd != peek.end() && cmd->is_string()) {
            const auto& name = cmd->get_ref<const std::string&>();
            bool local = local_commands.count(name) != 0 || name.rfind("plugin:", 0) == 0;
            if (!local) label = "no-such-window";
            else if (size % 2 == 1) label = "gravlox";
        }
    }

    int answers = 0;
    bool answer_ok = false;
    std::string answer;
    korvi::bridge::handle_ipc_message(*world->app, korvi::bridge::Caller{label, "korvi://localhost"}, message,
                                      [&](bool ok, std::string json) {
                                          ++answers;
                                          answer_ok = ok;
                                          answer = std::move(json);
                                      });
    // Every message that reaches no asynchronous body is answered before the call returns, once.
    if (answers != 1) __builtin_trap();
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) __builtin_trap();
    if (!answer_ok && !(parsed.is_string() || (parsed.is_object() && parsed.contains("kind")))) __builtin_trap();
    return 0;
}
