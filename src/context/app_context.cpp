/*
 * Answers questions about this run from the stored options and forwards events and the quit
 * request to the web part of the platform. JSON payloads become text here through base::json_dump,
 * so the platform is handed only strings. The platform and the runtime are held by reference and
 * must outlive the context, while the options are moved in and owned.
 */
#include "context/app_context.hpp"

#include <algorithm>

#include "base/json_strict.hpp"
#include "config/app_config.hpp"
#include "context/data_dir.hpp"

namespace korvi::context {

AppContext::AppContext(platform::Platform& platform, base::Runtime& runtime, AppOptions options)
    : platform_(platform), runtime_(runtime), options_(std::move(options)) {}

AppContext::~AppContext() = default;

base::Result<std::filesystem::path> AppContext::data_dir() const { return launcher_data_dir(options_.data_dir); }

bool AppContext::started_by_autostart() const {
    return std::any_of(options_.argv.begin(), options_.argv.end(),
                       [](const std::string& a) { return a == config::autostart_arg; });
}

bool AppContext::is_app_origin(std::string_view origin) const {
    // The custom scheme with the host localhost, or the http(s) form with the local interface host.
    // Ports are not looked at.
    auto strip_port = [](std::string_view o) {
        auto scheme_end = o.find("://");
        if (scheme_end == std::string_view::npos) return o;
        auto colon = o.find(':', scheme_end + 3);
        return colon == std::string_view::npos ? o : o.substr(0, colon);
    };
    // The whole remaining text has to match, so a longer host name or another letter case is
    // refused.
    std::string_view o = strip_port(origin);
    if (o == config::app_origin) return true;
    std::string http = "http://" + std::string(config::app_local_host);
    std::string https = "https://" + std::string(config::app_local_host);
    return o == http || o == https;
}

void AppContext::emit(std::string_view event, const nlohmann::json& payload) {
    platform_.web.emit("", event, base::json_dump(payload));
}

// nlohmann::json sorts an object's keys, so a payload whose key order matters has to come in as
// ordered_json.
void AppContext::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
    platform_.web.emit("", event, base::json_dump(payload));
}

void AppContext::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    platform_.web.emit(label, event, base::json_dump(payload));
}

void AppContext::quit(int code) { platform_.web.quit(code); }

}  // namespace korvi::context
