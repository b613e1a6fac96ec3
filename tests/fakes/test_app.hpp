#pragma once
// An application over headless platform pieces with a data folder of its own, for tests that call
// commands as a window would and look at what the application sent to its windows.
//
// The pieces are the null ones of the headless shell and an in-memory keyring. A test that needs a
// recording fake in place of one names its type in a pieces struct:
//
//     struct Pieces : testing::AppPieces { using Opener = testing::RecordingOpener; };
//     testing::BasicTestApp<Pieces> t;

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/async.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/test_support.hpp"
#include "null/null_platform.hpp"
#include "platform/platform.hpp"

namespace korvi::testing {

/// One event the application sent.
struct Emitted {
    std::string target;      // the window's label, "" for every window
    std::string event;
    std::string text;        // the payload as sent
    nlohmann::json payload;  // the same, parsed (discarded when it is not JSON)
};

/// Keeps the events a web host is given, from any thread.
class EventLog {
public:
    void add(std::string_view target, std::string_view event, const std::string& text);
    std::vector<Emitted> all() const;
    std::vector<Emitted> named(std::string_view event) const;

private:
    mutable std::mutex mutex_;
    std::vector<Emitted> events_;
};

/// Calls `command` as window `window` would and waits for the answer (asynchronous bodies answer from
/// the runtime): ok and the answer's JSON text. A name without a body gives {false, "\"not registered\""}.
std::pair<bool, std::string> call_command_text(app::App& app, std::string_view command, nlohmann::json args,
                                               std::string_view window = "main");
/// The same, with the answer parsed.
std::pair<bool, nlohmann::json> call_command(app::App& app, std::string_view command, nlohmann::json args,
                                             std::string_view window = "main");

/// The platform pieces of a test application. Derive and replace a type to use a fake of the test's own;
/// the web host must be a shell::NullWebHost (or derive from it).
struct AppPieces {
    using Web = shell::NullWebHost;
    using Opener = shell::NullOpener;
    using Autostart = shell::NullAutostart;
    using Tray = shell::NullTray;
    using Credentials = FakeCredentialStore;  // an in-memory keyring
};

/// A desktop without a keyring.
struct NoKeyring : AppPieces {
    using Credentials = shell::NullCredentialStore;
};

struct TestAppOptions {
    std::vector<std::string> argv{"korvi"};
    unsigned workers = 1;   // task threads of the runtime
    unsigned blocking = 1;  // threads for offloaded work
    bool start = true;      // false: the test calls start() once its own hooks are in place
    platform::CredentialStore* credentials = nullptr;  // a store the test owns, in place of the pieces' one
    context::TestOverrides test{};                      // connect map, extra CA, key texts
};

template <class Pieces = AppPieces>
class BasicTestApp {
public:
    explicit BasicTestApp(TestAppOptions options = {})
        : options_(std::move(options)),
          platform{web, opener, autostart, tray, options_.credentials ? *options_.credentials : credentials},
          runtime{options_.workers, options_.blocking} {
        web.on_emit = [this](std::string_view target, std::string_view event, const std::string& text) {
            events_.add(target, event, text);
        };
        web.on_quit = [this](int code) { quit_code = code; };
        if (options_.start) start();
    }
    ~BasicTestApp() { stop(); }
    BasicTestApp(const BasicTestApp&) = delete;
    BasicTestApp& operator=(const BasicTestApp&) = delete;

    /// Builds the application over the data folder; called again, it drops the running one first, as a
    /// restart of the launcher would.
    void start() {
        app.reset();
        app::AppOptions o;
        o.argv = options_.argv;
        o.data_dir = dir.path();
        o.test = options_.test;
        app = std::make_unique<app::App>(platform, runtime, std::move(o));
    }
    /// Stops the runtime, then drops the application. Called by the destructor.
    void stop() {
        runtime.stop();
        app.reset();
    }

    /// Calls a command as window `window` would; see call_command.
    std::pair<bool, nlohmann::json> call(std::string_view command, nlohmann::json args,
                                         std::string_view window = "main") {
        return call_command(*app, command, std::move(args), window);
    }
    std::pair<bool, std::string> call_text(std::string_view command, nlohmann::json args,
                                           std::string_view window = "main") {
        return call_command_text(*app, command, std::move(args), window);
    }

    /// Every event sent so far (kept unless the test replaced web.on_emit), and those named `event`.
    std::vector<Emitted> events() const { return events_.all(); }
    std::vector<Emitted> events_named(std::string_view event) const { return events_.named(event); }

    /// A file of the data folder.
    std::string read_file(const std::string& name) const { return korvi::testing::read_file(dir / name); }
    void write_file(const std::string& name, const std::string& text) const {
        korvi::testing::write_file(dir / name, text);
    }

private:
    TestAppOptions options_;  // before the pieces: the platform is built from it
    EventLog events_;

public:
    TmpDir dir;
    typename Pieces::Web web;
    typename Pieces::Opener opener;
    typename Pieces::Autostart autostart;
    typename Pieces::Tray tray;
    typename Pieces::Credentials credentials;
    platform::Platform platform;
    base::Runtime runtime;
    std::unique_ptr<app::App> app;
    int quit_code = -1;  // the code of the last quit, -1 for none
};

using TestApp = BasicTestApp<>;

}  // namespace korvi::testing
