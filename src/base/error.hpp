#pragma once
// The one failure record of every command: a player-facing English sentence, an HTTP status
// (0 for none) and a kind the interface branches on. `detail` is for the log only and never
// reaches the interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::base {

enum class ErrorKind : std::uint8_t {
    invalid,
    offline,
    session_expired,
    bad_credentials,
    needs_two_factor,
    forbidden,
    not_found,
    rate_limited,
    server,
    local,
    unsupported,
};

/// The wire name of a kind ("needs_two_factor").
std::string_view error_kind_name(ErrorKind kind) noexcept;
/// The kind whose wire name is `name`, none for any other text.
std::optional<ErrorKind> error_kind_from_name(std::string_view name) noexcept;

struct Error {
    ErrorKind kind = ErrorKind::local;
    std::string message;
    std::uint16_t status = 0;  // 0: no HTTP status caused this failure
    std::string detail;        // logged, never sent

    Error() = default;
    Error(ErrorKind k, std::string_view msg, std::uint16_t st = 0, std::string_view det = {})
        : kind(k), message(msg), status(st), detail(det) {}

    static Error invalid(std::string_view m, std::string_view d = {}) { return {ErrorKind::invalid, m, 0, d}; }
    static Error offline(std::string_view m, std::string_view d = {}) { return {ErrorKind::offline, m, 0, d}; }
    static Error session_expired(std::string_view m, std::string_view d = {}) {
        return {ErrorKind::session_expired, m, 0, d};
    }
    static Error forbidden(std::string_view m, std::string_view d = {}) { return {ErrorKind::forbidden, m, 0, d}; }
    static Error not_found(std::string_view m, std::string_view d = {}) { return {ErrorKind::not_found, m, 0, d}; }
    static Error rate_limited(std::string_view m, std::string_view d = {}) {
        return {ErrorKind::rate_limited, m, 0, d};
    }
    static Error server(std::string_view m, std::string_view d = {}) { return {ErrorKind::server, m, 0, d}; }
    static Error local(std::string_view m, std::string_view d = {}) { return {ErrorKind::local, m, 0, d}; }

    bool operator==(const Error& o) const { return kind == o.kind && message == o.message && status == o.status; }
};

using CommandError = Error;

}  // namespace korvi::base
