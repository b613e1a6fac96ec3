#pragma once
// The integrity check of "mods_repair": every installed pack file on record is checked against the
// ledger by length and SHA-256, so that the engine installs damaged or missing packs again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mods/mods_ledger.hpp"

namespace korvi::mods {

/// The lower-case hexadecimal SHA-256 of the regular file `name` in `dir`, read in chunks, when the
/// name passes is_pack_file_name, the file is a regular file (not a link, folder, FIFO or device) and
/// its length is `expected_size`; none otherwise, and none when it cannot be read. Blocks on the disk.
std::optional<std::string> hash_pack_file(const std::filesystem::path& dir, const std::string& name,
                                          std::uint64_t expected_size);

/// Checks every installed mod's files, in ascending order of ids. A mod with a file that is missing,
/// unreadable, not a guarded regular file, of another length or of another digest is damaged: its
/// version becomes "" and the entries of its damaged files are dropped, so that the engine plans the
/// mod and downloads exactly those files again. Answers how many mods were damaged. Blocks on the disk.
std::size_t mark_damaged_mods(const std::filesystem::path& dir, ModsLedger& ledger);

}  // namespace korvi::mods
