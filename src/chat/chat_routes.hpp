#pragma once
// The chat service's route tables: the public routes the interface may name through korvichat_request
// and the internal routes only the launcher's own code calls. The tables live in config/chat_routes.json
// and are generated into the build tree as constant data: nothing adds to, removes from or edits them at
// run time, and lookups need no lock.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/http_method.hpp"
#include "base/field_checks.hpp"

namespace korvi::chat {

using api::HttpMethod;
using base::BodyValidator;

/// The kind of a path placeholder, spelled in the template as its name in braces ("{sf}").
///   sf: 1 to 20 ASCII digits fitting 64 bits unsigned (leading zeros allowed);
///   user: "@me" or an sf;
///   join: exactly 22 ASCII letters, digits, "-" or "_";
///   emoji: 1 to 64 characters without control or white-space characters, "%", "/", "?" or "\",
///          placed in the path percent-encoded;
///   region: "en", "bs" or "vo";
///   code: 8 to 10 ASCII letters or digits;
///   target_type: "role" or "user".
enum class ParamKind : std::uint8_t { sf, user, join, emoji, region, code, target_type };

/// One route. `validator` is set exactly when `max_body` is not 0, except for uploads.create (a body
/// limit and no validator); `upload_only` is set only there; `needs_session` is false only for
/// session.create and health.get.
struct RouteSpec {
    std::string_view name;                   // "messages.create", unique across both tables
    std::string_view path;                   // "/v1/channels/{sf}/messages"
    std::span<const ParamKind> param_kinds;  // one per placeholder, left to right
    std::span<const std::string_view> query_keys;
    BodyValidator validator;                 // nullptr: the route takes no body
    std::string_view validator_name;         // empty when there is none
    std::uint64_t max_body;                  // bytes; 0 without a body
    HttpMethod method;
    bool needs_session;
    bool upload_only;
};

/// The public table, in order (144 routes).
std::span<const RouteSpec> chat_routes();
/// The internal table, in order (9 routes).
std::span<const RouteSpec> chat_internal_routes();

/// The public route named exactly `name` (byte for byte, case-sensitive), or nullptr.
const RouteSpec* find_route(std::string_view name) noexcept;
/// The internal route named exactly `name`, or nullptr.
const RouteSpec* find_internal_route(std::string_view name) noexcept;

}  // namespace korvi::chat
