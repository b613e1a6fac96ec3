#include "chat/chat_alert_context.hpp"

namespace korvi::chat {

ChatAlertContext& chat_alert_context() {
    static ChatAlertContext context;
    return context;
}

void set_focused_channel(std::optional<std::string> channel) {
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    context.focused_channel = std::move(channel);
}

std::optional<std::string> focused_channel() {
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    return context.focused_channel;
}

}  // namespace korvi::chat
