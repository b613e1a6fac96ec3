#pragma once
// Signing in to the chat service again after it refused the session in use.

#include <cstdint>

#include "base/async.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// Makes sure a usable session replaces the one of `generation`, which the chat service refused; true
/// when a usable session is published afterwards. The request gate's one 401 repair calls it.
///
/// Sign-in by backend assertions is not part of the launcher yet, so this answers false and the refused
/// request's 401 reaches its caller unchanged. Runs on: any runtime task.
base::Task<bool> ensure_chat_session(context::AppContext& app, std::uint64_t generation);

/// Publishes the session saved by an earlier run when nothing has been published yet in this one: the
/// token from the credential store (read once per run), unless its known expiry has passed, with the
/// status the account record gives. The session keeper takes this over once it runs. Any thread.
void publish_saved_chat_session(context::AppContext& app);

}  // namespace korvi::chat
