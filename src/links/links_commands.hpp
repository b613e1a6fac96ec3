#pragma once

namespace korvi::app {
class App;
}

namespace korvi::links {

/// Registers "open_external", "chat_open_link", "media_window", "media_share",
/// "media_privacy_settings", "presence_screen" and "focus_game".
void register_links_commands(app::App& app);

}  // namespace korvi::links
