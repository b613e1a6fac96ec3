#pragma once
// Player-facing sentences of sign-in, sign-out, web tickets, uploads and images. The interface's
// translation table is keyed by these exact texts.

#include <string_view>

namespace korvi::account::texts {

// Sign-in (kind invalid unless noted).
inline constexpr std::string_view enter_identifier = "Enter your e-mail address or username";
inline constexpr std::string_view enter_password = "Enter your password";
inline constexpr std::string_view code_six_digits = "The two-step code is six digits";
inline constexpr std::string_view enter_code = "Enter the six-digit code from your authenticator app";  // needs_two_factor
inline constexpr std::string_view no_session_returned = "The server did not return a session";          // server
/// rate_limited; the seconds go between the two halves.
inline constexpr std::string_view too_many_attempts_head = "Too many attempts. Try again in ";
inline constexpr std::string_view too_many_attempts_tail = " seconds.";

// Web tickets.
inline constexpr std::string_view browser_failed = "Could not open your browser";  // local

// Uploads and images.
inline constexpr std::string_view missing_record = "Missing record";
inline constexpr std::string_view pick_files_head = "Pick 1 to ";  // followed by the maximum
inline constexpr std::string_view pick_files_tail = " files";
inline constexpr std::string_view files_under_head = "Files must be under ";  // followed by whole MiB
inline constexpr std::string_view files_under_tail = " MB";
inline constexpr std::string_view file_unreadable = "That file could not be read";
inline constexpr std::string_view kinds_images_text = "Only PNG, JPG, WebP or GIF images and plain text files";
inline constexpr std::string_view kinds_images_gif = "Only PNG, JPG, WebP or GIF images";
inline constexpr std::string_view kinds_images = "Only PNG, JPG or WebP images";
inline constexpr std::string_view unknown_image = "Unknown image";
inline constexpr std::string_view upload_prepare_failed = "Could not prepare the upload";  // local
inline constexpr std::string_view not_signed_in = "Not signed in";                         // session_expired
inline constexpr std::string_view image_not_available = "That image is not available in the launcher";
inline constexpr std::string_view not_an_image = "That file is not an image";  // server

}  // namespace korvi::account::texts
