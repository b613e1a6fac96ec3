#pragma once
// The local confirmation before an approval goes out: the availability check, the prompt, what a
// prompt's outcome means for the answer, and the switch "approvalsHello" behind its own command. The
// system calls block, so they run on the blocking pool; a command dropped while a prompt is open
// leaves that call to finish there, and its outcome is discarded.

#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/result.hpp"
#include "platform/user_verifier.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::approvals {

/// The local check sent with an answer.
inline constexpr std::string_view check_hello = "hello";
inline constexpr std::string_view check_unavailable = "unavailable";
inline constexpr std::string_view check_none = "none";

/// "available", "not_configured" or "unavailable".
std::string_view hello_availability_text(platform::HelloAvailability a);

/// Verified gives "hello", Unavailable gives "unavailable"; Cancelled, Busy and NotConfirmed give
/// their forbidden sentence. Pure.
base::Result<std::string_view> hello_outcome_check(platform::HelloOutcome outcome);

/// The installed verifier's availability, asked on the blocking pool; any failure is unavailable.
/// Runs on: a runtime task.
base::Task<platform::HelloAvailability> check_hello_availability(context::AppContext& app);

/// Shows, unminimises and focuses the main window, then prompts with `message` on the blocking pool;
/// any failure is not_confirmed. Runs on: a runtime task.
base::Task<platform::HelloOutcome> verify_with_hello(context::AppContext& app, std::string message);

/// The prompt texts in the preference's language.
std::string_view approve_prompt(prefs::Language language);
std::string_view switch_off_prompt(prefs::Language language);

/// "approval_hello_set": switching off while on asks for the prompt when one is available; a refused
/// prompt is its forbidden error and nothing changes. Then "approvalsHello" is saved under the one
/// lock of the preferences' writers, on the record as it is after the prompt. Answers the saved
/// record, or the save's error. Runs on: a runtime task.
base::Task<base::Result<prefs::Prefs>> approval_hello_set(context::AppContext& app, bool enabled);

}  // namespace korvi::approvals
