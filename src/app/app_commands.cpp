/*
 * Registers two synchronous commands on the context's dispatcher: one answers with the build's
 * version and platform facts, the other ends the application.
 */
#include "app/app_commands.hpp"

#include "context/app_context.hpp"
#include "config/app_config.hpp"
#include "channels/presence_channel.hpp"

namespace korvi::app {

namespace {
// Decided by the preprocessor, so it names the architecture the program was built for, not the one
// of the machine it runs on.
const char* arch_token() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}
}  // namespace

void register_app_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("app_info", [](context::AppContext&, bridge::Args&) {
        nlohmann::ordered_json info;
        info["version"] = config::app_version;
        info["os"] = platform::os_token();
        info["arch"] = arch_token();
        info["debug"] = false;
        return bridge::Outcome::success(std::move(info));
    });
    d.add_sync("quit_app", [](context::AppContext& a, bridge::Args&) {
        // Presence is stopped before quitting is requested, the same order main_close_requested
        // uses when the window is closed for good.
        channels::stop_presence();
        a.quit(0);
        return bridge::Outcome::success();
    });
}

}  // namespace korvi::app
