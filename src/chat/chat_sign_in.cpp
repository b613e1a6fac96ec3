#include "chat/chat_sign_in.hpp"

#include "base/clock.hpp"
#include "chat/chat_session.hpp"

namespace korvi::chat {

base::Task<bool> ensure_chat_session(context::AppContext& app, std::uint64_t generation) {
    (void)app;
    (void)generation;
    co_return false;
}

void publish_saved_chat_session(context::AppContext& app) {
    if (chat_session_channel().get().status != ChatSessionStatus::starting) return;
    ChatSessionHandle saved = load_chat_token(app);
    if (!saved) return;
    const std::uint64_t expires = chat_token_expires_at_ms();
    if (expires != 0 && expires <= static_cast<std::uint64_t>(base::now_unix_ms())) return;
    publish_chat_session(std::move(saved), session_status_from_state());
}

}  // namespace korvi::chat
