/*
 * Holds the wording as compile-time string views, without logic of its own. Each view refers to a
 * literal with static storage, so code can return or keep it without copying. Because the sentence
 * doubles as the translation key, even a change of case or punctuation makes a new key and needs
 * the same change in the table. Some entries are not finished sentences: one is a prefix that a
 * number follows, and several account linking texts carry a placeholder.
 */
#pragma once
// Fixed sentences of the chat client: the request command, the request gate, the answer reader and the
// body validators. The interface's translation table is keyed by these exact texts.

#include <string_view>

#include "base/field_checks.hpp"

namespace korvi::chat::texts {

// The request command and the gate.
inline constexpr std::string_view not_available = "That request is not available in the launcher";
// Begins in lower case, unlike its neighbours; the key is compared as written, so the case is part
// of it.
inline constexpr std::string_view not_a_route = "not a Korvi Chat route";
// The command name is part of the sentence, so renaming korvichat_upload means changing this text
// and its translation key too.
inline constexpr std::string_view upload_only = "Files are sent with korvichat_upload";
inline constexpr std::string_view odd_params = "That request has odd path parameters";
// Concerns how many path parameters were given, while bad_param below concerns the value of one.
inline constexpr std::string_view param_count = "That request has the wrong number of path parameters";
inline constexpr std::string_view bad_template = "Bad route template";
inline constexpr std::string_view bad_param = "A path parameter is not valid";
inline constexpr std::string_view too_many_query = "Too many query parameters";
inline constexpr std::string_view unknown_query = "That request does not take that query parameter";
inline constexpr std::string_view bad_query = "Bad query parameter";
inline constexpr std::string_view unreadable_body = "That request body could not be read";
// Names no figure, so the size limit can move without touching the key; texts such as
// overwrites_count do spell theirs out.
inline constexpr std::string_view body_too_large = "Request body is too large";
inline constexpr std::string_view takes_no_body = "That request takes no body";
inline constexpr std::string_view not_signed_in = "Korvi Chat is not signed in";

// Answers of the chat service.
inline constexpr std::string_view unreadable_answer = "The chat server sent an unreadable answer";
inline constexpr std::string_view not_found = "Not found";
inline constexpr std::string_view too_many_requests = "Too many requests, wait a moment and try again";
// Ends in a space so that the number can be appended directly, as in "The chat server answered
// 500". The finished sentence no longer equals this key, so a translation has to look up the
// prefix.
inline constexpr std::string_view server_answered = "The chat server answered ";  // followed by the status

// The body frame of the validators.
inline constexpr std::string_view body_not_object = "Request body must be an object";
// Does not say which field it was: a name inserted here would make the sentence vary and miss its
// translation.
inline constexpr std::string_view unknown_field = "That request has a field the launcher does not send";
inline constexpr std::string_view nothing_to_change = "Nothing to change";

// Nested structures.
inline constexpr std::string_view notify_not_object = "Notification settings must be an object";
inline constexpr std::string_view notify_too_many = "Too many notification settings";
inline constexpr std::string_view notify_key = "A notification setting is not keyed by an id";
inline constexpr std::string_view notify_entry = "A notification setting is not an object";
inline constexpr std::string_view positions_not_list = "Positions must be a list";
// One text serves both ends of the range, so a list that is too short reads the same as one that
// is too long.
inline constexpr std::string_view positions_count = "Too few or too many positions";
inline constexpr std::string_view position_entry = "A position is not an object";
inline constexpr std::string_view positions_repeat = "A position list repeats an id";
// The figure is written into the sentence, so a different limit needs a new text and a new key.
inline constexpr std::string_view overwrites_count = "Up to 100 permission overwrites";
inline constexpr std::string_view overwrite_entry = "A permission overwrite is not an object";
inline constexpr std::string_view action_entry = "An action is not an object";
inline constexpr std::string_view unknown_space = "A space is not one the launcher knows";
inline constexpr std::string_view tracks_missing = "The track list is missing";
inline constexpr std::string_view tracks_count = "Too few or too many tracks";
inline constexpr std::string_view track_entry = "A track is not an object";
inline constexpr std::string_view track_id = "A track id is not valid";
inline constexpr std::string_view bad_sdp = "The media description is missing or not valid";
inline constexpr std::string_view proofs_missing = "Sign-in proofs are missing";
// The wording rules out an empty list as well as a fourth proof, whereas refusals_count below sets
// no lower bound.
inline constexpr std::string_view proofs_count = "One to three sign-in proofs";
inline constexpr std::string_view bad_proof = "A sign-in proof is not valid";
inline constexpr std::string_view refusals_count = "Up to three refusals";
inline constexpr std::string_view refusal_entry = "A refusal is not an object";
// Names the two statuses a refusal may carry; accepting another one would make this sentence
// untrue.
inline constexpr std::string_view refusal_status = "A refusal is 401 or 403";
inline constexpr std::string_view friends_missing = "A friends list is missing";
inline constexpr std::string_view friends_too_long = "A friends list is too long";
inline constexpr std::string_view friends_not_id = "A friends list holds something that is not a player id";
inline constexpr std::string_view hints_count = "Crash hints are missing or too many";
inline constexpr std::string_view hint_too_long = "A crash hint is too long";

// Route validators.
inline constexpr std::string_view wrong_slot = "That is not an item for that slot";
// DELETE is the word the user is told to type, so a translation that changes it would ask for a
// different word.
inline constexpr std::string_view type_delete = "Type DELETE to confirm";
// The three ways to name a person exclude each other; the text covers a request that mixes them.
inline constexpr std::string_view one_at_a_time = "Send a friend request by handle, friend code or user, one at a time";
inline constexpr std::string_view nickname_missing = "The nickname is missing";
inline constexpr std::string_view empty_message = "Write a message or attach a file";
inline constexpr std::string_view report_target = "What is being reported is missing";
// Carries its limit in the text, like overwrites_count, and has to change together with it.
inline constexpr std::string_view actions_count = "Up to 10 actions";
inline constexpr std::string_view spaces_count = "The list of spaces is empty or too long";
inline constexpr std::string_view nothing_to_attest = "Nothing to attest";
inline constexpr std::string_view crash_time_missing = "When the crash happened is missing";

// Uploads.
inline constexpr std::string_view bad_channel = "Bad channel";
inline constexpr std::string_view bad_file_name = "That file name cannot be used";
// States both limits at once. The 8 MB figure appears again in image_too_large and the 25 MB one
// in file_too_large, so a new limit touches two texts.
inline constexpr std::string_view upload_too_large = "Files must be under 25 MB (images under 8 MB)";
inline constexpr std::string_view unreadable_file = "That file could not be read";
inline constexpr std::string_view empty_file = "That file is empty";
// Opens with the same words as blocked_kind below but goes on to list what can be sent. They are
// separate keys, so a lookup has to compare the whole text and not just its start.
inline constexpr std::string_view unsupported_kind =
    "That kind of file cannot be sent. Images, PDF, text, ZIP and 7z files can.";
inline constexpr std::string_view image_too_large = "Images must be under 8 MB";
inline constexpr std::string_view images_only = "Only PNG, JPG, WebP or GIF images";
inline constexpr std::string_view file_too_large = "Files must be under 25 MB";
inline constexpr std::string_view blocked_kind = "That kind of file cannot be sent";
inline constexpr std::string_view uploads_unavailable = "Uploads are not available";
inline constexpr std::string_view prepare_upload_failed = "Could not prepare the upload";

// Account linking; {name} is the region's display name.
inline constexpr std::string_view link_sign_in_first = "Sign in to {name} in the launcher first";
// Has no placeholder, unlike the texts around it, because it speaks of an account and not of a
// region.
inline constexpr std::string_view link_anchor_missing = "Sign in to the account that already uses Korvi Chat first";
inline constexpr std::string_view link_account_refused = "Your {name} account cannot be used for Korvi Chat";
inline constexpr std::string_view link_sign_in_again = "Sign in to {name} again first";
inline constexpr std::string_view link_cannot_confirm = "{name} cannot confirm your account right now";
inline constexpr std::string_view link_too_many = "Too many attempts, try again later";
inline constexpr std::string_view link_offline = "Could not reach the server";
// Worded differently from unreadable_answer, which keeps the two cases apart both for the reader
// and as keys.
inline constexpr std::string_view odd_link_answer = "The chat server sent an odd answer";
inline constexpr std::string_view bad_link_request = "Bad link request";

}  // namespace korvi::chat::texts
