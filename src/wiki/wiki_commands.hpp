#pragma once
// Registers "wiki_get" with the dispatcher.

namespace korvi::context {
class AppContext;
}

namespace korvi::wiki {

void register_wiki_commands(context::AppContext& app);

}  // namespace korvi::wiki
