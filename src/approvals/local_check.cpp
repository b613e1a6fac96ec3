/*
 * Asks Windows Hello to confirm the player and translates its replies into the check text or the
 * error the rest of the approvals work with. The verifier calls are offloaded and awaited, and
 * their exceptions are turned into ordinary values inside the offloaded function. Turning the
 * preference off runs through all of it: availability first, then the prompt, then the outcome
 * check, and the save last.
 */
#include "approvals/local_check.hpp"

#include "approvals/approvals_texts.hpp"
#include "base/log.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_windows.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::approvals {

std::string_view hello_availability_text(platform::HelloAvailability a) {
    switch (a) {
        case platform::HelloAvailability::available: return "available";
        case platform::HelloAvailability::not_configured: return "not_configured";
        case platform::HelloAvailability::unavailable: return "unavailable";
    }
    return "unavailable";
}

// Two outcomes yield a check text and let the caller go on: a verified player and a verifier that
// is unavailable. The others end in an error that carries a sentence for the player.
base::Result<std::string_view> hello_outcome_check(platform::HelloOutcome outcome) {
    switch (outcome) {
        case platform::HelloOutcome::verified: return check_hello;
        case platform::HelloOutcome::unavailable: return check_unavailable;
        case platform::HelloOutcome::cancelled: return base::Error::forbidden(texts::hello_cancelled);
        case platform::HelloOutcome::busy: return base::Error::forbidden(texts::hello_busy);
        case platform::HelloOutcome::not_confirmed: break;
    }
    return base::Error::forbidden(texts::hello_not_confirmed);
}

base::Task<platform::HelloAvailability> check_hello_availability(context::AppContext& app) {
    auto ask = [] {
        try {
            return platform::user_verifier().check_availability();
        } catch (...) {
            // The exception ends here as a plain value, so callers handle a failed check just like
            // a machine without Windows Hello.
            base::log_warn("approvals", "the availability check failed");
            return platform::HelloAvailability::unavailable;
        }
    };
    const platform::HelloAvailability answer = co_await app.runtime().offload(ask);
    co_return answer;
}

base::Task<platform::HelloOutcome> verify_with_hello(context::AppContext& app, std::string message) {
    notify::show_main_window(app);
    // The prompt owns its text: a command dropped while the prompt is open leaves it running.
    auto prompt = [text = std::move(message)] {
        // Starts as a refusal, so an exception from the verifier leaves not_confirmed and can't
        // pass for a confirmation.
        platform::HelloOutcome outcome = platform::HelloOutcome::not_confirmed;
        try {
            outcome = platform::user_verifier().request_verification(text);
        } catch (...) {
            base::log_warn("approvals", "the confirmation prompt failed");
        }
        return outcome;
    };
    const platform::HelloOutcome outcome = co_await app.runtime().offload(prompt);
    co_return outcome;
}

std::string_view approve_prompt(prefs::Language language) {
    return language == prefs::Language::bs ? "Potvrdi da ti odobravaš ovu prijavu" : "Confirm it is you approving this sign-in";
}

std::string_view switch_off_prompt(prefs::Language language) {
    return language == prefs::Language::bs ? "Potvrdi da želiš isključiti Windows Hello za odobravanje prijava"
                                           : "Confirm you want to stop asking for Windows Hello when approving sign-ins";
}

base::Task<base::Result<prefs::Prefs>> approval_hello_set(context::AppContext& app, bool enabled) {
    // This snapshot supplies the prompt's language and tells whether the switch is on at all. It
    // is not written back, because it may be out of date once the prompt has been answered.
    const prefs::Prefs before = prefs::prefs_snapshot(app);
    // Turning the switch on, or turning it off when it is already off, goes straight to the save
    // without a prompt.
    if (!enabled && before.approvalsHello) {
        const platform::HelloAvailability available = co_await check_hello_availability(app);
        if (available == platform::HelloAvailability::available) {
            const platform::HelloOutcome outcome =
                co_await verify_with_hello(app, std::string(switch_off_prompt(before.language)));
            auto check = hello_outcome_check(outcome);
            // Returning here leaves the preference as it was, since the save comes after it.
            if (!check) co_return check.error();
        }
    }
    // The record is taken under the writers' lock after the prompt, so a save made meanwhile stays.
    co_return prefs::update_prefs(app, [enabled](prefs::Prefs& p) { p.approvalsHello = enabled; });
}

}  // namespace korvi::approvals
