#pragma once
// Confirming that the person at the computer is the account's owner before an approval goes out (a
// face, a fingerprint or a PIN checked by the operating system). This desktop has no such facility:
// the verifier installed by default answers "unavailable" to the availability check and to every
// prompt, so approvals go out with the local check "unavailable" and the switch turns off without a
// prompt. Tests install a scriptable verifier.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace korvi::platform {

/// What the availability check answers.
enum class HelloAvailability : std::uint8_t { available, not_configured, unavailable };

/// How a prompt ended.
enum class HelloOutcome : std::uint8_t { verified, cancelled, unavailable, busy, not_confirmed };

class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    /// Whether a prompt can be shown now. Blocks until the system answers; a failure counts as
    /// unavailable. Runs on: the blocking pool.
    virtual HelloAvailability check_availability() = 0;
    /// Shows the system's prompt with `message` and blocks, with no time limit, until the player
    /// answers it. A failure counts as not_confirmed. Runs on: the blocking pool.
    virtual HelloOutcome request_verification(std::string_view message) = 0;
};

/// The verifier of a desktop without one: nothing is available and no prompt is ever shown.
class UnavailableUserVerifier final : public UserVerifier {
public:
    HelloAvailability check_availability() override { return HelloAvailability::unavailable; }
    HelloOutcome request_verification(std::string_view) override { return HelloOutcome::unavailable; }
};

namespace detail {
inline std::atomic<UserVerifier*>& installed_user_verifier() {
    static std::atomic<UserVerifier*> verifier{nullptr};
    return verifier;
}
}  // namespace detail

/// The installed verifier, or the one that answers "unavailable" when none is installed.
inline UserVerifier& user_verifier() {
    static UnavailableUserVerifier none;
    UserVerifier* v = detail::installed_user_verifier().load();
    return v ? *v : none;
}
/// Installs a verifier (null restores the default); it must outlive every later call.
inline void install_user_verifier(UserVerifier* v) { detail::installed_user_verifier().store(v); }

}  // namespace korvi::platform
