#pragma once
// What every service of the core is handed: the platform seam, the runtime, the command dispatcher, the
// options of this run, the data folder, the event bus and the preferences. The application (app/app.hpp)
// builds one per process and fills it with its services (tests may build several).

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/result.hpp"
#include "bridge/dispatcher.hpp"
#include "platform/platform.hpp"

namespace korvi::prefs {
class PrefsStore;
}

namespace korvi::context {

/// Test-only seams. The shipped launcher never fills these; korvi-drive and tests do.
struct TestOverrides {
    std::map<std::string, std::string> connect;  // "host:443" -> "127.0.0.1:port"
    std::string extra_ca_file;                   // PEM file trusted in addition to the system roots
    double time_scale = 1.0;                     // >1 runs timers faster
    std::string catalog_public_key;              // minisign key text in place of the compiled-in one
    std::string update_public_key;               // the same for launcher updates
    bool loopback_only = false;                  // hosts missing from `connect` are never looked up
    std::map<std::string, std::string> resolve;  // host -> "ADDR|none|hang[@MS]": the connection check's lookups
};

struct AppOptions {
    std::vector<std::string> argv;  // the command line, program path first
    std::filesystem::path data_dir;  // empty: the platform's launcher data folder
    TestOverrides test;
};

class AppContext {
public:
    AppContext(platform::Platform& platform, base::Runtime& runtime, AppOptions options);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    platform::Platform& platform() { return platform_; }
    base::Runtime& runtime() { return runtime_; }
    bridge::Dispatcher& dispatcher() { return dispatcher_; }
    const AppOptions& options() const { return options_; }

    /// The launcher data folder, created when missing (see data_dir.hpp for its failures).
    base::Result<std::filesystem::path> data_dir() const;

    /// Whether the launcher was started by the desktop session ("--autostart" is one of the arguments).
    bool started_by_autostart() const;

    /// Whether `origin` ("scheme://host[:port]") is the embedded interface's own origin.
    bool is_app_origin(std::string_view origin) const;

    /// Sends an event to every window. Any thread; never blocks.
    void emit(std::string_view event, const nlohmann::json& payload);
    /// The same with the payload's members in the order they were built (records with a fixed key order).
    void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload);
    /// Sends an event to the window with that label only. Any thread; never blocks.
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);

    /// Ends the process through the shell's event loop with `code`.
    void quit(int code);

    /// Called on the ui thread when the "main" window is asked to close; true prevents the close.
    std::function<bool()> on_main_close_request;

    /// The current preferences (see prefs/prefs_store.hpp).
    prefs::PrefsStore& prefs() { return *prefs_; }

protected:
    ~AppContext();
    /// Set once by the application before any command runs; owned by it.
    prefs::PrefsStore* prefs_ = nullptr;

private:
    platform::Platform& platform_;
    base::Runtime& runtime_;
    AppOptions options_;
    bridge::Dispatcher dispatcher_;
};

}  // namespace korvi::context
