#pragma once

namespace korvi::context {
class AppContext;
}

namespace korvi::links {

/// Registers "open_external", "chat_open_link", "media_window", "media_share",
/// "media_privacy_settings", "presence_screen" and "focus_game".
void register_links_commands(context::AppContext& app);

}  // namespace korvi::links
