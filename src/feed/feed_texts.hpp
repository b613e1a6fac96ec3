#pragma once
// Player-facing sentences of the public JSON fetch, the feeds and the server status.

#include <string_view>

namespace korvi::feed::texts {

/// A success answer whose body is not one JSON value (an empty body included); kind server.
inline constexpr std::string_view unreadable_answer = "The server sent an unreadable answer";

}  // namespace korvi::feed::texts
