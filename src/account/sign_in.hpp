#pragma once
// Sign-in and sign-out of a region's account portal. A sign-in checks its input, passes the failed-login
// throttle, sends the credentials, keeps the token (keyring and memory) and the session record, then
// quietly tries the same credentials on every other region without a session. The password lives in a
// wiped buffer and in the wiped request body only; it is never retried, logged or cached.

#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::account {

inline constexpr std::string_view login_path = "/api/launcher/login";
inline constexpr std::string_view logout_path = "/api/launcher/logout";
inline constexpr std::string_view signed_in_event = "session:signed-in";
inline constexpr std::size_t max_password_bytes = 500;

/// The identifier without Unicode white space at both ends: 2 to 120 characters, no control character.
/// Fails with invalid "Enter your e-mail address or username".
base::Result<std::string> check_identifier(std::string_view identifier);
/// 1 to 500 bytes, used as given. Fails with invalid "Enter your password".
base::Status check_password(std::string_view password);
/// A given code, trimmed: empty is no code, otherwise exactly six ASCII digits. Fails with invalid
/// "The two-step code is six digits".
base::Result<std::optional<std::string>> check_two_step_code(const std::optional<std::string>& code);

/// The compact JSON body of a sign-in, members in ascending order: "create" (only when set),
/// "identifier", "password", "twofa" (only with a code). The text is written into one buffer reserved up
/// front, so no stray copy of the password is left behind by a reallocation; the caller wipes it.
std::string login_body(std::string_view identifier, const base::SecretBuffer& password,
                       const std::optional<std::string>& twofa, bool create);

struct LoginInput {
    base::Region region = base::Region::en;
    std::string identifier;
    base::SecretBuffer password;
    std::optional<std::string> twofa;
};

/// "api_login": {"me", "persisted"}, or the first failure of: the input checks; the throttle
/// (rate_limited "Too many attempts. Try again in {n} seconds."); the transport; a two-step prompt
/// (needs_two_factor "Enter the six-digit code from your authenticator app", status 428); a 2xx answer
/// without a text token (server "The server did not return a session"); a token of the wrong form; any
/// other answer (error_from_status; a 401 counts as a failed sign-in and becomes bad_credentials). Then
/// every other region without a session is tried in the order en, bs, vc, each success emitting
/// "session:signed-in" {"region"}. The password is wiped on every path. Runs on: a runtime task.
base::Task<base::Result<base::Json>> api_login(context::AppContext& app, LoginInput input);

/// "api_logout": {"revoked"}. Revokes the token at the backend as far as it can (revoked: a 2xx or 401
/// answer), then always forgets the token and the session record and wakes the region's stream, the
/// chat sign-in and the phone tasks. Emits no event. Never fails. Runs on: a runtime task.
base::Task<base::Json> api_logout(context::AppContext& app, base::Region region);

}  // namespace korvi::account
