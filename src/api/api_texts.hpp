/*
 * Gives the request code and the body validators their failure sentences as compile-time string
 * views, so a check can hand one back without allocating and the view stays valid for the whole
 * run. Several sentences spell out a limit that a check enforces elsewhere. Nothing ties the
 * number in the text to the number in the check, so the two have to be changed together.
 */
#pragma once
// Fixed sentences of the backend gateway, its body validators and its query rules. The interface's
// translation table is keyed by these exact texts.

#include <string_view>

#include "base/field_checks.hpp"

namespace korvi::api::texts {

// Gateway and query.
inline constexpr std::string_view not_available = "That request is not available in the launcher";
inline constexpr std::string_view not_on_allow_list = "not on the allow-list";
inline constexpr std::string_view body_too_large = "Request body is too large";
inline constexpr std::string_view not_signed_in = "Not signed in";
// Given for a query of nine pairs or more; eight still pass.
inline constexpr std::string_view too_many_query = "Too many query parameters";
// Covers a refused key and a refused value alike, so the caller does not learn which of the two
// failed.
inline constexpr std::string_view bad_query = "Bad query parameter";

// Backend answers outside 200..299 that carry no sentence of their own.
inline constexpr std::string_view not_found = "Not found";
inline constexpr std::string_view too_many_requests = "Too many requests, wait a moment and try again";
// The trailing space matters, because the status digits are appended directly: 503 gives "The
// server answered 503".
inline constexpr std::string_view server_answered = "The server answered ";  // followed by the status

// The common frame and field rules.
inline constexpr std::string_view body_not_object = "Request body must be an object";
inline constexpr std::string_view unknown_field = "That request has a field the launcher does not send";
// This and the next three reuse the sentences of the base field checks, so a failure found there
// and one reported here read the same and share one translation key.
inline constexpr std::string_view text_field = base::field_texts::text;
inline constexpr std::string_view number = base::field_texts::number;
inline constexpr std::string_view choice = base::field_texts::choice;
inline constexpr std::string_view yes_no = base::field_texts::yes_no;
// For a field that may be left out but was sent in the wrong shape; the next sentence also covers
// absence.
inline constexpr std::string_view pattern = "A field is not in the expected format";
inline constexpr std::string_view pattern_required = "A field is missing or not in the expected format";

// Account, profile, settings, phone and events.
inline constexpr std::string_view traits = "Traits are up to 20 short words";
inline constexpr std::string_view accept_or_decline = "Accept or decline";
// Counted after surrounding white space is trimmed, so padding does not help to reach 50.
inline constexpr std::string_view write_fifty = "Write at least 50 characters";
inline constexpr std::string_view pick_start_time = "Pick a start time";
inline constexpr std::string_view unknown_badge = "Unknown badge";
// States in words what the custom address pattern enforces: one letter or digit, 1 to 30 middle
// characters, one letter or digit, which makes 3 to 32.
inline constexpr std::string_view custom_url =
    "Use 3 to 32 letters, numbers, hyphens or underscores, starting and ending with a letter or number";
inline constexpr std::string_view unknown_image = "Unknown image";
// Answers a settings body that is an object with no members.
inline constexpr std::string_view nothing_to_save = "Nothing to save";
inline constexpr std::string_view setting_yes_no = "A yes/no setting is not yes/no";
inline constexpr std::string_view setting_range = "A setting is out of range";
inline constexpr std::string_view setting_colour = "Colours are #RRGGBB";
inline constexpr std::string_view setting_choice = "A setting is not one of the choices";
inline constexpr std::string_view kinds_missing = "Notification kinds are missing";
// Also given when a known kind carries something other than true or false.
inline constexpr std::string_view unknown_kind = "Unknown notification kind";
inline constexpr std::string_view six_digits = "The code is six digits";
inline constexpr std::string_view checklist = "A checklist is up to 50 short lines";
// This and the next two are given both when the part is absent and when it is there but is not an
// object.
inline constexpr std::string_view advert_missing = "The advert is missing";
inline constexpr std::string_view advert_text_missing = "The advert text is missing";
inline constexpr std::string_view advert_contact_missing = "The advert contact details are missing";

// Vehicles.
inline constexpr std::string_view request_key = "A request key is missing";
inline constexpr std::string_view amount = "An amount is missing or out of range";
inline constexpr std::string_view pick_vehicle = "Pick a vehicle";
inline constexpr std::string_view pick_colours = "Pick the colours";
inline constexpr std::string_view pick_delivery = "Pick where it goes";
inline constexpr std::string_view pick_venue = "Pick where the work is done";
inline constexpr std::string_view pick_workshop = "Pick a workshop";
inline constexpr std::string_view pick_change = "Pick at least one change";
inline constexpr std::string_view build_count = "A build has 1 to 40 changes";
inline constexpr std::string_view change_format = "A change is not in the expected format";
inline constexpr std::string_view change_not_bookable = "That change cannot be booked from the launcher";
inline constexpr std::string_view part_name = "A part name is not in the expected format";
inline constexpr std::string_view tyre_name = "A tyre name is not in the expected format";
inline constexpr std::string_view switch_yes_no = "A switch is not yes/no";
inline constexpr std::string_view addons = "Add-ons are a short list of names";
inline constexpr std::string_view pick_payment = "Pick what to pay";
inline constexpr std::string_view overpay_only = "Only an overpayment names an amount";

}  // namespace korvi::api::texts
