#pragma once
// Player-facing sentences of legal acceptance.

#include <string_view>

namespace korvi::device::texts {

inline constexpr std::string_view bad_document_version = "Bad document version";

}  // namespace korvi::device::texts
