/*
 * Extracts the crash address and module list from a minidump's bytes and turns a module name and
 * offset into a readable signature. Parsing follows file offsets from the header to the stream
 * directory and from there to the exception and module streams, with lengths checked on the way
 * through one bounds-checking view. The facts it returns own their strings, so the dump buffer can
 * be released afterwards. Looking up the module for an address and naming the crash are separate
 * steps for the caller.
 */
#include "crashes/minidump.hpp"

#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"

namespace korvi::crashes {

namespace {

constexpr std::uint32_t exception_stream = 6;
constexpr std::uint32_t module_list_stream = 4;
// An entry holds its type at byte 0 and its stream's offset at byte 8.
constexpr std::uint64_t directory_entry_bytes = 12;
// This is the stride between records; only the first 24 bytes of each are read.
constexpr std::uint64_t module_record_bytes = 108;

// A view of the dump in which every read names its offset and length as 64-bit values; a read that
// does not lie wholly inside the buffer fails. Offsets come from 32-bit fields plus small constants,
// so their sums never wrap in 64 bits, and `fits` compares without adding anyway.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const { return bytes_.size(); }
    bool fits(std::uint64_t offset, std::uint64_t length) const {
        // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset
        // 98 and length 4, only 2 bytes remain and the read is refused.
        return offset <= size() && length <= size() - offset;
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (!fits(offset, 4)) return std::nullopt;
        std::uint32_t v = 0;
        // Values are little-endian, so bytes are joined from the last to the first: 78 56 34 12
        // gives 0x12345678, whatever the host's byte order or the offset's alignment.
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[static_cast<std::size_t>(offset) + i];
        return v;
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const {
        if (!fits(offset, 8)) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[static_cast<std::size_t>(offset) + i];
        return v;
    }
    // Does no check of its own: call `fits` with the same range first.
    std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length) const {
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    // Not owned; the buffer must outlive the reader and any slice taken from it.
    std::span<const std::uint8_t> bytes_;
};

std::string file_name_part(std::string name) {
    // Both separators are accepted, as the paths come from Windows: "C:\Games\FiveM.exe" becomes
    // "FiveM.exe".
    const auto cut = name.find_last_of("\\/");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    return name;
}

// Appends the modules of one module list at `offset`; false when the list's count lies past the end.
bool read_module_list(const Reader& r, std::uint64_t offset, std::vector<DumpModule>& out) {
    const auto count = r.u32(offset);
    if (!count) return false;
    const std::uint64_t n = std::min<std::uint64_t>(*count, max_dump_modules);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Records follow the 4-byte count directly, so record 1 starts 112 bytes after `offset`.
        const std::uint64_t record = offset + 4 + module_record_bytes * i;
        // These 24 bytes cover the three fields below, which is why their results are dereferenced
        // without a test.
        if (!r.fits(record, 24)) break;
        const std::uint64_t base = *r.u64(record);
        const std::uint64_t size = *r.u32(record + 8);
        // The name lies elsewhere in the dump, as a byte length followed by UTF-16 text.
        const std::uint64_t name_at = *r.u32(record + 20);
        const auto length = r.u32(name_at);
        if (!length) break;
        // A longer name is cut to its first 1024 bytes, not rejected.
        const std::uint64_t take = std::min<std::uint64_t>(*length, max_module_name_bytes);
        if (!r.fits(name_at + 4, take)) break;
        out.push_back({base, size, file_name_part(utf16le_to_utf8(r.slice(name_at + 4, take)))});
    }
    return true;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// `at` must not exceed the length of `s`, or `substr` throws. The result is empty when no digit
// stands there.
std::string digits_from(std::string_view s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && is_ascii_digit(s[end])) ++end;
    return std::string(s.substr(at, end - at));
}

}  // namespace

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unit = [&](std::size_t i) -> char16_t {
        return static_cast<char16_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units) {
                const char16_t low = unit(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half of a pair carries 10 bits above 0x10000: D83D DE00 gives 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600.
                    base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // Only the high half is replaced; the unit after it is decoded on its own turn.
            base::append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            base::append_utf8(out, 0xFFFD);
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

std::optional<MinidumpFacts> read_minidump(std::span<const std::uint8_t> bytes) {
    const Reader r(bytes);
    // The length test must come first: the byte comparisons and both header reads below depend on
    // it.
    if (r.size() < 16 || bytes[0] != 'M' || bytes[1] != 'D' || bytes[2] != 'M' || bytes[3] != 'P') return std::nullopt;
    const std::uint32_t streams = *r.u32(8);
    const std::uint64_t directory = *r.u32(12);
    if (streams == 0) return std::nullopt;

    MinidumpFacts facts;
    std::optional<std::uint64_t> address;
    const std::uint64_t entries = std::min<std::uint64_t>(streams, max_dump_streams);
    for (std::uint64_t j = 0; j < entries; ++j) {
        const std::uint64_t entry = directory + directory_entry_bytes * j;
        if (!r.fits(entry, directory_entry_bytes)) return std::nullopt;
        const std::uint32_t type = *r.u32(entry);
        const std::uint64_t offset = *r.u32(entry + 8);
        if (type == exception_stream) {
            // The address occupies bytes 24 to 31 of the stream. If several exception streams are
            // whole, the last one wins, and a short one leaves an earlier address in place.
            if (r.fits(offset, 32)) address = *r.u64(offset + 24);
        } else if (type == module_list_stream) {
            if (!read_module_list(r, offset, facts.modules)) return std::nullopt;
        }
    }
    if (!address) return std::nullopt;
    facts.exception_address = *address;
    return facts;
}

// The result points into `facts.modules` and is valid only while that vector lives unchanged.
// Comparing the distance from the base avoids a wrapping base + size, and a module of size 0
// matches nothing.
const DumpModule* module_at(const MinidumpFacts& facts, std::uint64_t address) {
    for (const auto& m : facts.modules)
        if (address >= m.base && address - m.base < m.size) return &m;
    return nullptr;
}

// "FiveM_b2699_GTAProcess.exe" with offset 0x1A2B gives "GTA5_b2699.exe+1A2B".
std::string crash_signature(std::string_view module_name, std::uint64_t offset) {
    const std::string lower = ascii_lower(module_name);
    constexpr std::string_view build_prefix = "fivem_b";
    constexpr std::string_view process_suffix = "_gtaprocess.exe";
    std::string display;
    if (lower.starts_with(build_prefix) && lower.ends_with(process_suffix))
        display = "GTA5_b" + digits_from(lower, build_prefix.size()) + ".exe";
    else if (lower == "fivem_gtaprocess.exe")
        display = "GTA5.exe";
    else
        display = std::string(module_name);

    std::string out;
    std::size_t i = 0;
    for (std::size_t n = 0; n < 80 && i < display.size(); ++n) {
        // Advances `i` by a whole character, so a multi-byte letter becomes a single "_" and
        // counts once towards the 80.
        const char32_t cp = base::next_code_point(display, i);
        const bool kept = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') ||
                          cp == '.' || cp == '_' || cp == '-';
        out += kept ? static_cast<char>(cp) : '_';
    }
    // Large enough for "+", 16 hexadecimal digits and the final NUL.
    char hex[24];
    std::snprintf(hex, sizeof hex, "+%llX", static_cast<unsigned long long>(offset));
    return out + hex;
}

std::optional<std::string> game_build(std::string_view module_name) {
    const std::string lower = ascii_lower(module_name);
    // Only the first "_b" is tried: "my_bin_b2699.exe" gives none, because "in" follows it.
    const auto at = lower.find("_b");
    if (at == std::string::npos) return std::nullopt;
    std::string digits = digits_from(lower, at + 2);
    if (digits.size() < 3 || digits.size() > 5) return std::nullopt;
    return digits;
}

}  // namespace korvi::crashes
