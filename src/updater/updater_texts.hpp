#pragma once
// Sentences of the launcher's self-update, word for word as the interface shows them.

#include <string_view>

namespace korvi::updater::texts {

// Check and download.
inline constexpr std::string_view no_endpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view no_release_document = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view download_status = "Download request failed with status: ";  // + the status
inline constexpr std::string_view signature_failed = "The signature verification failed";
inline constexpr std::string_view too_large = "The update is larger than the launcher accepts";

// Install.
inline constexpr std::string_view close_fivem = "Close FiveM first. The update installs once the game has closed.";
inline constexpr std::string_view still_downloading = "The update is still downloading";
inline constexpr std::string_view no_update = "No update is available";
inline constexpr std::string_view nothing_ready = "No update is ready yet";
inline constexpr std::string_view installer_not_started = "The installer could not be started";

}  // namespace korvi::updater::texts
