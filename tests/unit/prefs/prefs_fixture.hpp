#pragma once
// An application over headless platform pieces, with a start-up switch that can be told to fail and a
// window host that records what was done to its windows, for the preferences and start-up tests.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_strict.hpp"
#include "fakes/test_app.hpp"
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

struct PrefsPieces : AppPieces {
    using Web = RecordingWebHost;
    using Autostart = FakeAutostart;
};

/// One application with its own data folder. Commands are called as a window would call them; the
/// in-memory keyring is the session keyring.
class PrefsApp : public BasicTestApp<PrefsPieces> {
public:
    explicit PrefsApp(std::vector<std::string> argv = {"korvi"}) : BasicTestApp({.argv = std::move(argv)}) {}

    std::pair<bool, nlohmann::json> set_prefs(nlohmann::json record, std::string_view window = "main") {
        return call("set_prefs", {{"prefs", std::move(record)}}, window);
    }

    std::filesystem::path prefs_path() const { return dir / "prefs.json"; }
};

}  // namespace korvi::testing
