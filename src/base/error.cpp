/*
 * Turns error kinds into wire names and back through one table indexed by the enum's numeric
 * value.
 */
#include "base/error.hpp"

#include <array>

namespace korvi::base {

namespace {
// Entries follow the order of ErrorKind's enumerators, since both lookups cast between position
// and kind; a new kind needs its name at the same position.
constexpr std::array<std::string_view, 11> kind_names{
    "invalid",   "offline",      "session_expired", "bad_credentials", "needs_two_factor", "forbidden",
    "not_found", "rate_limited", "server",          "local",           "unsupported",
};
}  // namespace

std::string_view error_kind_name(ErrorKind kind) noexcept {
    auto i = static_cast<std::size_t>(kind);
    return i < kind_names.size() ? kind_names[i] : std::string_view{"local"};
}

std::optional<ErrorKind> error_kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return static_cast<ErrorKind>(i);
    return std::nullopt;
}

}  // namespace korvi::base
