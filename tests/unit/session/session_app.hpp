#pragma once
// An application over headless platform pieces with an in-memory keyring, a data folder of its own and
// a window host that records window operations and events, for the session, tray and device tests.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/test_app.hpp"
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

struct SessionPieces : AppPieces {
    using Web = OpLoggingWebHost;
    using Tray = RecordingTray;
};

using SessionApp = BasicTestApp<SessionPieces>;

}  // namespace korvi::testing
