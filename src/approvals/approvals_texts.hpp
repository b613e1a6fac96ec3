/*
 * Keeps the player-facing refusal sentences in one place as compile-time views of string literals,
 * which can be returned or stored without a lifetime concern. They are in English, unlike the
 * confirmation prompts and the toast, which also have a second language.
 */
#pragma once
// Sentences of the sign-in approvals and the local confirmation, as players see them.

#include <string_view>

namespace korvi::approvals::texts {

inline constexpr std::string_view unknown_request = "Unknown sign-in request";                                // invalid
inline constexpr std::string_view approve_or_deny = "Approve or deny";                                        // invalid
inline constexpr std::string_view approve_not_me = "An approval cannot also be marked as not you";           // invalid
inline constexpr std::string_view pick_shown_number = "Pick the number shown on the sign-in screen";           // invalid
inline constexpr std::string_view request_not_open = "That sign-in request is no longer open";                // not_found
inline constexpr std::string_view pick_one_of_three = "Pick one of the three numbers";                        // invalid
inline constexpr std::string_view not_signed_in = "Not signed in";                                            // session_expired
inline constexpr std::string_view sign_in_ended = "Your launcher sign-in has ended. Sign in again";          // session_expired

// hello_outcome_check turns these three into forbidden errors, one for each outcome that refuses.
// The last one is also its fallback for a value outside the listed outcomes, so an unexpected
// outcome is refused too.
inline constexpr std::string_view hello_cancelled = "Windows Hello was cancelled, so nothing was approved";   // forbidden
inline constexpr std::string_view hello_busy = "Windows Hello is busy. Try again in a moment";                // forbidden
inline constexpr std::string_view hello_not_confirmed =
    "Windows Hello did not confirm it was you, so nothing was approved";                                      // forbidden

}  // namespace korvi::approvals::texts
