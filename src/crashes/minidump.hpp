#pragma once
// FiveM's crash dumps are Windows minidumps. Only what locates a crash is read: the exception address
// and the loaded modules. Dumps come from outside the launcher, so every read is checked against the
// length of the buffer in overflow-safe 64-bit arithmetic and every count is capped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::crashes {

/// Dumps larger than this are not read.
inline constexpr std::uint64_t max_dump_bytes = 268'435'456;
/// At most this many stream directory entries, modules per module list and bytes of a module's name
/// are looked at.
inline constexpr std::size_t max_dump_streams = 512;
inline constexpr std::size_t max_dump_modules = 2048;
inline constexpr std::size_t max_module_name_bytes = 1024;

/// One loaded module: its load address, its size and its file name without the folder.
struct DumpModule {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::string name;
};

/// What a dump says about its crash.
struct MinidumpFacts {
    std::uint64_t exception_address = 0;
    std::vector<DumpModule> modules;  // every module list, in directory order
};

/// Reads a minidump held in memory. None when it is not one that locates a crash: shorter than 16
/// bytes or not starting "MDMP", no streams, a directory entry past the end, a module list whose count
/// lies past the end, or no exception stream with a whole record. A module record or name past the end
/// only ends its list. Never reads outside `bytes`; the work is bounded by the caps above.
std::optional<MinidumpFacts> read_minidump(std::span<const std::uint8_t> bytes);

/// UTF-16LE text (an odd last byte is ignored) as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

/// The module holding `address` (base <= address < base + size), first in list order; null for none.
const DumpModule* module_at(const MinidumpFacts& facts, std::uint64_t address);

/// The crash signature: the module's display name ("GTA5_b<digits>.exe" for FiveM's
/// "FiveM_b<digits>_GTAProcess.exe", "GTA5.exe" for "FiveM_GTAProcess.exe", else the name itself), cut
/// to 80 characters with everything but ASCII letters, digits, ".", "_" and "-" replaced by "_", then
/// "+" and the offset in upper-case hexadecimal.
std::string crash_signature(std::string_view module_name, std::uint64_t offset);

/// The game build in a module name: the 3 to 5 ASCII digits right after its first "_b" (letter case
/// ignored); none otherwise.
std::optional<std::string> game_build(std::string_view module_name);

}  // namespace korvi::crashes
