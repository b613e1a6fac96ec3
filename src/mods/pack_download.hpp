#pragma once
// Downloading one pack file of a mod into FiveM's mods folder: streamed from the file host into
// ".korvi-download-<first 16 digits of its SHA-256>.part", hashed while it is written, checked by
// length and digest, then renamed over its final name.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/async.hpp"
#include "base/result.hpp"
#include "mods/catalog.hpp"

namespace korvi::mods {

/// The longest silence between two chunks of a pack, on the core's clock (shorter than the streaming
/// client's read time-out, so this one speaks first).
inline constexpr std::chrono::seconds pack_chunk_deadline{60};
/// Progress of one download is reported when more than this has passed since the last report.
inline constexpr std::chrono::milliseconds progress_interval{250};

/// "{base}objects/{sha256}.rpf".
std::string pack_url(std::string_view sha256);
/// ".korvi-download-{first 16 characters of sha256}.part".
std::string temp_download_name(std::string_view sha256);
/// `text` with every "{name}" replaced by `name`, unchanged.
std::string with_name(std::string_view text, std::string_view name);

/// Called with the bytes of this file received so far, at most once per progress_interval.
using DownloadProgress = std::function<void(std::uint64_t received)>;

/// Downloads `file` of `mod` into `mods_dir` under pack_file_name(mod.id, file.name). Fails with the
/// URL policy's sentence, transport_error's sentences, server "{name} is not available to download
/// right now" (answer outside 2xx; no file made), local "Could not write to FiveM's mods folder"
/// (temporary file not made), offline "The download stopped. Try again." (no chunk within the deadline),
/// server "{name} is not the file Korvi published" (more bytes than the catalogue's size), local "FiveM's
/// mods folder is full or not writable" (a write failed), server "{name} did not match what Korvi
/// published, so it was not installed" (length or digest), local "Could not move the pack into FiveM's
/// mods folder" (the rename failed). The temporary file is deleted on a stall, a transport failure, a
/// body too long and a mismatch; it is left on a failed write or rename (the next download of that
/// digest truncates it). Runs on: any runtime task (its file work runs on the task).
base::Task<base::Status> download_pack(std::filesystem::path mods_dir, ModDef mod, FileDef file,
                                       DownloadProgress progress);

}  // namespace korvi::mods
