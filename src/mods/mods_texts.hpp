#pragma once
// Player-facing sentences of the mods catalogue, the ledger and the mods commands.

#include <string_view>

namespace korvi::mods::texts {

// Catalogue validation, in the order its steps run (kind server once a refresh reports them).
inline constexpr std::string_view catalog_too_large = "The mods catalogue is too large";
inline constexpr std::string_view catalog_not_signed = "The mods catalogue is not signed by Korvi";
inline constexpr std::string_view catalog_unreadable = "The mods catalogue could not be read";
inline constexpr std::string_view catalog_schema_too_new =
    "This launcher is too old for the mods catalogue. Update the launcher.";
inline constexpr std::string_view catalog_older = "The mods catalogue is older than one already seen";
inline constexpr std::string_view catalog_too_many_mods = "The mods catalogue lists too many mods";

// Reasons of "Mod {id}: {reason}", in the order the per-mod checks run.
inline constexpr std::string_view reason_bad_id = "bad or repeated id";
inline constexpr std::string_view reason_bad_text = "bad text";
inline constexpr std::string_view reason_bad_bosnian_text = "bad Bosnian text";
inline constexpr std::string_view reason_bad_category_or_version = "bad category or version";
inline constexpr std::string_view reason_unknown_server = "unknown server";
inline constexpr std::string_view reason_bad_file_list = "bad file list";
inline constexpr std::string_view reason_bad_file = "bad file";
inline constexpr std::string_view reason_sizes = "sizes do not add up";
inline constexpr std::string_view reason_bad_cover = "bad cover";

// Fetching the catalogue.
inline constexpr std::string_view catalog_unavailable = "The mods catalogue is not available right now";  // server
inline constexpr std::string_view bad_signature_file = "Bad signature file";                               // local

// The ledger.
inline constexpr std::string_view ledger_save_failed = "Could not save the mods record";  // local

// Commands.
inline constexpr std::string_view game_running = "Close FiveM first: mods can only change while it is closed";
inline constexpr std::string_view mods_busy = "Mods are already being updated";
inline constexpr std::string_view mods_folder_write_failed = "Could not write to FiveM's mods folder";  // local

// The mods engine and its downloads. "{name}" stands for the mod's display name, inserted unchanged.
inline constexpr std::string_view fivem_not_found_install = "FiveM was not found, so mods cannot be installed";  // not_found
inline constexpr std::string_view mods_folder_make_failed = "Could not make FiveM's mods folder";                // local
inline constexpr std::string_view pack_unavailable = "{name} is not available to download right now";         // server
inline constexpr std::string_view download_stopped = "The download stopped. Try again.";                        // offline
inline constexpr std::string_view pack_too_long = "{name} is not the file Korvi published";                     // server
inline constexpr std::string_view mods_folder_full = "FiveM's mods folder is full or not writable";             // local
inline constexpr std::string_view pack_mismatch = "{name} did not match what Korvi published, so it was not installed";  // server
inline constexpr std::string_view pack_move_failed = "Could not move the pack into FiveM's mods folder";        // local

// "mods_set" and "mods_repair".
inline constexpr std::string_view mod_not_in_catalogue = "That mod is not in the catalogue";                       // not_found
inline constexpr std::string_view mod_required_stays = "This pack is required on a server you play, so it stays installed";  // forbidden
inline constexpr std::string_view fivem_not_found = "FiveM was not found";                                        // not_found

// The game launch's refusal while required mods are missing or out of date (forbidden); {names} is
// the list of display names joined with ", ".
inline constexpr std::string_view launch_needs_mods_before = "This server needs these mods first: ";
inline constexpr std::string_view launch_needs_mods_after = ". Press Play again to install them.";

}  // namespace korvi::mods::texts
