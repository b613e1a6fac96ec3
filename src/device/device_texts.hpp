#pragma once
// Player-facing sentences of legal acceptance.

#include <string_view>

namespace korvi::device::texts {

inline constexpr std::string_view bad_document_version = "Bad document version";

// Backend answers outside 200..299 that carry no sentence of their own.
inline constexpr std::string_view not_found = "Not found";
inline constexpr std::string_view too_many_requests = "Too many requests, wait a moment and try again";
inline constexpr std::string_view server_answered = "The server answered ";

}  // namespace korvi::device::texts
