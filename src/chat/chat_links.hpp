#pragma once
// Adding a region's game account to the chat account in two steps with the player's confirmation in
// between: the start proves both an account the chat account already uses and the new region's account
// and answers a challenge with a preview; the confirm sends the challenge back and stores the new links.

#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "chat/chat_error.hpp"
#include "chat/chat_sign_in.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// The name of a region in the linking sentences: "KorviRP", "KorviRP Vardel", "KorviRP Vardel Voice".
std::string_view link_region_name(base::Region region) noexcept;

/// Whether `id` has the challenge id form: 16 to 64 ASCII letters, digits, "_" or "-".
bool is_challenge_id(std::string_view id) noexcept;

/// The error of a refused proof of `region`: forbidden "Your {name} account cannot be used for Korvi
/// Chat" for banned, locked and forbidden; session_expired "Sign in to {name} again first" for
/// unauthorized; rate_limited "Too many attempts, try again later"; offline "Could not reach the server";
/// otherwise server "{name} cannot confirm your account right now".
ChatError link_error(AssertionError reason, base::Region region);

/// "korvichat_link_start": {"challenge_id", "preview"} or the first failure. Changes nothing locally.
/// Runs on: a runtime task.
base::Task<ChatResult<base::Json>> korvichat_link_start(context::AppContext& app, base::Region region);

/// "korvichat_link_confirm": the chat service's answer, after the link list was replaced, announced and a
/// refresh requested. Runs on: a runtime task.
base::Task<ChatResult<base::Json>> korvichat_link_confirm(context::AppContext& app, std::string challenge_id);

}  // namespace korvi::chat
