#pragma once
// The command channel as the core receives it from a page: one message {"cmd": name, "args": {...}},
// the calling window's label and the calling page's origin. The grant check comes first, before any
// argument is read; then shell commands go to the window operations and core commands to the
// dispatcher. Every message is answered exactly once.

#include <string>
#include <string_view>

#include "bridge/answer.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::bridge {

struct Caller {
    std::string label;   // the calling window's label
    std::string origin;  // the calling page's origin, "scheme://host[:port]"
};

/// The largest message a page may send (file arguments travel as base64 inside it).
inline constexpr std::size_t max_ipc_message_bytes = 64u * 1024u * 1024u;

/// Handles one message. Runs on: ui thread (or the driver's reader thread).
void handle_ipc_message(context::AppContext& app, const Caller& caller, std::string_view message, const Reply& reply);

/// The refusal texts of the channel.
std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace korvi::bridge
