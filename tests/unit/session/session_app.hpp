#pragma once
// An application over headless platform pieces with an in-memory keyring, a data folder of its own and
// a window host that records window operations and events, for the session, tray and device tests.

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/test_support.hpp"
#include "null/null_platform.hpp"

namespace korvi::testing {

class OpLoggingWebHost : public shell::NullWebHost {
public:
    base::Result<nlohmann::json> window_op(std::string_view label, platform::WindowOp op,
                                           const nlohmann::json& arg) override {
        {
            std::lock_guard lock(mutex_);
            ops.emplace_back(std::string(label), op);
        }
        return NullWebHost::window_op(label, op, arg);
    }
    std::vector<std::pair<std::string, platform::WindowOp>> ops_seen() {
        std::lock_guard lock(mutex_);
        return ops;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, platform::WindowOp>> ops;
};

/// A tray that keeps what it was given.
class RecordingTray : public platform::Tray {
public:
    base::Status show(const std::vector<platform::TrayItem>& m, std::string t) override {
        if (refuse_show) return base::Error::local("no tray", "refused by the test");
        menu = m;
        tooltip = std::move(t);
        ++shows;
        return {};
    }
    void set_menu(const std::vector<platform::TrayItem>& m) override {
        menu = m;
        ++menu_sets;
    }
    void set_tooltip(const std::string& t) override { tooltip = t; }

    bool refuse_show = false;
    std::vector<platform::TrayItem> menu;
    std::string tooltip;
    int shows = 0;
    int menu_sets = 0;
};

struct SeenEvent {
    std::string event;
    nlohmann::json payload;
};

class SessionApp {
public:
    SessionApp() {
        web.on_emit = [this](std::string_view, std::string_view event, const std::string& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), nlohmann::json::parse(payload)});
        };
        web.on_quit = [this](int code) { quit_code = code; };
        app::AppOptions options;
        options.argv = {"korvi"};
        options.data_dir = dir.path();
        app = std::make_unique<app::App>(platform, runtime, std::move(options));
    }
    ~SessionApp() { runtime.stop(); }

    /// Calls a command as the main window would, waiting for an asynchronous answer.
    std::pair<bool, nlohmann::json> call(std::string_view cmd, nlohmann::json args) {
        auto answer = std::make_shared<std::promise<std::pair<bool, nlohmann::json>>>();
        auto future = answer->get_future();
        bool registered = app->dispatcher().invoke(
            *app, cmd, std::move(args),
            [answer](bool ok, std::string text) { answer->set_value({ok, nlohmann::json::parse(text)}); }, "main");
        if (!registered) return {false, "not registered"};
        return future.get();
    }

    std::string read_file(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<SeenEvent> events_named(std::string_view name) {
        std::lock_guard lock(mutex_);
        std::vector<SeenEvent> out;
        for (const auto& e : events_)
            if (e.event == name) out.push_back(e);
        return out;
    }

    TmpDir dir;
    OpLoggingWebHost web;
    shell::NullOpener opener;
    shell::NullAutostart autostart;
    RecordingTray tray;
    FakeCredentialStore credentials;
    platform::Platform platform{web, opener, autostart, tray, credentials};
    base::Runtime runtime{1, 1};
    std::unique_ptr<app::App> app;
    int quit_code = -1;

private:
    std::mutex mutex_;
    std::vector<SeenEvent> events_;
};

}  // namespace korvi::testing
