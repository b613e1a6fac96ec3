#include "app/app.hpp"

#include <algorithm>

#include "account/account_commands.hpp"
#include "api/api_commands.hpp"
#include "app/app_commands.hpp"
#include "app/app_config.hpp"
#include "app/data_dir.hpp"
#include "base/json_strict.hpp"
#include "prefs/prefs_commands.hpp"
#include "prefs/prefs_store.hpp"
#include "device/legal_accept.hpp"
#include "http/http_test_seams.hpp"
#include "links/links_commands.hpp"
#include "session/session_commands.hpp"
#include "tray/tray_controller.hpp"

namespace korvi::app {

App::App(platform::Platform& platform, base::Runtime& runtime, AppOptions options)
    : platform_(platform), runtime_(runtime), options_(std::move(options)),
      prefs_(std::make_unique<prefs::PrefsStore>()) {
    register_app_commands(*this);
    prefs::register_prefs_commands(*this);
    session::register_session_commands(*this);
    device::register_device_commands(*this);
    tray::register_tray(*this);
    links::register_links_commands(*this);
    api::register_api_commands(*this);
    account::register_account_commands(*this);
    http::install_test_overrides(options_.test);
}

App::~App() = default;

base::Result<std::filesystem::path> App::data_dir() const { return launcher_data_dir(options_.data_dir); }

bool App::started_by_autostart() const {
    return std::any_of(options_.argv.begin(), options_.argv.end(), [](const std::string& a) { return a == autostart_arg; });
}

bool App::is_app_origin(std::string_view origin) const {
    // The custom scheme with the host localhost, or the http(s) form with the local interface host.
    // Ports are not looked at.
    auto strip_port = [](std::string_view o) {
        auto scheme_end = o.find("://");
        if (scheme_end == std::string_view::npos) return o;
        auto colon = o.find(':', scheme_end + 3);
        return colon == std::string_view::npos ? o : o.substr(0, colon);
    };
    std::string_view o = strip_port(origin);
    if (o == app_origin) return true;
    std::string http = "http://" + std::string(app_local_host);
    std::string https = "https://" + std::string(app_local_host);
    return o == http || o == https;
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
    platform_.web.emit("", event, base::json_dump(payload));
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    platform_.web.emit(label, event, base::json_dump(payload));
}

void App::quit(int code) { platform_.web.quit(code); }

}  // namespace korvi::app
