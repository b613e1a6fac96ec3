#pragma once
// An application over headless platform pieces, with a start-up switch that can be told to fail and a
// window host that records what was done to its windows, for the preferences and start-up tests.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/json_strict.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/test_support.hpp"
#include "null/null_platform.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::testing {

class FakeAutostart : public platform::Autostart {
public:
    base::Result<bool> is_enabled() override { return enabled; }
    base::Status enable() override {
        calls.push_back("enable");
        if (fail_enable) return base::Error::local("refused", "fake enable failure");
        enabled = true;
        return {};
    }
    base::Status disable() override {
        calls.push_back("disable");
        if (fail_disable) return base::Error::local("refused", "fake disable failure");
        enabled = false;
        return {};
    }
    bool enabled = false;
    bool fail_enable = false;
    bool fail_disable = false;
    std::vector<std::string> calls;
};

class RecordingWebHost : public shell::NullWebHost {
public:
    base::Result<nlohmann::json> window_op(std::string_view label, platform::WindowOp op,
                                           const nlohmann::json& arg) override {
        {
            std::lock_guard lock(log_mutex_);
            ops.emplace_back(std::string(label), op);
        }
        return NullWebHost::window_op(label, op, arg);
    }
    std::vector<std::pair<std::string, platform::WindowOp>> ops;

private:
    std::mutex log_mutex_;
};

struct Emitted {
    std::string target;
    std::string event;
    std::string payload;
};

/// One application with its own data folder. Commands are called as a window would call them.
class PrefsApp {
public:
    explicit PrefsApp(std::vector<std::string> argv = {"korvi"}) {
        web.on_emit = [this](std::string_view target, std::string_view event, const std::string& payload) {
            std::lock_guard lock(emit_mutex_);
            events.push_back({std::string(target), std::string(event), payload});
        };
        web.on_quit = [this](int code) { quit_code = code; };
        app::AppOptions options;
        options.argv = std::move(argv);
        options.data_dir = dir.path();
        app = std::make_unique<app::App>(platform, runtime, std::move(options));
    }
    ~PrefsApp() { runtime.stop(); }

    /// Calls a synchronous command from window `window`; answers ok and the answer's JSON.
    std::pair<bool, nlohmann::json> call(std::string_view cmd, nlohmann::json args, std::string_view window = "main") {
        std::pair<bool, nlohmann::json> out{false, nullptr};
        bool answered = app->dispatcher().invoke(
            *app, cmd, std::move(args),
            [&](bool ok, std::string text) { out = {ok, nlohmann::json::parse(text)}; }, window);
        if (!answered) out = {false, "not registered"};
        return out;
    }
    std::pair<bool, nlohmann::json> set_prefs(nlohmann::json record, std::string_view window = "main") {
        return call("set_prefs", {{"prefs", std::move(record)}}, window);
    }

    std::filesystem::path prefs_path() const { return dir / "prefs.json"; }
    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<Emitted> events_named(std::string_view name) {
        std::lock_guard lock(emit_mutex_);
        std::vector<Emitted> out;
        for (const auto& e : events)
            if (e.event == name) out.push_back(e);
        return out;
    }

    TmpDir dir;
    RecordingWebHost web;
    shell::NullOpener opener;
    FakeAutostart autostart;
    shell::NullTray tray;
    FakeCredentialStore credentials;  // the application makes it the session keyring
    platform::Platform platform{web, opener, autostart, tray, credentials};
    base::Runtime runtime{1, 1};
    std::unique_ptr<app::App> app;
    std::vector<Emitted> events;
    int quit_code = -1;

private:
    std::mutex emit_mutex_;
};

}  // namespace korvi::testing
