#pragma once
// Removes secrets from JSON answers before they reach the interface: backend answers, chat answers and
// chat gateway payloads all pass through here.

#include <string_view>

#include "base/json_strict.hpp"

namespace korvi::base {

/// Whether a member name is sensitive: lower-cased in ASCII it is "pin", "token", "atm_pin",
/// "pin_code", "passcode", "phone_passcode", "totp_secret", "twofa_secret" or "two_factor_secret",
/// contains "password", or ends in "_hash" or "_secret".
bool is_sensitive_key(std::string_view name) noexcept;

/// Removes every sensitive member of every object in `value`, at any depth, in place. The walk keeps
/// its own stack, so a deeply nested answer cannot exhaust the thread's stack. Other values, and the
/// order of the remaining members, are unchanged.
void strip_sensitive_fields(Json& value);
void strip_sensitive_fields(OJson& value);

}  // namespace korvi::base
